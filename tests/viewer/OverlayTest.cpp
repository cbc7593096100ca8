/*
 * Feeds the slice and zoom overlays directly and compares the text of the label they write to.
 * Each controller keeps its values between calls and an absent argument leaves the kept value
 * alone, so the calls in a test build on one another. A call with every argument absent blanks the
 * label.
 */
#include "QtApplication.h"

#include "viewer/SliceInfoViewController.h"
#include "viewer/ZoomWindowViewController.h"

#include <QLabel>
#include <gtest/gtest.h>

using Overlays = QtWidgetTest;

TEST_F(Overlays, SliceInfoKeepsWhatItIsNotGiven) {
    QLabel text;
    SliceInfoViewController slice;
    slice.sliceInfoText = &text;
    const auto none = std::nullopt;

    // Modality and description are still empty here but keep their lines, which gives the two
    // blank lines before the percentage.
    slice.updateSliceInfo(none, none, none, 5, none);
    EXPECT_EQ(text.text(), "Slice: 0 / 0\n\n\nLoading...5%");

    // A percentage of 999 marks a load that has ended and takes the loading line away.
    slice.updateSliceInfo(3, 120, "CT", 999, "HEAD");
    EXPECT_EQ(text.text(), "Slice: 3 / 120\nCT\nHEAD");
    slice.updateSliceInfo(none, none, none, 40, none);
    EXPECT_EQ(text.text(), "Slice: 3 / 120\nCT\nHEAD\nLoading...40%");
    slice.updateSliceInfo(none, none, none, 999, none);
    EXPECT_EQ(text.text(), "Slice: 3 / 120\nCT\nHEAD");

    // The label goes blank but the values survive: the next call passes only 999 and the full text
    // is back.
    slice.updateSliceInfo(none, none, none, none, none);
    EXPECT_EQ(text.text(), "");
    slice.updateSliceInfo(none, none, none, 999, none);
    EXPECT_EQ(text.text(), "Slice: 3 / 120\nCT\nHEAD");

    // Only a description is not the empty case; an absent modality keeps the stored one.
    slice.updateSliceInfo(none, none, none, none, "CHEST");
    EXPECT_EQ(text.text(), "Slice: 3 / 120\nCT\nCHEST");

    // Unconnected, the values are still kept.
    SliceInfoViewController loose;
    loose.updateSliceInfo(7, 9, "MR", none, none);
    EXPECT_EQ(loose.sliceNumber, 7);
    EXPECT_EQ(loose.modality, "MR");
}

// Images left out because memory ran short are no fault of their files: the line says so.
TEST_F(Overlays, SliceInfoSaysWhenMemoryRanShort) {
    QLabel text;
    SliceInfoViewController slice;
    slice.sliceInfoText = &text;
    const auto none = std::nullopt;
    slice.updateSliceInfo(1, 1667, "CT", 999, "HEAD", 1326, 1326);
    EXPECT_EQ(text.text(), "Slice: 1 / 1667\nCT\nHEAD\n1326 images cannot be shown\n1326 for lack of memory");
    // Only the first count is given, so the memory count stays at 1326: the two are kept apart,
    // and 1330 - 1326 = 4 images are left out for other reasons.
    slice.updateSliceInfo(none, none, none, 80, none, 1330, none);
    EXPECT_EQ(text.text(),
              "Slice: 1 / 1667\nCT\nHEAD\n1330 images cannot be shown\n1326 for lack of memory\nLoading...80%");
    slice.updateSliceInfo(none, none, none, 999, none, 1, 1);
    EXPECT_EQ(text.text(), "Slice: 1 / 1667\nCT\nHEAD\n1 image cannot be shown\n1 for lack of memory");
    // Two zero counts are still values, so this is not the call that blanks the label; zero drops
    // both lines, and the kept 999 keeps the loading line off.
    slice.updateSliceInfo(none, none, none, none, none, 0, 0);
    EXPECT_EQ(text.text(), "Slice: 1 / 1667\nCT\nHEAD");
}

TEST_F(Overlays, ZoomInfoKeepsWhatItIsNotGiven) {
    QLabel text;
    ZoomWindowViewController zoom;
    zoom.zoomPercentText = &text;
    zoom.updateZoomInfo(100, 40, 400);
    EXPECT_EQ(text.text(), "Zoom: 100% WL: 40 WW: 400");
    zoom.updateZoomInfo(std::nullopt, -600, std::nullopt);
    EXPECT_EQ(text.text(), "Zoom: 100% WL: -600 WW: 400");
    zoom.updateZoomInfo(std::nullopt, std::nullopt, 1500);
    EXPECT_EQ(text.text(), "Zoom: 100% WL: -600 WW: 1500");
    zoom.updateZoomInfo(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(text.text(), "");
}
