// Fuzzes JPEGLosslessDecoder::decode over one stream. Frames are capped at 2^20 samples so
// that large declared frames fail fast instead of exhausting the fuzzer's memory. Each input
// is decoded twice, with and without the unchecked fast paths, and both must end alike.
#include "jpeg/JPEGLosslessDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

struct Outcome {
    std::vector<std::vector<std::uint16_t>> lists;
    std::string error;
};

Outcome decode(std::span<const std::uint8_t> stream, bool unchecked) {
    JPEGLosslessDecoder decoder(stream, std::uint64_t{1} << 20);
    decoder.setUncheckedDecoding(unchecked);
    try {
        return {decoder.decode(), {}};
    } catch (const JPEGLosslessError& error) {
        return {{}, typeid(error).name()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past its end.
    const std::vector<std::uint8_t> stream(data, data + size);
    const auto fast = decode(stream, true);
    const auto guarded = decode(stream, false);
    if (fast.error != guarded.error || fast.lists != guarded.lists) {
        std::abort();
    }
    return 0;
}
