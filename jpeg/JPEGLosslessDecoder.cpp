#include "jpeg/JPEGLosslessDecoder.h"

#include "jpeg/JPEGBitWindow.h"

#include <algorithm>
#include <new>

// The per-sample steps must inline into the scan loops for speed.
#define ORVANE_JPEG_INLINE [[gnu::always_inline]] inline

namespace {

using DecoderError = JPEGLosslessDecoder::JPEGLosslessDecoderError;

constexpr std::int64_t kSOI = 0xFFD8;
constexpr std::int64_t kSOS = 0xFFDA;
constexpr std::int64_t kDHT = 0xFFC4;
constexpr std::int64_t kDQT = 0xFFDB;
constexpr std::int64_t kDRI = 0xFFDD;
constexpr std::int64_t kDAC = 0xFFCC;
constexpr std::int64_t kDNL = 0xFFDC;
constexpr std::int64_t kCOM = 0xFFFE;
constexpr std::int64_t kRST0 = 0xFFD0;
constexpr std::int64_t kRST7 = 0xFFD7;
// Raw bytes the bit window may read beyond the codes it decodes: 8 bytes, each possibly stuffed.
constexpr std::size_t kUncheckedSlack = 32;

bool isFrameMarker(std::int64_t marker) {
    return marker >= 0xFFC0 && marker <= 0xFFCF && marker != kDHT;
}

bool isBlockEmpty(const HuffmanLookupTable& table) {
    return std::all_of(table.begin(), table.begin() + 256, [](std::uint32_t entry) { return entry == 0; });
}

}  // namespace

JPEGLosslessDecoder::JPEGLosslessDecoder(std::span<const std::uint8_t> data, std::uint64_t maxSamples)
    : cursor_(data), maxSamples_(maxSamples), entropy_(data) {}

JPEGLosslessImage JPEGLosslessDecoder::decodeImage(std::span<const std::uint8_t> stream, std::uint64_t maxSamples) {
    JPEGLosslessDecoder decoder(stream, maxSamples);
    JPEGLosslessImage image;
    image.components = decoder.decode();
    image.width = decoder.xDim();
    image.height = decoder.yDim();
    image.precision = decoder.frame().precision;
    return image;
}

std::vector<std::vector<std::uint16_t>> JPEGLosslessDecoder::decode() {
    if (decodeCalled_) {
        throw DecoderError("a decoder decodes one stream once");
    }
    decodeCalled_ = true;
    parseStream();
    // Moved one by one: a braced list would copy every sample.
    std::vector<std::vector<std::uint16_t>> lists;
    const std::size_t count = numComp_ == 1 ? 1 : 3;
    for (std::size_t i = 0; i < count; ++i) {
        lists.push_back(std::move(outputs_[i]));
    }
    return lists;
}

void JPEGLosslessDecoder::parseStream() {
    if (cursor_.readUInt16<DecoderError>() != kSOI) {
        throw DecoderError("JPEG stream does not start with SOI");
    }
    std::int64_t marker = cursor_.readUInt16<DecoderError>();
    while (!isFrameMarker(marker)) {
        handleMarker(marker, false);
        marker = cursor_.readUInt16<DecoderError>();
    }
    // Arithmetic coding (SOF9 to SOF15), JPG and DAC are not decoded. Every other frame kind is
    // decoded by the lossless process.
    if (marker >= 0xFFC8) {
        throw DecoderError("JPEG frame kind is not supported");
    }
    frame_.read(cursor_);
    while (true) {
        marker = cursor_.readUInt16<DecoderError>();
        if (marker == kSOS) {
            setUpScan();
            decodeScan();
            return;
        }
        handleMarker(marker, true);
    }
}

void JPEGLosslessDecoder::handleMarker(std::int64_t marker, bool framePhase) {
    if ((marker >= 0xFFE0 && marker <= 0xFFEF) || marker == kCOM) {
        const std::int64_t length = cursor_.readUInt16<DecoderError>();
        if (length > 2) {
            cursor_.skip(static_cast<std::size_t>(length - 2));
        }
        return;
    }
    if (marker == kDHT) {
        huffTable_.readTables(cursor_, HuffTab_);
        return;
    }
    if (marker == kDQT) {
        quantTable_.read(cursor_, TABLE);
        return;
    }
    if (marker == kDRI) {
        if (cursor_.readUInt16<DecoderError>() != 4) {
            throw DecoderError("DRI length other than 4");
        }
        restartInterval_ = cursor_.readUInt16<DecoderError>();
        return;
    }
    if (marker == kDAC && framePhase) {
        throw DecoderError("arithmetic coding conditioning is not supported");
    }
    // Other markers (RSTn, EOI, further SOFn, reserved, a stray 0xFFFF) carry no length here
    // and are passed over.
    if ((marker >> 8) != 0xFF) {
        throw DecoderError("expected a JPEG marker");
    }
}

void JPEGLosslessDecoder::setUpScan() {
    mask_ = frame_.precision == 8 ? 0xFF : 0xFFFF;
    scan_.read(cursor_);
    numComp_ = scan_.numComp;
    selection_ = scan_.selection;
    if (numComp_ == 0) {
        throw DecoderError("scan without components");
    }
    for (const auto& component : scan_.components) {
        const auto& frameComponent = frame_.components[static_cast<std::size_t>(component.scanCompSel)];
        if (frameComponent.quantTableSel > 3) {
            throw DecoderError("frame component names a quantisation table above 3");
        }
        qTab_.push_back(quantTable_.quantTables[static_cast<std::size_t>(frameComponent.quantTableSel)]);
        nBlock_.push_back(frameComponent.hSamp * frameComponent.vSamp);
        if (component.dcTabSel > 3) {
            throw DecoderError("scan component names a DC table above 3");
        }
        dcTab_.push_back(&lookupTable(static_cast<std::size_t>(component.dcTabSel), 0));
        if (component.acTabSel > 3) {
            throw DecoderError("scan component names an AC table above 3");
        }
        acTab_.push_back(&lookupTable(static_cast<std::size_t>(component.acTabSel), 1));
    }
    xDim_ = frame_.dimX;
    yDim_ = frame_.dimY;
    // The predictors work on samples reduced by the point transform (T.81 H.1.2.1), so S is
    // 2^(P - Pt - 1) and the outputs are scaled back up when the scan is done.
    startValue_ = JPEGEntropyReader::shl(1, frame_.precision - scan_.al - 1);

    const auto listCount = static_cast<std::uint64_t>(numComp_ == 1 ? 1 : 3);
    const auto samples = static_cast<std::uint64_t>(xDim_) * static_cast<std::uint64_t>(yDim_);
    if (samples > maxSamples_ / listCount) {
        throw DecoderError("JPEG frame exceeds the allowed number of samples");
    }
    // Reserved, not filled: positions are stored in order, and those the stream does not cover
    // are set to 0 when the scan ends, which spares a pass over every sample.
    try {
        for (std::uint64_t i = 0; i < listCount; ++i) {
            outputs_[i].reserve(samples);
        }
    } catch (const std::bad_alloc&) {
        throw DecoderError("no memory for the JPEG frame's samples");
    }

    // Unguarded decoding needs a bound on the raw bytes one position reads. Per difference: at
    // most four fetches of up to two bytes for a code and its difference bits, plus two more for
    // a three-component scan's AC-class look-up when that table is empty (otherwise its pass is
    // unbounded). kUncheckedSlack covers the bit window's read-ahead.
    std::int64_t fetches = 0;
    for (std::size_t i = 0; i < nBlock_.size(); ++i) {
        fetches += nBlock_[i] * (numComp_ == 1 ? 4 : 6);
        if (numComp_ == 3 && !isBlockEmpty(*acTab_[i])) {
            fetches = -1;
            break;
        }
    }
    if (numComp_ == 1) {
        prefixTable_ = std::make_unique<JPEGBitWindow::PrefixTable>();
        JPEGBitWindow::buildPrefixTable(*dcTab_[0], *prefixTable_);
    }
    bytesPerPosition_ = fetches < 0 ? 0 : static_cast<std::size_t>(std::max<std::int64_t>(2 * fetches, 1));
}

void JPEGLosslessDecoder::decodeScan() {
    entropy_.pos = cursor_.pos;
    if (numComp_ == 1) {
        decodeScanWithPredictor<1>();
    } else if (numComp_ == 3) {
        decodeScanWithPredictor<3>();
    } else {
        decodeScanWithoutComponents();
    }
    cursor_.pos = entropy_.pos;
    const auto samples = static_cast<std::size_t>(xDim_ * yDim_);
    for (std::size_t i = 0; i < (numComp_ == 1 ? 1U : 3U); ++i) {
        outputs_[i].resize(samples, 0);
    }
    applyPointTransform();
}

// Scans of 2 or 4 and more components are not decoded; with restart intervals their first
// position still receives the prediction list (all S).
void JPEGLosslessDecoder::decodeScanWithoutComponents() {
    if (restartInterval_ > 0) {
        store<3>(Predictions{startValue_, startValue_, startValue_});
    }
}

template <int Ns>
void JPEGLosslessDecoder::decodeScanWithPredictor() {
    const auto run = [this]<int Sel>() {
        if (restartInterval_ > 0) {
            decodeWithRestarts<Ns, Sel>();
        } else {
            decodeWithoutRestarts<Ns, Sel>();
        }
    };
    switch (selection_) {
        case 2:
            run.template operator()<2>();
            break;
        case 3:
            run.template operator()<3>();
            break;
        case 4:
            run.template operator()<4>();
            break;
        case 5:
            run.template operator()<5>();
            break;
        case 6:
            run.template operator()<6>();
            break;
        case 7:
            run.template operator()<7>();
            break;
        default:
            run.template operator()<1>();
            break;
    }
}

// How many positions may be decoded unguarded from the reader's position: none while a marker
// is pending, else as many as surely fetch only bytes before the next marker.
std::size_t JPEGLosslessDecoder::uncheckedPositions(JPEGEntropyReader& reader, std::size_t& cleanEnd) const {
    if (!uncheckedDecoding_ || bytesPerPosition_ == 0 || reader.markerIndex != 0) {
        return 0;
    }
    if (reader.pos > cleanEnd) {
        cleanEnd = reader.cleanEnd();
    }
    const std::size_t room = cleanEnd > reader.pos ? cleanEnd - reader.pos : 0;
    return room > kUncheckedSlack ? (room - kUncheckedSlack) / bytesPerPosition_ : 0;
}

template <int Ns, int Sel>
void JPEGLosslessDecoder::decodeWithoutRestarts() {
    JPEGEntropyReader reader = entropy_;
    reader.resetBits();
    Predictions predictions{startValue_, startValue_, startValue_};
    std::size_t cleanEnd = reader.cleanEnd();
    std::int64_t marker = kSOS;
    while (true) {
        const auto unchecked = uncheckedPositions(reader, cleanEnd);
        if (unchecked > 0) {
            bool full = false;
            if constexpr (Ns == 1) {
                full = decodeOneComponentRun<Sel, true>(reader, unchecked, false);
            } else {
                for (std::size_t i = 0; i < unchecked && !full; ++i) {
                    decodePosition<false, Ns, Sel>(reader, predictions);
                    full = imageFull();
                    if (!full) {
                        store<Ns>(predictions);
                    }
                }
            }
            if (full) {
                break;
            }
            continue;
        }
        const auto result = decodePosition<true, Ns, Sel>(reader, predictions);
        if (result.isMarker) {
            marker = result.value;
            break;
        }
        // The position after the last one is decoded before the end is noticed.
        if (imageFull()) {
            break;
        }
        store<Ns>(predictions);
    }
    entropy_ = reader;
    endScan(marker);
}

template <int Ns, int Sel>
void JPEGLosslessDecoder::decodeWithRestarts() {
    JPEGEntropyReader reader = entropy_;
    Predictions predictions{startValue_, startValue_, startValue_};
    std::size_t cleanEnd = reader.cleanEnd();
    std::int64_t marker = 0;
    while (true) {
        reader.resetBits();
        restartLine_ = yLoc_;
        bool stoppedEarly = false;
        std::int64_t i = 0;
        while (i < restartInterval_) {
            const auto unchecked = std::min<std::size_t>(uncheckedPositions(reader, cleanEnd),
                                                         static_cast<std::size_t>(restartInterval_ - i));
            if (unchecked > 0) {
                if constexpr (Ns == 1) {
                    decodeOneComponentRun<Sel, false>(reader, unchecked, i == 0);
                    i += static_cast<std::int64_t>(unchecked);
                } else {
                    for (std::size_t k = 0; k < unchecked; ++k, ++i) {
                        restarting_ = i == 0;
                        decodePosition<false, Ns, Sel>(reader, predictions);
                        store<Ns>(predictions);
                    }
                }
                continue;
            }
            restarting_ = i == 0;
            const auto result = decodePosition<true, Ns, Sel>(reader, predictions);
            // Positions past the end of the image are decoded but not stored.
            store<Ns>(predictions);
            ++i;
            if (result.isMarker) {
                stoppedEarly = true;
                marker = result.value;
                break;
            }
        }
        if (!stoppedEarly) {
            if (reader.markerIndex != 0) {
                marker = reader.takeMarker().value;
            } else {
                cursor_.pos = reader.pos;
                marker = cursor_.readUInt16<DecoderError>();
                reader.pos = cursor_.pos;
                cleanEnd = reader.cleanEnd();
            }
        }
        // RST0 to RST7 in any order: the number is not checked against a sequence.
        if (marker < kRST0 || marker > kRST7) {
            break;
        }
    }
    entropy_ = reader;
    endScan(marker);
}

template <bool Guarded, int Ns, int Sel>
ORVANE_JPEG_INLINE JPEGLosslessDecoder::Decoded JPEGLosslessDecoder::decodePosition(JPEGEntropyReader& reader,
                                                                                    Predictions& predictions) {
    const bool last = Guarded && atLastPosition();
    if (restarting_) {
        restarting_ = false;
        for (int c = 0; c < Ns; ++c) {
            predictions[c] = startValue_;
        }
    } else {
        for (int c = 0; c < Ns; ++c) {
            predictions[c] = predict<Sel>(outputs_[c]);
        }
    }
    for (int c = 0; c < Ns; ++c) {
        const auto& dcTable = *dcTab_[c];
        for (std::int64_t block = 0; block < nBlock_[c]; ++block) {
            const auto category = reader.nextHuffmanCategory<Guarded>(dcTable);
            if (category.isMarker) {
                return category;
            }
            // Three-component scans extend category 16 from the bit count, never negative.
            const auto reference = Ns == 1 ? predictions[0] : 0;
            const auto difference = reader.nextDifferenceBits<Guarded>(reference, category.value, last);
            if (difference.isMarker) {
                return difference;
            }
            predictions[c] = JPEGEntropyReader::wrapAdd(predictions[c], difference.value);
            if constexpr (Ns != 1) {
                const auto ac = skipACCodes<Guarded>(reader, *acTab_[c], last);
                if (ac.isMarker) {
                    return ac;
                }
            }
        }
    }
    return {0, false};
}

// A three-component position is followed by the component's AC-class codes, read and
// dropped; with the usual undefined AC table this is one look-up that consumes no bits.
template <bool Guarded>
ORVANE_JPEG_INLINE JPEGLosslessDecoder::Decoded JPEGLosslessDecoder::skipACCodes(JPEGEntropyReader& reader,
                                                                                 const HuffmanLookupTable& table,
                                                                                 bool lastPosition) {
    std::int64_t k = 1;
    while (true) {
        const auto code = reader.nextHuffmanCategory<Guarded>(table);
        if (code.isMarker) {
            return code;
        }
        k += code.value >> 4;
        const auto size = code.value & 15;
        if (size == 0) {
            if (code.value == 0 || k >= 64) {
                return {0, false};
            }
            continue;
        }
        if (k <= 63) {
            const auto bits = reader.nextDifferenceBits<Guarded>(0, size, lastPosition);
            if (bits.isMarker) {
                return bits;
            }
        }
        if (k > 63) {
            return {0, false};
        }
    }
}

namespace {

// The neighbours Ra (left), Rb (above) and Rc (upper left) of T.81 H.1.2.1. The first line
// (and the first line of a restart interval) predicts from the left, the first column from
// above, and the first position is S.
// `left` is the sample stored at x - 1 on this line when x >= 1.
template <int Sel>
ORVANE_JPEG_INLINE std::int64_t predictAt(const std::uint16_t* output, std::int64_t x, std::int64_t y,
                                          std::int64_t width, std::int64_t startValue, std::int64_t restartLine,
                                          std::int64_t left) {
    if (y == restartLine) {
        return x == 0 ? startValue : left;
    }
    const std::uint16_t* above = output + (y - 1) * width;
    if (x == 0) {
        return above[0];
    }
    const std::int64_t ra = left;
    const std::int64_t rb = above[x];
    const std::int64_t rc = above[x - 1];
    if constexpr (Sel == 2) {
        return rb;
    } else if constexpr (Sel == 3) {
        return rc;
    } else if constexpr (Sel == 4) {
        return ra + rb - rc;
    } else if constexpr (Sel == 5) {
        return ra + ((rb - rc) >> 1);
    } else if constexpr (Sel == 6) {
        return rb + ((ra - rc) >> 1);
    } else if constexpr (Sel == 7) {
        return (ra + rb) / 2;
    } else {
        return ra;
    }
}

}  // namespace

template <int Sel>
ORVANE_JPEG_INLINE std::int64_t JPEGLosslessDecoder::predict(const std::vector<std::uint16_t>& output) const {
    const std::int64_t left = xLoc_ >= 1 ? output[static_cast<std::size_t>(yLoc_ * xDim_ + xLoc_ - 1)] : 0;
    return predictAt<Sel>(output.data(), xLoc_, yLoc_, xDim_, startValue_, restartLine_, left);
}

// The unguarded run of a one-component scan, the common case: the bits come from a
// JPEGBitWindow and the position and output are kept in locals. Returns true when the image
// was found full (StopWhenFull only).
template <int Sel, bool StopWhenFull>
bool JPEGLosslessDecoder::decodeOneComponentRun(JPEGEntropyReader& state, std::size_t positions, bool restartFirst) {
    // A local copy lets the compiler keep the reader in registers.
    JPEGEntropyReader reader = state;
    const std::int64_t width = xDim_;
    const std::int64_t height = yDim_;
    const std::int64_t blocks = nBlock_[0];
    const std::int64_t mask = mask_;
    const std::int64_t startValue = startValue_;
    const std::int64_t restartLine = restartLine_;
    const HuffmanLookupTable& table = *dcTab_[0];
    const JPEGBitWindow::PrefixTable& prefixes = *prefixTable_;
    // A local vector, moved back at the end, so that its end pointer may stay in a register.
    std::vector<std::uint16_t> samples = std::move(outputs_[0]);
    const std::uint16_t* output = samples.data();
    std::int64_t x = xLoc_;
    std::int64_t y = yLoc_;
    // The sample last stored, kept in a register for the next position's Ra.
    std::int64_t left = x >= 1 && !imageFull() ? output[y * width + x - 1] : 0;
    bool windowOpen = JPEGBitWindow::canStart(reader);
    JPEGBitWindow window(reader);
    bool full = false;
    for (std::size_t k = 0; k < positions; ++k) {
        std::int64_t prediction =
            k == 0 && restartFirst ? startValue : predictAt<Sel>(output, x, y, width, startValue, restartLine, left);
        for (std::int64_t block = 0; block < blocks; ++block) {
            std::int64_t difference = 0;
            if (!windowOpen || !window.nextDifference(table, prefixes, prediction, difference)) [[unlikely]] {
                if (windowOpen) {
                    window.finish(reader);
                }
                const auto category = reader.nextHuffmanCategory<false>(table);
                difference = reader.nextDifferenceBits<false>(prediction, category.value, false).value;
                windowOpen = JPEGBitWindow::canStart(reader);
                window = JPEGBitWindow(reader);
            }
            prediction = JPEGEntropyReader::wrapAdd(prediction, difference);
        }
        if (x >= width || y >= height) {
            if constexpr (StopWhenFull) {
                full = true;
                break;
            }
            continue;
        }
        left = prediction & mask;
        samples.push_back(static_cast<std::uint16_t>(left));
        if (++x == width) {
            x = 0;
            ++y;
        }
    }
    if (windowOpen) {
        window.finish(reader);
    }
    state = reader;
    outputs_[0] = std::move(samples);
    xLoc_ = x;
    yLoc_ = y;
    restarting_ = false;
    return full;
}

template <int Ns>
ORVANE_JPEG_INLINE void JPEGLosslessDecoder::store(const Predictions& predictions) {
    if (imageFull()) {
        return;
    }
    for (int c = 0; c < Ns; ++c) {
        outputs_[c].push_back(static_cast<std::uint16_t>(predictions[c] & mask_));
    }
    if (++xLoc_ == xDim_) {
        xLoc_ = 0;
        ++yLoc_;
    }
}

void JPEGLosslessDecoder::endScan(std::int64_t marker) {
    // DNL gives the height of a frame that declared 0 lines; the frame's height stays.
    if (marker == kDNL) {
        if (cursor_.readUInt16<DecoderError>() != 4) {
            throw DecoderError("DNL length other than 4");
        }
        cursor_.readUInt16<DecoderError>();
        cursor_.readUInt16<DecoderError>();
    }
}

void JPEGLosslessDecoder::applyPointTransform() {
    const auto shift = scan_.al;
    if (shift == 0) {
        return;
    }
    for (auto& output : outputs_) {
        for (auto& sample : output) {
            sample = static_cast<std::uint16_t>((static_cast<std::uint32_t>(sample) << shift) & 0xFFFF);
        }
    }
}
