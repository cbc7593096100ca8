/*
 * Compares the decoder's unchecked mode with its guarded mode, taking the guarded result as the
 * truth. Seed streams come from fixture files and from one generated image; each is decoded intact
 * in both modes and then in 1000 damaged copies. A decode is reduced to an Outcome, so samples and
 * errors can be compared in the same way.
 */
#include "JPEGFixtureFile.h"
#include "JPEGTestStream.h"
#include "jpeg/JPEGLosslessDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeinfo>

namespace {

// One of the two members is empty: a successful decode leaves error empty, a failed one leaves
// lists empty.
struct Outcome {
    std::vector<std::vector<std::uint16_t>> lists;
    std::string error;
};

Outcome decode(const std::vector<std::uint8_t>& stream, bool unchecked) {
    JPEGLosslessDecoder decoder(stream, std::uint64_t{1} << 20);
    decoder.setUncheckedDecoding(unchecked);
    try {
        return {decoder.decode(), {}};
    } catch (const JPEGLosslessError& error) {
        // Just the type's name is kept, so the two modes may word their messages differently.
        // Other exceptions are not caught here and make the test fail.
        return {{}, typeid(error).name()};
    }
}

std::vector<std::vector<std::uint8_t>> seedStreams() {
    std::vector<std::vector<std::uint8_t>> streams;
    const auto folder = std::filesystem::path(ORVANE_TEST_DATA_DIR) / "jpeg";
    for (const char* name : {"mono8", "mono12s", "mono16-sv4", "rgb8", "mono12-sv6-pt2"}) {
        streams.push_back(JPEGFixtureFile::read(folder / (std::string(name) + ".jpeg.dcm")).pixelData);
    }
    JPEGTestStream::Image image;
    image.width = 17;
    image.height = 9;
    image.precision = 16;
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < image.width * image.height; ++i) {
        // Every third sample is 0xFFFF and the rest climb in steps of 977, wrapped to 16 bits (68
        // * 977 = 66436 becomes 900). Neighbours therefore lie far apart, which makes for large
        // differences to code.
        samples.push_back(static_cast<std::uint16_t>(i % 3 == 0 ? 0xFFFF : i * 977));
    }
    image.components = {samples};
    JPEGTestStream::Options options;
    // Equal to the width, so the prediction restarts on every row.
    options.restartInterval = 17;
    options.predictor = 5;
    streams.push_back(JPEGTestStream::encode(image, options));
    return streams;
}

// The bit window and the unguarded steps must change nothing but speed: on valid streams and
// on thousands of damaged ones, the outcome (samples or error type) is the guarded reader's.
TEST(UncheckedDecoding, AgreesWithTheGuardedReaderOnValidAndDamagedStreams) {
    // The fixed start value makes each run damage the streams identically, so a reported round can
    // be reproduced. Adding or reordering calls of next changes all the damage that follows.
    std::uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1103515245U + 12345U;
        // The lowest bits of such a generator repeat after a few steps, and the small remainders
        // taken below would depend on them.
        return random >> 8;
    };
    for (const auto& seed : seedStreams()) {
        const auto reference = decode(seed, false);
        // Without this check a seed that fails in both modes would compare as equal and test
        // nothing.
        ASSERT_TRUE(reference.error.empty()) << reference.error;
        ASSERT_EQ(decode(seed, true).lists, reference.lists);
        for (int round = 0; round < 1000; ++round) {
            auto stream = seed;
            const int edits = 1 + static_cast<int>(next() % 4);
            for (int e = 0; e < edits; ++e) {
                const auto at = next() % stream.size();
                switch (next() % 4) {
                    case 0:
                        stream[at] = static_cast<std::uint8_t>(next());
                        break;
                    case 1:
                        stream[at] = 0xFF;
                        break;
                    case 2:
                        stream[at] ^= static_cast<std::uint8_t>(1U << (next() % 8));
                        break;
                    default:
                        // Cuts the stream after the chosen byte. At least one byte is left, so the
                        // next edit's remainder by stream.size() never divides by zero.
                        stream.resize(at + 1);
                        break;
                }
            }
            const auto guarded = decode(stream, false);
            const auto unchecked = decode(stream, true);
            ASSERT_EQ(unchecked.error, guarded.error) << "round " << round;
            ASSERT_EQ(unchecked.lists, guarded.lists) << "round " << round;
        }
    }
}

}  // namespace
