/*
 * Pins down how an image is fitted, zoomed and panned in a view, and how points convert between
 * the two. ViewGeometry::fit turns an input into a crop in image pixels, a drawn rectangle in view
 * points and a clamped pan; the conversions then need that same crop and rectangle. Expected
 * values come from worked examples and from a slow stepping model of the clamps, which the closed
 * form has to match exactly. Erasers are checked separately for growing to whole pixels.
 */
#include "viewer/core/ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds an input for a 400 x 300 view, the size the expected numbers below rest on. Tests that
// need another size or a thumbnail change the returned input.
ViewGeometry::Input cell(std::int64_t iw, std::int64_t ih, double zoom, double moveX = 0, double moveY = 0) {
    ViewGeometry::Input input;
    input.viewWidth = 400;
    input.viewHeight = 300;
    input.imageWidth = iw;
    input.imageHeight = ih;
    input.zoomLevel = zoom;
    input.moveX = moveX;
    input.moveY = moveY;
    return input;
}

// The tolerance is wide enough for expected values written to four decimals, such as 171.0933.
void expectNear(const ViewRect& actual, const ViewRect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-3) << what;
    EXPECT_NEAR(actual.h, expected.h, 1e-3) << what;
}

// The pan clamps as one point per turn, the way they are defined; the closed form must give
// the same pans.
std::pair<double, double> steppedPan(const ViewGeometry::Input& in) {
    // A thumbnail keeps a band of 25 points free at the top, and the picture has to stay below it.
    const double b = in.thumbnail ? 25 : 0;
    // Fitting with no pan gives the resting crop and rectangle that the steps below start from, so
    // fit's own clamping has no part in the result.
    auto probe = in;
    probe.moveX = 0;
    probe.moveY = 0;
    const auto still = ViewGeometry::fit(probe).value();
    double moveX = in.moveX;
    double moveY = in.moveY;
    const double iw = static_cast<double>(in.imageWidth);
    const double ih = static_cast<double>(in.imageHeight);
    // Above 100 a pan moves the crop over the image; at 100 or less it moves the drawn rectangle
    // inside the view.
    if (in.zoomLevel > 100) {
        // Image pixels per view point at zoom 100. For 512 pixels over 400 points that is 1.28, so
        // at zoom 200 one point of pan moves the crop by 0.64 pixels.
        const double sX = iw / in.viewWidth;
        const double sY = ih / in.viewHeight;
        const auto cx = [&] { return still.crop.x + sX * (moveX * 100 / in.zoomLevel); };
        const auto cy = [&] { return still.crop.y + sY * (moveY * 100 / in.zoomLevel); };
        // Truncating lets the crop run past the edge by less than one pixel. At zoom 200 the right
        // edge rests at 426.67; a pan of 134 puts it at 512.43, which passes, while 135 gives
        // 513.07, which does not.
        while (std::trunc(cx() + still.crop.w) > iw)
            moveX -= 1;
        while (std::trunc(cy() + still.crop.h) > ih)
            moveY -= 1;
        // The low side has no such allowance: a start even slightly below zero is stepped back.
        while (cx() < 0)
            moveX += 1;
        while (cy() < 0)
            moveY += 1;
    } else {
        const auto& d = still.drawn;
        const double W = in.viewWidth;
        const double H = in.viewHeight - b;
        // The drawn rectangle moves against the pan, so a larger moveX shifts the picture to the
        // left.
        while (d.x - moveX < 0)
            moveX -= 1;
        while (d.y - moveY < b)
            moveY -= 1;
        while (d.x - moveX + d.w > W)
            moveX += 1;
        // The band is taken off both sides, so this compares the picture's bottom with the full
        // view height. Running last, this loop decides when nothing fits exactly: a pan of 10.5 on
        // a picture as high as the view steps down to -0.5, then back up to 0.5, leaving the
        // picture half a point above the top.
        while (d.y - moveY + d.h - b > H)
            moveY += 1;
    }
    return {moveX, moveY};
}

}  // namespace

TEST(ViewGeometry, FitsZoomsAndPansAsTheWorkedExamplesSay) {
    struct Case {
        std::string name;
        ViewGeometry::Input input;
        ViewRect crop;
        ViewRect drawn;
        double moveX;
        double moveY;
        std::int64_t shownZoom;
    };
    const double third = 1.0 / 3.0;
    // With the band removed a 100 x 75 area is left. The square image becomes 75 x 75 at x 12.5;
    // the wide one becomes 100 x 50, centred at y 25 + 12.5 = 37.5.
    auto thumbnail = cell(512, 512, 100);
    thumbnail.viewWidth = 100;
    thumbnail.viewHeight = 100;
    thumbnail.thumbnail = true;
    auto wideThumbnail = thumbnail;
    wideThumbnail.imageHeight = 256;
    // At zoom 200 the crop is half the image height, 256, and 256 x 4 / 3 = 341.33 wide to match
    // the view, so it starts at (512 - 341.33) / 2 = 85.33. The shown zoom is the real scale: 300
    // / 512 is 58.59 percent, given as 58.
    const std::vector<Case> cases = {
        {"A1 at 100", cell(512, 512, 100), {0, 0, 512, 512}, {50, 0, 300, 300}, 0, 0, 58},
        {"A2 at 200", cell(512, 512, 200), {85 + third, 128, 341 + third, 256}, {0, 0, 400, 300}, 0, 0, 117},
        {"right edge clamped",
         cell(512, 512, 200, 200),
         {171.0933, 128, 341 + third, 256},
         {0, 0, 400, 300},
         134,
         0,
         117},
        {"zoom 50 dragged right", cell(512, 512, 50, -200), {0, -256, 512, 1024}, {250, 75, 150, 150}, -125, 0, 29},
        {"pan at 100", cell(512, 512, 100, 30, 10), {0, 0, 512, 512}, {20, 0, 300, 300}, 30, 0, 58},
        {"half-point pan at 100", cell(512, 512, 100, 0, 10.5), {0, 0, 512, 512}, {50, -0.5, 300, 300}, 0, 0.5, 58},
        {"A1 keeping the width", cell(256, 512, 150), {0, 85 + third, 256, 341 + third}, {87.5, 0, 225, 300}, 0, 0, 87},
        {"B1 keeping the height",
         cell(1024, 256, 150),
         {170 + 2 * third, 0, 682 + 2 * third, 256},
         {0, 75, 400, 150},
         0,
         0,
         58},
        {"square thumbnail", thumbnail, {0, 0, 512, 512}, {12.5, 25, 75, 75}, 0, 0, 19},
        {"wide thumbnail", wideThumbnail, {0, 0, 512, 256}, {0, 37.5, 100, 50}, 0, 0, 19},
    };
    for (const auto& c : cases) {
        const auto fitted = ViewGeometry::fit(c.input);
        ASSERT_TRUE(fitted) << c.name;
        expectNear(fitted->crop, c.crop, c.name + " crop");
        expectNear(fitted->drawn, c.drawn, c.name + " drawn");
        // Compared exactly, since clamping moves a pan by whole points and keeps its fraction.
        EXPECT_EQ(fitted->moveX, c.moveX) << c.name;
        EXPECT_EQ(fitted->moveY, c.moveY) << c.name;
        // The shown zoom takes no account of the thumbnail band: 100 / 512 gives 19, where the 75
        // points left would give 14.
        EXPECT_EQ(
            static_cast<std::int64_t>(ViewGeometry::shownZoom(c.input.viewWidth, c.input.viewHeight, c.input.imageWidth,
                                                              c.input.imageHeight, c.input.zoomLevel)),
            c.shownZoom)
            << c.name;
    }
}

TEST(ViewGeometry, ClosedFormClampsGiveTheSteppedPans) {
    for (const auto& image : {std::pair<std::int64_t, std::int64_t>{512, 512}, {256, 512}, {1024, 256}, {7, 3}}) {
        // The values just below, at and just above 100 cover the switch from moving the picture to
        // moving the crop.
        for (const double zoom : {20.0, 50.0, 99.5, 100.0, 100.5, 150.0, 200.0, 999.0}) {
            for (const double moveX : {-900.0, -125.5, -3.0, 0.0, 0.25, 17.0, 640.0}) {
                for (const double moveY : {-700.0, -10.5, 0.0, 10.5, 333.0}) {
                    const auto input = cell(image.first, image.second, zoom, moveX, moveY);
                    const auto fitted = ViewGeometry::fit(input);
                    ASSERT_TRUE(fitted);
                    const auto [x, y] = steppedPan(input);
                    EXPECT_EQ(fitted->moveX, x)
                        << image.first << "x" << image.second << " zoom " << zoom << " pan " << moveX << ", " << moveY;
                    EXPECT_EQ(fitted->moveY, y)
                        << image.first << "x" << image.second << " zoom " << zoom << " pan " << moveX << ", " << moveY;
                }
            }
        }
    }
}

TEST(ViewGeometry, FarPansAndTheZoomCapTakeNoLoops) {
    // A pan of 10^15 points would be 10^15 turns one point at a time.
    for (const double far : {1e15, -1e15}) {
        const auto fitted = ViewGeometry::fit(cell(512, 512, 200, far, far));
        ASSERT_TRUE(fitted);
        // The limits differ because only the right edge may overhang: at -133 the crop starts at
        // 0.21, and at -134 it would start at -0.43.
        EXPECT_EQ(fitted->moveX, far > 0 ? 134 : -133);
        const auto below = ViewGeometry::fit(cell(512, 512, 50, far, far));
        ASSERT_TRUE(below);
        // The picture is 150 points wide and rests at x 125, so it can move 125 points either way.
        EXPECT_EQ(below->moveX, far > 0 ? 125 : -125);
    }
    // At the cap one pixel fills the 400 x 300 cell: the crop is one pixel high and less wide.
    const double cap = ViewGeometry::maximumZoom(400, 300, 512, 512);
    EXPECT_NEAR(cap, 100.0 * 512 * 4 / 3, 1e-6);
    const auto fitted = ViewGeometry::fit(cell(512, 512, cap, 1e9, -1e9));
    ASSERT_TRUE(fitted);
    EXPECT_NEAR(fitted->crop.h, 0.75, 1e-9);
    EXPECT_NEAR(fitted->crop.w, 1.0, 1e-9);
    // The bound is 513, not 512, because of the overhang of less than one pixel that the clamp
    // allows.
    EXPECT_LE(fitted->crop.maxX(), 513);
    EXPECT_GE(fitted->crop.minY(), 0);
    // In this upright view the width limits the fit, so the crop is one pixel high and 0.75 wide
    // at the cap.
    EXPECT_NEAR(ViewGeometry::maximumZoom(300, 400, 1024, 256), 100.0 * 1024 * 4 / 3, 1e-6);

    // A view of no size has no crop to clamp.
    auto empty = cell(512, 512, 200, 5, 5);
    empty.viewWidth = 0;
    EXPECT_FALSE(ViewGeometry::fit(empty));
}

TEST(ViewGeometry, ConversionsAreInverseAndFollowTheShownCrop) {
    const auto at100 = ViewGeometry::fit(cell(512, 512, 100)).value();
    // Both helpers fix the view at 400 x 300 and the image at 512 x 512, so they only suit fits
    // made with those sizes.
    const auto toView = [](const ViewGeometry::Fitted& f, ViewPoint p) {
        return ViewGeometry::imageToView(p, f.drawn, f.crop, 400, 300, 512, 512).value();
    };
    const auto toImage = [](const ViewGeometry::Fitted& f, ViewPoint p) {
        return ViewGeometry::viewToImage(p, f.drawn, f.crop, 400, 300, 512, 512).value();
    };
    // The picture starts at x 50 and is drawn at 300 / 512, so column 256 lands at 50 + 150 = 200.
    EXPECT_EQ(toView(at100, {256, 256}), (ViewPoint{200, 150}));
    EXPECT_EQ(toView(at100, {0, 0}), (ViewPoint{50, 0}));
    EXPECT_EQ(toView(at100, {512, 512}), (ViewPoint{350, 300}));
    EXPECT_EQ(toImage(at100, {200, 150}), (ViewPoint{256, 256}));

    const auto at200 = ViewGeometry::fit(cell(512, 512, 200)).value();
    EXPECT_NEAR(toView(at200, {256, 256}).x, 200, 1e-9);
    EXPECT_NEAR(toView(at200, {256, 256}).y, 150, 1e-9);
    EXPECT_NEAR(toImage(at200, {0, 0}).x, 85 + 1.0 / 3.0, 1e-9);
    EXPECT_NEAR(toImage(at200, {0, 0}).y, 128, 1e-9);

    // Panned up at 200: the view's bottom edge shows the crop's bottom row, and the top edge
    // its top row, as the picture is drawn.
    const auto panned = ViewGeometry::fit(cell(512, 512, 200, 0, 60)).value();
    // Makes sure the pan was not clamped away, or the edge checks below would only repeat the
    // unpanned case.
    EXPECT_NE(panned.crop.y, 128);
    EXPECT_NEAR(toImage(panned, {0, 0}).y, panned.crop.minY(), 1e-9);
    EXPECT_NEAR(toImage(panned, {0, 300}).y, panned.crop.maxY(), 1e-9);
    const ViewPoint back = toView(panned, toImage(panned, {123, 45}));
    EXPECT_NEAR(back.x, 123, 1e-9);
    EXPECT_NEAR(back.y, 45, 1e-9);

    // Without a drawn rectangle, or without a crop where it is needed, there is no result.
    EXPECT_FALSE(ViewGeometry::viewToImage({1, 1}, std::nullopt, at100.crop, 400, 300, 512, 512));
    EXPECT_FALSE(ViewGeometry::viewToImage({1, 1}, at200.drawn, std::nullopt, 400, 300, 512, 512));
    // The crop is required even at zoom 100, where it is the whole image.
    EXPECT_TRUE(ViewGeometry::viewToImage({1, 1}, at100.drawn, std::nullopt, 400, 300, 512, 512) == std::nullopt);
}

TEST(ViewGeometry, ErasersGrowOutwardToWholePixels) {
    struct Case {
        Eraser drawn;
        Eraser grown;
    };
    // The start is rounded down and the end up: 10.5 + 2 = 12.5 gives 10 to 13, a width of 3.
    // Without a tolerance the noisy case would become 9 to 13, and a click at 10.5 would become a
    // pixel wide. At the edge 530.5 is cut to 512, leaving 512 - 500 = 12.
    const std::vector<Case> cases = {
        {Eraser(EraseMode::single, 1, 10.5, 20.25, 2.0, 3.5, 512, 512),
         Eraser(EraseMode::single, 1, 10, 20, 3, 4, 512, 512)},
        {Eraser(EraseMode::single, 1, 10, 20, 2, 3, 512, 512), Eraser(EraseMode::single, 1, 10, 20, 2, 3, 512, 512)},
        // Conversion noise at a pixel edge is the edge.
        {Eraser(EraseMode::multi, 1, 9.9999999999, 20, 2.0000000002, 3, 512, 512),
         Eraser(EraseMode::multi, 1, 10, 20, 2, 3, 512, 512)},
        // A click stays a click, a line a line.
        {Eraser(EraseMode::single, 1, 10.5, 20.5, 0, 0, 512, 512),
         Eraser(EraseMode::single, 1, 10.5, 20.5, 0, 0, 512, 512)},
        {Eraser(EraseMode::single, 1, 10.5, 20.5, 4, 0, 512, 512),
         Eraser(EraseMode::single, 1, 10.5, 20.5, 4, 0, 512, 512)},
        // Clipped at the image's edge, growing stays inside it.
        {Eraser(EraseMode::single, 1, 500.5, 0, 30, 2.5, 512, 512),
         Eraser(EraseMode::single, 1, 500, 0, 12, 3, 512, 512)},
    };
    for (const auto& c : cases) {
        const Eraser grown = ViewGeometry::wholePixels(c.drawn);
        EXPECT_EQ(grown.x, c.grown.x);
        EXPECT_EQ(grown.y, c.grown.y);
        EXPECT_EQ(grown.w, c.grown.w);
        EXPECT_EQ(grown.h, c.grown.h);
        // Compared with the eraser passed in, as growing must leave the mode unchanged.
        EXPECT_EQ(grown.mode, c.drawn.mode);
    }
}
