/*
 * Checks how a thumbnail's pixel length is parsed and how a load request becomes file data with an
 * offset, length and frame. The parsing test needs no file, while the tests that expect a
 * successful load write a patterned temporary file first and delete it at the end. Refusals show
 * up as an empty optional, which the tests compare with the expected outcome.
 */
#include "app/patients/ThumbnailSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file of `size` bytes whose byte i is i modulo 251.
fs::path byteFile(std::size_t size) {
    // The process id keeps test processes running side by side apart; two calls with the same size
    // in one process share a path, and the later one overwrites the file.
    const auto path =
        fs::temp_directory_path() / ("thumbsource-" + std::to_string(::getpid()) + "-" + std::to_string(size));
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) {
        out.put(static_cast<char>(i % 251));
    }
    // The stream's destructor flushes and closes the file before the caller goes on, so a load
    // sees all the bytes.
    return path;
}

}  // namespace

TEST(ThumbnailSourceLength, ReadsATrimmedDecimalOf32Bits) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> expected;
    };
    // 4294967295 is the largest 32-bit value, so 4294967296 must be refused rather than wrap to 0.
    // Whitespace is dropped at the ends only, and even a plus sign is refused.
    const std::vector<Case> cases = {
        {" 1234 ", 1234u},
        {"0", 0u},
        {"\t4294967295\n", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12a", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThumbnailSource::parseLength(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ThumbnailSourceLoad, TakesTheLengthFromPixelSizeOrFromTheValueText) {
    const auto path = byteFile(3000);
    struct Case {
        std::optional<std::uint32_t> pixelSize;
        std::optional<std::string> text;
        std::optional<std::int64_t> numFrames;
        std::optional<std::uint32_t> length;
        bool fromText;
        std::int64_t frame;
    };
    // A pixelSize of 0xFFFFFFFF is never the length itself: the text decides, and missing, empty
    // or malformed text loads nothing. Five frames give frame 1; one frame or no count gives frame
    // 0.
    const std::vector<Case> cases = {
        {1000u, std::nullopt, 1, 1000u, false, 0},
        {0xFFFFFFFFu, " 1234 ", 1, 1234u, true, 0},
        {1000u, std::nullopt, 5, 1000u, false, 1},
        {1000u, std::nullopt, std::nullopt, 1000u, false, 0},
        {std::nullopt, std::nullopt, 1, std::nullopt, false, 0},
        {0xFFFFFFFFu, std::nullopt, 1, std::nullopt, false, 0},
        {0xFFFFFFFFu, "", 1, std::nullopt, false, 0},
        {0xFFFFFFFFu, "12x", 1, std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        const ThumbnailSource::Request request{path, 200, c.text, c.pixelSize, c.numFrames};
        const auto source = ThumbnailSource::load(request);
        // Once this holds, a loaded source implies an expected length, so dereferencing c.length
        // below is valid.
        ASSERT_EQ(source.has_value(), c.length.has_value()) << c.text.value_or("(none)");
        if (!source) {
            continue;
        }
        EXPECT_EQ(source->length, *c.length);
        EXPECT_EQ(source->lengthFromText, c.fromText);
        EXPECT_EQ(source->frame, c.frame);
        EXPECT_EQ(source->offset, 200);
        ASSERT_EQ(source->data.size(), 3000u);
        // Byte 1000 is 247; data starting at offset 200 would hold 1200 % 251 = 196 here, so this
        // shows the whole file is kept.
        EXPECT_EQ(source->data[1000], 1000 % 251);
    }
    fs::remove(path);
}

TEST(ThumbnailSourceLoad, RefusesATextLengthThatRunsPastTheFile) {
    const auto path = byteFile(3000);
    // 2800 bytes follow position 200: one more is past the end.
    struct Case {
        std::string text;
        bool loads;
    };
    // 200 + 4294967295 wraps to 199 in 32 bits, which would look as if it fitted in 3000 bytes.
    for (const auto& c : std::vector<Case>{{"2800", true}, {"2801", false}, {"4294967295", false}}) {
        const ThumbnailSource::Request request{path, 200, c.text, 0xFFFFFFFFu, 1};
        EXPECT_EQ(ThumbnailSource::load(request).has_value(), c.loads) << c.text;
    }
    const ThumbnailSource::Request pastEnd{path, 5000, std::string("0"), 0xFFFFFFFFu, 1};
    EXPECT_TRUE(ThumbnailSource::load(pastEnd).has_value()) << "an empty length reads nothing";
    const ThumbnailSource::Request pastEndWithLength{path, 5000, std::string("1"), 0xFFFFFFFFu, 1};
    EXPECT_FALSE(ThumbnailSource::load(pastEndWithLength).has_value());
    fs::remove(path);
}

TEST(ThumbnailSourceLoad, AFileThatCannotBeReadGivesNothing) {
    // The pixelSize of 100 is a usable length, so only the unreadable path can cause the refusal.
    const ThumbnailSource::Request request{"/nonexistent/thumbsource/file.dcm", 200, std::nullopt, 100u, 1};
    EXPECT_FALSE(ThumbnailSource::load(request).has_value());
}
