#include "viewer/SeriesLoader.h"

#include "viewer/GraphicsSlider.h"
#include "viewer/SliceInfoViewController.h"
#include "viewer/ZoomWindowViewController.h"
#include "viewer/core/FileBytes.h"
#include "viewer/core/PixelReader.h"

#include "app/Data.h"
#include "dicom/Series.h"
#include "dicom/TagNumber.h"
#include "platform/MainQueue.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace {

// The seq a file is visited at: its own Instance Number, 1 when it has none. A multi-frame
// file is visited at its own number too, whatever its frames are numbered.
std::int64_t visitSeq(const ImgFile& file) {
    return file.seq.value_or(1);
}

// The images a file holds, as far as its records tell: its frames, or one.
std::int64_t imagesOf(const ImgFile& file) {
    return file.numFrames.value_or(1) > 1 && !file.frameList.empty() ? static_cast<std::int64_t>(file.frameList.size())
                                                                     : 1;
}

// The lowest and highest seq of the files: a multi-frame file's frame numbers, another file's
// own number.
std::pair<std::int64_t, std::int64_t> seqRange(const std::vector<std::shared_ptr<ImgFile>>& files) {
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = 0;
    for (const auto& file : files) {
        if (file->numFrames.value_or(1) >= 2) {
            for (const auto& frame : file->frameList) {
                if (frame.seq) {
                    first = std::min(first, *frame.seq);
                    last = std::max(last, *frame.seq);
                }
            }
        } else {
            first = std::min(first, visitSeq(*file));
            last = std::max(last, visitSeq(*file));
        }
    }
    return {first, last};
}

// The end of a load in the cell's overlays: loading over, and how many images cannot be
// shown. A series read without one image shown says so in place of the one shown before.
void showLoadEnd(GraphicsView& view, bool shownAny, bool readAny, std::int64_t unshown, std::int64_t forMemory) {
    const bool nothingShown = !shownAny && readAny;
    if (nothingShown) {
        view.forgetLastFrame();
        if (view.zoomWindowController) {
            view.zoomWindowController->updateZoomInfo(std::nullopt, std::nullopt, std::nullopt);
        }
    }
    if (!view.sliceInfoController) {
        return;
    }
    if (!nothingShown) {
        view.sliceInfoController->updateSliceInfo(std::nullopt, std::nullopt, std::nullopt,
                                                  SliceInfoViewController::notLoading, std::nullopt, unshown,
                                                  forMemory);
        return;
    }
    std::optional<std::string> modality;
    {
        const std::lock_guard lock(view.stackLock);
        modality = view.modality;
    }
    view.sliceInfoController->updateSliceInfo(0, 0, modality.value_or(std::string()),
                                              SliceInfoViewController::notLoading, std::string(), unshown, forMemory);
}

// Tells the cell on the main thread that files were filed into the series it shows.
void tellToFollow(const QPointer<GraphicsView>& view, std::uint64_t generation) {
    mainQueue().async([view, generation] {
        if (view) {
            view->followFiling(generation);
        }
    });
}

// A file filed after a load's last visit, while the cell was still loading, was told to a
// cell that could not read it then: the cell is told again once let go. One filed from then on
// is told to a cell that can read it.
void followIfFiledSince(const std::shared_ptr<Series>& series, std::size_t visited, const QPointer<GraphicsView>& view,
                        std::uint64_t generation) {
    try {
        bool filed = false;
        {
            const std::lock_guard lock(sharedData().patientMutex);
            filed = series->FileList.size() > visited;
        }
        if (filed) {
            tellToFollow(view, generation);
        }
    } catch (...) {
        // The cell reads it with the next file filed.
    }
}

// Runs its action when the scope ends, however it ends.
class OnScopeExit {
public:
    explicit OnScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~OnScopeExit() { action_(); }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    std::function<void()> action_;
};

}  // namespace

SeriesLoader::SeriesLoader(GraphicsView& view, std::shared_ptr<Series> series, const GraphicsView::LoadTicket& ticket)
    : view_(view), series_(std::move(series)), ticket_(ticket) {}

// Runs on a worker and never waits for the main thread: everything for widgets is posted to
// the main queue, in order. The stack lock is held while one finished image is put in place,
// never while a file is read or an image built; the tree is read under the patient lock,
// never together with the stack lock. The steps: the slider to 0, the first image shown,
// every later image joined, the progress after every file (and every frame of a multi-frame
// file), and the end (999: loading over) or a cancel.
void SeriesLoader::run() {
    // However the load ends (an exception too), its copy and spinner go, the loading line is
    // cleared and the cell is let go, last.
    const OnScopeExit letGo([this] { release(); });
    if (view_.cancel || view_.loadGeneration != ticket_.generation) {
        // The cell moved on while this load waited for a worker: emptied, or asked to stop.
        stop();
        return;
    }
    if (!start()) {
        return;
    }
    while (auto visit = nextVisit()) {
        if (cancelled() || !readFile(*visit)) {
            return;
        }
    }
    complete_ = true;
    end();
}

bool SeriesLoader::start() {
    if (ticket_.followUp) {
        visited_.assign(view_.filesCovered_, true);
        filesDone_ = static_cast<std::int64_t>(visited_.size());
        lateFiles_ = visited_.size();
        return true;
    }
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        if (series_ && !series_->FileList.empty()) {
            range = seqRange(series_->FileList);
            lateFiles_ = series_->FileList.size();
        }
    }
    if (!range) {
        // Nothing of the cell changes.
        end();
        return false;
    }
    // Listening before the first visit: a file filed from here on is either visited by this
    // load or told to the cell once it has let go.
    auto listener = listenToFiling();
    {
        const std::lock_guard lock(view_.stackLock);
        if (view_.loadGeneration != ticket_.generation) {
            // Emptied since the check in run: the cell holds nothing of this series.
            stop();
            return false;
        }
        view_.startSeries(series_, range->first, range->second);
        view_.filing_ = std::move(listener);
    }
    view_.unshownImages_ = 0;
    view_.unshownForMemory_ = 0;
    view_.filesCovered_ = 0;
    view_.postStep(ticket_.generation, [](GraphicsView& view) {
        if (view.slider) {
            view.slider->setDoubleValue(0.0);
        }
        if (view.sliceInfoController) {
            // The count the series shown before left goes; this one's shows from its first
            // progress on.
            view.sliceInfoController->unshownImages = 0;
            view.sliceInfoController->unshownForMemory = 0;
        }
    });
    return true;
}

std::shared_ptr<FilingSignal::Listener> SeriesLoader::listenToFiling() {
    // Called on the filing thread under the tree's lock: the news only goes to the main queue.
    return series_->filed->listen(
        [view = view_.self_, generation = ticket_.generation] { tellToFollow(view, generation); });
}

// Files in the order of their own seq (an unnumbered file at 1), from the seqs the files
// hold: far apart numbers cost nothing, and a multi-frame file is read whatever its frames are
// numbered. Files visited at the same seq (equal numbers, unnumbered files) come in the order
// of the series' file list, which is the scan's order (paths sorted, folder by folder) and the
// order of the names the run saves them under. The list is taken afresh for every visit, so a
// file a running scan files is visited too, below the load's position as well.
std::optional<SeriesLoader::Visit> SeriesLoader::nextVisit() {
    const std::lock_guard lock(sharedData().patientMutex);
    const auto& files = series_->FileList;
    listSize_ = files.size();
    std::optional<std::size_t> next;
    std::int64_t nextSeq = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i < visited_.size() && visited_[i]) {
            continue;
        }
        const std::int64_t seq = visitSeq(*files[i]);
        if (!next || seq < nextSeq) {
            next = i;
            nextSeq = seq;
        }
    }
    if (!next) {
        return std::nullopt;
    }
    visited_.resize(std::max(visited_.size(), files.size()), false);
    visited_[*next] = true;
    return Visit{*next, *files[*next]};
}

bool SeriesLoader::readFile(Visit& visit) {
    ImgFile& record = visit.record;
    const TagInfo* pixels = record.findTag(tagNumber(0x7FE0, 0x0010));
    const bool multiFrame = record.numFrames.value_or(1) > 1;
    // A large multi-frame file shows its first frame at once: uncompressed frames are read one
    // by one from the file. Other files are read whole (the fragments of compressed frames are
    // found by walking the data).
    const bool byFrame = pixels && multiFrame && !record.compressed.value_or(false);
    bool readable = false;
    try {
        readable = byFrame ? FileBytes::readRange(record.url, 0, 0, bytes_) : FileBytes::read(record.url, bytes_);
    } catch (const std::bad_alloc&) {
        std::vector<std::uint8_t>().swap(bytes_);
        view_.unshownForMemory_ += imagesOf(record);
    }
    if (!readable) {
        pixels = nullptr;
    }
    if (pixels && multiFrame) {
        if (!readFrames(visit, pixels->valuePosition, byFrame)) {
            return false;
        }
    } else if (pixels) {
        readImage(visit, pixels->valuePosition, 0, visitSeq(record), record.sliceLocation.value_or(0.0));
    } else {
        // Unreadable, or without pixels: images the user cannot see though the run writes them.
        view_.unshownImages_ += imagesOf(record);
    }
    if (cancelled()) {
        return false;
    }
    ++filesDone_;
    progress(filesDone_ * 100 / static_cast<std::int64_t>(std::max<std::size_t>(listSize_, 1)));
    return true;
}

bool SeriesLoader::readFrames(Visit& visit, std::int64_t offset, bool byFrame) {
    const auto frameTotal = static_cast<std::int64_t>(visit.record.frameList.size());
    for (std::int64_t frame = 1; frame <= frameTotal; ++frame) {
        if (cancelled()) {
            return false;
        }
        const double position = visit.record.frameList[static_cast<std::size_t>(frame - 1)].sliceLocation.value_or(0.0);
        std::int64_t dataStart = 0;
        if (byFrame) {
            // The part the file's values name, bounded by the file's own size as it is read;
            // a frame that lies beyond the file's end is refused by the reader as too short.
            const auto part = PixelReader::uncompressedFramePart(visit.record, offset, frame);
            try {
                if (!part || !FileBytes::readRange(visit.record.url, static_cast<std::uint64_t>(part->start),
                                                   part->length, bytes_)) {
                    bytes_.clear();
                } else {
                    dataStart = part->start;
                }
            } catch (const std::bad_alloc&) {
                std::vector<std::uint8_t>().swap(bytes_);
                ++view_.unshownForMemory_;
                dataStart = -1;
            }
        }
        if (dataStart >= 0) {
            readImage(visit, offset, frame, frame, position, dataStart);
        } else {
            ++view_.unshownImages_;
        }
        if (cancelled()) {
            return false;
        }
        ++framesDone_;
        progress(framesDone_ * 100 / frameTotal);
    }
    if (frameTotal > 0) {
        const std::lock_guard lock(view_.stackLock);
        view_.lastSeq = frameTotal;
        view_.lastSeqCountsFrames = true;
    } else {
        ++view_.unshownImages_;
    }
    return true;
}

void SeriesLoader::readImage(Visit& visit, std::int64_t offset, std::int64_t frame, std::int64_t seq, double position,
                             std::int64_t dataStart) {
    ImageStack::Window window;
    {
        const std::lock_guard lock(view_.stackLock);
        window = view_.currentWindow();
    }
    try {
        auto prepared = view_.prepareImage(visit.record, bytes_, offset, visit.record.pixelSize, frame, seq, position,
                                           window, dataStart);
        if (!prepared) {
            // A frame that cannot be decoded is no image of the series.
            ++view_.unshownImages_;
            return;
        }
        prepared->place = {visitSeq(visit.record), visit.index, frame};
        putInPlace(std::move(*prepared));
    } catch (const std::bad_alloc&) {
        // Out of memory: the image is left out, whole, and the load goes on with what is left.
        ++view_.unshownImages_;
        ++view_.unshownForMemory_;
    }
}

void SeriesLoader::putInPlace(ImageStack::Prepared image) {
    bool first = false;
    bool below = false;
    {
        const std::lock_guard lock(view_.stackLock);
        if (view_.loadGeneration != ticket_.generation) {
            // The cell was emptied while this image was read: it keeps none of the series.
            return;
        }
        first = view_.sequenceList.empty();
        if (image.ref.frame == 0 && image.place.file >= lateFiles_) {
            // A file filed after the load started may lie outside the range it began with; a
            // frame count stands as the last number as it would after a load of them all.
            view_.firstSeq = std::min(view_.firstSeq, image.seq);
            if (!view_.lastSeqCountsFrames) {
                view_.lastSeq = std::max(view_.lastSeq, image.seq);
            }
        }
        const std::size_t at = view_.placeImage(std::move(image));
        if (first) {
            view_.showImage(at);
        }
        below = !first && at <= view_.currentIndex;
    }
    if (below) {
        // The image shown moved up one place: so does the slider.
        view_.postStep(ticket_.generation, [](GraphicsView& view) {
            std::optional<double> value;
            {
                const std::lock_guard lock(view.stackLock);
                const std::size_t count = view.sequenceList.size();
                value = count > 1 ? static_cast<double>(view.currentIndex) / static_cast<double>(count - 1) : 0.0;
            }
            if (view.slider) {
                view.slider->setDoubleValue(*value);
            }
            view.update();
        });
    }
    if (!first) {
        return;
    }
    view_.postStep(
        ticket_.generation,
        [](GraphicsView& view) {
            {
                // The previous picture's geometry maps no drag onto this series: points are
                // mapped again once its first image is painted.
                const std::lock_guard lock(view.stackLock);
                view.drawRect.reset();
                view.cropRect.reset();
                // Rendered with a window the user has changed since.
                view.renderShownLater();
            }
            view.imageToDraw = true;
            view.update();
        },
        ticket_);
}

bool SeriesLoader::cancelled() {
    if (!view_.cancel) {
        return false;
    }
    stop();
    return true;
}

void SeriesLoader::progress(std::int64_t percent) {
    view_.postStep(ticket_.generation, [percent, count = view_.unshownImages_.load(),
                                        forMemory = view_.unshownForMemory_.load()](GraphicsView& view) {
        if (view.sliceInfoController) {
            view.sliceInfoController->updateSliceInfo(std::nullopt, std::nullopt, std::nullopt, percent, std::nullopt,
                                                      count, forMemory);
        }
    });
}

void SeriesLoader::stop() {
    view_.postStep(ticket_.generation, {}, ticket_);
    finished_ = true;
}

void SeriesLoader::end() {
    bool shownAny = false;
    {
        const std::lock_guard lock(view_.stackLock);
        shownAny = !view_.sequenceList.empty();
    }
    const bool readAny = listSize_ > 0 || ticket_.followUp;
    view_.postStep(
        ticket_.generation,
        [shownAny, readAny, unshown = view_.unshownImages_.load(),
         forMemory = view_.unshownForMemory_.load()](GraphicsView& view) {
            showLoadEnd(view, shownAny, readAny, unshown, forMemory);
            // The overlay counts the images with the next paint.
            view.update();
        },
        shownAny ? std::nullopt : std::optional(ticket_));
    finished_ = true;
}

void SeriesLoader::release() {
    if (!finished_) {
        try {
            view_.postStep(
                ticket_.generation,
                [](GraphicsView& view) {
                    if (view.sliceInfoController) {
                        view.sliceInfoController->updateSliceInfo(std::nullopt, std::nullopt, std::nullopt,
                                                                  SliceInfoViewController::notLoading, std::nullopt);
                    }
                },
                ticket_);
        } catch (...) {
            // No room even for that step: the cell must still be let go.
        }
    }
    // Taken before the cell is let go: the view may be gone right after.
    const QPointer<GraphicsView> view = view_.self_;
    const std::uint64_t generation = ticket_.generation;
    const std::size_t visitedFiles = listSize_;
    if (complete_) {
        view_.filesCovered_ = visitedFiles;
        view_.following_ = generation;
    } else {
        view_.following_ = 0;
    }
    view_.cancel = false;
    view_.loading = false;
    if (complete_) {
        followIfFiledSince(series_, visitedFiles, view, generation);
    }
}
