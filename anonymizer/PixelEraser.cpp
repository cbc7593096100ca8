/*
 * Works out the fill value for erased pixels, decides which frames an eraser covers and overwrites
 * its rectangle in the sample bytes. burnAll walks through erasers and frames, asks applies,
 * computes the fill and gives burn the slice of the buffer that holds the one frame. anyApplies
 * answers the coverage question alone, without touching pixels. The functions keep no state, and
 * the buffer is changed in place. Frame indices here count from 0, while eraser.image->frame
 * counts from 1.
 */
#include "anonymizer/PixelEraser.h"

#include <algorithm>
#include <cmath>

std::int64_t PixelEraser::fillValue(std::optional<std::int64_t> windowCenter,
                                    std::optional<std::int64_t> rescaleIntercept, std::optional<double> rescaleSlope) {
    double slope = rescaleSlope.value_or(1.0);
    // Dividing by a zero or non-finite slope would give no usable value, so such a slope counts as
    // 1.
    if (slope == 0.0 || !std::isfinite(slope)) {
        slope = 1.0;
    }
    // Inverts shown = stored * slope + intercept. A centre of 40 with intercept -1024 and slope 1
    // gives 1064; with all three values absent the result is 128.
    const double value =
        (static_cast<double>(windowCenter.value_or(128)) - static_cast<double>(rescaleIntercept.value_or(0))) / slope;
    // Only the low 32 bits are used; clamp so that the conversion is defined.
    constexpr double limit = 9.2e18;
    // A tiny slope can push the quotient to infinity, which the clamp brings back to the limit.
    return static_cast<std::int64_t>(std::clamp(std::trunc(value), -limit, limit));
}

namespace {

// Rectangles come from the viewer in image pixels; anything beyond the image
// is clipped later, so a generous clamp keeps the conversion defined.
std::int64_t truncated(double value) {
    // std::clamp would let NaN through, and converting NaN to an integer is undefined. Infinity
    // also becomes 0, so a rectangle of infinite width covers nothing.
    if (!std::isfinite(value)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(std::trunc(value), -1.0e12, 1.0e12));
}

}  // namespace

std::int64_t PixelEraser::frameCount(const ImgFile& file) {
    // A missing, zero or negative count is taken as one frame.
    return std::max<std::int64_t>(file.numFrames.value_or(1), 1);
}

bool PixelEraser::applies(const Eraser& eraser, const ImgFile& file, std::int64_t frame) {
    if (eraser.mode == EraseMode::multi) {
        return true;
    }
    const bool multiFrame = file.numFrames.value_or(1) >= 2;
    // An eraser that names its image is decided here, and its seq is not looked at. In a
    // multi-frame file, image frame 3 covers index 2; in a single-frame file the named frame
    // number is ignored and only index 0 matches.
    if (eraser.image) {
        // Drawn on one image: that file and, in a multi-frame file, that frame only.
        return eraser.image->file == file.url && (multiFrame ? eraser.image->frame == frame + 1 : frame == 0);
    }
    if (!multiFrame) {
        return eraser.seq == file.seq.value_or(1);
    }
    // A frame is named by its own number only: the file's number would match every frame.
    std::optional<std::int64_t> frameSeq;
    // A frame beyond the list, or one listed without a seq, counts as number 1, so an eraser with
    // seq 1 covers it.
    if (frame >= 0 && static_cast<std::size_t>(frame) < file.frameList.size()) {
        frameSeq = file.frameList[static_cast<std::size_t>(frame)].seq;
    }
    return eraser.seq == frameSeq.value_or(1);
}

bool PixelEraser::anyApplies(const Series& series, const ImgFile& file) {
    const std::int64_t frames = frameCount(file);
    // Bounds the scan further down: with 3 listed frames out of 1000 claimed, indices 0 to 3 are
    // tested, and 3 stands for all 997 unlisted ones.
    const auto listed = static_cast<std::int64_t>(file.frameList.size());
    const bool multiFrame = file.numFrames.value_or(1) >= 2;
    for (const Eraser& eraser : series.erasers) {
        // Such an eraser can match one frame at most, so its index is computed and tested directly
        // instead of scanning. The range check rejects a frame number that the file does not have.
        if (eraser.mode == EraseMode::single && eraser.image) {
            const std::int64_t f = multiFrame ? eraser.image->frame - 1 : 0;
            if (f >= 0 && f < frames && applies(eraser, file, f)) {
                return true;
            }
            continue;
        }
        // Frames past the frame list have no number of their own and count as 1,
        // so one look covers them all however many the file claims.
        for (std::int64_t f = 0; f < std::min(frames, listed + 1); ++f) {
            if (applies(eraser, file, f)) {
                return true;
            }
        }
    }
    return false;
}

void PixelEraser::burn(std::span<std::uint8_t> frame, const PixelLayout& layout, const Eraser& eraser,
                       std::int64_t fill) {
    if (layout.bytesPerSample < 1 || layout.bytesPerSample > 4 || layout.samplesPerPixel < 1) {
        return;
    }
    // The conversion wraps modulo 2^32, so a negative fill keeps its two's complement form in the
    // low bytes: -1000 becomes 0xFFFFFC18, and a 2-byte sample gets 0xFC18.
    const auto pattern = static_cast<std::uint32_t>(fill);
    const std::int64_t left = truncated(eraser.x);
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    // The right edge is taken from the unclipped left edge, so a rectangle that starts outside
    // keeps its true extent: x = -5 and w = 20 fill columns 0 to 14, not 0 to 19.
    const std::int64_t x1 = std::min<std::int64_t>(left + truncated(eraser.w), layout.width);
    const std::int64_t y = truncated(eraser.y);
    const std::int64_t rows = std::min<std::int64_t>(truncated(eraser.h), layout.height);
    // Byte steps from one pixel to the next and from one sample of a pixel to the next.
    const std::int64_t pixelStep = layout.bytesPerSample * (layout.colourByPlane ? 1 : layout.samplesPerPixel);
    // For 4 x 2 pixels with three 1-byte samples, the pixel and sample steps are 3 and 1 by pixel,
    // or 1 and 8 by plane. Sample 2 of pixel 5 then lies at byte 17 or at byte 21.
    const std::int64_t sampleStep =
        layout.colourByPlane ? layout.width * layout.height * layout.bytesPerSample : layout.bytesPerSample;
    const auto size = static_cast<std::int64_t>(frame.size());
    for (std::int64_t r = 0; r < rows; ++r) {
        // Flips the bottom-based y to stored rows counted from the top. With height 100, y = 10
        // and 5 rows, stored rows 89 down to 85 are filled.
        const std::int64_t storedRow = layout.height - 1 - (y + r);
        if (storedRow < 0 || storedRow >= layout.height) {
            continue;
        }
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::int64_t pixel = (storedRow * layout.width + x) * pixelStep;
            for (std::int64_t s = 0; s < layout.samplesPerPixel; ++s) {
                const std::int64_t at = pixel + s * sampleStep;
                // The span may hold only part of a frame; a sample that does not fit whole is left
                // alone.
                if (at + layout.bytesPerSample > size) {
                    continue;
                }
                for (std::int64_t b = 0; b < layout.bytesPerSample; ++b) {
                    // A 2-byte fill of 0x1234 is written as 12 34 when big-endian and as 34 12
                    // otherwise.
                    const std::int64_t shift = layout.bigEndian ? (layout.bytesPerSample - 1 - b) * 8 : b * 8;
                    frame[static_cast<std::size_t>(at + b)] = static_cast<std::uint8_t>((pattern >> shift) & 0xFF);
                }
            }
        }
    }
}

void PixelEraser::burnAll(std::span<std::uint8_t> pixels, const PixelLayout& layout, const ImgFile& file,
                          const Series& series) {
    const std::int64_t frameSize = layout.frameSize();
    if (frameSize <= 0) {
        return;
    }
    const bool multiFrame = file.numFrames.value_or(1) >= 2;
    const std::int64_t frames = frameCount(file);
    for (const Eraser& eraser : series.erasers) {
        for (std::int64_t f = 0; f < frames; ++f) {
            const std::int64_t start = f * frameSize;
            // The file may claim more frames than the buffer holds. Later frames start even
            // further on, so the loop can end here.
            if (start >= static_cast<std::int64_t>(pixels.size())) {
                break;
            }
            if (!applies(eraser, file, f)) {
                continue;
            }
            const ImageFrame* values = nullptr;
            if (multiFrame && static_cast<std::size_t>(f) < file.frameList.size()) {
                values = &file.frameList[static_cast<std::size_t>(f)];
            }
            // In a multi-frame file the values come from the frame's own entry; without an entry,
            // fillValue's defaults give 128. The file-level values serve single-frame files only.
            const std::int64_t fill = multiFrame
                                          ? fillValue(values ? values->windowCenter : std::nullopt,
                                                      values ? values->rescaleIntercept : std::nullopt,
                                                      values ? values->rescaleSlope : std::nullopt)
                                          : fillValue(file.windowCenter, file.rescaleIntercept, file.rescaleSlope);
            // Shortens the last slice when the buffer ends inside a frame: with 100-byte frames
            // and 250 bytes, the third slice starts at 200 and holds 50.
            const std::size_t length = static_cast<std::size_t>(
                std::min<std::int64_t>(frameSize, static_cast<std::int64_t>(pixels.size()) - start));
            burn(pixels.subspan(static_cast<std::size_t>(start), length), layout, eraser, fill);
        }
    }
}
