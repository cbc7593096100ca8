#include "viewer/FrameDecoder.h"

std::optional<std::vector<std::int64_t>> FrameDecoder::firstComponent(std::span<const std::uint8_t> stream)
{
    // Until the lossless decoder is linked in, compressed frames show as zeros.
    (void)stream;
    return std::nullopt;
}
