#pragma once

#include "viewer/GraphicsView.h"
#include "viewer/core/ImageStack.h"

#include "dicom/ImgFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class Series;

// One load of a series into a grid cell, on the worker that runs it. A first load sets the
// cell up for the series and follows its filing from then on; a follow-up load reads only the
// files filed since a load last visited them all, into the stacks as they are.
//
// Its steps: the order of the visits (the next file not visited yet, lowest number first, the
// list taken afresh each time, so that a file filed meanwhile below the load's position is
// still read), one file, one frame, and a finished image put in place. Each image is read,
// built and rendered outside the stack lock, which is taken only to put it in place.
class SeriesLoader {
public:
    SeriesLoader(GraphicsView& view, std::shared_ptr<Series> series, const GraphicsView::LoadTicket& ticket);

    // Runs the load to its end or its stop; the cell is let go however it ends.
    void run();

private:
    // A file to visit: its place in the series' list, and its record as it was then.
    struct Visit {
        std::size_t index = 0;
        ImgFile record;
    };

    // Sets the cell up for the series and starts following its filing; false when there is
    // nothing to load. A follow-up only takes over what the loads before it visited.
    bool start();
    // Tells the cell of every file filed into the series from now on.
    std::shared_ptr<FilingSignal::Listener> listenToFiling();
    std::optional<Visit> nextVisit();
    // False when the load stopped on a cancel.
    bool readFile(Visit& visit);
    // byFrame: each frame's bytes are read from the file as it comes, not the whole file first.
    bool readFrames(Visit& visit, std::int64_t offset, bool byFrame);
    // The bytes in bytes_ begin at file position dataStart.
    void readImage(Visit& visit, std::int64_t offset, std::int64_t frame, std::int64_t seq, double position,
                   std::int64_t dataStart = 0);
    void putInPlace(ImageStack::Prepared image);

    bool cancelled();
    void progress(std::int64_t percent);
    void stop();
    void end();
    // What the cell keeps once the load has let go of it.
    void release();

    GraphicsView& view_;
    std::shared_ptr<Series> series_;
    // The file, or the frame, being read: one buffer from file to file, so that its memory is
    // reused instead of allocated and filled anew for each.
    std::vector<std::uint8_t> bytes_;
    GraphicsView::LoadTicket ticket_;
    // By place in the series' list, which a scan only ever appends to.
    std::vector<bool> visited_;
    // The files of the series' list when the last one was picked.
    std::size_t listSize_ = 0;
    // The files from this place in the list on were filed after the series was set up.
    std::size_t lateFiles_ = 0;
    std::int64_t filesDone_ = 0;
    std::int64_t framesDone_ = 0;
    // Set once the load has posted its last step, having ended or stopped.
    bool finished_ = false;
    // Every file of the list was visited.
    bool complete_ = false;
};
