/*
 * Checks the wizard, its sheets and the viewer windows as a screen reader or a keyboard user meets
 * them. Names, label relations and states are read through Qt's accessibility interfaces, while
 * key presses go to the widget that holds the focus. Helpers walk a widget tree for controls
 * without a name, or follow Tab from the focused control until it comes round again. The tests
 * drive pages through the navigator and the shared Data, so what one step shows or answers carries
 * into the next within a test. Those that follow the focus first activate the main window and wait
 * until it is active.
 */
#include "ScanTree.h"
#include "WizardFixture.h"

#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/patients/PatientSelectCheckbox.h"
#include "app/patients/PatientTableView.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/GraphicsView.h"
#include "viewer/ViewerWindows.h"

#include "support/TempFolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include <string>
#include <vector>

namespace {

// Goes through the interface and not the widget's accessibleName property, so a name Qt derives
// from a button's text or from a buddy label counts too. A widget without an interface gives an
// empty string.
QString accessibleName(QWidget& widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// What a user works with, as opposed to the parts a control is made of.
bool isControl(QWidget& widget) {
    // QHeaderView is itself a QAbstractItemView and has to be taken out again explicitly. Check
    // boxes and radio buttons come in as QAbstractButton; labels, frames and other containers give
    // false.
    return qobject_cast<QAbstractButton*>(&widget) || qobject_cast<QLineEdit*>(&widget) ||
           qobject_cast<QComboBox*>(&widget) ||
           (qobject_cast<QAbstractItemView*>(&widget) && !qobject_cast<QHeaderView*>(&widget)) ||
           qobject_cast<QProgressBar*>(&widget) || qobject_cast<QTextEdit*>(&widget) ||
           qobject_cast<QPlainTextEdit*>(&widget) || qobject_cast<QAbstractSpinBox*>(&widget) ||
           qobject_cast<QSlider*>(&widget);
}

// A pop-up's list, a spin box's text, a table's corner button and the widgets in its cells
// are reached through their control's own interface.
bool insideAControl(const QWidget& widget, const QWidget& root) {
    // The walk starts at the parent, so a combo box is not inside itself, and it stops before
    // root, so a root that is itself a table would not hide the controls in it.
    for (const QWidget* parent = widget.parentWidget(); parent && parent != &root; parent = parent->parentWidget()) {
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent) ||
            qobject_cast<const QAbstractItemView*>(parent)) {
            return true;
        }
    }
    return false;
}

// The object names of root's controls, shown or not, that a screen reader would announce
// without a name.
std::vector<std::string> unnamedControls(QWidget& root) {
    std::vector<std::string> unnamed;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // findChildren also descends into windows parented below root, such as dialogs; comparing
        // window() leaves those out, as they are surfaces of their own.
        if (widget->window() != root.window() || insideAControl(*widget, root) || !isControl(*widget)) {
            continue;
        }
        // A name made of blanks is as good as none to a listener, hence the trim.
        if (accessibleName(*widget).trimmed().isEmpty()) {
            // The class is added because the object name may be empty, and it still tells what
            // kind of control to look for.
            unnamed.push_back(widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")");
        }
    }
    return unnamed;
}

// The labels a control names as its own, through its interface's relations.
std::vector<QObject*> labelsOf(QWidget& control) {
    std::vector<QObject*> labels;
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control)) {
        // The argument keeps just the relations in which the other object labels this control,
        // which is how Qt reports a label's buddy. A control without an interface or a label gives
        // an empty list.
        for (const auto& [label, relation] : face->relations(QAccessible::Label)) {
            labels.push_back(label->object());
        }
    }
    return labels;
}

}  // namespace

using Accessibility = WizardTest;

TEST_F(Accessibility, EveryControlOfEveryPageSheetAndWindowHasAName) {
    struct Surface {
        std::string name;
        QWidget* root;
        // Pages and sheets are named too; the viewer windows take their patient's name.
        bool rootNamed;
    };
    std::vector<Surface> surfaces;
    const std::vector<std::pair<WizardPage, std::string>> pages{
        {WizardPage::Step1, "page 1"},   {WizardPage::Step2a, "page 2a"}, {WizardPage::Step2b, "page 2b"},
        {WizardPage::Step3, "page 3"},   {WizardPage::Step4, "page 4"},   {WizardPage::Step5a, "page 5a"},
        {WizardPage::Step5b, "page 5b"}, {WizardPage::Step5c, "page 5c"}, {WizardPage::Step5d, "page 5d"},
        {WizardPage::Step6, "page 6"},
    };
    for (const auto& [name, title] : pages) {
        surfaces.push_back({title, navigator().widget(name), true});
    }
    surfaces.push_back({"options sheet", delegate->optionsWindow.get(), true});
    surfaces.push_back({"report sheet", delegate->reportWindow.get(), true});
    ImageViewerController* viewer = ViewerWindows::imageViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->showWindow();
    surfaces.push_back({"image viewer", viewer->imageWindow.get(), false});
    surfaces.push_back({"metadata window", ViewerWindows::metaViewer(), true});
    // Hidden controls count too: page 6's ways on, page 5d's pop-ups (empty until a login).
    for (const auto& surface : surfaces) {
        SCOPED_TRACE(surface.name);
        ASSERT_NE(surface.root, nullptr);
        if (surface.rootNamed) {
            EXPECT_FALSE(accessibleName(*surface.root).isEmpty());
        }
        // Comparing with an empty list, not a count, makes a failure print which controls have no
        // name.
        EXPECT_EQ(unnamedControls(*surface.root), std::vector<std::string>{});
    }
    // The check reads names through the interface: a control without one is reported.
    QLineEdit anonymous(navigator().widget(WizardPage::Step5d));
    // The edit gets no label, so it has to be the one entry reported. Being a local, it is
    // destroyed when the test body ends and takes itself off the page then.
    anonymous.setObjectName(QStringLiteral("anonymous"));
    EXPECT_EQ(unnamedControls(*navigator().widget(WizardPage::Step5d)),
              std::vector<std::string>{"anonymous (QLineEdit)"});
}

TEST_F(Accessibility, CredentialAndIdentityFieldsTakeTheTextOfTheLabelShownBesideThem) {
    struct Case {
        std::string name;
        bool send;
        bool save;
        std::int64_t reason;
    };
    // The cases run one after another on the same pages. The last returns to reason 3 after reason
    // 1, so texts and label relations changed for the study have to change back.
    const std::vector<Case> cases{
        {"save only", false, true, 0},      {"research", true, false, 3},      {"second opinion", true, false, 2},
        {"research study", true, false, 1}, {"research again", true, true, 3},
    };
    Data& data = sharedData();
    data.replaceResearchStudies({researchStudy("Knee Trial", Visits{{"Baseline", 1}}, true)}, {});
    data.researchStudy = 0;
    auto& credentials = *page<Step5cController>();
    auto& identity = *page<Step5dController>();
    // A label listed with two controls serves whichever of them the current answers show, so the
    // relation a screen reader follows has to move from one control to the other along with the
    // text.
    const std::vector<std::pair<QLabel*, std::vector<QWidget*>>> labelled{
        {credentials.UsernameLabel, {credentials.UsernameInput}},
        {credentials.PasswordLabel, {credentials.PasswordInput, credentials.CaseNumberInput}},
        {identity.PatientLabel, {identity.newPatientName, identity.PatientList}},
        {identity.VisitLabel, {identity.newPatientID, identity.VisitList}},
        {identity.RepeatLabel, {identity.RepeatField}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.send = c.send;
        data.save = c.save;
        data.sendReason = c.reason;
        // The answers were written straight into Data, not clicked, so this call brings the pages
        // in line with them before anything is read.
        WizardState::updateAnonymizeButtonTitle();
        for (const auto& [label, controls] : labelled) {
            for (QWidget* control : controls) {
                // isVisibleTo asks whether the widget would show if its parent did, so the pages
                // need not be on screen. A pair with either half hidden is not in use for this
                // case and is skipped.
                if (!control->isVisibleTo(control->parentWidget()) || !label->isVisibleTo(label->parentWidget())) {
                    continue;
                }
                SCOPED_TRACE(control->objectName().toStdString());
                EXPECT_EQ(accessibleName(*control), label->text());
                // The list must hold exactly this label: a second one, or one left from an earlier
                // case, would be announced as well.
                EXPECT_EQ(labelsOf(*control), std::vector<QObject*>{label});
            }
        }
    }
}

// A screen reader's Toggle sets a box's state without a click; the answers follow the state.
TEST_F(Accessibility, BirthDateBoxesAndReasonButtonsActAlikeByClickSpaceAndToggle) {
    const std::vector<std::pair<std::string, std::function<void(QAbstractButton&)>>> ways{
        {"click", [](QAbstractButton& control) { control.click(); }},
        {"Space", [](QAbstractButton& control) { QTest::keyClick(&control, Qt::Key_Space); }},
        {"Toggle",
         [](QAbstractButton& control) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control);
             // A failed assertion here leaves just this lambda; the test goes on, and the checks
             // of the answers after it still run.
             ASSERT_TRUE(face && face->actionInterface());
             face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    Data& data = sharedData();
    auto& identity = *page<Step5dController>();
    auto& reasons = *page<Step5bController>();
    navigator().show(WizardPage::Step3);
    navigator().show(WizardPage::Step5b);
    for (const auto& [way, act] : ways) {
        SCOPED_TRACE(way);
        // Each way starts from unset answers and cleared boxes, so none of them builds on what the
        // way before it left behind.
        WizardState::resetSession();
        act(*identity.anonBirthDateCB);
        EXPECT_EQ(data.wizAnonDOB, true);
        EXPECT_TRUE(identity.keepBirthYearCB->isEnabled());
        act(*identity.keepBirthYearCB);
        EXPECT_EQ(data.wizKeepBY, true);
        // Switching the first box off has to take the second with it: both answers go from true to
        // false, and the second box ends unchecked and disabled, so a kept year cannot outlive the
        // choice it depends on.
        act(*identity.anonBirthDateCB);
        EXPECT_EQ(data.wizAnonDOB, false);
        EXPECT_EQ(data.wizKeepBY, false);
        EXPECT_FALSE(identity.keepBirthYearCB->isChecked() || identity.keepBirthYearCB->isEnabled());

        act(*reasons.ResearchRB);
        EXPECT_EQ(data.sendReason, 3);
        act(*reasons.SecondOpinionRB);
        EXPECT_EQ(data.sendReason, 2);
        EXPECT_EQ(data.selectedRB, "reasonRB2");
    }
    // A reset puts the boxes off and leaves the answers unset, not "off".
    WizardState::resetSession();
    EXPECT_FALSE(identity.anonBirthDateCB->isChecked());
    EXPECT_EQ(data.wizAnonDOB, std::nullopt);
    EXPECT_EQ(data.wizKeepBY, std::nullopt);
}

namespace {

QWidget* focused() {
    return QApplication::focusWidget();
}

void press(Qt::Key key) {
    // QTest needs a widget to send the key to; with no focus the assertion records a failure and
    // returns from this helper, not from the calling test.
    ASSERT_NE(focused(), nullptr);
    QTest::keyClick(focused(), key);
}

// The controls Tab (or Shift+Tab) reaches from the focused one until it comes back to it; empty
// when it does not come back.
std::vector<QWidget*> tabCycle(Qt::Key key) {
    QWidget* start = focused();
    std::vector<QWidget*> reached{start};
    // The bound ends the walk when Tab gets caught in a loop that leaves out the start. For a
    // chain of start, b, c and back to start, three presses return those three widgets, with the
    // start listed once.
    for (int i = 0; i < 60; ++i) {
        press(key);
        if (focused() == start) {
            return reached;
        }
        reached.push_back(focused());
    }
    return {};
}

}  // namespace

// Every patient's box reads as something, and as no other box: patients that differ only in
// what a listener cannot hear (pad blanks, letter case) are told apart by the birth date, or,
// where that is the same too, by the row, never taking another patient's real name.
TEST_F(Accessibility, EveryPatientBoxHasANameOfItsOwn) {
    // Each entry is a name, an ID and a birth date. The last patient's real name is just what
    // adding a row to DOE^JANE could produce, so the names made up for the others have to avoid
    // it.
    const std::vector<std::array<std::string, 3>> patients{
        {"DOE^JANE", "P1", "19800101"}, {"DOE^JANE  ", "P1", "19800101"}, {"doe^jane", "P9", "19900101"},
        {"", "P2", "19700202"},         {"", "", "19600303"},             {"  ", "", "19500404"},
        {"ROE^RICHARD", "P3", ""},      {"DOE^JANE, row 2", "P4", ""},
    };
    const TempFolder folder;
    for (std::size_t i = 0; i < patients.size(); ++i) {
        const auto& [name, id, birthDate] = patients[i];
        // The index goes into the UIDs so that no two patients share one, even where name, ID and
        // birth date look alike.
        const std::string uid = "1.2.826.0.1.3680043.9.7002." + std::to_string(i);
        folder.write("patient" + std::to_string(i) + ".dcm",
                     ScanTree::exactImage({name, id, birthDate, uid + ".1", uid + ".2", "CT", "", 1}, 1));
    }
    chooseFolder(folder.path());
    ASSERT_TRUE(waitForScan());
    settle();
    // Eight files have to give eight rows: patients that differ only in trailing blanks or letter
    // case are not merged.
    ASSERT_EQ(table().rowCount(), static_cast<int>(patients.size()));

    auto* cells = QAccessible::queryAccessibleInterface(&table())->tableInterface();
    ASSERT_NE(cells, nullptr);
    std::set<QString> names;
    for (int row = 0; row < table().rowCount(); ++row) {
        const QString name = accessibleName(*table().boxAt(row));
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.trimmed().isEmpty());
        // insert reports false when the folded name is already in the set. Folding the case makes
        // DOE^JANE and doe^jane collide, as they do when read aloud.
        EXPECT_TRUE(names.insert(name.toCaseFolded()).second) << "read alike by another box";
        // A screen reader can arrive at the box itself or at the table cell around it, and both
        // have to announce the same patient.
        EXPECT_EQ(cells->cellAt(row, 0)->text(QAccessible::Name), name) << "the box's cell says the same";
        const QString shownName = table().item(row, 1)->text().trimmed();
        const QString shownID = table().item(row, 2)->text().trimmed();
        // A name comes first, then the ID, then the fixed text. The patient with an empty name and
        // the ID P2 therefore starts with P2, and blanks alone count as empty.
        EXPECT_TRUE(name.startsWith(!shownName.isEmpty() ? shownName
                                    : !shownID.isEmpty() ? shownID
                                                         : QStringLiteral("Patient without name or ID")));
    }
    // The set holds case-folded names, so the expected ones are written in lower case.
    EXPECT_TRUE(names.count(QStringLiteral("p2")) && names.count(QStringLiteral("roe^richard")))
        << "a name or ID that no other box reads is all the box says";
    // Of the three patients read as DOE^JANE, one was born in 1990, so the date is enough for that
    // one. The other two share the date 19800101 as well and need the row.
    EXPECT_TRUE(names.count(QStringLiteral("doe^jane, born 19900101")));
    EXPECT_TRUE(names.count(QStringLiteral("doe^jane, row 2"))) << "the patient really so named keeps the name";
    EXPECT_TRUE(names.count(QStringLiteral("patient without name or id, born 19500404")));
}

// Whatever panel lies over page 3, Tab and Shift+Tab reach the same controls, the patient list
// among them and the strip's scroll area not, each with a name; the list's current cell says it
// has the focus only while the list has it.
TEST_F(Accessibility, TabReachesTheSameNamedControlsBothWaysOverPage3) {
    scanTheTreeAndShowTheFirstPatient();
    navigator().hide(WizardPage::Step1);
    const std::vector<std::pair<WizardPage, std::string>> panels{
        {WizardPage::Step4, "page 4"}, {WizardPage::Step5a, "page 5a"}, {WizardPage::Step5d, "page 5d"}};
    auto* cells = QAccessible::queryAccessibleInterface(&table())->tableInterface();
    ASSERT_NE(cells, nullptr);
    for (const auto& [panel, title] : panels) {
        SCOPED_TRACE(title);
        // The panels are hidden first, the one under test included, so that a panel left from the
        // previous round adds no controls to the Tab chain.
        for (const auto& [other, unused] : panels) {
            navigator().hide(other);
        }
        navigator().show(panel);
        delegate->window->activateWindow();
        // Activation arrives through the event loop, not at once, and a widget gets the keyboard
        // focus only in the active window.
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == delegate->window.get(); }));
        // Starting from the list makes it the control each walk must come back to, so a result
        // that is not empty also proves that Tab reaches the list.
        table().setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(focused(), &table());
        EXPECT_TRUE(cells->cellAt(table().currentRow(), table().currentColumn())->state().focused);

        const auto forward = tabCycle(Qt::Key_Tab);
        ASSERT_FALSE(forward.empty()) << "forward Tab never comes back to the patient list";
        const auto backward = tabCycle(Qt::Key_Backtab);
        ASSERT_FALSE(backward.empty()) << "Shift+Tab never comes back to the patient list";
        // The two walks meet the controls in opposite order, so they are compared as sets.
        EXPECT_EQ(std::set<QWidget*>(forward.begin(), forward.end()),
                  std::set<QWidget*>(backward.begin(), backward.end()));
        QWidget* panelWidget = navigator().widget(panel);
        // Equal sets alone would also pass if both directions skipped the panel, so at least one
        // control inside it has to be among those reached.
        EXPECT_TRUE(std::any_of(forward.begin(), forward.end(), [&](QWidget* w) { return panelWidget->isAncestorOf(w); }));
        for (QWidget* control : forward) {
            EXPECT_FALSE(accessibleName(*control).trimmed().isEmpty())
                << control->objectName().toStdString() << " (" << control->metaObject()->className() << ")";
            EXPECT_NE(control, static_cast<QWidget*>(sharedData().thumbScrollView));
        }
        // The backward walk ended on the list again, so one more Shift+Tab is enough to move off
        // it. The current cell stays the same, and its focused state has to go.
        press(Qt::Key_Backtab);
        ASSERT_NE(focused(), &table());
        EXPECT_FALSE(cells->cellAt(table().currentRow(), table().currentColumn())->state().focused)
            << "the focus is elsewhere";
    }
}

// After a sheet closes the focus is on the first control of the page that opened it, not on
// whatever the window had last.
TEST_F(Accessibility, TheFocusReturnsToThePagesFirstControlAfterASheetCloses) {
    scanTheTreeAndShowTheFirstPatient();
    navigator().hide(WizardPage::Step1);
    navigator().hide(WizardPage::Step4);
    Data& data = sharedData();
    data.reportWindow->appendToReport(QStringLiteral("header\n"));
    struct Sheet {
        std::string name;
        WizardPage page;
        QDialog* window;
        std::function<void()> open;
    };
    // The setting is turned on for this test, so its old value is kept and put back after the
    // loop.
    const bool showReport = data.showReport;
    data.showReport = true;
    const std::vector<Sheet> sheets{
        {"options", WizardPage::Step5d, data.optionsWindow, [&data] { data.optionsWindow->beginSheet(data.mainWindow); }},
        // As a run ends: page 6 offers its ways on and the report opens over it.
        {"report", WizardPage::Step6, data.reportWindow, [this] { emit navigator().runEnded(QStringLiteral("Done.")); }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        navigator().hide(WizardPage::Step5d);
        navigator().show(sheet.page);
        delegate->window->activateWindow();
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == delegate->window.get(); }));
        // The focus is first put on a check box in the thumbnail strip, outside the page. Were the
        // window merely to restore its last focus after the sheet, it would land there and the
        // check below would fail.
        stripCells().at(1)->findChild<QCheckBox*>()->setFocus(Qt::OtherFocusReason);
        sheet.open();
        // Escape goes to the focused widget, so the sheet has to be the active window first;
        // otherwise the key would reach the main window and leave the sheet open.
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == sheet.window; }));
        QTest::keyClick(focused(), Qt::Key_Escape);
        ASSERT_FALSE(sheet.window->isVisible());
        delegate->window->activateWindow();
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == delegate->window.get(); }));
        QWidget* page = navigator().widget(sheet.page);
        ASSERT_NE(focused(), nullptr);
        // isAncestorOf is false for the page itself, so the focus has to be on something inside
        // it.
        EXPECT_TRUE(page->isAncestorOf(focused())) << focused()->objectName().toStdString();
        // The first: Shift+Tab from it leaves the page.
        press(Qt::Key_Backtab);
        EXPECT_FALSE(page->isAncestorOf(focused())) << focused()->objectName().toStdString();
        navigator().hide(sheet.page);
    }
    data.showReport = showReport;
}
