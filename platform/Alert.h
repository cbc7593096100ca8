#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

enum class AlertStyle { critical, informational, warning };

struct Alert {
    AlertStyle style = AlertStyle::warning;
    std::string message;
    std::string informativeText;
    // In order, the first is the default. Empty means one default "OK" button.
    std::vector<std::string> buttons;
};

// The buttons an alert shows: its own, or the single "OK" when it names none.
std::vector<std::string> alertButtons(const Alert& alert);

// Shows an alert and returns the index of the button chosen. Runs on the main thread.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual std::size_t present(const Alert& alert) = 0;
};

void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// Presents the alert on the main queue (sync) from any thread and returns the
// button chosen. Throws std::logic_error if no presenter is installed, so an
// alert is never dropped unseen.
std::size_t showAlert(const Alert& alert);
