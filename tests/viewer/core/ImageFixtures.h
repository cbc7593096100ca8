#pragma once

#include "dicom/ImgFile.h"
#include "dicom/Series.h"
#include "platform/DispatchQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

// Small in-memory images: an ImgFile record as the reader fills it and the file's bytes, with
// the pixel data at pixelOffset.
struct PixelFile {
    static constexpr std::int64_t pixelOffset = 132;

    std::shared_ptr<ImgFile> file = std::make_shared<ImgFile>();
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(pixelOffset, 0);

    PixelFile& geometry(std::int64_t width, std::int64_t height, std::int64_t bitsAlloc) {
        file->width = width;
        file->height = height;
        file->bitsAlloc = bitsAlloc;
        file->bitsStored = bitsAlloc;
        return *this;
    }

    PixelFile& samplesPerPixel(std::int64_t spp) {
        TagInfo element(0x0028, 0x0002, 0, 4, 6, 8, 2, 10);
        element.intValue = spp;
        file->tagList.push_back(element);
        return *this;
    }

    PixelFile& pixels(const std::vector<std::uint8_t>& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
        file->pixelSize = static_cast<std::uint32_t>(bytes.size());
        return *this;
    }

    // Unsigned 16-bit little-endian samples.
    PixelFile& samples16(const std::vector<std::uint16_t>& values) {
        std::vector<std::uint8_t> bytes;
        for (const auto value : values) {
            bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        return pixels(bytes);
    }
};

inline std::vector<std::uint16_t> randomSamples(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> distribution(0, 4095);
    std::vector<std::uint16_t> values(count);
    for (auto& value : values) {
        value = static_cast<std::uint16_t>(distribution(generator));
    }
    return values;
}

inline std::shared_ptr<Series> makeSeries(bool monochrome1 = false) {
    auto series = std::make_shared<Series>("1.2.3", "CT");
    series->invertGreyscale = monochrome1;
    return series;
}

// Runs every task at once on the thread that queues it: a render is done when the call returns.
class InlineQueue : public DispatchQueue {
public:
    InlineQueue() : DispatchQueue("inline") {}
    void async(std::function<void()> task) override { task(); }
};
