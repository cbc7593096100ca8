#include "app/patients/SeriesSelect.h"

#include <QSignalBlocker>

#include <utility>

SeriesSelect::SeriesSelect(std::weak_ptr<Series> series, const QRect& frame, QWidget* parent)
    : QCheckBox(parent), series(std::move(series)) {
    setTristate(false);
    setGeometry(frame);
}

void SeriesSelect::showSelection(SelectState state) {
    // Showing the files' state is no choice of the user's: it must not act on the files again.
    const QSignalBlocker quiet(this);
    setChecked(state == SelectState::allSelected);
}
