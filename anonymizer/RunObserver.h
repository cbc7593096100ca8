#pragma once

#include <string>

// What the user interface hears of a run. The run calls every member on the
// main queue; they run on the main thread.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Appends text (UTF-8) to the report and scrolls to its end.
    virtual void appendToReport(const std::string& text) = 0;
    // Sets the progress indicator; the value may pass 100.
    virtual void updateUploadProgress(double value) = 0;
};
