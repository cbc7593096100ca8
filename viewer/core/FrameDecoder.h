#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Decodes one JPEG lossless stream and keeps its first component, row-major; nothing when the
// stream is faulty. The viewers are greyscale, so the other components are not needed.
class FrameDecoder {
public:
    // The first component as the decoder gives it: bit patterns of the frame's precision.
    struct FirstComponent {
        std::vector<std::uint16_t> samples;
        // For signed samples, the sign bit of the frame's precision (0 otherwise): patterns at
        // or above it stand for negative values.
        std::int32_t signBit = 0;

        std::int32_t value(std::size_t i) const {
            const std::int32_t pattern = samples[i];
            return signBit != 0 && pattern >= signBit ? pattern - 2 * signBit : pattern;
        }
    };

    // The samples are taken over from the decoder, not copied. A shortage of memory is thrown as
    // std::bad_alloc: the stream's size bounds what a frame header can make it allocate.
    static std::optional<FirstComponent> firstComponent(std::span<const std::uint8_t> stream, bool isSigned);
};
