#include "app/patients/ThumbnailCell.h"

#include "app/patients/SeriesSelect.h"
#include "app/Data.h"
#include "dicom/Series.h"
#include "dicom/TagNumber.h"
#include "viewer/GraphicsView.h"
#include "viewer/ThumbnailColumn.h"

#include <QApplication>
#include <QLabel>
#include <QThread>

#include <mutex>

namespace {

const char* const captionName = "seriesCaption";

bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void releaseView(GraphicsView* view) {
    if (onMainThread()) {
        const std::unique_ptr<GraphicsView> owned(view);
        return;
    }
    view->deleteLater();
}

void removeEarlierCaption(GraphicsView& view) {
    for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->objectName() == QLatin1String(captionName) || qobject_cast<SeriesSelect*>(child)) {
            const std::unique_ptr<QWidget> earlier(child);
        }
    }
}

}  // namespace

std::shared_ptr<GraphicsView> ThumbnailCell::makeView(const QRect& frame) {
    auto view = std::make_unique<GraphicsView>(frame);
    return std::shared_ptr<GraphicsView>(view.release(), releaseView);
}

std::shared_ptr<GraphicsView> ThumbnailCell::viewOf(const Series& series) {
    return std::dynamic_pointer_cast<GraphicsView>(series.thumbView);
}

int ThumbnailCell::slotX(std::int64_t slot) {
    return static_cast<int>(slot * slotWidth + 1);
}

QString ThumbnailCell::caption(const Series& series) {
    return ThumbnailColumn::caption(series);
}

QString ThumbnailCell::spokenCaption(const QString& caption) {
    return ThumbnailColumn::spokenCaption(caption);
}

void ThumbnailCell::place(const std::shared_ptr<Series>& series, GraphicsView& view, QWidget& document,
                          std::int64_t slot, const std::function<void(SeriesSelect*)>& onToggle) {
    QString text;
    bool allSelected = true;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        text = caption(*series);
        allSelected = series->selectionState() == SelectState::allSelected;
    }
    removeEarlierCaption(view);

    // Captions do not wrap: a long description runs out of the cell instead.
    auto* label = new QLabel(text, &view);  // owned by the view as its Qt parent
    label->setObjectName(QLatin1String(captionName));
    label->setGeometry(2, 0, 100, 29);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A dark band keeps the white text readable over a light cell (an image that cannot be shown).
    label->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 160); font-size: 10px;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->show();

    auto* box = new SeriesSelect(series, QRect(75, 0, 25, 25), &view);  // owned by the view
    box->setChecked(allSelected);
    box->setAccessibleName(spokenCaption(text));
    // The selection stays as it is while a run writes it.
    box->setEnabled(!sharedData().runInProgress);
    // The box's state, not its clicks: an assistive tool's toggle emits no click. Code that
    // shows the files' state on the box does so quietly (SeriesSelect::showSelection).
    if (onToggle) {
        QObject::connect(box, &QCheckBox::toggled, box, [box, onToggle] { onToggle(box); });
    }
    box->show();
    {
        const std::lock_guard lock(sharedData().patientMutex);
        series->selectBox = box;
    }

    // A Tab stop named after its series: Return on it opens the series in the viewer.
    view.setFocusPolicy(Qt::TabFocus);
    view.setAccessibleName(spokenCaption(text));
    view.setGeometry(slotX(slot), 0, cellWidth, cellHeight);
    document.resize(slotX(slot + 2), cellHeight);
    view.setParent(&document);
    view.show();
}
