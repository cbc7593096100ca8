#pragma once

// A rectangle with its origin at the bottom-left corner and y growing upward: view points of
// an image view, or pixels of its image (fractions allowed).
struct ViewRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    double minX() const { return x; }
    double maxX() const { return x + w; }
    double minY() const { return y; }
    double maxY() const { return y + h; }

    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

struct ViewPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const ViewPoint&, const ViewPoint&) = default;
};
