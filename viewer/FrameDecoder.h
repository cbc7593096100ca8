#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Decodes one JPEG lossless stream and keeps its first component, row-major; nothing when the
// stream is faulty. The viewers are greyscale, so the other components are not needed.
class FrameDecoder {
public:
    static std::optional<std::vector<std::int64_t>> firstComponent(std::span<const std::uint8_t> stream);
};
