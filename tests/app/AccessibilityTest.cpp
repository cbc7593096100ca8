#include "WizardFixture.h"

#include "app/shell/MainWindow.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/Step5bController.h"
#include "app/wizard/Step5cController.h"
#include "app/wizard/Step5dController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "viewer/ImageViewerController.h"
#include "viewer/MetaDataWindowController.h"
#include "viewer/ViewerWindows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <functional>

#include <string>
#include <vector>

namespace {

QString accessibleName(QWidget& widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// What a user works with, as opposed to the parts a control is made of.
bool isControl(QWidget& widget) {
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
        if (widget->window() != root.window() || insideAControl(*widget, root) || !isControl(*widget)) {
            continue;
        }
        if (accessibleName(*widget).trimmed().isEmpty()) {
            unnamed.push_back(widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")");
        }
    }
    return unnamed;
}

// The labels a control names as its own, through its interface's relations.
std::vector<QObject*> labelsOf(QWidget& control) {
    std::vector<QObject*> labels;
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control)) {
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
        EXPECT_EQ(unnamedControls(*surface.root), std::vector<std::string>{});
    }
    // The check reads names through the interface: a control without one is reported.
    QLineEdit anonymous(navigator().widget(WizardPage::Step5d));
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
    const std::vector<Case> cases{
        {"save only", false, true, 0},      {"research", true, false, 3},      {"second opinion", true, false, 2},
        {"research study", true, false, 1}, {"research again", true, true, 3},
    };
    Data& data = sharedData();
    data.replaceResearchStudies({researchStudy("Knee Trial", Visits{{"Baseline", 1}}, true)}, {});
    data.researchStudy = 0;
    auto& credentials = *page<Step5cController>();
    auto& identity = *page<Step5dController>();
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
        WizardState::updateAnonymizeButtonTitle();
        for (const auto& [label, controls] : labelled) {
            for (QWidget* control : controls) {
                if (!control->isVisibleTo(control->parentWidget()) || !label->isVisibleTo(label->parentWidget())) {
                    continue;
                }
                SCOPED_TRACE(control->objectName().toStdString());
                EXPECT_EQ(accessibleName(*control), label->text());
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
        WizardState::resetSession();
        act(*identity.anonBirthDateCB);
        EXPECT_EQ(data.wizAnonDOB, true);
        EXPECT_TRUE(identity.keepBirthYearCB->isEnabled());
        act(*identity.keepBirthYearCB);
        EXPECT_EQ(data.wizKeepBY, true);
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
