#pragma once

#include "dicom/SelectionBox.h"

#include <QCheckBox>

#include <memory>

class Series;

// A series' check box on its thumbnail: on when every file of the series is selected.
class SeriesSelect : public QCheckBox, public SelectionBox {
    Q_OBJECT

public:
    SeriesSelect(std::weak_ptr<Series> series, const QRect& frame, QWidget* parent = nullptr);

    // On only when every file of the series is selected; emits no signal.
    void showSelection(SelectState state) override;

    // A box whose series has gone (the tree was emptied) changes nothing.
    std::weak_ptr<Series> series;
};
