#pragma once

#include <cstdint>
#include <optional>

// Per-frame values of a multi-frame file; highValue and lowValue belong to the viewers.
struct ImageFrame {
    std::optional<std::int64_t> seq;
    std::optional<std::int64_t> windowCenter;
    std::optional<std::int64_t> windowWidth;
    std::optional<std::int64_t> highValue;
    std::optional<std::int64_t> lowValue;
    std::optional<std::int64_t> rescaleIntercept;
    std::optional<double> rescaleSlope;
    std::optional<double> sliceLocation;
};
