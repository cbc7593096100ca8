/*
 * Checks the lossless JPEG decoder against dcmdjpeg, sample by sample, on pairs of DICOM files.
 * Each pair holds the same image twice: compressed, and as dcmdjpeg unpacked it. One parameterised
 * suite reads the pairs stored in the test data folder; a second test runs the script in that
 * folder to write new pairs into a temporary one. Both use the same comparison helper and the same
 * list of names, so a new name needs its pair in both places.
 */
#include "support/DcmtkTool.h"
#include "support/TempFolder.h"
#include "JPEGFixtureFile.h"
#include "jpeg/JPEGLosslessDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::filesystem::path kFixtureFolder = std::filesystem::path(ORVANE_TEST_DATA_DIR) / "jpeg";

// One row per fixture that make-fixtures.sh writes.
const char* const kFixtures[] = {
    "mono8",      "mono8s",     "mono12",         "mono12s",       "mono16",     "mono16s",
    "rgb8",       "rgb8-sv7",   "mono16-sv2",     "mono16-sv3",    "mono16-sv4", "mono16-sv5",
    "mono16-sv6", "mono16-sv7", "mono12-sv6-pt2", "mono8-sv1-pt3",
};

// Decodes <name>.jpeg.dcm and compares it, sample by sample, with dcmdjpeg's <name>.dcmdjpeg.dcm.
void expectDecodedLikeDcmdjpeg(const std::filesystem::path& folder, const std::string& name) {
    const auto compressed = JPEGFixtureFile::read(folder / (name + ".jpeg.dcm"));
    const auto reference = JPEGFixtureFile::read(folder / (name + ".dcmdjpeg.dcm"));
    // The ASSERT macros return from this function only, which is why it returns void; the live
    // test's loop carries on with the next fixture after a failure.
    ASSERT_TRUE(compressed.encapsulated);
    ASSERT_FALSE(reference.encapsulated);

    const auto image = JPEGLosslessDecoder::decodeImage(compressed.pixelData);

    ASSERT_EQ(image.width, reference.columns);
    ASSERT_EQ(image.height, reference.rows);
    ASSERT_EQ(image.precision, reference.bitsStored);
    ASSERT_EQ(image.components.size(), reference.samplesPerPixel == 1 ? 1U : 3U);
    const auto expected = reference.nativeSamples();
    const auto pixels = static_cast<std::size_t>(image.width * image.height);
    const auto spp = static_cast<std::size_t>(reference.samplesPerPixel);
    // At least, not exactly: DICOM pads pixel data to an even length, so an odd number of 8-bit
    // samples is followed by one extra byte.
    ASSERT_GE(expected.size(), pixels * spp);
    // dcmdjpeg may sign-extend signed samples; the stream carries P bits.
    const auto storedMask = static_cast<std::uint16_t>((1U << image.precision) - 1);
    std::size_t mismatches = 0;
    for (std::size_t c = 0; c < image.components.size(); ++c) {
        ASSERT_EQ(image.components[c].size(), pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            // The reference is interleaved and the decoder's output is one list per component:
            // with spp 3, component 1 of pixel 2 is expected[7]. For 12-bit samples the mask is
            // 0x0FFF, so a sign-extended 0xF800 compares as 0x0800.
            const auto want = static_cast<std::uint16_t>(expected[i * spp + c] & storedMask);
            // The count rises only on a difference, and goes on past the five that are printed, so
            // the final check reports the total.
            if (image.components[c][i] != want && ++mismatches <= 5) {
                ADD_FAILURE() << name << " component " << c << " sample " << i << " (x " << i % pixels << "): decoded "
                              << image.components[c][i] << ", dcmdjpeg " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0U) << name;
}

class CommittedFixture : public testing::TestWithParam<const char*> {};

TEST_P(CommittedFixture, DecodesLikeDcmdjpeg) {
    expectDecodedLikeDcmdjpeg(kFixtureFolder, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Dcmcjpeg, CommittedFixture, testing::ValuesIn(kFixtures));

bool fixtureToolsAvailable() {
    for (const char* tool : {"dcmcjpeg", "dcmdjpeg", "dump2dcm", "perl", "bash"}) {
        if (!DcmtkTool::available(tool)) {
            return false;
        }
    }
    return true;
}

// Remakes every fixture with the dcmcjpeg and dcmdjpeg installed now (one test, so the
// script runs once), so the decoder is checked against the live tools, not only the committed
// files.
TEST(LiveDcmtk, DecoderMatchesDcmdjpegOnFreshlyMadeFixtures) {
    if (!fixtureToolsAvailable()) {
        GTEST_SKIP() << "dcmtk tools or perl are not installed (scripts/install-deps.sh installs them)";
    }
    TempFolder folder;
    std::string log;
    const int status =
        DcmtkTool::run("bash", {(kFixtureFolder / "make-fixtures.sh").string(), folder.path().string()}, &log);
    ASSERT_EQ(status, 0) << log;
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        expectDecodedLikeDcmdjpeg(folder.path(), name);
    }
}

}  // namespace
