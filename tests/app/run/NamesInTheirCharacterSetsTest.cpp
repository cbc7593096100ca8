/*
 * Checks that patient names stored under several character sets reach page 3, the run's report and
 * the saved folders as the text a person reads, while the saved files keep the source's bytes. A
 * fixed list gives the raw name bytes, the declared set and the expected UTF-8 text of each
 * patient; one image is written for each and its set is then put in with dcmodify. The test scans
 * these files, saves them with no new name or ID, and compares each stage with the list. The ASCII
 * patient ID joins list, table rows, report lines and written files, so it must be unique.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "anonymizer/Utf8.h"
#include "anonymizer/communications.h"
#include "app/Data.h"
#include "app/patients/PatientTableView.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/WizardNavigator.h"
#include "support/DcmdumpListing.h"
#include "support/DcmtkTool.h"
#include "support/TempFolder.h"

#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One one-image patient, told apart by its ASCII ID.
struct NamedPatient {
    // Printed when an expectation fails, to say which character set was being read.
    const char* what;
    // The value written to (0008,0005). The backslash at the start of the Japanese entry leaves
    // the first value empty, so the name begins in the default repertoire and changes set by its
    // escape sequences.
    std::string characterSet;
    // The name exactly as it stands in the file, in the bytes of its own set and not in UTF-8.
    std::string nameBytes;
    std::string id;
    // The name as a person reads it.
    std::string shown;
    // Whether DCMTK here reads the set: its build on the C library's converter does not know
    // ISO 2022 IR 87, whose reading is the standard's own example (PS3.5 H.3.1).
    bool dcmtkReads;
};

// The list is a function-local static, so the pointers into it that the test keeps in byID stay
// valid.
const std::vector<NamedPatient>& namedPatients() {
    // A literal is split where a hex escape is followed by a letter that is also a hex digit: in
    // "Stra\xDF" "e" the e would otherwise become part of the escape. To check an entry by hand,
    // take the Cyrillic one: in ISO 8859-5 byte B8 is U+0418, the first letter of the expected
    // text.
    static const std::vector<NamedPatient> patients = {
        {"UTF-8", "ISO_IR 192", "M\xC3\xBCller^J\xC3\xBCrgen", "U8", "M\u00FCller^J\u00FCrgen", true},
        {"Latin-1", "ISO_IR 100", "M\xFCller^J\xFCrgen", "L1", "M\u00FCller^J\u00FCrgen", true},
        {"Cyrillic", "ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xB8\xD2\xD0\xDD", "CY",
         "\u0418\u0432\u0430\u043D\u043E\u0432^\u0418\u0432\u0430\u043D", true},
        {"Japanese with escape sequences", "\\ISO 2022 IR 87",
         "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B", "JP", "Yamada^Tarou=\u5C71\u7530^\u592A\u90CE", false},
        {"GB18030", "GB18030", "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\x96|", "GB", "Wang^XiaoDong=\u738B^\u5C0F\u6771", true},
        // Bytes the set cannot decode, and a set nobody knows: one ISO-8859-1 character per byte.
        {"not UTF-8 under ISO_IR 192", "ISO_IR 192", "Gr\xFC\xDF" "e^Ren\xE9", "BD", "Gr\u00FC\u00DF" "e^Ren\u00E9",
         false},
        {"unknown set", "ISO_IR 999", "Stra\xDF" "e^\xC3\xBC", "UK", "Stra\u00DF" "e^\u00C3\u00BC", false},
    };
    return patients;
}

// A failed ASSERT here leaves this helper only, not the test that called it; the test then goes on
// with the files written so far.
void writeNamedPatients(const fs::path& folder) {
    int index = 0;
    for (const auto& patient : namedPatients()) {
        ++index;
        ScanTree::SeriesSpec spec = ScanTree::series().front();
        spec.patientName = patient.nameBytes;
        spec.patientID = patient.id;
        // Each patient gets a study and a series of its own. The copied spec would otherwise give
        // all of them the same two UIDs.
        spec.studyUID += "." + std::to_string(index);
        spec.seriesUID += "." + std::to_string(index);
        const fs::path file = folder / (patient.id + ".dcm");
        ScanTree::writeImage(file, spec, 1, 64, 64);
        std::string output;
        // The image is written first and its character set put in afterwards; -i adds the element
        // or replaces its value. Without -nb dcmodify would leave a .bak copy in the folder that
        // is about to be scanned.
        ASSERT_EQ(DcmtkTool::run("dcmodify", {"-nb", "-i", "(0008,0005)=" + patient.characterSet, file.string()},
                                 &output),
                  0)
            << output;
    }
}

// DCMTK's reading of the file's patient name as UTF-8 (dcmdump +U8), or nothing when it cannot.
std::optional<std::string> dcmtkName(const fs::path& file) {
    std::string output;
    if (DcmtkTool::run("dcmdump", {"+U8", "+P", "0010,0010", file.string()}, &output) != 0) {
        return std::nullopt;
    }
    // dcmdump prints a text value between square brackets. Taking the first opening and the last
    // closing one keeps a name whole even if it holds brackets itself.
    const auto open = output.find('[');
    const auto close = output.rfind(']');
    // An empty value is printed without brackets, so it ends here as "no name" as well.
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::nullopt;
    }
    return output.substr(open + 1, close - open - 1);
}

// DICOM pads text to an even length with a blank, which has to go before a value is compared with
// the list.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Empty pieces in the middle are kept, so report columns hold their places: "a,,b" gives three. A
// separator at the very end adds no empty last piece.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, separator);) {
        pieces.push_back(piece);
    }
    return pieces;
}

std::optional<std::string> elementText(const fs::path& file, std::uint16_t group, std::uint16_t element) {
    for (const auto& dumped : dcmdumpListing(file)) {
        // Depth 0 is the data set itself; the same tag inside a sequence item is passed over.
        if (dumped.depth == 0 && dumped.group == group && dumped.element == element) {
            return dumped.text;
        }
    }
    return std::nullopt;
}

}  // namespace

class NamesInTheirCharacterSets : public WizardTest {};

TEST_F(NamesInTheirCharacterSets, PageThreeTheReportAndTheKeptNamesFoldersReadTheNamesAsWritten) {
    TempFolder source;
    TempFolder destination;
    writeNamedPatients(source.path());
    for (const auto& patient : namedPatients()) {
        // Checks the list itself before the application is tried: DCMTK must read the source as
        // the expected text. The "?" matches no expected name, so a name that cannot be read fails
        // too.
        if (patient.dcmtkReads) {
            EXPECT_EQ(dcmtkName(source.path() / (patient.id + ".dcm")).value_or("?"), patient.shown) << patient.what;
        }
    }
    chooseFolder(source.path());
    ASSERT_TRUE(waitForScan());
    settle();

    std::map<std::string, const NamedPatient*> byID;
    for (const auto& patient : namedPatients()) {
        byID[patient.id] = &patient;
    }
    ASSERT_EQ(table().rowCount(), static_cast<int>(namedPatients().size()));
    for (int row = 0; row < table().rowCount(); ++row) {
        const auto patient = byID.find(trimmed(cellText(row, 2)));
        // Fatal, because the next line follows the iterator.
        ASSERT_NE(patient, byID.end()) << cellText(row, 2);
        EXPECT_EQ(trimmed(cellText(row, 1)), patient->second->shown) << patient->second->what;
    }

    // Saved with the new name and ID left empty: every patient keeps its own.
    Data& data = sharedData();
    data.send = false;
    data.save = true;
    data.destURL = destination.path();
    data.wizPatientName = "";
    data.wizPatientID = "";
    data.wizSequenceNumber = "";
    // The run works on while events are processed below; the answers above must be complete before
    // the signal is sent.
    emit delegate->navigator->runRequested(std::make_shared<communications>(data.portal, data.comm->settings()));
    ASSERT_TRUE(processEventsUntil([] { return !sharedData().runInProgress.load(); }, std::chrono::seconds(30)));
    settle();

    const std::string report = sharedData().reportWindow->reportText().toStdString();
    // U+FFFD is what a decoder puts in place of bytes it cannot read, so finding one means part of
    // a name was lost.
    EXPECT_EQ(report.find("\uFFFD"), std::string::npos) << "no byte was replaced: " << report;
    std::map<std::string, std::vector<std::string>> reportLines;
    for (const auto& line : split(report, '\n')) {
        const auto fields = split(line, ',');
        // The header has six fields as well, but its second one is no patient's ID, so it drops
        // out here.
        if (fields.size() == 6 && byID.count(trimmed(fields[1])) != 0) {
            reportLines[trimmed(fields[1])] = fields;
        }
    }
    for (const auto& patient : namedPatients()) {
        const auto line = reportLines.find(patient.id);
        ASSERT_NE(line, reportLines.end()) << patient.what << "\n" << report;
        EXPECT_EQ(trimmed(line->second[0]), patient.shown) << patient.what;
        EXPECT_EQ(trimmed(line->second[4]), patient.shown) << "the kept name: " << patient.what;
        EXPECT_EQ(trimmed(line->second[5]), patient.id) << "the kept ID: " << patient.what;
    }

    std::map<std::string, fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(destination.path())) {
        if (entry.is_regular_file()) {
            // Keyed by the ID read from the written file, since the folder names are what is being
            // tested.
            written[trimmed(elementText(entry.path(), 0x0010, 0x0020).value_or(""))] = entry.path();
        }
    }
    for (const auto& patient : namedPatients()) {
        const auto file = written.find(patient.id);
        ASSERT_NE(file, written.end()) << patient.what;
        const fs::path folder = fs::relative(file->second.parent_path(), destination.path());
        // The UTF-8 and the Latin-1 patient read the same and so share one folder. Their files
        // stay apart because series are numbered across the whole run.
        EXPECT_EQ(folder.string(), trimmed(patient.shown)) << patient.what;
        EXPECT_TRUE(isValidUtf8(folder.string())) << patient.what;
        // The file keeps the source's bytes, and the set that reads them.
        const fs::path sourceFile = source.path() / (patient.id + ".dcm");
        EXPECT_EQ(elementText(file->second, 0x0010, 0x0010), elementText(sourceFile, 0x0010, 0x0010)) << patient.what;
        EXPECT_EQ(elementText(file->second, 0x0008, 0x0005), elementText(sourceFile, 0x0008, 0x0005)) << patient.what;
        if (patient.dcmtkReads) {
            EXPECT_EQ(dcmtkName(file->second).value_or("?"), patient.shown) << patient.what;
        }
    }
}
