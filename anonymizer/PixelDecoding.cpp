/*
 * Splits encapsulated pixel data into one JPEG stream per frame, decodes each stream and packs the
 * samples as bytes, frame after frame. decode checks the layout, takes the streams from
 * frameStreams and hands each one to the decoder passed in, whose signature decodeLossless
 * matches. A failure sets error and ends the work at once. Check ok() before using bytes, since a
 * failure in a later frame leaves the earlier frames in there.
 */
#include "anonymizer/PixelDecoding.h"

#include "dicom/FrameSplitter.h"
#include "jpeg/JPEGLosslessDecoder.h"

#include <algorithm>
#include <exception>

JPEGLosslessImage PixelDecoding::decodeLossless(std::span<const std::uint8_t> stream) {
    return JPEGLosslessDecoder::decodeImage(stream);
}

std::vector<std::vector<std::uint8_t>> PixelDecoding::frameStreams(std::span<const std::uint8_t> file,
                                                                   const ImgFile& imgFile, std::string& error) {
    const FrameSplitter frames(file, imgFile);
    if (!frames.ok()) {
        error = frames.error();
        return {};
    }
    std::vector<std::vector<std::uint8_t>> streams;
    streams.reserve(frames.count());
    for (std::size_t f = 0; f < frames.count(); ++f) {
        streams.push_back(frames.joined(f));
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
    // frameSize() must be positive because it is cast to unsigned types below, where a negative
    // value would turn into a huge one.
    if (layout.bytesPerSample < 1 || layout.bytesPerSample > 2 || layout.frameSize() <= 0) {
        result.error = "the image geometry does not allow decoding";
        return result;
    }
    const std::vector<std::vector<std::uint8_t>> streams = frameStreams(file, imgFile, result.error);
    // Failure shows in the error text, not in an empty list: a splitter that is ok but has no
    // frames gives an empty result without an error.
    if (!result.ok()) {
        return result;
    }
    // A Pixel Data length is 32 bits (PS3.5 section 7.1): a larger image cannot be written.
    const auto total = static_cast<unsigned __int128>(streams.size()) * static_cast<std::uint64_t>(layout.frameSize());
    // Two 64-bit factors cannot overflow 128 bits, so the true size is compared. With 512 x 512
    // pixels of one 2-byte sample, a frame takes 524288 bytes: 8191 frames pass, 8192 make
    // 4294967296 and are refused.
    if (total >= 0xFFFFFFFFu) {
        result.error = "its decoded pixel data would be too large for one file";
        return result;
    }
    const auto pixelsPerFrame = static_cast<std::size_t>(layout.width * layout.height);
    const auto components = static_cast<std::size_t>(layout.samplesPerPixel);
    const auto bytesPerSample = static_cast<std::size_t>(layout.bytesPerSample);
    const auto frameBytes = static_cast<std::size_t>(layout.frameSize());
    for (std::size_t f = 0; f < streams.size(); ++f) {
        JPEGLosslessImage image;
        // The decoder may throw anything, so both handlers turn it into an error that counts
        // frames from 1.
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
        // The packing loop below indexes samples[c][p] without a check, so each list must hold
        // exactly one value per pixel.
        for (const auto& list : samples) {
            if (list.size() != pixelsPerFrame) {
                result.error = "frame " + std::to_string(f + 1) + " decodes to another size than the image's";
                return result;
            }
        }
        // Room grows with the frames decoded, not with the geometry the header claims: a hostile
        // file can claim gigabytes over a few bytes of fragments.
        // One byte more for the pad of an odd length.
        const std::size_t needed = result.bytes.size() + frameBytes + 1;
        // Doubling keeps the number of reallocations low, and the cap avoids reserving past the
        // final size. For ten frames of 100 bytes the requests are 101, 202, 404, 808 and then
        // 1001 instead of 1616, if each reserve grants just what is asked.
        if (result.bytes.capacity() < needed) {
            const auto whole = static_cast<std::size_t>(total) + 1;
            result.bytes.reserve(std::min(whole, std::max(needed, 2 * result.bytes.capacity())));
        }
        // Colour by pixel, as the lossless stream interleaves its components.
        for (std::size_t p = 0; p < pixelsPerFrame; ++p) {
            for (std::size_t c = 0; c < components; ++c) {
                // The low byte goes first: with two bytes per sample, 0x1234 is stored as 34 12.
                // Bits above bytesPerSample are dropped.
                const auto value = static_cast<std::uint64_t>(samples[c][p]);
                for (std::size_t b = 0; b < bytesPerSample; ++b) {
                    result.bytes.push_back(static_cast<std::uint8_t>((value >> (8 * b)) & 0xFF));
                }
            }
        }
    }
    return result;
}
