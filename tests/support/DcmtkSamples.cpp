/*
 * Has dcmdump write the raw pixel value into a temporary folder, then joins the bytes of the .raw
 * file found there into 16-bit samples.
 */
#include "support/DcmtkSamples.h"

#include "support/DcmtkTool.h"
#include "support/TempFolder.h"

#include <fstream>
#include <iterator>
#include <string>

std::vector<std::uint16_t> dcmtkSamples16(const std::filesystem::path& file) {
    const TempFolder scratch;
    if (DcmtkTool::run("dcmdump", {"+W", scratch.path().string(), file.string()}) != 0) {
        return {};
    }
    std::vector<std::uint16_t> samples;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        if (entry.path().extension() != ".raw") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // Two bytes make one sample, so an odd byte at the end is left out.
        samples.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The low byte comes first whatever the host's byte order: 34 12 gives 0x1234.
            samples[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                    static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
        }
    }
    return samples;
}
