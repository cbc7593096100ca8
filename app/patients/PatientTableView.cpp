/*
 * Shows the patient tree as a table with one check box per row, and ties each row to the thumbnail
 * strip. insertPatientRow() copies a patient's values into items, after which the spoken names are
 * built from the shown text instead of the tree. Selecting a row creates the strip if needed and
 * redraws it; a toggled series box on the strip comes back through seriesSelectWithSender(), which
 * updates the files and then the patient's box. Patient data is read under
 * sharedData().patientMutex, and table row n stands for entry n of the patient tree.
 */
#include "app/patients/PatientTableView.h"

#include "app/patients/ThumbDocument.h"
#include "viewer/GraphicsView.h"
#include "viewer/SeriesOpening.h"

#include "app/patients/DistinctNames.h"
#include "app/patients/FileSelection.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableAccessible.h"
#include "app/patients/SeriesSelect.h"
#include "app/patients/ThumbnailStrip.h"
#include "app/shell/HeldKeys.h"
#include "app/Data.h"
#include "dicom/PatientInfo.h"
#include "dicom/VRCode.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidgetItem>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace {

// The identifier is what the code looks columns up by; it is stored on the header item and not
// shown.
struct Column {
    const char* identifier;
    const char* title;
    // What a screen reader says of the header; the check box column shows no title.
    const char* spokenTitle;
};

// The order here sets the column numbers, and the constructor gives widths to columns 0, 1 and 2
// by number, so reordering entries means changing those calls too.
constexpr std::array<Column, 4> columns{{
    {"wizselect", "", "Select"},
    {"patnames", "Patient Name", "Patient Name"},
    {"patientids", "Patient ID", "Patient ID"},
    {"birthdates", "Birth Date", "Birth Date"},
}};

// The flags leave out Qt::ItemIsEditable. The caller must hand the returned item to the table,
// which then owns it.
QTableWidgetItem* textItem(const QString& text) {
    auto item = std::make_unique<QTableWidgetItem>(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item.release();
}

// The result can be null, and callers test for that before using it.
std::shared_ptr<PatientInfo> patientAt(int row) {
    return sharedData().patientTree.patientAt(row);
}

}  // namespace

PatientTableView::PatientTableView(QWidget* parent) : QTableWidget(parent) {
    PatientTableAccessible::install();
    setAccessibleName(QStringLiteral("Patients"));
    // Must come before the loop, which runs to columnCount() and indexes the array with it.
    setColumnCount(static_cast<int>(columns.size()));
    for (int i = 0; i < columnCount(); ++i) {
        const auto& column = columns[static_cast<std::size_t>(i)];
        auto header = std::make_unique<QTableWidgetItem>(QString::fromUtf8(column.title));
        // columnIdentifier() reads this back, and insertPatientRow() and the accessible cells
        // depend on it to tell the columns apart.
        header->setData(Qt::UserRole, QString::fromUtf8(column.identifier));
        header->setData(Qt::AccessibleTextRole, QString::fromUtf8(column.spokenTitle));
        setHorizontalHeaderItem(i, header.release());
    }
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the page's buttons instead of from cell to cell.
    setTabKeyNavigation(false);
    // The accessible cells report an empty rectangle for row headers because of this.
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    setColumnWidth(0, 36);
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(1, 320);
    setColumnWidth(2, 200);

    connect(this, &QTableWidget::itemSelectionChanged, this, &PatientTableView::tableViewSelectionDidChange);
    connect(this, &QTableWidget::cellDoubleClicked, this, &PatientTableView::DoubleClickAction);
    // One scroller-style observer per process.
    sharedData().observingScroll = true;
}

PatientTableView::~PatientTableView() = default;

void PatientTableView::DoubleClickAction() {
    // The strip's first cell is the patient's first series, unless the strip is still drawn
    // (its first cell is then a spinner) or there is none.
    auto* document = qobject_cast<ThumbDocument*>(sharedData().thumbDocument);
    // A missing document, an empty strip and a first cell of another type all end in null here,
    // and nothing opens.
    if (auto* thumbnail = document ? qobject_cast<GraphicsView*>(document->firstCell()) : nullptr) {
        SeriesOpening::openAndShow(*thumbnail);
    }
}

QString PatientTableView::columnIdentifier(int column) const {
    const auto* header = horizontalHeaderItem(column);
    return header ? header->data(Qt::UserRole).toString() : QString();
}

// Leaves the table and the box untouched when it returns early, so the box then stays with the
// caller. An index equal to rowCount() appends; a larger one is refused, since the rows must stay
// in step with the patient tree.
void PatientTableView::insertPatientRow(int index, PatientSelectCheckbox* box) {
    const auto patient = patientAt(index);
    if (!patient || index > rowCount()) {
        return;
    }
    std::string nameBytes;
    std::string idBytes;
    std::string dobBytes;
    SpecificCharacterSet set;
    {
        // Only the raw bytes and the character set are copied under the lock; decoding and all
        // widget work happen after it is released, so other threads are not held up.
        const std::lock_guard lock(sharedData().patientMutex);
        nameBytes = patient->Name;
        idBytes = patient->ID;
        dobBytes = patient->DOB;
        set = patient->characterSet;
    }
    const QString name = QString::fromStdString(set.decode(nameBytes, vrCodeOf("PN")));
    const QString id = QString::fromStdString(set.decode(idBytes, vrCodeOf("LO")));
    const QString dob = QString::fromStdString(set.decode(dobBytes, vrCodeOf("DA")));
    insertRow(index);
    auto cell = std::make_unique<QWidget>();
    auto* layout = new QHBoxLayout(cell.get());  // owned by the cell
    layout->setContentsMargins(5, 0, 0, 0);
    // The layout makes the box a child of the cell, and setCellWidget() passes the cell to the
    // table, so the box is destroyed with its row.
    layout->addWidget(box);
    layout->addStretch();
    for (int column = 0; column < columnCount(); ++column) {
        const QString identifier = columnIdentifier(column);
        if (identifier == QLatin1String("wizselect")) {
            setCellWidget(index, column, cell.release());
        } else if (identifier == QLatin1String("patnames")) {
            setItem(index, column, textItem(name));
        } else if (identifier == QLatin1String("patientids")) {
            setItem(index, column, textItem(id));
        } else if (identifier == QLatin1String("birthdates")) {
            setItem(index, column, textItem(dob));
        }
    }
    // Has to wait until the items are set, because the names are read from the text shown in the
    // row.
    nameBoxes();
}

// Empty both for an unknown identifier and for a cell without an item, such as one in the check
// box column.
QString PatientTableView::shownText(int row, QLatin1String identifier) const {
    for (int column = 0; column < columnCount(); ++column) {
        if (columnIdentifier(column) == identifier) {
            const auto* cell = item(row, column);
            return cell ? cell->text() : QString();
        }
    }
    return {};
}

// A name of blanks only counts as missing: with name "  " and ID " 4711 " the result is "4711".
QString PatientTableView::spokenPatient(int row) const {
    // Without the values' padding blanks, which a listener cannot hear.
    const QString name = shownText(row, QLatin1String("patnames")).trimmed();
    if (!name.isEmpty()) {
        return name;
    }
    const QString id = shownText(row, QLatin1String("patientids")).trimmed();
    return id.isEmpty() ? QStringLiteral("Patient without name or ID") : id;
}

void PatientTableView::nameBoxes() {
    // A new row may read like any other, and shifts the rows under it: every box is named anew.
    std::vector<DistinctNames::Row> rows;
    for (int row = 0; row < rowCount(); ++row) {
        // The birth date goes along as a second value for telling apart patients who read the
        // same.
        rows.push_back({spokenPatient(row), shownText(row, QLatin1String("birthdates")).trimmed()});
    }
    const auto names = DistinctNames::of(rows);
    for (int row = 0; row < rowCount(); ++row) {
        auto* box = boxAt(row);
        // Relies on DistinctNames::of() returning one name per row, in row order.
        const QString& name = names[static_cast<std::size_t>(row)];
        // Unchanged names are skipped, as setting one would announce a name change to assistive
        // tools.
        if (box && box->accessibleName() != name) {
            box->setAccessibleName(name);
        }
    }
}

int PatientTableView::rowOfBox(const PatientSelectCheckbox* box) const {
    // Without this test a null box would match the first row that has no box, because boxAt()
    // returns null there.
    if (!box) {
        return -1;
    }
    for (int row = 0; row < rowCount(); ++row) {
        if (boxAt(row) == box) {
            return row;
        }
    }
    return -1;
}

// Searches inside the cell widgets, as the box is a child of its cell and not the cell itself. A
// row outside the table, such as currentRow() being -1, has no cell widgets and gives null.
PatientSelectCheckbox* PatientTableView::boxAt(int row) const {
    for (int column = 0; column < columnCount(); ++column) {
        if (const auto* cell = cellWidget(row, column)) {
            if (auto* box = cell->findChild<PatientSelectCheckbox*>()) {
                return box;
            }
        }
    }
    return nullptr;
}

// Created on first use, normally by the first selection. The frame is the table's parent at that
// moment and is not changed here afterwards, so the table should be in its page before anything
// calls this.
ThumbnailStrip& PatientTableView::thumbnailStrip() {
    if (!strip_) {
        QWidget* frame = parentWidget() ? parentWidget() : this;
        strip_ = std::make_unique<ThumbnailStrip>(*this, *frame,
                                                  [this](SeriesSelect* sender) { seriesSelectWithSender(sender); });
    }
    return *strip_;
}

void PatientTableView::tableViewSelectionDidChange() {
    thumbnailStrip().showThumbnails();
}

// Tests strip_ directly, since thumbnailStrip() would create a strip merely to stop it.
void PatientTableView::stopThumbnails() {
    if (strip_) {
        strip_->stopDrawing();
    }
}

// Runs after the box has changed, so isChecked() is already the state the user wants. The files
// are updated first, because the patient's state read further down is derived from them.
void PatientTableView::seriesSelectWithSender(SeriesSelect* sender) {
    const auto series = sender ? sender->series.lock() : nullptr;
    if (!series) {
        return;
    }
    if (sharedData().runInProgress) {
        // A run is writing the selection: the box goes back to what it stands for.
        const std::lock_guard lock(sharedData().patientMutex);
        sender->showSelection(series->selectionState());
        return;
    }
    FileSelection::selectSeries(*series, sender->isChecked());
    // The strip belongs to the selected row, so that row's patient is the one whose box may need
    // to change.
    const int row = ThumbnailStrip::selectedRow(*this);
    const auto patient = patientAt(row);
    auto* box = boxAt(row);
    if (!patient || !box) {
        return;
    }
    // The state is copied out under the lock, and the box is redrawn after the lock is released.
    SelectState state = SelectState::allSelected;
    {
        const std::lock_guard lock(sharedData().patientMutex);
        state = patient->selectionState();
    }
    box->showSelection(state);
}

void PatientTableView::resizeThumbview() {
    if (strip_) {
        strip_->resizeThumbview(ThumbnailStrip::overlayScrollers(*this));
    }
}

void PatientTableView::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way to what a double click on the row does; the page's default button
    // stays on Return everywhere else.
    if (SeriesOpening::opensViewer(*event) && ThumbnailStrip::selectedRow(*this) >= 0) {
        // A held key opens the series once; its repeats are still accepted below, so they do not
        // travel on to the page's default button.
        if (!HeldKeys::repeated(*event)) {
            DoubleClickAction();
        }
        event->accept();
        return;
    }
    // Space counts only without modifiers, and acts on the current row, whereas the opening keys
    // above need a selected one. With no box found, the key keeps its usual table behaviour.
    auto* box = event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier ? boxAt(currentRow()) : nullptr;
    if (!box) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    // A disabled box ignores the click, as it would the mouse.
    box->click();
    event->accept();
}

void PatientTableView::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    // A style change can alter whether scrollers overlay the content, so the strip is measured
    // again once the base class has handled the event.
    if (event->type() == QEvent::StyleChange) {
        resizeThumbview();
    }
}

// Like the two queries below, answers false while no strip has been created, and does not create
// one.
bool PatientTableView::patientSelected() const {
    return strip_ && strip_->patientSelected();
}

bool PatientTableView::thumbDrawRunning() const {
    return strip_ && strip_->thumbDrawRunning();
}

bool PatientTableView::cancelThumbDraw() const {
    return strip_ && strip_->cancelThumbDraw();
}
