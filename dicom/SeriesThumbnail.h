#pragma once

// The view that shows a series' thumbnail. The user interface makes it; the series holds it, so
// that it lives as long as the series, and lets go of it when the tree is emptied.
class SeriesThumbnail {
public:
    virtual ~SeriesThumbnail() = default;
};
