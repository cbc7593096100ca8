#pragma once

#include "platform/Alert.h"

// Shows alerts as application-modal QMessageBox dialogs: the style's icon, the
// buttons in the order given, the first one default.
class QtAlertPresenter : public AlertPresenter {
public:
    // Main thread only (showAlert hands it there).
    std::size_t present(const Alert& alert) override;
};
