#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class WizardNavigator;

// Page 5c: the credentials for the chosen reason.
// The page is the widget itself, built from the form "Step5c"; the fields are
// the form's controls that the wizard reaches.
class Step5cController : public QWidget {
    Q_OBJECT

public:
    explicit Step5cController(WizardNavigator& navigator, QWidget* parent = nullptr);

    QLabel* CredentialMessage = nullptr;
    QLineEdit* UsernameInput = nullptr;
    QLineEdit* PasswordInput = nullptr;
    QLabel* UsernameLabel = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLineEdit* CaseNumberInput = nullptr;
    QPushButton* ContinueButton = nullptr;
    QPushButton* BackButton = nullptr;
};
