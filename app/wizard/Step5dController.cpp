/*
 * Collects the new identity for the images, checks it and asks for the run. The controls change
 * with the layout the navigator sends, and a research study's accepted login fills the patient and
 * visit lists. Edits go to the shared Data as they are made, but Anonymize reads the controls
 * afresh: it validates by target and reason, stores the answers and only then emits the request
 * with a new portal client. The repeat number field is shared by several uses, so repeatRoad_
 * remembers which study and scan its number belongs to.
 */
#include "app/wizard/Step5dController.h"

#include "anonymizer/PatientNaming.h"
#include "anonymizer/communications.h"
#include "app/run/WizardRun.h"
#include "app/sheets/OutputOptionsWindowController.h"
#include "app/wizard/IdentityQuestion.h"
#include "app/wizard/LabelNames.h"
#include "app/wizard/NewIdentityCharacters.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/wizard/WizardScan.h"
#include "app/wizard/WizardState.h"
#include "app/Data.h"
#include "platform/Alert.h"
#include "ui_Step5d.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <charconv>
#include <memory>

namespace {

std::string fieldText(const QLineEdit& field) {
    return field.text().toStdString();
}

// An empty list has index -1 and gives no title. The prompt at index 0 does count as a title here,
// so callers that need a real choice must test the index themselves.
std::optional<std::string> selectedTitle(const QComboBox& list) {
    if (list.currentIndex() < 0) {
        return std::nullopt;
    }
    return list.currentText().toStdString();
}

// The prompt is added without data, so its invalid variant gives no number, just as an empty list
// does.
std::optional<std::int64_t> selectedVisitNumber(const QComboBox& list) {
    const QVariant number = list.currentData();
    if (list.currentIndex() < 0 || !number.isValid()) {
        return std::nullopt;
    }
    return number.toLongLong();
}

// The repeat or starting sequence number: a whole number of at least 0, checked by the same
// rule the run reads it with.
std::optional<std::string> numberProblem(const std::string& text, const std::string& name) {
    // Text that does not parse and a negative number get different messages. A parsed -3 is
    // refused, while 0 passes.
    const auto number = PatientNaming::parseStartNumber(text);
    if (!number) {
        return "The " + name + " must be a valid whole number.";
    }
    if (*number < 0) {
        return "The " + name + " must be a positive whole number.";
    }
    return std::nullopt;
}

// An absent text hides the label but leaves its old words in place. They come back into view only
// if a later layout supplies a text, which replaces them first.
void applyLabel(QLabel& label, const CredentialSteps::Label& text) {
    if (text) {
        label.setText(QString::fromStdString(*text));
    }
    label.setVisible(text.has_value());
}

void applyControl(QWidget& control, const CredentialSteps::Control& layout) {
    control.setVisible(layout.shown);
    // An absent enabled value means the layout has no say, so the control keeps the state it had.
    if (layout.enabled) {
        control.setEnabled(*layout.enabled);
    }
}

void applyBackground(QLineEdit& field, CredentialSteps::Background background) {
    if (background == CredentialSteps::Background::unchanged) {
        return;
    }
    // The field's own palette is copied and only the base colour replaced, so its other colours
    // survive.
    QPalette palette = field.palette();
    palette.setColor(QPalette::Base, background == CredentialSteps::Background::grey
                                         ? QColor::fromRgbF(0.9F, 0.9F, 0.9F, 1.0F)
                                         : QColor(Qt::white));
    field.setPalette(palette);
}

std::optional<std::int64_t> visitNumber(const std::string& decimal) {
    std::int64_t value = 0;
    const char* end = decimal.data() + decimal.size();
    const auto result = std::from_chars(decimal.data(), end, value);
    // The whole text must be a number that fits. "12" gives 12; "12a" stops before the letter and
    // gives nothing, as do an empty text, a leading blank and a value too large for 64 bits.
    if (result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Step5dController::Step5dController(WizardNavigator& navigator, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    Ui::Step5d form;
    form.setupUi(this);
    PageKeys::install(*this, form.anonymizeButton, PageKeys::Presses::afterReadingPause);
    InstructionsLabel = form.InstructionsLabel;
    VisitLabel = form.VisitLabel;
    RepeatLabel = form.RepeatLabel;
    PatientList = form.PatientList;
    PatientLabel = form.PatientLabel;
    VisitList = form.VisitList;
    RepeatField = form.RepeatField;
    anonBirthDateCB = form.anonBirthDateCB;
    keepBirthYearCB = form.keepBirthYearCB;
    outputOptionsButton = form.outputOptionsButton;
    newPatientName = form.newPatientName;
    newPatientID = form.newPatientID;
    anonymizeButton = form.anonymizeButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);
    nameFields();

    // The activated signal comes only from the user's choice, so clearing and refilling the lists
    // in code writes no answer to Data.
    connect(PatientList, &QComboBox::activated, this, &Step5dController::PatientListAction);
    connect(VisitList, &QComboBox::activated, this, &Step5dController::VisitListAction);
    connect(newPatientName, &QLineEdit::editingFinished, this,
            [this] { storeFieldText(*newPatientName, &Data::wizPatientName); });
    connect(newPatientID, &QLineEdit::editingFinished, this,
            [this] { storeFieldText(*newPatientID, &Data::wizPatientID); });
    connect(RepeatField, &QLineEdit::editingFinished, this,
            [this] { storeFieldText(*RepeatField, &Data::wizSequenceNumber); });
    // The boxes follow their state, so a click, Space and an assistive toggle act alike.
    connect(keepBirthYearCB, &QCheckBox::toggled, this, &Step5dController::KeepBYAction);
    connect(anonBirthDateCB, &QCheckBox::toggled, this, &Step5dController::AnonDOBAction);
    connect(outputOptionsButton, &QPushButton::clicked, this, &Step5dController::outputOptionsClick);
    connect(anonymizeButton, &QPushButton::clicked, this, &Step5dController::AnonymizeClick);
    connect(BackButton, &QPushButton::clicked, this, &Step5dController::BackClick);
    // The button itself is the receiver, so the connection ends with it and the captured pointer
    // is not used after its deletion.
    connect(&navigator, &WizardNavigator::scanStatusChanged, anonymizeButton,
            [button = anonymizeButton](const QString&, const QString& title, bool enabled) {
                button->setText(title);
                button->setEnabled(enabled);
            });
    connect(&navigator, &WizardNavigator::anonymizeTitleChanged, anonymizeButton,
            [button = anonymizeButton](const QString& title) {
                // A running scan shows its state here and titles the button for the target when it ends.
                if (!sharedData().scanning) {
                    button->setText(title);
                }
            });
    connect(&navigator, &WizardNavigator::outputOptionsOffered, outputOptionsButton, &QWidget::setVisible);
    connect(&navigator, &WizardNavigator::credentialStepsChanged, this, &Step5dController::applyLayout);
    connect(&navigator, &WizardNavigator::sessionReset, this, &Step5dController::resetAnswers);
    // The study's login has just been accepted, so the lists are rebuilt for that study.
    // loadVisitList also sets researchStudy, which validation uses later to find the study.
    connect(&navigator, &WizardNavigator::studyLoginAccepted, this, [this](int studyItem) {
        loadPatientList();
        loadVisitList(studyItem);
        startRepeatNumber(studyItem);
    });
    // The textEdited signal reports only the user's typing, not setText, so filling the field from
    // code does not come through here. For a study upload the mark stays, which keeps a typed
    // repeat number when the same study is entered again.
    connect(RepeatField, &QLineEdit::textEdited, this, [this] {
        // Typed as a starting number (saving, research): no longer the study's repeat number.
        const Data& data = sharedData();
        if (!(data.send && data.sendReason == 1)) {
            repeatRoad_.reset();
        }
    });
}

void Step5dController::applyLayout(const CredentialSteps::Layout& layout) {
    // A layout without an identity part leaves the whole page as it was.
    if (!layout.identity) {
        return;
    }
    const CredentialSteps::IdentityPage& page = *layout.identity;
    InstructionsLabel->setText(QString::fromStdString(page.instructions));
    applyControl(*PatientList, page.patientList);
    applyLabel(*PatientLabel, page.patientLabel);
    applyControl(*newPatientName, page.newPatientName);
    applyControl(*VisitList, page.visitList);
    applyLabel(*VisitLabel, page.visitLabel);
    applyControl(*newPatientID, page.newPatientID);
    applyControl(*RepeatField, page.repeatField);
    applyBackground(*RepeatField, page.repeatBackground);
    applyLabel(*RepeatLabel, page.repeatLabel);
    // The labels may have new texts now, and the fields beside them take their names from those.
    nameFields();
}

void Step5dController::nameFields() {
    LabelNames::nameAfter(*PatientLabel, {newPatientName, PatientList});
    LabelNames::nameAfter(*VisitLabel, {newPatientID, VisitList});
    LabelNames::nameAfter(*RepeatLabel, {RepeatField});
}

void Step5dController::resetAnswers() {
    {
        // The reset clears the answers to absent, not to the boxes' "off".
        const QSignalBlocker anonBlocker(anonBirthDateCB);
        const QSignalBlocker keepBlocker(keepBirthYearCB);
        anonBirthDateCB->setChecked(false);
        keepBirthYearCB->setChecked(false);
    }
    // The blocked signals also keep AnonDOBAction from running, so the birth year box has to be
    // disabled by hand.
    keepBirthYearCB->setEnabled(false);
    newPatientID->clear();
    // Clearing a line edit does not emit editingFinished, so the blank texts are not stored in
    // Data as answers.
    newPatientName->clear();
    PatientList->clear();
    VisitList->clear();
    RepeatField->clear();
    repeatRoad_.reset();
}

// The item number counts from 1, with the prompt as item 0, so item 3 is the study at index 2.
// Item 0 would wrap to a huge index, and the test for less than 1 turns it away. Studies without a
// start sequence choice leave the field alone.
void Step5dController::startRepeatNumber(int studyItem) {
    const auto studies = sharedData().researchStudiesSnapshot();
    const auto index = static_cast<std::size_t>(studyItem - 1);
    if (studyItem < 1 || index >= studies.size() || !studies[index].startSequenceChoice) {
        return;
    }
    // The number belongs to one study and one scan generation. If item 2 is entered again under
    // the same generation, the mark matches and the user's number stays; another study or a
    // changed generation puts the field back to 0. A cleared mark matches nothing.
    const RepeatRoad road{studyItem, WizardScan::generation()};
    if (repeatRoad_ == road) {
        return;
    }
    // What the field holds was left by another road: a second-opinion or research login's
    // proposal, a starting number, or this study's number for images scanned before.
    RepeatField->setText(QStringLiteral("0"));
    repeatRoad_ = road;
}

void Step5dController::loadPatientList() {
    PatientList->clear();
    // The prompt takes item 0, so item n is the patient at index n - 1. Validation relies on that
    // order.
    PatientList->addItem(QStringLiteral("--Select Patient--"));
    for (const auto& patient : sharedData().researchPatientsSnapshot()) {
        PatientList->addItem(QString::fromStdString(patient.display_name));
    }
}

void Step5dController::loadVisitList(int studyItem) {
    Data& data = sharedData();
    VisitList->clear();
    VisitList->addItem(QStringLiteral("--Select Visit--"));
    data.researchStudy = studyItem - 1;
    // The visits are copied under the lock and the list is filled after it is released, so widget
    // work does not hold up other users of the portal data.
    std::vector<std::vector<std::string>> visits;
    {
        // The study list and its sorted visits are replaced together.
        const std::lock_guard lock(data.portalMutex);
        // A negative study number becomes a huge index here, but the test below rejects it before
        // the index is used. The study list and the visit list are both bounds-checked, and a
        // study without visits leaves only the prompt.
        const auto index = static_cast<std::size_t>(data.researchStudy);
        if (data.researchStudy < 0 || index >= data.researchStudies.size() || index >= data.sortedVisits.size() ||
            !CredentialSteps::hasVisits(data.researchStudies[index])) {
            return;
        }
        visits = data.sortedVisits[index];
    }
    for (const auto& visit : visits) {
        // A usable visit has exactly two texts, the title and a decimal number: "Visit A" with "7"
        // becomes an item titled "Visit A" that carries 7. Others are left out.
        const auto number = visit.size() == 2 ? visitNumber(visit[1]) : std::nullopt;
        if (number) {
            // The number travels with the item because skipped visits make the item's position
            // useless for finding it.
            VisitList->addItem(QString::fromStdString(visit[0]), QVariant::fromValue<qlonglong>(*number));
        }
    }
}

// The member pointer picks the answer to write, so one method serves the name, ID and sequence
// fields. An empty field is stored as an empty text, not as absent.
void Step5dController::storeFieldText(const QLineEdit& field, std::optional<std::string> Data::*answer) {
    sharedData().*answer = fieldText(field);
}

void Step5dController::PatientListAction() {
    Data& data = sharedData();
    // The index is stored as the list counts it, prompt included, so the first patient is 1.
    data.wizSelectedPatient = PatientList->currentIndex();
    data.wizPatientName = selectedTitle(*PatientList);
}

void Step5dController::VisitListAction() {
    Data& data = sharedData();
    data.wizVisitName = selectedTitle(*VisitList);
    data.wizVisitInd = selectedVisitNumber(*VisitList);
}

void Step5dController::KeepBYAction() {
    sharedData().wizKeepBY = keepBirthYearCB->isChecked();
}

void Step5dController::AnonDOBAction() {
    Data& data = sharedData();
    const bool on = anonBirthDateCB->isChecked();
    keepBirthYearCB->setEnabled(on);
    if (!on) {
        // Unchecking a checked box runs KeepBYAction, but a box already off sends no signal. The
        // assignment below covers that case, so an absent answer becomes false too.
        keepBirthYearCB->setChecked(false);
        data.wizKeepBY = false;
    }
    data.wizAnonDOB = on;
}

void Step5dController::outputOptionsClick() {
    Data& data = sharedData();
    if (auto* sheet = data.optionsWindow) {
        sheet->beginSheet(data.mainWindow);
    }
}

void Step5dController::BackClick() {
    navigator_.hide(WizardPage::Step5d);
    // An upload came here through the credentials page, a plain save straight from the folder
    // page.
    navigator_.show(sharedData().send ? WizardPage::Step5c : WizardPage::Step5a);
}

// The constant false lets a validator show its message and fail in a single return statement.
bool Step5dController::refuse(const std::string& message) {
    showAlert(Alert{AlertStyle::critical, message, "", {}});
    return false;
}

bool Step5dController::validateSecondOpinion() {
    // The case number is not typed here: the field is filled by the login's proposal, so an empty
    // one means no login has supplied it.
    if (RepeatField->text().isEmpty()) {
        return refuse("Unknown Case number. Please ensure your credentials have been entered and validated.");
    }
    return true;
}

bool Step5dController::validateResearchStudy() {
    const Data& data = sharedData();
    // One snapshot serves the whole check, so the bounds test and the later lookup see the same
    // list even if the portal data is replaced meanwhile.
    const auto studies = data.researchStudiesSnapshot();
    if (data.researchStudy < 0 || static_cast<std::uint64_t>(data.researchStudy) >= studies.size()) {
        return refuse("Please select a study from the list.");
    }
    // No item chosen (an empty pop-up) is no patient either.
    if (PatientList->currentIndex() <= 0) {
        return refuse("Please choose a patient.");
    }
    const ResearchStudy& study = studies[static_cast<std::size_t>(data.researchStudy)];
    // The visit is asked for only when the study has visits; otherwise the list holds nothing but
    // its prompt and would never pass.
    if (CredentialSteps::hasVisits(study) && VisitList->currentIndex() <= 0) {
        return refuse("Please choose a Visit.");
    }
    const std::string repeat = fieldText(*RepeatField);
    // The repeat number is required only for studies that let the start be chosen. It is tested
    // for being empty first, so that case gets its own message.
    if (study.startSequenceChoice) {
        if (repeat.empty()) {
            return refuse("Please enter a Repeat Number.");
        }
        if (const auto problem = numberProblem(repeat, "Repeat Number")) {
            return refuse(*problem);
        }
    }
    // The new name and ID are the study's templates filled in for this patient and visit: the
    // portal's texts, which the user cannot change.
    const auto patients = data.researchPatientsSnapshot();
    const auto patient = static_cast<std::size_t>(PatientList->currentIndex() - 1);
    if (patient >= patients.size()) {
        return true;
    }
    // The identity is built from the choices on screen, not from Data, because storeAnswers runs
    // only after validation has passed.
    const NewIdentity research = PatientNaming::researchIdentity(
        PatientNaming::researchNaming(study, patients[patient], selectedVisitNumber(*VisitList), repeat));
    return NewIdentityCharacters::writableFromPortal("New Patient Name", research.name) &&
           NewIdentityCharacters::writableFromPortal("New Patient ID", research.id);
}

bool Step5dController::validateNewIdentity() {
    const bool send = sharedData().send;
    // Unwritable characters are refused before the confirmation, so the user is not asked to
    // confirm a name or ID that could not be used.
    if (!NewIdentityCharacters::writable("New Patient Name", fieldText(*newPatientName)) ||
        !NewIdentityCharacters::writable("New Patient ID", fieldText(*newPatientID))) {
        return false;
    }
    // Blanks alone are no name or ID to the run either.
    if (IdentityQuestion::notGiven(fieldText(*newPatientName)) ||
        IdentityQuestion::notGiven(fieldText(*newPatientID))) {
        // The question comes up when the name or the ID is missing, even if the other is given.
        // Declining it returns to the page with no further message, since the user made that
        // choice.
        const bool confirmed = WizardState::confirmDialog(
            send ? "Yes, I confirm that no patient identifying information is being sent to Orvane" : "OK",
            "Please confirm", identityQuestion(send));
        if (!confirmed) {
            return false;
        }
    }
    const std::string start = fieldText(*RepeatField);
    // Unlike a study's repeat number, the starting number may be left empty.
    if (start.empty()) {
        return true;
    }
    if (const auto problem = numberProblem(start, "Starting Sequence Number")) {
        return refuse(*problem);
    }
    return true;
}

std::string Step5dController::identityQuestion(bool send) const {
    return IdentityQuestion::text(send ? NamingMode::research : NamingMode::saveOnly, fieldText(*newPatientName),
                                  fieldText(*newPatientID), fieldText(*RepeatField), sharedData().setTimepoints);
}

bool Step5dController::validate() {
    const Data& data = sharedData();
    // The reason is looked at only for an upload, because sendReason may still hold a value from
    // an earlier choice when the user is now only saving.
    if (!data.send) {
        return validateNewIdentity();
    }
    switch (data.sendReason) {
        case 2:
            return validateSecondOpinion();
        case 1:
            return validateResearchStudy();
        // This covers reason 3, which page 5b sets for its third button: it uses the same free
        // name and ID as saving.
        default:
            return validateNewIdentity();
    }
}

// Reads each control again instead of relying on the edit signals, so texts filled in by a login's
// proposal are stored as well.
void Step5dController::storeAnswers() {
    Data& data = sharedData();
    const bool researchStudy = data.send && data.sendReason == 1;
    data.wizSelectedPatient = PatientList->currentIndex();
    // For a study the patient comes from the list, so its title is stored; in the other cases it
    // is the typed name.
    data.wizPatientName = researchStudy ? selectedTitle(*PatientList) : std::optional(fieldText(*newPatientName));
    data.wizPatientID = fieldText(*newPatientID);
    data.wizSequenceNumber = fieldText(*RepeatField);
    data.wizVisitName = selectedTitle(*VisitList);
    data.wizVisitInd = selectedVisitNumber(*VisitList);
    const bool anonDOB = anonBirthDateCB->isChecked();
    data.wizAnonDOB = anonDOB;
    // The birth year is kept only together with an anonymized birth date, so the two answers
    // cannot contradict each other.
    data.wizKeepBY = anonDOB && keepBirthYearCB->isChecked();
}

void Step5dController::AnonymizeClick() {
    // The patients as checked now: a disc scanned while a question below is open refills the tree.
    const std::uint64_t checkedGeneration = WizardScan::generation();
    // The scan is tested after validation because validation may wait on a question. The
    // generation taken before it shows whether the patients changed in the meantime.
    if (!validate() || WizardRun::refusedWhileScanning(checkedGeneration)) {
        return;
    }
    storeAnswers();
    // The run's own client, on the start-up client's portal; it lives for all the run's passes.
    Data& data = sharedData();
    // Without a start-up client the settings come from the bundle. The client is shared because
    // the request is handed on by signal and the client must outlive this click.
    auto client =
        std::make_shared<communications>(data.portal, data.comm ? data.comm->settings() : PortalSettings::fromBundle());
    emit navigator_.runRequested(std::move(client));
}

// Setting the text in code emits no editingFinished, so a proposal reaches Data only when
// storeAnswers reads the field.
void Step5dController::setNewPatientName(const std::string& text) {
    newPatientName->setText(QString::fromStdString(text));
}

void Step5dController::setNewPatientID(const std::string& text) {
    newPatientID->setText(QString::fromStdString(text));
}

void Step5dController::setRepeatField(const std::string& text) {
    RepeatField->setText(QString::fromStdString(text));
    // The number now comes from a login, not from a study's start, so the next study that offers a
    // start choice begins at 0 again.
    repeatRoad_.reset();
}
