#include "viewer/core/FileBytes.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

// A part of a file is bounded by the file's own size, whatever length is asked for: a frame
// the file's values place beyond its end reads short, and nothing of the asked size is
// allocated first.
TEST(FileBytes, APartIsBoundedByTheFile) {
    TempFolder folder;
    std::vector<std::uint8_t> content(1000);
    std::iota(content.begin(), content.end(), std::uint8_t{0});
    const auto path = folder.write("part.bin", content);
    constexpr auto huge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t start;
        std::uint64_t length;
        std::size_t first;
        std::size_t size;
    };
    for (const Case& c : std::vector<Case>{
             {0, huge, 0, 1000}, {10, 5, 10, 5}, {990, 64, 990, 10}, {1000, 1, 0, 0}, {huge - 1, huge, 0, 0}}) {
        std::vector<std::uint8_t> bytes(7, 0xAA);  // a buffer kept from an earlier read
        ASSERT_TRUE(FileBytes::readRange(path, c.start, c.length, bytes)) << c.start;
        EXPECT_EQ(bytes, std::vector<std::uint8_t>(content.begin() + static_cast<std::ptrdiff_t>(c.first),
                                                   content.begin() + static_cast<std::ptrdiff_t>(c.first + c.size)))
            << c.start << " " << c.length;
    }
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(FileBytes::read(path, whole));
    EXPECT_EQ(whole, content);
    EXPECT_EQ(FileBytes::read(path), content);

    std::vector<std::uint8_t> kept(3, 1);
    EXPECT_FALSE(FileBytes::read(folder.path() / "missing.bin", kept));
    EXPECT_TRUE(kept.empty());
    EXPECT_FALSE(FileBytes::readRange(folder.path(), 0, 1, kept));
    EXPECT_FALSE(FileBytes::read(folder.path() / "missing.bin"));
}
