#pragma once

#include <cstdint>

// The real largest and smallest rescaled sample of an image, from which the default window
// is derived. NaN samples are passed over; an image without a comparable sample stores 0, 0.
class SampleExtremes {
public:
    void update(double value) {
        if (value > high_) {
            high_ = value;
        }
        if (value < low_) {
            low_ = value;
        }
    }

    bool empty() const { return !(low_ <= high_); }
    // Truncated toward zero and saturated to the 64-bit range.
    std::int64_t highValue() const;
    std::int64_t lowValue() const;

private:
    double high_ = -1.0 / 0.0;
    double low_ = 1.0 / 0.0;
};
