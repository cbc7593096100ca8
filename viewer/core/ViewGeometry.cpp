#include "viewer/core/ViewGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest magnitude a crop edge may have and still truncate into a signed 64-bit integer.
constexpr double int64Limit = 9.2e18;

bool truncatable(double value) {
    return std::isfinite(value) && std::fabs(value) < int64Limit;
}

// The pan clamps move the pan one point at a time until a bound holds. Counted one by one, a
// pan far out of range (or a huge zoom) takes millions of turns; this finds the same count
// from an estimate and confirms it with the very test the stepping uses. stillOut(k) is the
// stepping's loop condition after k steps; it must turn false once and stay false.
template <typename StillOut>
std::optional<double> stepsUntilInside(StillOut stillOut, double estimate) {
    if (!stillOut(0.0)) {
        return 0.0;
    }
    if (!std::isfinite(estimate) || estimate > 9.0e15) {
        return std::nullopt;
    }
    double k = std::max(1.0, std::ceil(estimate));
    for (int turn = 0; turn < 4 && k > 1.0 && !stillOut(k - 1.0); ++turn) {
        k -= 1.0;
    }
    for (int turn = 0; turn < 4 && stillOut(k); ++turn) {
        k += 1.0;
    }
    if (stillOut(k)) {
        return std::nullopt;
    }
    return k;
}

}  // namespace

std::optional<ViewGeometry::Fitted> ViewGeometry::fit(const Input& input, double* partialMoveX) {
    const double b = input.thumbnail ? 25.0 : 0.0;
    const double W = input.viewWidth;
    const double H = input.viewHeight - b;
    const double va = W / H;
    const auto iw = static_cast<double>(input.imageWidth);
    const auto ih = static_cast<double>(input.imageHeight);
    const double ia = iw / ih;
    const double f = 100.0 / input.zoomLevel;
    double cx0 = 0;
    double cy0 = 0;
    double cw = 0;
    double ch = 0;
    ViewRect drawn;
    if (ia < va) {
        ch = f * ih;
        cy0 = (ih - ch) * 0.5;
        const double r = iw / ch;
        if (r < va) {
            cx0 = 0;
            cw = iw;
            drawn.w = r * W / va;
            drawn.x = (W - drawn.w) * 0.5;
            if (ia < r) {
                drawn.h = H;
                drawn.y = b;
            } else {
                drawn.h = drawn.w / ia;
                drawn.y = b + (H - drawn.h) * 0.5;
            }
        } else {
            cw = va * ch;
            cx0 = (iw - cw) * 0.5;
            drawn = {0, b, W, H};
        }
    } else {
        cw = f * iw;
        cx0 = (iw - cw) * 0.5;
        const double q = cw / ih;
        if (va < q) {
            cy0 = 0;
            ch = ih;
            drawn.h = H * va / q;
            drawn.y = b + (H - drawn.h) * 0.5;
            if (q < ia) {
                drawn.x = 0;
                drawn.w = W;
            } else {
                drawn.w = ia * drawn.h;
                drawn.x = (W - drawn.w) * 0.5;
            }
        } else {
            ch = cw / va;
            cy0 = (ih - ch) * 0.5;
            drawn = {0, b, W, H};
        }
    }

    Fitted fitted;
    double moveX = input.moveX;
    double moveY = input.moveY;
    const auto report = [&] {
        if (partialMoveX) {
            *partialMoveX = moveX;
        }
    };
    if (input.zoomLevel > 100.0) {
        // Above 100 the pan moves the crop over the image and the drawn rectangle stays.
        const double gx = iw / W * (100.0 / input.zoomLevel);
        const double gy = ih / input.viewHeight * (100.0 / input.zoomLevel);
        const auto cxOf = [&](double move) { return cx0 + gx * move; };
        const auto cyOf = [&](double move) { return cy0 + gy * move; };
        if (!truncatable(cxOf(moveX) + cw)) {
            report();
            return std::nullopt;
        }
        const auto pastRight = [&](double k) { return std::trunc(cxOf(moveX - k) + cw) > iw; };
        auto steps = stepsUntilInside(pastRight, moveX - (iw + 1.0 - cx0 - cw) / gx);
        if (!steps) {
            report();
            return std::nullopt;
        }
        moveX -= *steps;
        if (!truncatable(cyOf(moveY) + ch)) {
            report();
            return std::nullopt;
        }
        const auto pastTop = [&](double k) { return std::trunc(cyOf(moveY - k) + ch) > ih; };
        steps = stepsUntilInside(pastTop, moveY - (ih + 1.0 - cy0 - ch) / gy);
        if (!steps) {
            report();
            return std::nullopt;
        }
        moveY -= *steps;
        const auto pastLeft = [&](double k) { return cxOf(moveX + k) < 0; };
        steps = stepsUntilInside(pastLeft, -cx0 / gx - moveX);
        if (!steps) {
            report();
            return std::nullopt;
        }
        moveX += *steps;
        const auto pastBottom = [&](double k) { return cyOf(moveY + k) < 0; };
        steps = stepsUntilInside(pastBottom, -cy0 / gy - moveY);
        if (!steps) {
            report();
            return std::nullopt;
        }
        moveY += *steps;
        fitted.crop = {cxOf(moveX), cyOf(moveY), cw, ch};
        fitted.drawn = drawn;
    } else {
        // At 100 or below the crop stays and the pan moves the drawn rectangle in the view.
        const double dx = drawn.x;
        const double dy = drawn.y;
        const double dw = drawn.w;
        const double dh = drawn.h;
        const auto stepped = [](double move, std::optional<double> steps, double sign) {
            return steps ? move + sign * *steps : move;
        };
        moveX = stepped(moveX, stepsUntilInside([&](double k) { return dx - (moveX - k) < 0; }, moveX - dx), -1.0);
        moveY = stepped(moveY, stepsUntilInside([&](double k) { return dy - (moveY - k) < b; }, moveY - dy + b), -1.0);
        moveX = stepped(
            moveX, stepsUntilInside([&](double k) { return dx - (moveX + k) + dw > W; }, dx + dw - W - moveX), 1.0);
        moveY = stepped(
            moveY, stepsUntilInside([&](double k) { return dy - (moveY + k) + dh - b > H; }, dy + dh - b - H - moveY),
            1.0);
        fitted.crop = {cx0, cy0, cw, ch};
        fitted.drawn = {dx - moveX, dy - moveY, dw, dh};
    }
    fitted.moveX = moveX;
    fitted.moveY = moveY;
    return fitted;
}

double ViewGeometry::maximumZoom(double viewWidth, double viewHeight, std::int64_t imageWidth,
                                 std::int64_t imageHeight) {
    const auto iw = static_cast<double>(imageWidth);
    const auto ih = static_cast<double>(imageHeight);
    if (!(viewWidth > 0) || !(viewHeight > 0) || !(iw > 0) || !(ih > 0)) {
        return 100.0 * std::max({iw, ih, 1.0});
    }
    const double va = viewWidth / viewHeight;
    const double cap = iw / ih < va ? 100.0 * ih * std::max(1.0, va) : 100.0 * iw * std::max(1.0, 1.0 / va);
    return std::max(cap, 100.0);
}

double ViewGeometry::shownZoom(double frameWidth, double frameHeight, std::int64_t imageWidth, std::int64_t imageHeight,
                               double zoomLevel) {
    const auto iw = static_cast<double>(imageWidth);
    const auto ih = static_cast<double>(imageHeight);
    return iw / ih < frameWidth / frameHeight ? frameHeight * zoomLevel / ih : frameWidth * zoomLevel / iw;
}

namespace {

// Branch A maps the whole image onto the drawn rectangle; branch B, taken where the drawn
// image reaches both edges of the view, maps the crop onto the view's whole extent.
bool wholeImageAxis(double drawnMin, double drawnMax, double extent) {
    return drawnMin > 0 || drawnMax < extent;
}

}  // namespace

std::optional<ViewPoint> ViewGeometry::imageToView(ViewPoint point, const std::optional<ViewRect>& drawRect,
                                                   const std::optional<ViewRect>& cropRect, double frameWidth,
                                                   double frameHeight, std::int64_t imageWidth,
                                                   std::int64_t imageHeight) {
    if (!drawRect) {
        return std::nullopt;
    }
    const ViewRect& dr = *drawRect;
    const auto iw = static_cast<double>(imageWidth);
    const auto ih = static_cast<double>(imageHeight);
    ViewPoint view;
    if (wholeImageAxis(dr.minX(), dr.maxX(), frameWidth)) {
        view.x = dr.minX() + (dr.maxX() - dr.minX()) / iw * point.x;
    } else if (cropRect) {
        view.x = (point.x - cropRect->minX()) * frameWidth / (cropRect->maxX() - cropRect->minX());
    } else {
        return std::nullopt;
    }
    // The crop is counted from the picture's bottom edge, as the drawing takes it, so the
    // view's bottom edge shows image y = crop.minY.
    if (wholeImageAxis(dr.minY(), dr.maxY(), frameHeight)) {
        view.y = dr.minY() + (dr.maxY() - dr.minY()) / ih * point.y;
    } else if (cropRect) {
        view.y = (point.y - cropRect->minY()) * frameHeight / (cropRect->maxY() - cropRect->minY());
    } else {
        return std::nullopt;
    }
    return view;
}

std::optional<ViewPoint> ViewGeometry::viewToImage(ViewPoint point, const std::optional<ViewRect>& drawRect,
                                                   const std::optional<ViewRect>& cropRect, double frameWidth,
                                                   double frameHeight, std::int64_t imageWidth,
                                                   std::int64_t imageHeight) {
    if (!drawRect) {
        return std::nullopt;
    }
    const ViewRect& dr = *drawRect;
    const auto iw = static_cast<double>(imageWidth);
    const auto ih = static_cast<double>(imageHeight);
    ViewPoint image;
    if (wholeImageAxis(dr.minX(), dr.maxX(), frameWidth)) {
        image.x = (point.x - dr.minX()) * (iw / (dr.maxX() - dr.minX()));
    } else if (cropRect) {
        image.x = (cropRect->maxX() - cropRect->minX()) * point.x / frameWidth + cropRect->minX();
    } else {
        return std::nullopt;
    }
    if (wholeImageAxis(dr.minY(), dr.maxY(), frameHeight)) {
        image.y = (point.y - dr.minY()) * (ih / (dr.maxY() - dr.minY()));
    } else if (cropRect) {
        image.y = (cropRect->maxY() - cropRect->minY()) * point.y / frameHeight + cropRect->minY();
    } else {
        return std::nullopt;
    }
    return image;
}

namespace {

// Conversions leave values such as 153.99999999997 where the pointer stood on a pixel edge;
// those count as the edge, not as a pixel more.
double snapped(double value) {
    const double nearest = std::round(value);
    return std::fabs(value - nearest) < 1e-6 ? nearest : value;
}

}  // namespace

Eraser ViewGeometry::wholePixels(const Eraser& eraser) {
    Eraser grown = eraser;
    if (!(eraser.w > 0) || !(eraser.h > 0)) {
        return grown;
    }
    const double left = std::floor(snapped(eraser.x));
    const double bottom = std::floor(snapped(eraser.y));
    grown.w = std::ceil(snapped(eraser.x + eraser.w)) - left;
    grown.h = std::ceil(snapped(eraser.y + eraser.h)) - bottom;
    grown.x = left;
    grown.y = bottom;
    return grown;
}
