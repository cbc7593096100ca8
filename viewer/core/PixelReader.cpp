#include "viewer/core/PixelReader.h"

#include "viewer/core/ColourPlanes.h"
#include "viewer/core/EncapsulatedFrame.h"
#include "viewer/core/FrameDecoder.h"
#include "viewer/core/GreyBitmap.h"
#include "viewer/core/PixelUnpacker.h"
#include "viewer/core/SampleExtremes.h"

#include "dicom/ByteRange.h"
#include "dicom/ImgFile.h"
#include "dicom/TagNumber.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>
#include <system_error>

namespace {

void reportShortData(const ImgFile& file) {
    std::error_code error;
    auto path = std::filesystem::absolute(file.url, error);
    if (error) {
        path = file.url;
    }
    std::cout << "potential access error\n"
              << "file://" << path.string() << std::endl;
}

// Checked product of non-negative factors; nothing on overflow.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors) {
    std::uint64_t result = 1;
    for (const auto factor : factors) {
        if (__builtin_mul_overflow(result, factor, &result)) {
            return std::nullopt;
        }
    }
    return result;
}

struct FrameRequest {
    SampleLayout layout;
    SampleFormat format;
    Rescale rescale;
    std::uint64_t frameBytes = 0;
    std::uint64_t pixels = 0;  // width x height
    std::int64_t bitsAlloc = 0;
    bool colourByPlane = false;
};

std::optional<FrameRequest> describe(const ImgFile& file, std::int64_t frame) {
    const std::int64_t spp = PixelReader::samplesPerPixel(file);
    if (!file.width || !file.height || !file.bitsAlloc || spp < 1 || *file.width < 0 || *file.height < 0 ||
        *file.bitsAlloc < 0 || frame < 0 || frame > static_cast<std::int64_t>(file.frameList.size())) {
        return std::nullopt;
    }
    const auto bytesPerSample = static_cast<std::uint64_t>(*file.bitsAlloc / 8);
    if (bytesPerSample > 8) {
        return std::nullopt;  // no sample format is wider than 64 bits
    }
    const auto width = static_cast<std::uint64_t>(*file.width);
    const auto height = static_cast<std::uint64_t>(*file.height);
    const auto samples = static_cast<std::uint64_t>(spp);
    const auto padded = GreyBitmap::paddedWidth(*file.width);
    const auto valueCount = product({padded, height, samples});
    const auto frameBytes = product({width, height, samples, bytesPerSample});
    const auto pixels = product({width, height});
    if (!valueCount || *valueCount > std::numeric_limits<std::uint32_t>::max() || !frameBytes || !pixels) {
        return std::nullopt;
    }
    FrameRequest request;
    request.layout = {width, height, samples, padded};
    request.format = {bytesPerSample, file.pixelRepresentation.value_or(0) == 1, file.bigEndian.value_or(false)};
    const std::optional<double> slope =
        frame >= 1 ? file.frameList[static_cast<std::size_t>(frame - 1)].rescaleSlope : file.rescaleSlope;
    const std::optional<std::int64_t> intercept =
        frame >= 1 ? file.frameList[static_cast<std::size_t>(frame - 1)].rescaleIntercept : file.rescaleIntercept;
    request.rescale = {slope.value_or(1.0), static_cast<double>(intercept.value_or(0))};
    request.frameBytes = *frameBytes;
    request.pixels = *pixels;
    request.bitsAlloc = *file.bitsAlloc;
    request.colourByPlane = file.colourByPlane();
    return request;
}

// Uncompressed frames: frame f >= 1 follows f - 1 whole frames. Samples narrower than a byte
// are not unpacked, but their packed bits must still be present. Where the frame lies in the
// file, with the bytes it needs; nothing when that overflows.
std::optional<PixelReader::FilePart> uncompressedPlace(const FrameRequest& request, std::int64_t offset,
                                                       std::int64_t frame) {
    const auto skipped = product({static_cast<std::uint64_t>(frame >= 1 ? frame - 1 : 0), request.frameBytes});
    auto needed = request.frameBytes;
    if (needed == 0) {
        const auto bits =
            product({request.pixels, request.layout.samplesPerPixel, static_cast<std::uint64_t>(request.bitsAlloc)});
        if (!bits) {
            return std::nullopt;
        }
        needed = *bits / 8 + (*bits % 8 != 0 ? 1 : 0);
    }
    std::int64_t start = 0;
    if (offset < 0 || !skipped || *skipped > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        __builtin_add_overflow(offset, static_cast<std::int64_t>(*skipped), &start)) {
        return std::nullopt;
    }
    return PixelReader::FilePart{start, needed};
}

// The frame's bytes in data, which begins at file position dataStart.
std::optional<std::span<const std::uint8_t>> uncompressedFrame(const FrameRequest& request,
                                                               std::span<const std::uint8_t> data, std::int64_t offset,
                                                               std::int64_t frame, std::int64_t dataStart) {
    const auto place = uncompressedPlace(request, offset, frame);
    if (!place || dataStart < 0 || place->start < dataStart) {
        return std::nullopt;
    }
    const auto bytes = byteRange(data, place->start - dataStart, place->length);
    if (!bytes) {
        return std::nullopt;
    }
    return bytes->first(static_cast<std::size_t>(request.frameBytes));
}

// The frame's samples by pixel, as the unpacking reads them: a colour-by-plane frame is
// rearranged into storage.
std::optional<std::span<const std::uint8_t>> samplesByPixel(const FrameRequest& request,
                                                            std::span<const std::uint8_t> frame,
                                                            std::vector<std::uint8_t>& storage) {
    if (!request.colourByPlane) {
        return frame;
    }
    auto interleaved = ColourPlanes::byPixel(frame, static_cast<std::size_t>(request.pixels),
                                             request.layout.samplesPerPixel, request.format.bytesPerSample);
    if (!interleaved) {
        return std::nullopt;
    }
    storage = std::move(*interleaved);
    return std::span<const std::uint8_t>(storage);
}

// Only the first component of a decoded frame is kept, in the first sample of each pixel.
void copyDecoded(const FrameDecoder::FirstComponent& decoded, const FrameRequest& request,
                 std::vector<double>& values) {
    const auto& layout = request.layout;
    const std::size_t count = decoded.samples.size();
    std::size_t next = 0;
    for (std::size_t row = 0; row < layout.height && next < count; ++row) {
        for (std::size_t column = 0; column < layout.width && next < count; ++column) {
            values[(row * layout.paddedWidth + column) * layout.samplesPerPixel] =
                static_cast<double>(decoded.value(next++)) * request.rescale.slope + request.rescale.intercept;
        }
    }
}

// The stream of one compressed frame, checked against the pixels the frame must hold; nothing
// (after the short-data lines) when its bytes cannot hold them.
struct CompressedFrame {
    std::optional<FrameDecoder::FirstComponent> decoded;
};

std::optional<CompressedFrame> decodeCompressed(const ImgFile& file, const FrameRequest& request,
                                                std::span<const std::uint8_t> data, std::int64_t offset,
                                                std::optional<std::uint32_t> length, std::int64_t frame) {
    const EncapsulatedFrame encapsulated(file, data, offset, length, frame);
    // Every sample of a lossless stream takes at least one bit (T.81 H.1.2), so a frame's bytes
    // bound how many pixels it can hold.
    if (request.pixels / 8 > encapsulated.bytes().size()) {
        reportShortData(file);
        return std::nullopt;
    }
    CompressedFrame compressed;
    const auto stream = encapsulated.stream();
    if (!stream.empty()) {
        compressed.decoded = FrameDecoder::firstComponent(stream, request.format.isSigned);
    }
    return compressed;
}

// A decoded frame packed straight from its stored integers: no rescaled doubles are made. The
// values, extremes and rendering are those of the doubles (see SampleBuffer), since each value
// is stored x slope + intercept, the expression the doubles are made with. Nothing where the
// doubles must be made after all: a stream shorter than the image (the rest reads 0.0), or a
// rescale that packing cannot keep exact.
std::optional<SampleImage> packDecoded(const FrameDecoder::FirstComponent& decoded, const FrameRequest& request,
                                       SampleImage image) {
    const auto& layout = request.layout;
    const double slope = request.rescale.slope;
    const double intercept = request.rescale.intercept;
    const std::size_t pixels = layout.width * layout.height;
    if (decoded.samples.size() < pixels || slope == 0.0 || !std::isfinite(slope) || !std::isfinite(intercept)) {
        return std::nullopt;
    }
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::int32_t value = decoded.value(i);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    image.packed = SampleBuffer::packStored(std::span(decoded.samples).first(pixels), decoded.signBit, low, high,
                                            layout.width, layout.paddedWidth, layout.height, slope, intercept);
    // Rounding keeps order, so the extreme rescaled values are those of the extreme stored ones.
    SampleExtremes extremes;
    if (pixels > 0) {
        extremes.update(static_cast<double>(low) * slope + intercept);
        extremes.update(static_cast<double>(high) * slope + intercept);
    }
    image.highValue = extremes.highValue();
    image.lowValue = extremes.lowValue();
    return image;
}

SampleExtremes firstSampleExtremes(const std::vector<double>& values, const SampleLayout& layout) {
    SampleExtremes extremes;
    for (std::size_t row = 0; row < layout.height; ++row) {
        for (std::size_t column = 0; column < layout.width; ++column) {
            extremes.update(values[(row * layout.paddedWidth + column) * layout.samplesPerPixel]);
        }
    }
    return extremes;
}

}  // namespace

std::int64_t PixelReader::samplesPerPixel(const ImgFile& file) {
    const TagInfo* element = file.findTag(tagNumber(0x0028, 0x0002));
    return element && element->intValue ? *element->intValue : 1;
}

std::optional<PixelReader::FilePart> PixelReader::uncompressedFramePart(const ImgFile& file, std::int64_t offset,
                                                                        std::int64_t frame) {
    if (file.compressed.value_or(false)) {
        return std::nullopt;
    }
    const auto request = describe(file, frame);
    return request ? uncompressedPlace(*request, offset, frame) : std::nullopt;
}

namespace {

// The frame's header fields, before any sample.
SampleImage emptyImage(const FrameRequest& request) {
    const auto& layout = request.layout;
    SampleImage image;
    image.width = static_cast<std::int64_t>(layout.width);
    image.height = static_cast<std::int64_t>(layout.height);
    image.samplesPerPixel = static_cast<std::int64_t>(layout.samplesPerPixel);
    image.rawCapacity = static_cast<std::uint32_t>(layout.valueCount());
    image.slope = request.rescale.slope;
    image.intercept = request.rescale.intercept;
    return image;
}

// readPixels, letting a shortage of memory through as std::bad_alloc. A compressed frame
// already decoded (for readPacked) is not decoded again.
std::optional<SampleImage> readFrame(const ImgFile& file, const FrameRequest& request, std::span<const std::uint8_t> data,
                                     std::int64_t offset, std::optional<std::uint32_t> length, std::int64_t frame,
                                     std::int64_t dataStart, std::optional<CompressedFrame> compressed) {
    const auto& layout = request.layout;
    SampleImage image = emptyImage(request);
    SampleExtremes extremes;
    if (!file.compressed.value_or(false)) {
        std::vector<std::uint8_t> planes;
        const auto stored = uncompressedFrame(request, data, offset, frame, dataStart);
        const auto frameBytes = stored ? samplesByPixel(request, *stored, planes) : std::nullopt;
        if (!frameBytes) {
            reportShortData(file);
            return std::nullopt;
        }
        image.values.assign(layout.valueCount(), 0.0);
        PixelUnpacker::unpackPixels(*frameBytes, request.format, layout, request.rescale, image.values, extremes);
    } else if (dataStart != 0) {
        return std::nullopt;  // compressed frames are read from the whole file only
    } else {
        if (!compressed) {
            compressed = decodeCompressed(file, request, data, offset, length, frame);
        }
        if (!compressed) {
            return std::nullopt;
        }
        image.values.assign(layout.valueCount(), 0.0);
        image.decoded = compressed->decoded.has_value();
        if (compressed->decoded) {
            copyDecoded(*compressed->decoded, request, image.values);
        }
        extremes = firstSampleExtremes(image.values, layout);
    }
    image.highValue = extremes.highValue();
    image.lowValue = extremes.lowValue();
    return image;
}

}  // namespace

std::optional<SampleImage> PixelReader::readPixels(const ImgFile& file, std::span<const std::uint8_t> data,
                                                   std::int64_t offset, std::optional<std::uint32_t> length,
                                                   std::int64_t frame, std::int64_t dataStart) {
    const auto request = describe(file, frame);
    if (!request) {
        return std::nullopt;
    }
    try {
        return readFrame(file, *request, data, offset, length, frame, dataStart, std::nullopt);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<SampleImage> PixelReader::readPacked(const ImgFile& file, std::span<const std::uint8_t> data,
                                                   std::int64_t offset, std::optional<std::uint32_t> length,
                                                   std::int64_t frame, std::int64_t dataStart) {
    const auto request = describe(file, frame);
    if (!request) {
        return std::nullopt;
    }
    std::optional<CompressedFrame> compressed;
    if (file.compressed.value_or(false) && dataStart == 0) {
        compressed = decodeCompressed(file, *request, data, offset, length, frame);
        if (!compressed) {
            return std::nullopt;
        }
        if (compressed->decoded) {
            if (auto packed = packDecoded(*compressed->decoded, *request, emptyImage(*request))) {
                return packed;
            }
        }
    }
    auto image = readFrame(file, *request, data, offset, length, frame, dataStart, std::move(compressed));
    if (image) {
        image->packed = SampleBuffer::pack(image->values, static_cast<std::size_t>(image->samplesPerPixel),
                                           static_cast<std::size_t>(image->width),
                                           static_cast<std::size_t>(GreyBitmap::paddedWidth(image->width)),
                                           static_cast<std::size_t>(image->height), image->slope, image->intercept);
        std::vector<double>().swap(image->values);
    }
    return image;
}
