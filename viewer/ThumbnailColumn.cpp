#include "viewer/ThumbnailColumn.h"

#include "viewer/GraphicsView.h"

#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "dicom/Series.h"
#include "dicom/SpecificCharacterSet.h"
#include "dicom/Study.h"
#include "dicom/TagNumber.h"
#include "dicom/VRCode.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <memory>
#include <mutex>

namespace {

constexpr int thumbSide = 100;

struct ColumnEntry {
    std::shared_ptr<GraphicsView> thumbView;
    QString caption;
};

}  // namespace

ThumbnailColumn::ThumbnailColumn(QWidget& container) {
    thumbScrollView = new QScrollArea(&container);  // owned by the container as its Qt parent
    thumbScrollView->setFrameShape(QFrame::NoFrame);
    thumbScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    thumbScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    thumbScrollView->setWidgetResizable(false);
    // Its thumbnails take the focus, and scroll it along; the area itself is no stop.
    thumbScrollView->setFocusPolicy(Qt::NoFocus);
    auto document = std::make_unique<QWidget>();
    document->resize(thumbSide, 0);
    thumbDocument = document.get();
    thumbScrollView->setWidget(document.release());  // owned by the scroll area
    thumbScrollView->setGeometry(0, 0, thumbSide, 0);
}

ThumbnailColumn::~ThumbnailColumn() {
    removeThumbnails();
}

QString ThumbnailColumn::spokenCaption(const QString& caption) {
    const QString line = QString(caption).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    // A series with neither modality nor description still needs a name.
    return line.isEmpty() ? QStringLiteral("Series") : line;
}

bool ThumbnailColumn::overlayScrollers(const QWidget& widget) {
    return widget.style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, &widget) != 0;
}

QString ThumbnailColumn::caption(const Series& series) {
    SpecificCharacterSet set;
    std::string description;
    if (!series.FileList.empty()) {
        const ImgFile& file = *series.FileList.front();
        set = SpecificCharacterSet::of(file);
        const TagInfo* element = file.findTag(tagNumber(0x0008, 0x103E));
        if (element && element->stringValue) {
            description = set.decode(*element->stringValue, vrCodeOf("LO"));
        }
    }
    return QString::fromStdString(set.decode(series.modality, vrCodeOf("CS")) + '\n' + description);
}

void ThumbnailColumn::removeThumbnails() {
    for (const auto& thumbnail : thumbnails) {
        if (thumbnail && thumbnail->draggingThumb) {
            // Owned by the viewer's container; a show that took it removes it too, if still there.
            thumbnail->draggingThumb->hide();
            thumbnail->draggingThumb->deleteLater();
        }
        // Owned by the document as their Qt parent until taken off here.
        const std::unique_ptr<GraphicsView> gone(thumbnail.data());
    }
    thumbnails.clear();
}

void ThumbnailColumn::clear() {
    removeThumbnails();
    if (thumbDocument) {
        thumbDocument->resize(thumbSide, 0);
    }
}

std::optional<std::string> ThumbnailColumn::load(std::int64_t patientIndex) {
    removeThumbnails();
    // One snapshot of the patient's series: a scan may extend the tree meanwhile.
    std::vector<ColumnEntry> entries;
    std::string name;
    {
        Data& data = sharedData();
        const std::lock_guard lock(data.patientMutex);
        if (patientIndex < 0 || static_cast<std::size_t>(patientIndex) >= data.patientInfo.size()) {
            return std::nullopt;
        }
        const PatientInfo& patient = *data.patientInfo[static_cast<std::size_t>(patientIndex)];
        name = patient.characterSet.decode(patient.Name, vrCodeOf("PN"));
        for (const auto& study : patient.StudyList) {
            for (const auto& series : study->SeriesList) {
                if (auto view = std::dynamic_pointer_cast<GraphicsView>(series->thumbView)) {
                    entries.push_back({std::move(view), caption(*series)});
                }
            }
        }
    }
    if (!thumbDocument) {
        return name;
    }
    // Copies are taken outside the patient lock: a copy takes the thumbnail's own lock.
    std::vector<std::pair<std::unique_ptr<GraphicsView>, QString>> ready;
    for (const auto& entry : entries) {
        auto copy = entry.thumbView->copyView();
        if (copy->imageToDraw.load() == std::optional<bool>(true)) {
            ready.emplace_back(std::move(copy), entry.caption);
        }
    }
    for (std::size_t k = 0; k < ready.size(); ++k) {
        auto& [copy, text] = ready[k];
        copy->viewMode = GraphicsView::viewModes::viewerthumb;
        copy->patientIndex = patientIndex;
        copy->setGeometry(0, static_cast<int>(k) * thumbSide, thumbSide, thumbSide);
        // Captions do not wrap: a long description runs out of the thumbnail instead.
        auto* label = new QLabel(text, copy.get());  // owned by the thumbnail as its Qt parent
        label->setGeometry(2, 0, thumbSide, 29);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: 10px;"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Return on it does what a drop on the selected cell does.
        copy->setFocusPolicy(Qt::TabFocus);
        copy->setAccessibleName(spokenCaption(text));
        copy->setParent(thumbDocument);
        copy->show();
        thumbnails.emplace_back(copy.release());  // owned by the document as its Qt parent
    }
    thumbDocument->resize(thumbSide, static_cast<int>(thumbnails.size()) * thumbSide);
    thumbScrollView->verticalScrollBar()->setValue(0);
    return name;
}

void ThumbnailColumn::place(double columnWidth, double containerHeight) {
    if (!thumbScrollView || !thumbDocument) {
        return;
    }
    const double documentHeight = thumbDocument->height();
    const double height = documentHeight < containerHeight ? documentHeight : containerHeight;
    // Hanging from the top: y-down it starts at 0 either way.
    thumbScrollView->setGeometry(0, 0, static_cast<int>(columnWidth), static_cast<int>(height));
}
