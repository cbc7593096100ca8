/*
 * Converts the gathered extremes to integers; the empty test keeps the initial infinities from
 * saturating.
 */
#include "viewer/core/SampleExtremes.h"

#include "viewer/core/Saturating.h"

std::int64_t SampleExtremes::highValue() const {
    return empty() ? 0 : saturatingInt64(high_);
}

std::int64_t SampleExtremes::lowValue() const {
    return empty() ? 0 : saturatingInt64(low_);
}
