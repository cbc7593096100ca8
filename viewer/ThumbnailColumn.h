#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GraphicsView;
class QScrollArea;
class QWidget;
class Series;

// The viewer's column of one patient's series: a copy of each ready patient-list thumbnail,
// 100 points apart from the top, captioned with the modality and the series description.
class ThumbnailColumn {
public:
    // The column lies in the viewer's container.
    explicit ThumbnailColumn(QWidget& container);
    ~ThumbnailColumn();

    ThumbnailColumn(const ThumbnailColumn&) = delete;
    ThumbnailColumn& operator=(const ThumbnailColumn&) = delete;

    // Removes the old thumbnails, then places those of patient patientIndex whose
    // patient-list thumbnail is ready, scrolled to the top. Answers the patient's name as
    // shown (UTF-8), or nothing when the index names no patient (the column then stays empty).
    std::optional<std::string> load(std::int64_t patientIndex);
    // Removes every thumbnail: the column shows no patient and is 0 high.
    void clear();
    // The column hangs from the top of the container, as high as its thumbnails but no
    // higher than the container.
    void place(double columnWidth, double containerHeight);

    // The modality, a line feed and the first file's Series Description, as stored.
    static QString caption(const Series& series);
    // The caption on one line, as a screen reader names the series.
    static QString spokenCaption(const QString& caption);
    // The system shows scroll bars only while scrolling.
    static bool overlayScrollers(const QWidget& widget);

    QPointer<QScrollArea> thumbScrollView;
    QPointer<QWidget> thumbDocument;
    std::vector<QPointer<GraphicsView>> thumbnails;

private:
    // A drag of one of them still under way goes with it.
    void removeThumbnails();
};
