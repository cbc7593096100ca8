/*
 * Checks the credentials for the chosen upload reason by logging in to the portal, then decides
 * where the wizard goes. Continue reads the two fields that fit the reason, logs in while the
 * window waits, and stores the texts in the shared Data once the portal accepts them. A second
 * opinion asks for its run from here, a research study announces itself so that page 5d can fill
 * its lists, and otherwise page 5d simply opens. The sendReason set on page 5b steers these
 * branches.
 */
#include "app/wizard/Step5cController.h"

#include "anonymizer/LoginProposalFields.h"
#include "anonymizer/communications.h"
#include "app/shell/StaleInput.h"
#include "app/wizard/BusyCursor.h"
#include "app/wizard/CredentialSteps.h"
#include "app/wizard/LabelNames.h"
#include "app/wizard/NewIdentityCharacters.h"
#include "app/wizard/ButtonTitle.h"
#include "app/wizard/PageKeys.h"
#include "app/wizard/StepPanel.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <optional>

#include "ui_Step5c.h"

namespace {

std::string fieldText(const QLineEdit& field) {
    return field.text().toStdString();
}

bool secondOpinion() {
    return sharedData().sendReason == 2;
}

// Passes the portal's proposal on to page 5d and keeps it: a second-opinion upload starts
// from this page, with exactly these texts.
class KeptProposal : public LoginProposalFields {
public:
    // The page may be null, in which case the texts are still kept but shown nowhere. It is not
    // owned and must outlive this object, which lives only for one login call.
    explicit KeptProposal(LoginProposalFields* page) : page_(page) {}

    void setNewPatientName(const std::string& text) override {
        name = text;
        if (page_) {
            page_->setNewPatientName(text);
        }
    }
    void setNewPatientID(const std::string& text) override {
        id = text;
        if (page_) {
            page_->setNewPatientID(text);
        }
    }
    void setRepeatField(const std::string& text) override {
        repeat = text;
        if (page_) {
            page_->setRepeatField(text);
        }
    }

    // Each stays absent until the portal proposes a value, so a text that was never proposed can
    // be told from one proposed as empty.
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::optional<std::string> repeat;

private:
    LoginProposalFields* page_;
};

}  // namespace

Step5cController::Step5cController(WizardNavigator& navigator, QWidget* parent)
    : QWidget(parent), navigator_(navigator) {
    Ui::Step5c form;
    form.setupUi(this);
    PageKeys::install(*this, form.ContinueButton);
    CredentialMessage = form.CredentialMessage;
    UsernameInput = form.UsernameInput;
    PasswordInput = form.PasswordInput;
    UsernameLabel = form.UsernameLabel;
    PasswordLabel = form.PasswordLabel;
    CaseNumberInput = form.CaseNumberInput;
    ContinueButton = form.ContinueButton;
    BackButton = form.BackButton;
    styleStepPanel(*this);
    nameFields();

    connect(UsernameInput, &QLineEdit::editingFinished, this, &Step5cController::UsernameAction);
    connect(PasswordInput, &QLineEdit::editingFinished, this, &Step5cController::PasswordAction);
    connect(CaseNumberInput, &QLineEdit::editingFinished, this, &Step5cController::CaseNumberAction);
    connect(ContinueButton, &QPushButton::clicked, this, &Step5cController::ContinueClick);
    connect(BackButton, &QPushButton::clicked, this, &Step5cController::BackClick);
    // The layout may come without a credentials part; then only the button's title changes and the
    // labels and fields stay as they were.
    connect(&navigator, &WizardNavigator::credentialStepsChanged, this, [this](const CredentialSteps::Layout& layout) {
        ContinueButton->setText(buttonTitle(layout.continueTitle));
        if (const auto& page = layout.credentials) {
            CredentialMessage->setText(QString::fromStdString(page->credentialMessage));
            UsernameLabel->setText(QString::fromStdString(page->usernameLabel));
            PasswordLabel->setText(QString::fromStdString(page->passwordLabel));
            CaseNumberInput->setVisible(page->caseNumberShown);
            PasswordInput->setVisible(page->passwordShown);
            // The fields are named after their labels, whose texts have just changed, so the names
            // are taken again.
            nameFields();
        }
    });
    connect(&navigator, &WizardNavigator::sessionReset, this, [this] {
        PasswordInput->clear();
        CaseNumberInput->clear();
        UsernameInput->clear();
    });
}

void Step5cController::nameFields() {
    LabelNames::nameAfter(*UsernameLabel, {UsernameInput});
    // Password and case number share one label, because the case number stands in for the password
    // when the reason is a second opinion.
    LabelNames::nameAfter(*PasswordLabel, {PasswordInput, CaseNumberInput});
}

void Step5cController::UsernameAction() {
    sharedData().wizUsername = fieldText(*UsernameInput);
}

void Step5cController::PasswordAction() {
    sharedData().wizPassword = fieldText(*PasswordInput);
}

void Step5cController::CaseNumberAction() {
    sharedData().wizCaseNumber = fieldText(*CaseNumberInput);
}

// The fields are read directly rather than through Data, so the login sends what is on screen now.
// With sendReason 2 the second text is the case number; with 1 or 3 it is the password.
std::pair<std::string, std::string> Step5cController::credentials() const {
    return {fieldText(*UsernameInput), fieldText(secondOpinion() ? *CaseNumberInput : *PasswordInput)};
}

// A client of its own on the start-up client's portal, for this login only. The interface
// waits for the reply, which the client's login time limit bounds.
bool Step5cController::login(const std::string& username, const std::string& secret) {
    Data& data = sharedData();
    // The settings come from the start-up client, so without one no login can be tried and the
    // answer is the same as for a refused one.
    if (!data.comm) {
        return false;
    }
    const auto client = std::make_unique<communications>(data.portal, data.comm->settings());
    // The cast gives null when the widget for page 5d is absent or does not take proposals;
    // KeptProposal copes with that.
    KeptProposal proposal(dynamic_cast<LoginProposalFields*>(navigator_.widget(WizardPage::Step5d)));
    // Declared outside the block so that the busy cursor ends with the login, before the result is
    // acted on.
    bool accepted = false;
    {
        const BusyCursor busy;
        accepted = client->login(username, secret, proposal);
        // A press made while the window waited is not one made on the page that comes next.
        StaleInput::discard();
    }
    // Other reasons skip this copy because page 5d stores its own fields when Anonymize is
    // pressed. A second opinion never gets that far, so its texts must be in Data here. A text the
    // portal did not propose is stored as absent and replaces an older one.
    if (accepted && secondOpinion()) {
        data.wizPatientName = proposal.name;
        data.wizPatientID = proposal.id;
        data.wizSequenceNumber = proposal.repeat;
    }
    return accepted;
}

// What the login accepted is what the upload sends.
void Step5cController::storeCredentials() {
    UsernameAction();
    if (secondOpinion()) {
        CaseNumberAction();
    } else {
        PasswordAction();
    }
}

void Step5cController::ContinueClick() {
    const auto [username, secret] = credentials();
    // The tests run from left to right, so an empty field ends the click before a request is made.
    if (username.empty() || secret.empty() || !login(username, secret)) {
        return;
    }
    storeCredentials();
    const Data& data = sharedData();
    if (data.sendReason == 2) {
        // The portal's name and ID go out as they are: page 5d shows them but cannot change them.
        if (!NewIdentityCharacters::writableFromPortal("New Patient Name", data.wizPatientName.value_or("")) ||
            !NewIdentityCharacters::writableFromPortal("New Patient ID", data.wizPatientID.value_or(""))) {
            return;
        }
        emit navigator_.secondOpinionRunRequested();
        return;
    }
    // The signal carries the pop-up's item number, which counts the prompt as item 0:
    // researchStudy 0 is sent as 1. It goes out before the page change, so page 5d has filled its
    // lists and the repeat number by the time it is shown.
    if (data.sendReason == 1) {
        // Page 5b lets a research study through only with a study chosen, which is researchStudy.
        emit navigator_.studyLoginAccepted(static_cast<int>(data.researchStudy + 1));
    }
    navigator_.hide(WizardPage::Step5c);
    navigator_.show(WizardPage::Step5d);
}

void Step5cController::BackClick() {
    navigator_.hide(WizardPage::Step5c);
    navigator_.show(WizardPage::Step5b);
}
