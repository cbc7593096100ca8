#include "viewer/core/FrameDecoder.h"

#include "jpeg/JPEGLosslessDecoder.h"

#include <algorithm>
#include <new>

std::optional<std::vector<std::int64_t>> FrameDecoder::firstComponent(std::span<const std::uint8_t> stream,
                                                                      bool isSigned) {
    // Every coded sample takes at least one bit (T.81 H.1.2), so the stream's size bounds what
    // the decoder may allocate whatever its frame header claims.
    const std::uint64_t maxSamples =
        std::min<std::uint64_t>(JPEGLosslessDecoder::kDefaultMaxSamples, 8 * static_cast<std::uint64_t>(stream.size()));
    try {
        const auto image = JPEGLosslessDecoder::decodeImage(stream, maxSamples);
        if (image.components.empty()) {
            return std::nullopt;
        }
        const auto& first = image.components.front();
        std::vector<std::int64_t> samples(first.begin(), first.end());
        if (isSigned && image.precision >= 2 && image.precision <= 16) {
            const std::int64_t half = std::int64_t{1} << (image.precision - 1);
            for (auto& sample : samples) {
                if (sample >= half) {
                    sample -= 2 * half;
                }
            }
        }
        return samples;
    } catch (const JPEGLosslessError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
