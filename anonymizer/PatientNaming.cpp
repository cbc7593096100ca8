/*
 * Forms names and IDs as plain strings in two separate ways. Numbered naming fixes one digit width
 * for the pass, appends start number plus list entry as the mode asks, then pads and adds the
 * study's timepoint letters. Research naming first gathers a study's templates and the patient's
 * values, then fills them in by text replacement. The functions keep no state between calls apart
 * from a random device for each thread, and callers can pass a fixed index source to get
 * repeatable shuffles.
 */
#include "anonymizer/PatientNaming.h"

#include "anonymizer/Utf8.h"
#include "dicom/ResearchPatient.h"
#include "dicom/ResearchStudy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <random>

PatientNaming::RandomIndex PatientNaming::systemRandom() {
    return [](std::size_t bound) {
        // One device for each thread, so threads drawing at the same time share no state.
        static thread_local std::random_device device;
        // A bound of 0 would wrap around to the largest index, hence the rule that it is at least
        // 1.
        std::uniform_int_distribution<std::size_t> pick(0, bound - 1);
        return pick(device);
    };
}

std::optional<std::int64_t> PatientNaming::parseStartNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off so that the rest can be checked as digits alone. A plus is not put
    // back, since from_chars accepts only a minus. A lone sign, "1 2" and "" are all refused.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parse with the sign attached so that the most negative value fits.
    std::string signedText = negative ? "-" : "";
    signedText += digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits beyond the 64-bit range end here and give no number instead of a clipped one.
    if (error != std::errc() || end != signedText.data() + signedText.size()) {
        return std::nullopt;
    }
    return value;
}

// Entries count from 0, so the patient with entry 0 gets the start number itself.
std::vector<std::int64_t> PatientNaming::numberList(std::size_t count, bool shuffled, const RandomIndex& random) {
    std::vector<std::int64_t> list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = static_cast<std::int64_t>(i);
    }
    if (shuffled) {
        shuffle(list, random);
    }
    return list;
}

namespace {

std::string decimalText(__int128 number) {
    const bool negative = number < 0;
    // Adding 1 before negating keeps the most negative value in range: -5 becomes -(-4) + 1 = 5.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-(number + 1)) + 1 : static_cast<unsigned __int128>(number);
    std::string digits;
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Digits were collected from the last to the first, so the sign goes at the end before the
    // reversal: -42 is built as "24-".
    if (negative) {
        digits.push_back('-');
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

int PatientNaming::digitCount(std::int64_t patientsWithFiles, std::optional<std::int64_t> start) {
    // The sum is 128 bits wide, so a start near the 64-bit limit cannot overflow. Five patients
    // from 98 give 103 and three digits; three patients from -10 give -7 and two, as the sign
    // counts too.
    const __int128 sum = static_cast<__int128>(patientsWithFiles) + start.value_or(0);
    return static_cast<int>(decimalText(sum).size());
}

std::string PatientNaming::formatNumber(__int128 number, int digits) {
    std::string text = decimalText(number);
    const bool negative = number < 0;
    // The sign is not counted as a digit, and zeros go in behind it: -7 with three digits becomes
    // "-007". A number that is already wider stays whole.
    const std::size_t shown = text.size() - (negative ? 1 : 0);
    if (digits > 0 && shown < static_cast<std::size_t>(digits)) {
        text.insert(negative ? 1 : 0, static_cast<std::size_t>(digits) - shown, '0');
    }
    return text;
}

std::optional<NewIdentity> PatientNaming::newIdentity(const NamingBase& base, std::int64_t listEntry, int digits) {
    // Empty texts are a valid answer here, distinct from an absent one: they leave each file its
    // own name and ID.
    if (base.mode == NamingMode::none) {
        return NewIdentity{};
    }
    if (base.mode == NamingMode::secondOpinion) {
        if (!base.startNumber) {
            return std::nullopt;
        }
        // The list entry is not added in this mode, so every patient of the pass gets the start
        // number itself.
        const std::string number = formatNumber(*base.startNumber, digits);
        return NewIdentity{base.baseName + number, base.baseID + number};
    }
    // Without a number the base texts are used as they stand, so all list entries share one
    // identity.
    if (!base.startNumber || base.mode == NamingMode::researchStudy) {
        return NewIdentity{base.baseName, base.baseID};
    }
    // Widened before adding, so the largest start number plus an entry does not overflow.
    const std::string number = formatNumber(static_cast<__int128>(*base.startNumber) + listEntry, digits);
    if (base.mode == NamingMode::research) {
        // Research uploads leave a field empty when its base is empty.
        return NewIdentity{base.baseName.empty() ? "" : base.baseName + number,
                           base.baseID.empty() ? "" : base.baseID + number};
    }
    // Here an empty base still gets the number, so the number alone becomes the name or ID.
    return NewIdentity{base.baseName + number, base.baseID + number};
}

std::optional<NewIdentity> PatientNaming::writtenIdentity(const NamingBase& base, std::int64_t listEntry, int digits,
                                                          const std::optional<std::string>& timepointLabel) {
    const auto named = newIdentity(base, listEntry, digits);
    if (!named) {
        return std::nullopt;
    }
    // A label takes the place of the pad blank: "ANON7" is padded to "ANON7 ", then with label B
    // trimmed and joined to "ANON7B". Without a label the padded name stays.
    return NewIdentity{studyName(padToEven(named->name), timepointLabel), padToEven(named->id)};
}

std::optional<std::string> PatientNaming::firstUnwritable(std::string_view text) {
    const std::size_t backslash = text.find('\\');
    // Only the text before the backslash is searched, so whichever unwritable character comes
    // first is the one returned. With no backslash the whole text is searched.
    if (auto other = firstNonPrintableAscii(text.substr(0, backslash))) {
        return other;
    }
    if (backslash != std::string_view::npos) {
        return std::string(1, '\\');
    }
    return std::nullopt;
}

std::string PatientNaming::replaceAll(std::string text, std::string_view key, std::string_view value) {
    // An empty key matches at every position without moving forward, so the loop would not end.
    if (key.empty()) {
        return text;
    }
    std::string result;
    std::size_t from = 0;
    // The search resumes in the original text behind the key, so a value that contains its own key
    // is not expanded again: "aXb" with X replaced by "XX" gives "aXXb".
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
        result.append(text, from, at - from);
        result.append(value);
        from = at + key.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

ResearchNaming PatientNaming::researchNaming(const ResearchStudy& study, const ResearchPatient& patient,
                                             std::optional<std::int64_t> visitInd,
                                             const std::optional<std::string>& sequenceNumber) {
    ResearchNaming naming;
    naming.newNamePattern = study.newNamePattern;
    naming.newIdPattern = study.newIdPattern;
    naming.patterns.assign(patient.patterns.begin(), patient.patterns.end());
    // A list of visits that is present but empty counts as no visits, which leaves %visit% in the
    // templates untouched.
    naming.hasVisits = study.visits && !study.visits->empty();
    if (naming.hasVisits && visitInd) {
        naming.visitText = std::to_string(*visitInd);
    }
    naming.startSequenceChoice = study.startSequenceChoice;
    // When the study asks for a repeat text and none was given, the text stays empty and %repeat%
    // is later replaced by nothing.
    if (naming.startSequenceChoice && sequenceNumber) {
        naming.sequenceNumberText = *sequenceNumber;
    }
    return naming;
}

NewIdentity PatientNaming::researchIdentity(const ResearchNaming& naming) {
    NewIdentity identity{naming.newNamePattern, naming.newIdPattern};
    const auto replaceInBoth = [&identity](std::string_view key, std::string_view value) {
        identity.id = replaceAll(identity.id, key, value);
        identity.name = replaceAll(identity.name, key, value);
    };
    // Each key works on the result of the one before, so a value put in early can itself hold a
    // later key. A patient value containing %visit% is filled in by the visit step below, which is
    // why changing the order can change the identity.
    for (const auto& [key, value] : naming.patterns) {
        replaceInBoth(key, value);
    }
    if (naming.hasVisits) {
        replaceInBoth("%visit%", naming.visitText);
    }
    if (naming.startSequenceChoice) {
        replaceInBoth("%repeat%", naming.sequenceNumberText);
    }
    return identity;
}

std::string PatientNaming::padToEven(std::string text) {
    if (text.size() % 2 != 0) {
        text.push_back(' ');
    }
    return text;
}

namespace {

// Length in bytes of a white-space or line-break character at the start (or,
// with atEnd, at the end) of text; 0 when there is none.
std::size_t spaceLength(std::string_view text, bool atEnd) {
    static constexpr std::array<std::string_view, 21> spaces = {" ",
                                                                "\t",
                                                                "\n",
                                                                "\v",
                                                                "\f",
                                                                "\r",
                                                                "\xC2\x85",
                                                                "\xC2\xA0",
                                                                "\xE1\x9A\x80",
                                                                "\xE2\x80\x80",
                                                                "\xE2\x80\x81",
                                                                "\xE2\x80\x82",
                                                                "\xE2\x80\x83",
                                                                "\xE2\x80\x84",
                                                                "\xE2\x80\x85",
                                                                "\xE2\x80\x86",
                                                                "\xE2\x80\x87",
                                                                "\xE2\x80\x88",
                                                                "\xE2\x80\x89",
                                                                "\xE2\x80\x8A",
                                                                "\xE3\x80\x80"};
    static constexpr std::array<std::string_view, 4> more = {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                                             "\xE2\x81\x9F"};
    // At most one entry can match: the single-byte ones are ASCII, which does not occur inside a
    // multi-byte UTF-8 character. The order of the tables therefore does not affect the result.
    const auto matches = [&](std::string_view space) {
        return atEnd ? text.ends_with(space) : text.starts_with(space);
    };
    for (const auto space : spaces) {
        if (matches(space)) {
            return space.size();
        }
    }
    for (const auto space : more) {
        if (matches(space)) {
            return space.size();
        }
    }
    return 0;
}

}  // namespace

std::string PatientNaming::trimmed(std::string_view text) {
    // Characters are removed whole, by their byte length, so UTF-8 text is not split. Text made up
    // of spaces alone ends up empty, which stops both loops.
    for (std::size_t n = spaceLength(text, false); n != 0; n = spaceLength(text, false)) {
        text.remove_prefix(n);
    }
    for (std::size_t n = spaceLength(text, true); n != 0; n = spaceLength(text, true)) {
        text.remove_suffix(n);
    }
    return std::string(text);
}

std::string PatientNaming::givenBase(std::string_view typed) {
    // This also holds for an empty text. A tab is not a blank here, so a text of tabs is returned
    // as typed.
    const bool blanksAlone = std::all_of(typed.begin(), typed.end(), [](char c) { return c == ' '; });
    return blanksAlone ? std::string() : std::string(typed);
}

std::string PatientNaming::timepointLabel(std::size_t index) {
    std::string label;
    // Counts in 26 letters without a zero, which is why 1 is taken off before each letter. Index
    // 25 gives rest 26, then 25, so Z and done. Index 26 gives 27, then 26, so A with 1 left over,
    // which gives a second A: "AA".
    std::size_t rest = index + 1;
    while (rest > 0) {
        --rest;
        label.insert(label.begin(), static_cast<char>('A' + rest % 26));
        rest /= 26;
    }
    return label;
}

std::vector<std::optional<std::string>> PatientNaming::assignTimepoints(const std::vector<TimepointStudy>& studies,
                                                                        TimepointMode mode, const RandomIndex& random) {
    std::vector<std::optional<std::string>> labels(studies.size());
    // Distinct dates of the exported studies in the order first met; a date's position picks its
    // letter further down. Dates are compared as text, so studies with an empty date share one
    // entry.
    std::vector<std::string> dates;
    std::size_t exportedCount = 0;
    for (const auto& study : studies) {
        if (!study.exported) {
            continue;
        }
        ++exportedCount;
        if (std::find(dates.begin(), dates.end(), study.date) == dates.end()) {
            dates.push_back(study.date);
        }
    }
    // One letter for each exported study, or one for each distinct date: three exported studies on
    // two dates draw A to C by study, but only A and B by date.
    const std::size_t count = mode == TimepointMode::byStudy ? exportedCount : dates.size();
    std::vector<std::string> letters;
    for (std::size_t i = 0; i < count; ++i) {
        letters.push_back(timepointLabel(i));
    }
    // Shuffled so that the letters do not reveal the order of the visits.
    shuffle(letters, random);

    std::size_t exportedIndex = 0;
    for (std::size_t s = 0; s < studies.size(); ++s) {
        if (mode == TimepointMode::byStudy) {
            // The index moves on only for exported studies, so it stays below the number of
            // letters drawn.
            if (studies[s].exported) {
                labels[s] = letters[exportedIndex++];
            }
            continue;
        }
        // The lookup goes by date alone, so a study that is not exported also gets a letter when
        // an exported one has the same date.
        const auto date = std::find(dates.begin(), dates.end(), studies[s].date);
        if (date != dates.end()) {
            labels[s] = letters[static_cast<std::size_t>(date - dates.begin())];
        }
    }
    return labels;
}

std::string PatientNaming::timepointName(std::string_view patientNewName, std::string_view label) {
    // The name may arrive already padded; without the trim a blank would stand between name and
    // letters. Padding follows last because the label can change the length from even to odd:
    // "ANON" with A becomes "ANONA ".
    return padToEven(trimmed(patientNewName) + std::string(label));
}

std::string PatientNaming::studyName(const std::string& patientNewName,
                                     const std::optional<std::string>& timepointLabel) {
    // Without a label the name is returned unchanged, so it must already be padded when it is
    // passed in.
    return timepointLabel ? timepointName(patientNewName, *timepointLabel) : patientNewName;
}
