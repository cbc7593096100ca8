/*
 * Turns frames of samples into 8-bit grey bitmaps through a window and keeps them in parallel
 * stacks. Images come in two ways: loadThumbnail appends with readPixels and then buildImage under
 * stackLock, while prepareImage makes a whole image apart from the stacks and placeImage sorts it
 * in. Either way the frame's sample range is recorded before its default window is chosen from it.
 * Later renders draw their window from rendererFor; resampleJob and bitmapJob copy out what they
 * need, so that the work can run after the lock is released, and placeBitmap takes a late result
 * only if it still fits.
 */
#include "viewer/core/ImageStack.h"

#include "viewer/core/DefaultWindow.h"
#include "viewer/core/GreyBitmap.h"
#include "viewer/core/PixelReader.h"
#include "viewer/core/RenderQueue.h"
#include "viewer/core/Saturating.h"
#include "viewer/core/WindowRenderer.h"

#include "dicom/ImgFile.h"
#include "platform/DispatchQueue.h"
#include "dicom/Series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

ImageStack::ImageStack() = default;
ImageStack::~ImageStack() = default;

// One mutex for the whole program, made on first use. It is taken while stackLock is held
// (loadThumbnail does so), so code holding it must not go on to take stackLock. It is not
// recursive either: noteRange and defaultWindowOf each lock it and must not call one another.
std::mutex& ImageStack::recordLock() {
    static std::mutex lock;
    return lock;
}

// Appends to the five stacks that describe the samples; buildImage adds the bitmap, window and
// depth entries for the same index afterwards. Every check comes before the first push, and a
// shortage of memory while reading is answered as false here, where prepareImage lets it through.
bool ImageStack::readPixels(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                            std::optional<std::uint32_t> length, std::int64_t frame, bool decodedOnly) {
    std::optional<SampleImage> image;
    try {
        image = PixelReader::readPacked(file, data, offset, length, frame);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!image || (decodedOnly && !image->decoded)) {
        return false;
    }
    // Recorded before buildImage runs, because the default window chosen there falls back on this
    // range.
    noteRange(file, frame, image->highValue, image->lowValue);
    imageWidthStack.push_back(image->width);
    imageHeightStack.push_back(image->height);
    rawCapacityStack.push_back(image->rawCapacity);
    rawImageStack.push_back(std::move(image->packed));
    samplesPerPixelStack.push_back(image->samplesPerPixel);
    samplesPerPixel = image->samplesPerPixel;
    return true;
}

// Must run before a bitmap's header is written: isNegative decides the palette's direction, and
// the palette is stored in the bitmap. A null series clears the modality and leaves the greys
// unreversed.
void ImageStack::setModality(const std::shared_ptr<Series>& newSeries) {
    modality = newSeries ? std::optional(newSeries->modality) : std::nullopt;
    isNegative = newSeries && newSeries->invertGreyscale.value_or(false);
    series = newSeries;
}

// The new entries are pushed at the end but then addressed by index, so index must be the size of
// imageStack before the call; loadThumbnail relies on this when it looks for imageStack[index]
// afterwards.
void ImageStack::buildImage(const ImgFile& file, std::size_t index, std::int64_t frame) {
    if (index >= rawCapacityStack.size() || index >= imageWidthStack.size() || index >= imageHeightStack.size() ||
        index >= samplesPerPixelStack.size() || frame < 0 || frame > static_cast<std::int64_t>(file.frameList.size())) {
        return;
    }
    const auto spp = static_cast<std::uint64_t>(samplesPerPixelStack[index]);
    // One byte per pixel however many samples a pixel has: a raw capacity of 786432 with 3 samples
    // per pixel gives 262144 + 1078 = 263222 bytes. The sum is made in 64 bits, since a capacity
    // near the 32-bit limit would wrap once the header is added.
    const std::uint64_t size = rawCapacityStack[index] / spp + GreyBitmap::pixelOffset;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    const auto window = defaultWindowOf(file, frame);
    bmpCapacityStack.push_back(static_cast<std::uint32_t>(size));
    imageStack.emplace_back(static_cast<std::size_t>(size), std::uint8_t{0});
    windowWidthStack.push_back(window.width);
    windowCenterStack.push_back(window.center);
    bitDepthStack.push_back(file.bitsStored);
    bitDepth = file.bitsStored;
    // A two-hundredth of the window's width: a width of 400 gives an increment of 2.0.
    windowIncrement = static_cast<double>(window.width) / 200.0;
    writeBitmapHeader(index);
    renderImage(index);
}

// Frames count from 1 and live at frame - 1 in frameList; frame 0 means the file's own record. The
// index is not checked here, so callers must pass a frame the file has.
void ImageStack::noteRange(ImgFile& file, std::int64_t frame, std::int64_t high, std::int64_t low) {
    const std::lock_guard lock(recordLock());
    if (frame >= 1) {
        auto& record = file.frameList[static_cast<std::size_t>(frame - 1)];
        record.highValue = high;
        record.lowValue = low;
    } else {
        file.highValue = high;
        file.lowValue = low;
    }
}

// Reads the same record that noteRange wrote for this frame. A range never noted counts as 0 to 0.
// The lock keeps the high and low values from coming from two different writes.
DefaultWindow ImageStack::defaultWindowOf(const ImgFile& file, std::int64_t frame) {
    const std::lock_guard lock(recordLock());
    if (frame >= 1) {
        const auto& source = file.frameList[static_cast<std::size_t>(frame - 1)];
        return DefaultWindow::choose(source.windowCenter, source.windowWidth, source.highValue.value_or(0),
                                     source.lowValue.value_or(0));
    }
    return DefaultWindow::choose(file.windowCenter, file.windowWidth, file.highValue.value_or(0),
                                 file.lowValue.value_or(0));
}

// Rewrites only the header and palette, leaving the pixels alone. A change of isNegative reaches
// an existing bitmap through here, since rendering does not touch the palette.
void ImageStack::writeBitmapHeader(std::size_t index) {
    if (index >= imageStack.size() || index >= bmpCapacityStack.size() || index >= imageWidthStack.size() ||
        index >= imageHeightStack.size() || imageStack[index].size() < GreyBitmap::pixelOffset) {
        return;
    }
    GreyBitmap::writeHeader(imageStack[index], bmpCapacityStack[index],
                            static_cast<std::uint32_t>(imageWidthStack[index]),
                            static_cast<std::uint32_t>(imageHeightStack[index]), isNegative);
}

// Once this gives a renderer, index is known to lie within the capacity, samples,
// samples-per-pixel and depth stacks, and the samples per pixel to be at least 1. renderBitmap,
// resampleJob and bitmapJob index those stacks and divide on the strength of it, so a check
// dropped here must be made there.
std::optional<WindowRenderer> ImageStack::rendererFor(std::size_t index) const {
    if (index >= rawCapacityStack.size() || index >= rawImageStack.size() || index >= samplesPerPixelStack.size() ||
        index >= bitDepthStack.size() || (!windowCenter && index >= windowCenterStack.size()) ||
        (!windowWidth && index >= windowWidthStack.size())) {
        return std::nullopt;
    }
    if (samplesPerPixelStack[index] < 1) {
        return std::nullopt;
    }
    // An override stands for every image, so a stack of its own need not hold the entry.
    return rendererOf(currentWindow(), windowCenter ? 0 : windowCenterStack[index],
                      windowWidth ? 0 : windowWidthStack[index], bitDepthStack[index]);
}

std::optional<WindowRenderer> ImageStack::rendererOf(const Window& window, std::int64_t defaultCenter,
                                                     std::int64_t defaultWidth, std::optional<std::int64_t> depth) {
    if (!depth) {
        return std::nullopt;
    }
    // The override replaces the image's default, while the adjustment is added to whichever of the
    // two applies: a default center of 40 with an adjustment of 10 renders at 50, and an override
    // of 100 at 110.
    const std::int64_t c = saturatingAdd(window.center.value_or(defaultCenter), window.adjustCenter);
    const std::int64_t w = saturatingAdd(window.width.value_or(defaultWidth), window.adjustWidth);
    return WindowRenderer(c, w, *depth);
}

// The members are given in the order Window declares them; swapping two on one side only would mix
// up center and width without a compile error.
ImageStack::Window ImageStack::currentWindow() const {
    return {windowCenter, windowWidth, adjWindowCenter, adjWindowWidth, isNegative};
}

void ImageStack::renderImage(std::size_t index, RenderLane lane) {
    if (index < imageStack.size()) {
        renderBitmap(index, imageStack[index], lane);
    }
}

// Writes nothing before all checks have passed, which is how a false answer leaves the bitmap
// unchanged. Only the bytes after the header are handed to the renderer.
bool ImageStack::renderBitmap(std::size_t index, std::vector<std::uint8_t>& bitmap, RenderLane lane) const {
    const auto renderer = rendererFor(index);
    if (!renderer) {
        return false;
    }
    const SampleBuffer& samples = rawImageStack[index];
    const std::size_t n = rawCapacityStack[index] / static_cast<std::size_t>(samplesPerPixelStack[index]);
    // Both ends are checked against the same n: the bitmap must have room for it behind the
    // header, and the samples must reach that far.
    if (n == 0 || bitmap.size() < GreyBitmap::pixelOffset + n || samples.pixelCount() < n) {
        return false;
    }
    renderer->renderInParts(renderQueue ? *renderQueue : RenderQueue::of(lane), samples,
                            std::span(bitmap).subspan(GreyBitmap::pixelOffset, n));
    return true;
}

// Makes the job and runs it on the spot, so the checks live in resampleJob alone.
bool ImageStack::renderResampled(std::size_t index, const WindowRenderer::Resampling& resampling,
                                 const WindowRenderer::Palette& palette, std::span<std::uint32_t> out) const {
    const auto job = resampleJob(index, resampling, palette, out.size());
    if (!job) {
        return false;
    }
    job->run(out);
    return true;
}

std::optional<ImageStack::ResampleJob> ImageStack::resampleJob(std::size_t index,
                                                               const WindowRenderer::Resampling& resampling,
                                                               const WindowRenderer::Palette& palette,
                                                               std::size_t outSize) const {
    const auto renderer = rendererFor(index);
    if (!renderer || index >= imageHeightStack.size() || imageHeightStack[index] <= 0 || !resampling.fits(outSize)) {
        return std::nullopt;
    }
    const SampleBuffer& samples = rawImageStack[index];
    const auto height = static_cast<std::size_t>(imageHeightStack[index]);
    // Whole padded rows are counted by division, so no product of width and height can overflow;
    // the zero test before it keeps the divisor valid. With 1000 pixels in rows of 8 there are 125
    // rows, enough for a height of 125 but not 126.
    if (samples.width() == 0 || samples.paddedWidth() == 0 || samples.pixelCount() / samples.paddedWidth() < height) {
        return std::nullopt;
    }
    // The queue is settled now, so that run needs nothing from the ImageStack any more.
    return ResampleJob{*renderer, samples, height, resampling, palette,
                       renderQueue ? renderQueue : &RenderQueue::shown()};
}

void ImageStack::ResampleJob::run(std::span<std::uint32_t> out) const {
    renderer.renderResampled(*queue, samples, imageHeight, resampling, palette, out);
}

// Holds stackLock from the read to the last field, so a reader that takes the lock sees no
// half-loaded image. An offset below 1 returns before anything is touched, imageToDraw included; a
// failed read or build sets it to false.
void ImageStack::loadThumbnail(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                               std::optional<std::uint32_t> length, const std::shared_ptr<Series>& newSeries,
                               std::int64_t frame) {
    if (offset < 1) {
        return;
    }
    const std::lock_guard lock(stackLock);
    if (!readPixels(file, data, offset, length, frame)) {
        imageToDraw = false;
        return;
    }
    const std::size_t index = rawImageStack.size() - 1;
    // Comes before buildImage so that the palette is written with this series' greyscale
    // direction.
    setModality(newSeries);
    buildImage(file, index, frame);
    // buildImage reports no result; a missing bitmap at index is the sign that it gave up.
    if (index >= imageStack.size()) {
        imageToDraw = false;
        return;
    }
    sequenceList.push_back(1);
    imageRefStack.push_back({file.url, frame});
    // A copy, not a view of the stack's entry: whoever replaces imageStack[index] must refresh
    // pixelData too, as placeBitmap does.
    pixelData = imageStack[index];
    imageWidth = imageWidthStack[index];
    imageHeight = imageHeightStack[index];
    currentSeq = sequenceList.back();
    currentIndex = index;
    imageToDraw = true;
    series = newSeries;
}

std::optional<std::size_t> ImageStack::indexOfSeq(std::int64_t seq) const {
    const auto found = std::find(sequenceList.begin(), sequenceList.end(), seq);
    if (found == sequenceList.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - sequenceList.begin());
}

// Compares currentIndex + 1 with the size instead of subtracting from the size, which would wrap
// around for an empty stack. At index 0 a step back gives nothing.
std::optional<std::size_t> ImageStack::stepIndex(bool previous) const {
    if (previous) {
        return currentIndex > 0 ? std::optional(currentIndex - 1) : std::nullopt;
    }
    return currentIndex + 1 < sequenceList.size() ? std::optional(currentIndex + 1) : std::nullopt;
}

// Checks every stack it reads before changing a field, so a false answer leaves the former image
// shown with its own number and size.
bool ImageStack::showImage(std::size_t index) {
    if (index >= imageStack.size() || index >= sequenceList.size() || index >= imageWidthStack.size() ||
        index >= imageHeightStack.size()) {
        return false;
    }
    currentSeq = sequenceList[index];
    currentIndex = index;
    pixelData = imageStack[index];
    imageWidth = imageWidthStack[index];
    imageHeight = imageHeightStack[index];
    return true;
}

// An image without an entry in imageState counts as up to date; loadThumbnail adds none.
bool ImageStack::shownImageStale() const {
    return currentIndex < imageState.size() && currentIndex < sequenceList.size() && !imageState[currentIndex];
}

// Applies the same conditions as renderBitmap, but only copies the header and palette from the
// present bitmap; memory for the full bitmap is not taken while the caller holds stackLock. The
// window is noted alongside so that placeBitmap can tell whether it has changed.
std::optional<ImageStack::BitmapJob> ImageStack::bitmapJob(std::size_t index) const {
    const auto renderer = rendererFor(index);
    if (!renderer || index >= imageStack.size()) {
        return std::nullopt;
    }
    const auto& bitmap = imageStack[index];
    const std::size_t n = rawCapacityStack[index] / static_cast<std::size_t>(samplesPerPixelStack[index]);
    if (n == 0 || bitmap.size() < GreyBitmap::pixelOffset + n || rawImageStack[index].pixelCount() < n) {
        return std::nullopt;
    }
    return BitmapJob{*renderer,
                     rawImageStack[index],
                     {bitmap.begin(), bitmap.begin() + static_cast<std::ptrdiff_t>(GreyBitmap::pixelOffset)},
                     bitmap.size(),
                     n,
                     currentWindow(),
                     renderQueue ? renderQueue : &RenderQueue::shown(),
                     std::nullopt};
}

namespace {

// A whole render under way, and the bitmap it fills.
struct WholeRender {
    // Held by a shared pointer that each queued piece captures, so the samples and the half-filled
    // bitmap live until the last piece has run or the render is dropped.
    WholeRender(ImageStack::BitmapJob taken, std::function<void(std::vector<std::uint8_t>)> then)
        : job(std::move(taken)), done(std::move(then)) {}
    ImageStack::BitmapJob job;
    std::function<void(std::vector<std::uint8_t>)> done;
    std::vector<std::uint8_t> bitmap;
};

// Pixels a queued piece of a whole render takes at most: a paint's parts queued behind a piece
// wait for no more than that piece.
constexpr std::size_t piecePixels = std::size_t{1} << 17;

// Renders the pixels from first on, one piece at a time on one of the lane's threads, queueing
// the next piece once this one is done; the last hands the bitmap on. The lane's other threads
// stay free for the paint.
void renderPieces(const std::shared_ptr<WholeRender>& render, std::size_t first) {
    // Tested before each piece. A render dropped here never calls done, so nothing may depend on
    // that call for cleaning up.
    if (render->job.wanted && render->job.wanted->expired()) {
        return;
    }
    if (first == 0) {
        // Even the bitmap's memory is taken on the lane.
        render->bitmap = render->job.header;
        render->bitmap.resize(render->job.size, 0);
    }
    // An image of 300000 pixels takes three pieces: two of 131072 and a last one of 37856. The
    // last may be shorter, never longer.
    const std::size_t count = std::min(render->job.pixels - first, piecePixels);
    const std::span pixels(render->bitmap.data() + GreyBitmap::pixelOffset + first, count);
    render->job.renderer.renderRange(render->job.samples, first, pixels);
    if (first + count < render->job.pixels) {
        // Queued only after this piece is finished, so work that joined the queue meanwhile goes
        // ahead of the next piece, and no two pieces of one render write to the bitmap at once.
        render->job.queue->async([render, next = first + count] { renderPieces(render, next); });
    } else {
        render->done(std::move(render->bitmap));
    }
}

}  // namespace

// Returns as soon as the first piece is queued. As done runs later on a queue thread, without
// stackLock, it has to take the lock itself before calling placeBitmap.
void ImageStack::BitmapJob::renderLater(BitmapJob job, std::function<void(std::vector<std::uint8_t>)> done) {
    auto render = std::make_shared<WholeRender>(std::move(job), std::move(done));
    render->job.queue->async([render] { renderPieces(render, 0); });
}

bool ImageStack::placeBitmap(const BitmapJob& job, std::vector<std::uint8_t> bitmap) {
    // Compared by value with the window of this moment: a window changed and then set back again
    // still accepts the result.
    if (!(job.window == currentWindow())) {
        return false;
    }
    for (std::size_t i = 0; i < rawImageStack.size() && i < imageStack.size(); ++i) {
        // The image is found by its samples rather than by a remembered index, because images
        // placed in front of it since the job was taken will have moved it.
        if (!rawImageStack[i].sharesSamples(job.samples)) {
            continue;
        }
        if (imageStack[i].size() != bitmap.size()) {
            return false;
        }
        imageStack[i] = std::move(bitmap);
        if (i < imageState.size()) {
            imageState[i] = true;
        }
        if (i == currentIndex) {
            // Copied from the stack's entry, since bitmap has already been moved from.
            pixelData = imageStack[i];
        }
        return true;
    }
    return false;
}

void ImageStack::invalidateImages(std::int64_t seq, bool all) {
    if (sequenceList.empty() || firstSeq > lastSeq) {
        return;
    }
    std::optional<std::size_t> spared;
    if (!all) {
        // The shown image is preferred because numbers may repeat: with numbers 1, 1, 2 and index
        // 1 shown, seq 1 spares index 1, whereas indexOfSeq would answer 0.
        spared = currentIndex < sequenceList.size() && sequenceList[currentIndex] == seq ? std::optional(currentIndex)
                                                                                         : indexOfSeq(seq);
    }
    // Every image can be shown, whatever its seq: each is marked.
    for (std::size_t i = 0; i < sequenceList.size() && i < imageState.size(); ++i) {
        // An empty spared differs from every index, so with all set, or seq not found, each image
        // is marked.
        if (i != spared) {
            imageState[i] = false;
        }
    }
}

std::optional<ImageRef> ImageStack::shownImageRef() const {
    if (currentIndex >= imageRefStack.size() || currentIndex >= imageStack.size()) {
        return std::nullopt;
    }
    return imageRefStack[currentIndex];
}

std::pair<std::int64_t, std::int64_t> ImageStack::sliceNumbers() const {
    // A multi-frame file's frame count replaces lastSeq once read; a file numbered above it
    // would show a number above the count, and one numbered below 1 a number no count has.
    if (seqsNameImages && (sequenceList.empty() || (sequenceList.front() >= 1 && sequenceList.back() <= lastSeq))) {
        return {currentSeq, lastSeq};
    }
    return {static_cast<std::int64_t>(currentIndex) + 1, static_cast<std::int64_t>(sequenceList.size())};
}

std::optional<std::size_t> ImageStack::nearestPosition(double position) const {
    if (positionStack.size() < 2) {
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    // Also a limit: a position this far away or farther is not chosen, nor is one whose distance
    // is not a number, and if none qualifies the answer is nothing.
    double bestDistance = 9999999999.0;
    for (std::size_t j = 0; j < positionStack.size(); ++j) {
        const double distance = std::fabs(position - positionStack[j]);
        // Strictly less keeps the earlier of two equals: for positions 0, 5 and 10, asking for 7.5
        // gives index 1.
        if (distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<ImageStack::Prepared> ImageStack::prepareImage(ImgFile& file, std::span<const std::uint8_t> data,
                                                            std::int64_t offset, std::optional<std::uint32_t> length,
                                                            std::int64_t frame, std::int64_t seq, double position,
                                                            const Window& window, std::int64_t dataStart) const {
    // noteRange and defaultWindowOf index frameList with frame - 1 and do not check it, so a frame
    // outside the list has to stop here.
    if (frame < 0 || frame > static_cast<std::int64_t>(file.frameList.size())) {
        return std::nullopt;
    }
    auto image = PixelReader::readPacked(file, data, offset, length, frame, dataStart);
    if (!image || !image->decoded || image->samplesPerPixel < 1) {
        return std::nullopt;
    }
    // Has to precede defaultWindowOf below, which reads this range back from the record.
    noteRange(file, frame, image->highValue, image->lowValue);
    const std::uint64_t size =
        image->rawCapacity / static_cast<std::uint64_t>(image->samplesPerPixel) + GreyBitmap::pixelOffset;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    Prepared prepared;
    prepared.width = image->width;
    prepared.height = image->height;
    prepared.rawCapacity = image->rawCapacity;
    prepared.samplesPerPixel = image->samplesPerPixel;
    prepared.samples = std::move(image->packed);
    // Lets go of the rest of the read result before the bitmap's memory is taken.
    image.reset();
    const auto opening = defaultWindowOf(file, frame);
    prepared.windowCenter = opening.center;
    prepared.windowWidth = opening.width;
    prepared.bitDepth = file.bitsStored;
    prepared.bmpCapacity = static_cast<std::uint32_t>(size);
    prepared.bitmap.assign(static_cast<std::size_t>(size), std::uint8_t{0});
    GreyBitmap::writeHeader(prepared.bitmap, prepared.bmpCapacity, static_cast<std::uint32_t>(prepared.width),
                            static_cast<std::uint32_t>(prepared.height), window.negative);
    // placeImage compares this with the window of its own moment: if the window changed while the
    // image was being prepared outside the lock, the image goes in marked stale.
    prepared.renderedWith = window;
    const std::size_t pixels = size - GreyBitmap::pixelOffset;
    const auto renderer = rendererOf(window, opening.center, opening.width, prepared.bitDepth);
    if (renderer && pixels > 0 && prepared.samples.pixelCount() >= pixels) {
        renderer->renderInParts(renderQueue ? *renderQueue : RenderQueue::of(RenderLane::load), prepared.samples,
                                std::span(prepared.bitmap).subspan(GreyBitmap::pixelOffset, pixels));
    }
    prepared.seq = seq;
    prepared.position = position;
    prepared.ref = {file.url, frame};
    // An unnumbered single-frame file counts as 1, which says nothing of which image it is.
    prepared.numbered = frame >= 1 || file.seq.has_value();
    // The place is still the default one; the caller sets it before handing the image to
    // placeImage.
    return prepared;
}

// Binary search in placeStack gives the index, and every stack then gets its entry there. Among
// equal places the new image goes after those already present.
std::size_t ImageStack::placeImage(Prepared image) {
    const auto at = static_cast<std::size_t>(std::upper_bound(placeStack.begin(), placeStack.end(), image.place) -
                                             placeStack.begin());
    const auto insert = [at](auto& stack, auto value) {
        // A stack shorter than at, such as one loadThumbnail does not fill, takes the value at its
        // end instead of past it.
        stack.insert(stack.begin() + static_cast<std::ptrdiff_t>(std::min(at, stack.size())), std::move(value));
    };
    // Room in every stack first: memory that runs short then fails the image before any stack
    // has changed, never between two of them.
    const auto room = [](auto& stack) {
        // Doubling, from 16 up, keeps reallocations rare as a series grows: 16, 32, 64 and so on.
        // Reserving one more entry each time would move the whole stack for every image. A stack
        // added to the class needs a line here as well as an insert below.
        if (stack.size() == stack.capacity()) {
            stack.reserve(std::max<std::size_t>(2 * stack.size(), 16));
        }
    };
    room(imageStack);
    room(sequenceList);
    room(imageState);
    room(rawImageStack);
    room(imageHeightStack);
    room(imageWidthStack);
    room(windowWidthStack);
    room(windowCenterStack);
    room(bmpCapacityStack);
    room(rawCapacityStack);
    room(positionStack);
    room(imageRefStack);
    room(samplesPerPixelStack);
    room(bitDepthStack);
    room(placeStack);
    const bool shownBefore = !sequenceList.empty();
    // The numbers still name the images when this one's lies strictly between its neighbours'.
    const bool named = image.numbered && (at == 0 || image.seq > sequenceList[at - 1]) &&
                       (at >= sequenceList.size() || image.seq < sequenceList[at]);
    insert(imageStack, std::move(image.bitmap));
    insert(sequenceList, image.seq);
    insert(imageState, image.renderedWith == currentWindow());
    insert(rawImageStack, std::move(image.samples));
    insert(imageHeightStack, image.height);
    insert(imageWidthStack, image.width);
    insert(windowWidthStack, image.windowWidth);
    insert(windowCenterStack, image.windowCenter);
    insert(bmpCapacityStack, image.bmpCapacity);
    insert(rawCapacityStack, image.rawCapacity);
    insert(positionStack, image.position);
    insert(imageRefStack, std::move(image.ref));
    insert(samplesPerPixelStack, image.samplesPerPixel);
    insert(bitDepthStack, image.bitDepth);
    insert(placeStack, image.place);
    // Once false it stays false until startSeries sets it again, as later images cannot undo a
    // repeated or misplaced number.
    seqsNameImages = seqsNameImages && named;
    samplesPerPixel = image.samplesPerPixel;
    bitDepth = image.bitDepth;
    windowIncrement = static_cast<double>(image.windowWidth) / 200.0;
    // With index 3 shown, an insert at 2 or 3 makes it 4 and one at 4 leaves it. The first image
    // of an empty stack is left out, so that currentIndex stays 0 and names it.
    if (shownBefore && at <= currentIndex) {
        // The image shown moved up one place: it stays the one shown.
        ++currentIndex;
    }
    return at;
}

// prepareImage touches no stack, so a frame that fails there, by an empty answer or by
// std::bad_alloc, leaves them as they were.
bool ImageStack::addImage(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                          std::optional<std::uint32_t> length, std::int64_t frame, std::int64_t seq, double position) {
    auto prepared = prepareImage(file, data, offset, length, frame, seq, position, currentWindow());
    if (!prepared) {
        return false;
    }
    // Appended: placed just after the last image.
    prepared->place = placeStack.empty() ? Place{} : placeStack.back();
    // One frame beyond the last place is greater than all places in the stack, so the search in
    // placeImage ends at the back.
    ++prepared->place.frame;
    placeImage(std::move(*prepared));
    return true;
}

// The former view's overrides and adjustments are cleared as well, since rendererFor would
// otherwise apply them to the new series. pixelData and its size are not touched, so the last
// bitmap shown remains there until showImage replaces it.
void ImageStack::startSeries(const std::shared_ptr<Series>& newSeries, std::int64_t first, std::int64_t last) {
    setModality(newSeries);
    firstSeq = first;
    lastSeq = last;
    lastSeqCountsFrames = false;
    currentSeq = first;
    currentIndex = 0;
    seqsNameImages = true;
    // Keeps the stacks' capacity for the images to come, unlike releaseImages.
    truncateStacks(0);
    windowWidth.reset();
    windowCenter.reset();
    adjWindowWidth = 0;
    adjWindowCenter = 0;
}

void ImageStack::releaseImages() {
    // Swapped with empty ones, so that their capacity goes too.
    const auto release = [](auto& stack) { std::remove_reference_t<decltype(stack)>().swap(stack); };
    release(imageStack);
    release(sequenceList);
    release(imageState);
    release(rawImageStack);
    release(imageHeightStack);
    release(imageWidthStack);
    release(windowWidthStack);
    release(windowCenterStack);
    release(bmpCapacityStack);
    release(rawCapacityStack);
    release(positionStack);
    release(imageRefStack);
    release(placeStack);
    release(samplesPerPixelStack);
    release(bitDepthStack);
    release(pixelData);
    imageWidth = 0;
    imageHeight = 0;
    currentIndex = 0;
    // Drops this view's share of the series; the object lives on while others hold it.
    series.reset();
}

void ImageStack::truncateStacks(std::size_t size) {
    const auto cut = [size](auto& stack) {
        // Without this test resize would lengthen the shorter stacks with blank entries.
        if (stack.size() > size) {
            stack.resize(size);
        }
    };
    cut(imageStack);
    cut(sequenceList);
    cut(imageState);
    cut(rawImageStack);
    cut(imageHeightStack);
    cut(imageWidthStack);
    cut(windowWidthStack);
    cut(windowCenterStack);
    cut(bmpCapacityStack);
    cut(rawCapacityStack);
    cut(positionStack);
    cut(imageRefStack);
    cut(placeStack);
    cut(samplesPerPixelStack);
    cut(bitDepthStack);
}
