#include "anonymizer/PixelDecoding.h"

#include "anonymizer/ByteRange.h"
#include "jpeg/JPEGLosslessDecoder.h"

#include <exception>
#include <optional>

namespace {

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool startsWithSOI(std::span<const std::uint8_t> fragment) {
    return fragment.size() >= 2 && fragment[0] == 0xFF && fragment[1] == 0xD8;
}

// The first fragment of each frame: one fragment per frame; else the basic offset
// table (PS3.5 A.4: offsets from the first fragment's item tag); else the
// fragments that open with a JPEG start-of-image marker.
std::vector<std::size_t> frameStarts(std::span<const std::uint8_t> file, const ImgFile& imgFile,
                                     const std::vector<PixelFragment>& fragments, std::size_t frames) {
    std::vector<std::size_t> starts;
    if (frames == 1 || fragments.size() == frames) {
        for (std::size_t f = 0; f < frames; ++f) {
            starts.push_back(frames == 1 ? 0 : f);
        }
        return starts;
    }
    if (imgFile.basicOffsetTable && imgFile.basicOffsetTable->length == frames * 4) {
        const auto table = byteRange(file, imgFile.basicOffsetTable->offset, imgFile.basicOffsetTable->length);
        if (!table) {
            return {};
        }
        const std::int64_t base = fragments.front().offset - 8;
        std::size_t next = 0;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::int64_t itemTag = base + littleEndian32(table->subspan(f * 4, 4));
            while (next < fragments.size() && fragments[next].offset - 8 < itemTag) {
                ++next;
            }
            if (next == fragments.size() || fragments[next].offset - 8 != itemTag ||
                (!starts.empty() && next <= starts.back())) {
                return {};
            }
            starts.push_back(next);
        }
        return starts;
    }
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        const auto fragment = byteRange(file, fragments[i].offset, fragments[i].length);
        if (fragment && startsWithSOI(*fragment)) {
            starts.push_back(i);
        }
    }
    if (starts.size() != frames || starts.front() != 0) {
        return {};
    }
    return starts;
}

}  // namespace

JPEGLosslessImage PixelDecoding::decodeLossless(std::span<const std::uint8_t> stream) {
    return JPEGLosslessDecoder::decodeImage(stream);
}

std::vector<std::vector<std::uint8_t>> PixelDecoding::frameStreams(std::span<const std::uint8_t> file,
                                                                   const ImgFile& imgFile, std::string& error) {
    std::vector<PixelFragment> fragments = imgFile.pixelFragments;
    if (fragments.empty()) {
        error = "the pixel data holds no fragment";
        return {};
    }
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(imgFile.numFrames.value_or(1), 1));
    if (fragments.size() < frames) {
        error = "the pixel data holds fewer fragments than frames";
        return {};
    }
    const std::vector<std::size_t> starts = frameStarts(file, imgFile, fragments, frames);
    if (starts.size() != frames) {
        error = "the fragments of the pixel data cannot be told apart into frames";
        return {};
    }
    std::vector<std::vector<std::uint8_t>> streams(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t end = f + 1 < frames ? starts[f + 1] : fragments.size();
        for (std::size_t i = starts[f]; i < end; ++i) {
            const auto fragment = byteRange(file, fragments[i].offset, fragments[i].length);
            if (!fragment) {
                error = "a fragment of the pixel data runs past the end of the file";
                return {};
            }
            streams[f].insert(streams[f].end(), fragment->begin(), fragment->end());
        }
    }
    return streams;
}

DecodedPixels PixelDecoding::decode(std::span<const std::uint8_t> file, const ImgFile& imgFile,
                                    const PixelLayout& layout, const JpegStreamDecoder& decoder) {
    DecodedPixels result;
    if (layout.samplesPerPixel != 1 && layout.samplesPerPixel != 3) {
        result.error = "pixels with " + std::to_string(layout.samplesPerPixel) + " samples each cannot be decoded";
        return result;
    }
    if (layout.bytesPerSample < 1 || layout.bytesPerSample > 2 || layout.frameSize() <= 0) {
        result.error = "the image geometry does not allow decoding";
        return result;
    }
    const std::vector<std::vector<std::uint8_t>> streams = frameStreams(file, imgFile, result.error);
    if (!result.ok()) {
        return result;
    }
    // A Pixel Data length is 32 bits (PS3.5 section 7.1): a larger image cannot be written.
    const auto total = static_cast<unsigned __int128>(streams.size()) * static_cast<std::uint64_t>(layout.frameSize());
    if (total >= 0xFFFFFFFFu) {
        result.error = "its decoded pixel data would be too large for one file";
        return result;
    }
    const auto pixelsPerFrame = static_cast<std::size_t>(layout.width * layout.height);
    const auto components = static_cast<std::size_t>(layout.samplesPerPixel);
    const auto bytesPerSample = static_cast<std::size_t>(layout.bytesPerSample);
    result.bytes.reserve(static_cast<std::size_t>(total) + 1);
    for (std::size_t f = 0; f < streams.size(); ++f) {
        JPEGLosslessImage image;
        try {
            image = decoder(streams[f]);
        } catch (const std::exception& e) {
            result.error = "frame " + std::to_string(f + 1) + " could not be decoded (" + e.what() + ")";
            return result;
        } catch (...) {
            result.error = "frame " + std::to_string(f + 1) + " could not be decoded";
            return result;
        }
        const auto& samples = image.components;
        if (image.width != layout.width || image.height != layout.height) {
            result.error = "frame " + std::to_string(f + 1) + " decodes to " + std::to_string(image.width) + " x " +
                           std::to_string(image.height) + " pixels where the image has " +
                           std::to_string(layout.width) + " x " + std::to_string(layout.height);
            return result;
        }
        if (samples.size() != components) {
            result.error = "frame " + std::to_string(f + 1) + " decodes to " + std::to_string(samples.size()) +
                           " components where the image has " + std::to_string(components);
            return result;
        }
        for (const auto& list : samples) {
            if (list.size() != pixelsPerFrame) {
                result.error = "frame " + std::to_string(f + 1) + " decodes to another size than the image's";
                return result;
            }
        }
        // Colour by pixel, as the lossless stream interleaves its components.
        for (std::size_t p = 0; p < pixelsPerFrame; ++p) {
            for (std::size_t c = 0; c < components; ++c) {
                const auto value = static_cast<std::uint64_t>(samples[c][p]);
                for (std::size_t b = 0; b < bytesPerSample; ++b) {
                    result.bytes.push_back(static_cast<std::uint8_t>((value >> (8 * b)) & 0xFF));
                }
            }
        }
    }
    return result;
}
