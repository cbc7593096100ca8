#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Decodes one JPEG lossless stream and keeps its first component, row-major; nothing when the
// stream is faulty. The viewers are greyscale, so the other components are not needed.
class FrameDecoder {
public:
    // Signed samples come out of the stream as bit patterns of the frame's precision and are
    // sign-extended from it.
    static std::optional<std::vector<std::int64_t>> firstComponent(std::span<const std::uint8_t> stream, bool isSigned);
};
