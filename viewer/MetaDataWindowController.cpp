/*
 * Shows the metadata of the file behind a cell's image and narrows it by the search text.
 * rowsOfCell gathers the rows without touching the window, showRows hands them to the table, and
 * each edit of the field filters the rows last loaded.
 */
#include "viewer/MetaDataWindowController.h"

#include "viewer/GraphicsView.h"
#include "viewer/MetaDataView.h"

#include "dicom/DICOMDict.h"
#include "app/Data.h"
#include "dicom/Series.h"

#include "ui_MetaWindow.h"

#include <QLineEdit>

#include <mutex>

MetaDataWindowController::MetaDataWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    Ui::MetaWindow form;
    form.setupUi(this);
    metaDataView = form.metaDataView;
    metaSearchField = form.metaSearchField;
    connect(metaSearchField, &QLineEdit::textChanged, this, &MetaDataWindowController::searchAction);
}

MetaDataWindowController::~MetaDataWindowController() = default;

std::optional<std::vector<MetaDataRows::Row>> MetaDataWindowController::rowsOfCell(GraphicsView& cell) {
    std::shared_ptr<Series> series;
    std::optional<ImageRef> shown;
    {
        // Held only to take the series and the shown image as a matching pair; it is released
        // before the patient lock is taken, so the two are never held together here.
        const std::lock_guard lock(cell.stackLock);
        series = cell.series;
        shown = cell.shownImageRef();
    }
    if (!series || !shown) {
        return std::nullopt;
    }
    const DICOMDict& dictionary = DICOMDict::sharedDictionary();
    // A running scan may still add to the tree.
    const std::lock_guard lock(sharedData().patientMutex);
    // The file of the image on screen; a multi-frame file is the whole file, whichever frame.
    const std::int64_t index = series->indexOfImage(*shown);
    if (index < 0 || static_cast<std::size_t>(index) >= series->FileList.size()) {
        return std::nullopt;
    }
    return MetaDataRows::fileRows(*series->FileList[static_cast<std::size_t>(index)], dictionary);
}

void MetaDataWindowController::showRows(const std::vector<MetaDataRows::Row>& rows) {
    show();
    raise();
    activateWindow();
    metaDataView->loadMetaData(rows);
}

void MetaDataWindowController::clearRows() {
    // The search text stays in its field and takes effect again at the next edit.
    metaDataView->loadMetaData({});
}

void MetaDataWindowController::filterMetaData() {
    metaDataView->filterMetaData(metaSearchField->text());
}

void MetaDataWindowController::searchAction() {
    filterMetaData();
}
