/*
 * Checks the rows that the metadata window shows, from the text of a single value up to the
 * filtered table. The first tests hand MetaDataRows values built in memory. The others have DCMTK
 * extend a real file, scan it into the shared patient tree and read its rows either straight from
 * fileRows or through the toolbar action and the search field. The window opens only for a
 * selected cell with an image, so the search test runs a whole load first.
 */
#include "QtApplication.h"
#include "ViewerFiles.h"

#include "viewer/GraphicsView.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataView.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/SelectedBox.h"
#include "viewer/ViewerWindows.h"
#include "viewer/core/MetaDataRows.h"

#include "dicom/DICOMDict.h"
#include "app/Data.h"
#include "dicom/Series.h"
#include "support/DcmtkTool.h"
#include "support/TempFolder.h"
#include "support/TestMainQueue.h"

#include <QLineEdit>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The text is the shortest that reads back as the same number, with a point or an exponent to tell
// it from an integer. The table pins where the notation changes: 1e-4 is written out as 0.0001 but
// 1e-5 gets an exponent, and 1e15 is written out in full while 1e16 becomes 1e+16.
TEST(MetaDataValueText, NumbersReadBackAndWholeNumbersKeepAPoint) {
    const struct {
        double value;
        const char* text;
    } doubles[] = {
        {1.0, "1.0"},        {2.0, "2.0"},
        {-3.0, "-3.0"},      {0.1, "0.1"},
        {0.5, "0.5"},        {123.456, "123.456"},
        {1e-4, "0.0001"},    {1e-5, "1e-05"},
        {1.5e-7, "1.5e-07"}, {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},     {2.5e20, "2.5e+20"},
        {0.0, "0.0"},        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& entry : doubles) {
        EXPECT_EQ(MetaDataRows::doubleText(entry.value), entry.text) << entry.value;
    }
    EXPECT_EQ(MetaDataRows::floatText(0.1F), "0.1");
    EXPECT_EQ(MetaDataRows::floatText(2.0F), "2.0");
    EXPECT_EQ(MetaDataRows::floatText(1.0F / 3.0F), "0.33333334");
    // The sum is 0.30000000000000004 and not 0.3, so text cut to fewer digits would read back as a
    // different double and fail the exact comparison.
    const double awkward = 0.1 + 0.2;
    EXPECT_EQ(std::stod(MetaDataRows::doubleText(awkward)), awkward);
}

// Each step adds a value and leaves the earlier ones set, so a changed text shows which field
// takes precedence: double, then float, then integer, then string. A string that is present but
// empty counts as held and gives an empty text, while a tag holding none of the four reads null.
TEST(MetaDataValueText, FirstHeldValueWins) {
    TagInfo tag(0x0020, 0x0013, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(MetaDataRows::valueText(tag), "null");
    tag.stringValue = "";
    EXPECT_EQ(MetaDataRows::valueText(tag), "");
    tag.stringValue = "12 ";
    EXPECT_EQ(MetaDataRows::valueText(tag), "12 ");
    tag.intValue = 12;
    EXPECT_EQ(MetaDataRows::valueText(tag), "12");
    tag.floatValue = 1.5F;
    EXPECT_EQ(MetaDataRows::valueText(tag), "1.5");
    tag.doubleValue = 1.0;
    EXPECT_EQ(MetaDataRows::valueText(tag), "1.0");
}

// A file with a sequence of two items, a private element, an overlay element, an IS with a
// pad blank, a US, an FD and an empty value, read by the reader into Data's tree.
class MetaDataWindowTest : public QtWidgetTest {
protected:
    void SetUp() override {
        if (!DcmtkTool::available("dump2dcm")) {
            GTEST_SKIP() << "DCMTK's dump2dcm is not installed";
        }
        ViewerImage image;
        image.instance = 12;
        image.description = "HEAD";
        const auto plain = ViewerFiles::make(folder, image);
        // Extend the fixture's file with the elements this test looks at.
        std::string output;
        // An insertion with nothing after the equals sign stores an empty value, and the bracketed
        // indexes create the sequence's two items, each with a different element so that their
        // order can be told. With -nb dcmodify leaves no backup copy in the folder.
        ASSERT_EQ(
            DcmtkTool::run("dcmodify",
                           {"-nb", "-i", "(0008,0090)=", "-i", "(0009,0010)=PRIVATE CREATOR", "-i", "(0018,9087)=1",
                            "-i", "(6000,0010)=512", "-i", "(0008,1140)[0].(0008,1150)=1.2.840.10008.5.1.4.1.1.2", "-i",
                            "(0008,1140)[1].(0008,1155)=1.2.3.4", plain.string()},
                           &output),
            0)
            << output;
        ViewerFiles::scan({plain});
        path = plain;
    }

    std::vector<MetaDataRows::Row> rows() {
        const auto series = ViewerFiles::firstSeries();
        const std::lock_guard lock(sharedData().patientMutex);
        return MetaDataRows::fileRows(*series->FileList.at(0), DICOMDict::sharedDictionary());
    }

    // Compares the whole tag cell, so an element inside an item is found only with its arrow
    // prefix. The result points into the vector passed in, or is null when no row matches; the
    // caller must keep that vector alive and may subtract its start to get the row's index.
    static const MetaDataRows::Row* find(const std::vector<MetaDataRows::Row>& rows, const std::string& tag) {
        for (const auto& row : rows) {
            if (row[MetaDataRows::tagColumn] == tag) {
                return &row;
            }
        }
        return nullptr;
    }

    TempFolder folder;
    std::filesystem::path path;
};

TEST_F(MetaDataWindowTest, RowsComeDepthFirstWithDictionaryNamesAndStoredValues) {
    const auto all = rows();
    ASSERT_GE(all.size(), 2U);
    EXPECT_EQ(all[0], (MetaDataRows::Row{"", "", "File path", path.string()}));
    EXPECT_EQ(all[1], (MetaDataRows::Row{"", "", "File name", path.filename().string()}));

    const auto* sequence = find(all, "0008,1140");
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ((*sequence)[MetaDataRows::vrColumn], "SQ");
    // A sequence holds no value of its own, so its cell reads null, unlike the empty text of an
    // element stored with an empty value.
    EXPECT_EQ((*sequence)[MetaDataRows::valueColumn], "null");
    // The items' elements follow the sequence, one level deeper, item after item.
    const auto at = static_cast<std::size_t>(sequence - all.data());
    EXPECT_EQ(all.at(at + 1)[MetaDataRows::tagColumn], "-> 0008,1150");
    EXPECT_EQ(all.at(at + 2)[MetaDataRows::tagColumn], "-> 0008,1155");

    const auto* privateTag = find(all, "0009,0010");
    ASSERT_NE(privateTag, nullptr);
    EXPECT_EQ((*privateTag)[MetaDataRows::vrColumn], "NA");
    EXPECT_EQ((*privateTag)[MetaDataRows::nameColumn], "Unknown");

    const auto* overlay = find(all, "6000,0010");
    ASSERT_NE(overlay, nullptr);
    EXPECT_NE((*overlay)[MetaDataRows::nameColumn], "Unknown");
    EXPECT_EQ((*overlay)[MetaDataRows::valueColumn], "512");

    EXPECT_EQ((*find(all, "0020,0013"))[MetaDataRows::valueColumn], "12");
    EXPECT_EQ((*find(all, "0028,0010"))[MetaDataRows::valueColumn], "8");
    EXPECT_EQ((*find(all, "0018,9087"))[MetaDataRows::valueColumn], "1.0");
    EXPECT_EQ((*find(all, "0008,0090"))[MetaDataRows::valueColumn], "");
}

TEST_F(MetaDataWindowTest, SearchFiltersOnEveryEditAndReopeningShowsAllRows) {
    ViewerWindows windows;
    ImageViewerController* viewer = ViewerWindows::imageViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->showWindow();
    GraphicsView& cell = *viewer->imageViewers.at(0);
    // The load posts its display work to the main queue, so it gets a queue that the test can
    // drain before metaAction looks for an image in the cell.
    auto queue = std::make_shared<TestMainQueue>();
    setMainQueue(queue);
    cell.loadSeries(ViewerFiles::firstSeries(), nullptr);
    queue->drain();
    setMainQueue(std::make_shared<TestMainQueue>());
    viewer->selectedImageBox->gv = &cell;
    viewer->toolbarController->metaAction();
    MetaDataWindowController* window = sharedData().metaViewerController;
    ASSERT_NE(window, nullptr);
    MetaDataView& table = *window->metaDataView;
    const auto total = table.allMetaData.size();
    EXPECT_EQ(table.fileMetaData.size(), total);
    EXPECT_EQ(table.model()->rowCount(), static_cast<int>(total));

    const auto shownTags = [&table] {
        std::vector<QString> tags;
        for (const auto& row : table.fileMetaData) {
            tags.push_back(row[0]);
        }
        return tags;
    };
    // The search ignores case and looks beyond the tag column: the first two rows have an empty
    // tag and match by their name.
    window->metaSearchField->setText(QStringLiteral("fIlE"));
    ASSERT_GE(table.fileMetaData.size(), 2U);
    EXPECT_EQ(table.fileMetaData[0][2], QStringLiteral("File path"));
    EXPECT_EQ(table.fileMetaData[1][2], QStringLiteral("File name"));
    for (const auto& row : table.fileMetaData) {
        EXPECT_TRUE(std::any_of(row.begin(), row.end(),
                                [](const QString& text) { return text.contains("file", Qt::CaseInsensitive); }));
    }

    window->metaSearchField->setText(QStringLiteral("0028,"));
    for (const auto& tag : shownTags()) {
        EXPECT_TRUE(tag.startsWith(QStringLiteral("0028,"))) << tag.toStdString();
    }
    // The loop above would pass on an empty list, so this makes sure that the filter left
    // something.
    EXPECT_FALSE(shownTags().empty());

    window->metaSearchField->setText(QStringLiteral("-> "));
    EXPECT_EQ(shownTags(), (std::vector<QString>{"-> 0008,1150", "-> 0008,1155"}));
    EXPECT_EQ(table.model()->rowCount(), 2);

    // Another opening shows every row, whatever the field still holds.
    viewer->toolbarController->metaAction();
    EXPECT_EQ(table.fileMetaData.size(), total);
    EXPECT_EQ(window->metaSearchField->text(), QStringLiteral("-> "));
}

TEST_F(MetaDataWindowTest, NothingOpensWithoutASelectedCellOrAnImageShown) {
    ViewerWindows windows;
    ImageViewerController* viewer = ViewerWindows::imageViewer();
    viewer->showWindow();
    viewer->toolbarController->metaAction();
    MetaDataWindowController* window = sharedData().metaViewerController;
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    GraphicsView& cell = *viewer->imageViewers.at(0);
    {
        const std::lock_guard lock(cell.stackLock);
        // startSeries gives the cell its series without reading an image, so from here on the
        // missing image alone keeps the window closed. The inner scope lets go of stackLock before
        // the action runs.
        cell.startSeries(ViewerFiles::firstSeries(), 12, 12);
    }
    viewer->selectedImageBox->gv = &cell;
    viewer->toolbarController->metaAction();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
