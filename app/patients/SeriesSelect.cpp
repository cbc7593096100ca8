#include "app/patients/SeriesSelect.h"

#include <utility>

SeriesSelect::SeriesSelect(std::weak_ptr<Series> series, const QRect& frame, QWidget* parent)
    : QCheckBox(parent), series(std::move(series)) {
    setTristate(false);
    setGeometry(frame);
}

void SeriesSelect::showSelection(SelectState state) {
    setChecked(state == SelectState::allSelected);
}
