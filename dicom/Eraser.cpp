#include "dicom/Eraser.h"

#include <algorithm>

Eraser::Eraser(EraseMode mode, std::int64_t seq, double x, double y, double w, double h, std::int64_t imageWidth,
               std::int64_t imageHeight)
    : x(x), y(y), w(w), h(h), mode(mode), seq(seq) {
    if (this->w < 0) {
        this->x += this->w;
        this->w = -this->w;
    }
    if (this->h < 0) {
        this->y += this->h;
        this->h = -this->h;
    }
    if (this->x < 0) {
        this->w += this->x;
        this->x = 0;
    }
    if (this->y < 0) {
        this->h += this->y;
        this->y = 0;
    }
    this->w = std::max(this->w, 0.0);
    this->h = std::max(this->h, 0.0);
    const auto width = static_cast<double>(imageWidth);
    const auto height = static_cast<double>(imageHeight);
    if (this->x + this->w > width) {
        this->w = width - this->x;
    }
    if (this->y + this->h > height) {
        this->h = height - this->y;
    }
    // A drag that starts right of or below the image would be left with a negative extent;
    // it covers no pixel, and every user of erasers can rely on w and h being >= 0.
    this->w = std::max(this->w, 0.0);
    this->h = std::max(this->h, 0.0);
}
