#include "viewer/core/FrameDecoder.h"

#include "jpeg/JPEGLosslessDecoder.h"

#include <algorithm>

std::optional<FrameDecoder::FirstComponent> FrameDecoder::firstComponent(std::span<const std::uint8_t> stream,
                                                                         bool isSigned) {
    // Every coded sample takes at least one bit (T.81 H.1.2), so the stream's size bounds what
    // the decoder may allocate whatever its frame header claims.
    const std::uint64_t maxSamples =
        std::min<std::uint64_t>(JPEGLosslessDecoder::kDefaultMaxSamples, 8 * static_cast<std::uint64_t>(stream.size()));
    try {
        auto image = JPEGLosslessDecoder::decodeImage(stream, maxSamples);
        if (image.components.empty()) {
            return std::nullopt;
        }
        FirstComponent first;
        first.samples = std::move(image.components.front());
        if (isSigned && image.precision >= 2 && image.precision <= 16) {
            first.signBit = std::int32_t{1} << (image.precision - 1);
        }
        return first;
    } catch (const JPEGLosslessError&) {
        return std::nullopt;
    }
}
