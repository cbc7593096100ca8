#pragma once

#include <QWidget>

#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class WizardNavigator;

// Page 5c: the credentials for the chosen reason, checked by logging in to the portal.
// The page is the widget itself, built from the form "Step5c"; the fields are
// the form's controls that the wizard reaches.
class Step5cController : public QWidget {
    Q_OBJECT

public:
    explicit Step5cController(WizardNavigator& navigator, QWidget* parent = nullptr);

    // The fields' actions, sent when their editing ends.
    void UsernameAction();
    void PasswordAction();
    void CaseNumberAction();
    // Logs in with the fields' texts (nothing at all while one is empty); on success the
    // next step by reason: page 5d, or for a second opinion the upload itself.
    void ContinueClick();
    void BackClick();

    QLabel* CredentialMessage = nullptr;
    QLineEdit* UsernameInput = nullptr;
    QLineEdit* PasswordInput = nullptr;
    QLabel* UsernameLabel = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* CaseNumberInput = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;

private:
    // The fields take the texts of the labels beside them.
    void nameFields();
    // The two texts the login sends for the reason: the user name and the password, or for
    // a second opinion the e-mail address and the case number.
    std::pair<std::string, std::string> credentials() const;
    bool login(const std::string& username, const std::string& secret);
    void storeCredentials();

    WizardNavigator& navigator_;
};
