#pragma once

#include "viewer/core/DefaultWindow.h"
#include "viewer/core/RenderQueue.h"
#include "viewer/core/SampleBuffer.h"
#include "viewer/core/WindowRenderer.h"

#include "dicom/ImageRef.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class DispatchQueue;
class ImgFile;
class Series;

// The pixel side of an image view, free of any toolkit: the per-image stacks (entry i of every
// stack belongs to the same image), the fields of the image shown, and the pipeline that reads
// a frame, chooses its window, builds its 8-bit bitmap and renders it. GraphicsView is this
// plus a widget.
//
// Locking: stackLock guards the stacks and the fields below it. The operations take no lock
// themselves (callers hold it for a whole read-build-render, so that readers see all or none
// of an image), except loadThumbnail, which is a whole load. A series load reads, builds and
// renders each image outside the lock (prepareImage) and holds it only to put the finished
// image in place (placeImage); a paint renders outside it too (ResampleJob), and so does the
// whole render that brings a stale image's bitmap up to date (BitmapJob).
class ImageStack {
public:
    // The view's window as an image is rendered with it.
    struct Window {
        std::optional<std::int64_t> center;
        std::optional<std::int64_t> width;
        std::int64_t adjustCenter = 0;
        std::int64_t adjustWidth = 0;
        bool negative = false;
        friend bool operator==(const Window&, const Window&) = default;
    };
    // Where an image stands in the stack of a series: files in the order they are visited (their
    // own number, then their place in the series' file list), a file's frames in frame order.
    struct Place {
        std::int64_t visit = 0;
        std::size_t file = 0;
        std::int64_t frame = 0;
        friend auto operator<=>(const Place&, const Place&) = default;
    };
    // One image read, built and rendered, ready to be put in place: an entry of every stack.
    struct Prepared {
        SampleBuffer samples;
        std::vector<std::uint8_t> bitmap;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::uint32_t rawCapacity = 0;
        std::uint32_t bmpCapacity = 0;
        std::int64_t samplesPerPixel = 1;
        std::optional<std::int64_t> bitDepth;
        std::int64_t windowCenter = 0;
        std::int64_t windowWidth = 0;
        std::int64_t seq = 0;
        double position = 0;
        ImageRef ref;
        // Its seq is a number of its own (a frame's, or its file's Instance Number).
        bool numbered = false;
        Place place;
        // The window its bitmap was rendered with.
        Window renderedWith;
    };
    // What a paint renders of the shown image, taken under the lock and run outside it: it
    // keeps the samples it reads.
    struct ResampleJob {
        WindowRenderer renderer;
        SampleBuffer samples;
        std::size_t imageHeight = 0;
        WindowRenderer::Resampling resampling;
        WindowRenderer::Palette palette{};
        DispatchQueue* queue = nullptr;
        void run(std::span<std::uint32_t> out) const;
    };

    // A whole image's render with the window of the moment, taken under stackLock and run
    // without it (see renderLater): it keeps the samples it reads, and puts its bitmap in place
    // only if the image and the window are still those it was taken for (see placeBitmap).
    struct BitmapJob {
        WindowRenderer renderer;
        SampleBuffer samples;
        // The bitmap's header and palette, the size of the whole bitmap and the pixels rendered.
        std::vector<std::uint8_t> header;
        std::size_t size = 0;
        std::size_t pixels = 0;
        Window window;
        DispatchQueue* queue = nullptr;
        // When given, the render stops at its next piece once this has gone: no one waits for
        // its bitmap any more.
        std::optional<std::weak_ptr<const void>> wanted;
        // Renders the bitmap on the queue a piece at a time, waiting for none, and hands it to
        // done on the thread that renders the last piece.
        static void renderLater(BitmapJob job, std::function<void(std::vector<std::uint8_t>)> done);
    };

    ImageStack();
    virtual ~ImageStack();

    ImageStack(const ImageStack&) = delete;
    ImageStack& operator=(const ImageStack&) = delete;

    // Appends one frame's samples; false (and nothing changed) when it cannot be read, or
    // when decodedOnly and its compressed data could not be decoded (else it reads as zeros).
    bool readPixels(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                    std::optional<std::uint32_t> length, std::int64_t frame, bool decodedOnly = false);
    void setModality(const std::shared_ptr<Series>& series);
    // Builds the bitmap of the image whose samples readPixels stored at index, with its
    // default window, and renders it.
    void buildImage(const ImgFile& file, std::size_t index, std::int64_t frame);
    void writeBitmapHeader(std::size_t index);
    // Re-renders imageStack[index] with the current window, in four parts on the lane's pool
    // (renderQueue when a test gives one). Loads render on the loads' lane; an image about to
    // be shown, on the shown images' lane.
    void renderImage(std::size_t index, RenderLane lane = RenderLane::load);
    // The same into bitmap, a bitmap of image index's layout (imageStack[index] or a copy);
    // false (bitmap unchanged) when it cannot be rendered.
    bool renderBitmap(std::size_t index, std::vector<std::uint8_t>& bitmap, RenderLane lane) const;
    // Renders what a view shows of image index with the current window, straight from its
    // samples at the view's resolution into its pixels (see WindowRenderer::Resampling), on
    // the shown images' lane; imageStack is not touched. False (out unchanged) when the image
    // cannot be rendered.
    bool renderResampled(std::size_t index, const WindowRenderer::Resampling& resampling,
                         const WindowRenderer::Palette& palette, std::span<std::uint32_t> out) const;
    // The same, taken apart: the job is made under stackLock and run without it. Nothing when
    // the image cannot be rendered or out would not hold the resampling.
    std::optional<ResampleJob> resampleJob(std::size_t index, const WindowRenderer::Resampling& resampling,
                                           const WindowRenderer::Palette& palette, std::size_t outSize) const;
    // Reads, builds and shows one image as the view's only image (stack position 0, seq 1).
    void loadThumbnail(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                       std::optional<std::uint32_t> length, const std::shared_ptr<Series>& series, std::int64_t frame);

    // Stepping through a loaded stack. Steps go by stack index, so that every image is
    // reached: seqs may repeat (two images numbered alike, unnumbered files counted as 1, the
    // frames of two multi-frame files). The stack is in seq order (see the series load), so
    // where every image has its own seq a step lands where a step by seq would. Callers hold
    // stackLock.

    // The first stack index holding seq.
    std::optional<std::size_t> indexOfSeq(std::int64_t seq) const;
    // The index a step to the next (or previous) image lands on; it may name an image not
    // built yet. Nothing past either end.
    std::optional<std::size_t> stepIndex(bool previous) const;
    // Makes the image at index the shown one at once, its bitmap as it is: a paint renders
    // what it shows from the samples with the present window, and a stale bitmap is brought up
    // to date by a whole render the caller starts off this thread (bitmapJob). False when it
    // is not built yet.
    bool showImage(std::size_t index);
    // The shown image's bitmap was rendered with another window than the present one.
    bool shownImageStale() const;
    // The whole render of image index with the present window, on the shown images' lane
    // (renderQueue when a test gives one); nothing when it cannot be rendered. Callers hold
    // stackLock.
    std::optional<BitmapJob> bitmapJob(std::size_t index) const;
    // Puts what job rendered in place of its image's bitmap (pixelData too when it is the one
    // shown) and marks it up to date; false, and nothing changed, when the image has left the
    // stacks or the window has changed since. Callers hold stackLock.
    bool placeBitmap(const BitmapJob& job, std::vector<std::uint8_t> bitmap);
    // Marks every loaded image stale but the shown one when it holds seq, else the first
    // holding seq (none spared when all).
    void invalidateImages(std::int64_t seq, bool all);
    // The file and frame of the image shown; nothing before an image is shown.
    std::optional<ImageRef> shownImageRef() const;
    // The slice overlay's number and count: the shown seq and lastSeq while every image has
    // its own number in stack order, none below 1 nor above lastSeq; else, since the numbers
    // do not tell the images apart, the shown image's place (from 1) and the number of images.
    std::pair<std::int64_t, std::int64_t> sliceNumbers() const;
    // The index whose slice position is strictly nearest (the first of equals); nothing with
    // fewer than two positions.
    std::optional<std::size_t> nearestPosition(double position) const;

    // The window images are rendered with now. Callers hold stackLock.
    Window currentWindow() const;
    // Reads one frame (0: a single-frame file) and builds and renders its bitmap with window,
    // touching no stack, so that no lock is needed but for the file's records (see
    // recordLock). Nothing when it cannot be read or its compressed data cannot be decoded:
    // a black picture standing in for an image would pass for one the user has checked.
    // dataStart: see PixelReader::readPixels. A shortage of memory is thrown as std::bad_alloc,
    // so that the load can tell it from an image that cannot be shown.
    std::optional<Prepared> prepareImage(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                                         std::optional<std::uint32_t> length, std::int64_t frame, std::int64_t seq,
                                         double position, const Window& window, std::int64_t dataStart = 0) const;
    // Puts a prepared image into every stack at its place and answers its index. The image
    // shown stays the one shown; an image rendered with another window than the present one
    // is marked stale. Callers hold stackLock.
    std::size_t placeImage(Prepared image);

    // Loading a series: reads, appends and builds one whole image, or leaves the stacks as
    // they were; a frame that cannot be decoded is no image of the series. Callers hold
    // stackLock.
    bool addImage(ImgFile& file, std::span<const std::uint8_t> data, std::int64_t offset,
                  std::optional<std::uint32_t> length, std::int64_t frame, std::int64_t seq, double position);
    // Empties the stacks and the view's window for a new series.
    void startSeries(const std::shared_ptr<Series>& series, std::int64_t firstSeq, std::int64_t lastSeq);
    // Lets go of every image, the shown one's bitmap and the series, giving their memory
    // back: an emptied view keeps nothing of what it showed. Callers hold stackLock.
    void releaseImages();

    // Where the render parts run; the lane's pool (see RenderQueue) unless a test gives its own.
    DispatchQueue* renderQueue = nullptr;

    mutable std::mutex stackLock;

    std::vector<std::vector<std::uint8_t>> imageStack;
    // The samples each image renders from, in their stored width (see SampleBuffer).
    std::vector<SampleBuffer> rawImageStack;
    std::vector<std::int64_t> sequenceList;
    std::vector<std::int64_t> imageWidthStack;
    std::vector<std::int64_t> imageHeightStack;
    std::vector<std::int64_t> windowCenterStack;
    std::vector<std::int64_t> windowWidthStack;
    std::vector<std::uint32_t> rawCapacityStack;
    std::vector<std::uint32_t> bmpCapacityStack;
    std::vector<double> positionStack;
    // Samples per pixel and Bits Stored of each image: a view may hold colour and grey
    // images, or images of different depth, and each renders with its own.
    std::vector<std::int64_t> samplesPerPixelStack;
    std::vector<std::optional<std::int64_t>> bitDepthStack;
    std::vector<bool> imageState;
    // The file and frame each image was read from: what an eraser drawn on it names.
    std::vector<ImageRef> imageRefStack;
    // Where each image stands (see Place); rising with the index.
    std::vector<Place> placeStack;

    std::vector<std::uint8_t> pixelData;
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;
    std::optional<std::int64_t> windowCenter;
    std::optional<std::int64_t> windowWidth;
    std::optional<double> windowIncrement;
    // Of the image read or built last; rendering uses the per-image stacks above.
    std::optional<std::int64_t> bitDepth;
    std::int64_t samplesPerPixel = 1;
    std::optional<std::string> modality;
    std::int64_t adjWindowCenter = 0;
    std::int64_t adjWindowWidth = 0;
    bool isNegative = false;
    std::shared_ptr<Series> series;
    std::int64_t firstSeq = 0;
    std::int64_t lastSeq = 0;
    // lastSeq is a multi-frame file's frame count, which a load of the whole series ends with
    // whatever the other files are numbered.
    bool lastSeqCountsFrames = false;
    std::int64_t currentSeq = 0;
    // Stack index of the image shown: seqs may repeat, the index does not.
    std::size_t currentIndex = 0;
    // Every image so far has a number of its own, rising with the stack index: seqs then
    // name the images, as the slice overlay shows them.
    bool seqsNameImages = true;

    // Written on loading threads and read on the main thread.
    std::atomic<std::optional<bool>> imageToDraw;
    std::atomic<bool> loading = false;
    std::atomic<bool> cancel = false;

private:
    // The current window of image index; nothing when it cannot be rendered.
    std::optional<WindowRenderer> rendererFor(std::size_t index) const;
    // The renderer of a window over an image's own default window and depth.
    static std::optional<WindowRenderer> rendererOf(const Window& window, std::int64_t defaultCenter,
                                                    std::int64_t defaultWidth, std::optional<std::int64_t> depth);
    // Writes the sample range of the frame read into its record.
    static void noteRange(ImgFile& file, std::int64_t frame, std::int64_t high, std::int64_t low);
    // The window the frame opens with, from its record.
    static DefaultWindow defaultWindowOf(const ImgFile& file, std::int64_t frame);
    // Drops every per-image entry from index size on.
    void truncateStacks(std::size_t size);

    // highValue and lowValue of the file and frame records: one file can be read by two views
    // at once (a thumbnail and a viewer cell), so these writes and reads are serialised.
    static std::mutex& recordLock();
};
