#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ResearchPatient;
struct ResearchStudy;

// How a run names its patients: the mode decides the base texts and whether a
// sequence number is appended.
enum class NamingMode { none, saveOnly, researchStudy, secondOpinion, research };

// The base texts of one pass, taken when the pass starts.
struct NamingBase {
    NamingMode mode = NamingMode::none;
    std::string baseName;
    std::string baseID;
    std::optional<std::int64_t> startNumber;
};

struct NewIdentity {
    std::string name;
    std::string id;
};

// The templates of a research study and what fills them for the chosen patient.
struct ResearchNaming {
    std::string newNamePattern;
    std::string newIdPattern;
    // Applied one key after the other, in this order.
    std::vector<std::pair<std::string, std::string>> patterns;
    bool hasVisits = false;
    std::string visitText;
    bool startSequenceChoice = false;
    std::string sequenceNumberText;
};

enum class TimepointMode { byStudy, byDate };

struct TimepointStudy {
    std::string date;
    bool exported = false;
};

// New patient names and IDs: numbering, padding, research patterns and
// timepoint letters. Pure functions; randomness comes in through RandomIndex.
class PatientNaming {
public:
    // Returns a uniformly drawn index in [0, bound); bound is at least 1.
    using RandomIndex = std::function<std::size_t(std::size_t bound)>;

    static RandomIndex systemRandom();

    // Decimal digits with an optional sign and nothing else, within 64 bits.
    static std::optional<std::int64_t> parseStartNumber(std::string_view text);

    // Fisher-Yates over the given values.
    template <typename T>
    static void shuffle(std::vector<T>& values, const RandomIndex& random) {
        for (std::size_t i = values.size(); i > 1; --i) {
            std::swap(values[i - 1], values[random(i)]);
        }
    }

    static std::vector<std::int64_t> numberList(std::size_t count, bool shuffled, const RandomIndex& random);

    // Characters of the decimal text of (patients + start): the count plus the
    // start, not the largest number handed out.
    static int digitCount(std::int64_t patientsWithFiles, std::optional<std::int64_t> start);

    // Zero-padded to at least `digits` digits, a minus sign in front.
    static std::string formatNumber(__int128 number, int digits);

    // The name and ID of a numbered patient before padding; absent when the
    // mode needs a start number it does not have (second opinion).
    static std::optional<NewIdentity> newIdentity(const NamingBase& base, std::int64_t listEntry, int digits);

    // The name and ID the files of one study get, as a run writes them: the numbered identity,
    // padded, with the study's timepoint label after the name when timepoints are on. An empty
    // value leaves each file its own.
    static std::optional<NewIdentity> writtenIdentity(const NamingBase& base, std::int64_t listEntry, int digits,
                                                      const std::optional<std::string>& timepointLabel);

    // The first character a new name or ID cannot hold, as it stands in the text; absent when
    // there is none. Only printable ASCII reads back as given under the files' own single-byte
    // character set, and the backslash separates the values of an element, so a name holding
    // one is read as two.
    static std::optional<std::string> firstUnwritable(std::string_view text);

    static NewIdentity researchIdentity(const ResearchNaming& naming);

    // The study's templates with the chosen patient's values, the visit number (used when the
    // study has visits) and the repeat text as typed (used when the study asks for one); an
    // absent visit or repeat leaves its text empty.
    static ResearchNaming researchNaming(const ResearchStudy& study, const ResearchPatient& patient,
                                         std::optional<std::int64_t> visitInd,
                                         const std::optional<std::string>& sequenceNumber);

    // Every occurrence, left to right, without rescanning what was put in.
    static std::string replaceAll(std::string text, std::string_view key, std::string_view value);

    // One blank appended when the UTF-8 length is odd: DICOM values have even lengths.
    static std::string padToEven(std::string text);

    // White space and line breaks removed at both ends (ASCII and the common
    // Unicode spaces in UTF-8).
    static std::string trimmed(std::string_view text);

    // A typed base name or ID as a run takes it: blanks alone are no text at all (as the question
    // before the run tells it), since a value of blanks is an empty value in DICOM; any other text
    // stays as typed. Other white space is not printable ASCII and is refused before a run.
    static std::string givenBase(std::string_view typed);

    // "A" to "Z", then "AA", "AB", ... so that a patient with more studies than
    // letters still gets a distinct label for each.
    static std::string timepointLabel(std::size_t index);

    // The label of every study (absent where the study gets none), for one patient.
    static std::vector<std::optional<std::string>> assignTimepoints(const std::vector<TimepointStudy>& studies,
                                                                    TimepointMode mode, const RandomIndex& random);

    // The study's name: the patient's trimmed name followed by its label, padded.
    static std::string timepointName(std::string_view patientNewName, std::string_view label);

    // The name a study's files carry: the patient's new name, or its timepoint name when the
    // study has a label.
    static std::string studyName(const std::string& patientNewName, const std::optional<std::string>& timepointLabel);
};
