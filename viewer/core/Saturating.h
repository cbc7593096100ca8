#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Values from a file (slope, intercept, window) reach integer arithmetic here. Converting an
// out-of-range or NaN double to an integer, or overflowing a signed sum, is undefined in C++,
// so these clamp to the type's range instead (NaN gives 0).

inline std::int64_t saturatingInt64(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63, exactly representable
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

inline std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return difference;
}
