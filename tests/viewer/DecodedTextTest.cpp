/*
 * Follows text in a Japanese character set from a generated file, through the scan, to the places
 * where the viewer shows it: metadata rows, thumbnail caption and window title. The fixture writes
 * and scans the file before the test body reads the shared data.
 */
#include "QtApplication.h"
#include "ViewerFiles.h"

#include "viewer/ThumbnailColumn.h"
#include "viewer/core/MetaDataRows.h"

#include "app/Data.h"
#include "dicom/DICOMDict.h"
#include "dicom/Series.h"
#include "support/DcmtkTool.h"
#include "support/TempFolder.h"

#include <QWidget>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Japanese in JIS X 0208, switched to and back by escape sequences (PS3.5 H.3.1).
const std::string yamadaInJis = "\x1B$B;3ED\x1B(B";
const std::string taroInJis = "\x1B$BB@O:\x1B(B";
// The same characters in Unicode, as the viewer is expected to return them.
const std::string yamada = "\u5C71\u7530";
const std::string taro = "\u592A\u90CE";

class DecodedText : public QtWidgetTest {
protected:
    void SetUp() override {
        // Without the tool no file can be made, and a skip in SetUp keeps the test body from
        // running.
        if (!DcmtkTool::available("dump2dcm")) {
            GTEST_SKIP() << "DCMTK's dump2dcm is not installed";
        }
        ViewerImage image;
        // The leading backslash leaves the first value empty, so text starts in the default set
        // until an escape sequence switches it.
        image.characterSet = "\\ISO 2022 IR 87";
        image.patientName = "Yamada^Tarou=" + yamadaInJis + "^" + taroInJis;
        image.description = "Head" + yamadaInJis;
        ViewerFiles::scan({ViewerFiles::make(folder, image)});
    }

    TempFolder folder;
};

}  // namespace

TEST_F(DecodedText, TheViewerShowsAFilesTextInItsCharacterSet) {
    const std::string name = "Yamada^Tarou=" + yamada + "^" + taro;
    const std::string description = "Head" + yamada;
    const auto series = ViewerFiles::firstSeries();
    std::vector<MetaDataRows::Row> rows;
    QString caption;
    {
        // Both the rows and the caption are read from the shared series, so one lock covers them.
        const std::lock_guard lock(sharedData().patientMutex);
        rows = MetaDataRows::fileRows(*series->FileList.at(0), DICOMDict::sharedDictionary());
        caption = ThumbnailColumn::caption(*series);
    }
    std::map<std::string, std::string> values;
    for (const auto& row : rows) {
        values[row[MetaDataRows::tagColumn]] = row[MetaDataRows::valueColumn];
    }
    EXPECT_EQ(values["0010,0010"], name);
    EXPECT_EQ(values["0008,103E"], description);
    // The value has 15 characters, and the trailing space pads it to an even length.
    EXPECT_EQ(values["0008,0005"], "\\ISO 2022 IR 87 ") << "a code string, read as it stands";
    EXPECT_EQ(caption, QString::fromStdString("CT\n" + description));

    // The viewer's window is titled with what its thumbnail column answers.
    QWidget container;
    ThumbnailColumn column(container);
    EXPECT_EQ(column.load(0), name);
}
