#pragma once

#include <string>

// The texts of the new-identity page that an upload for a second opinion or for
// research names its patients with.
struct NewIdentityTexts {
    std::string newPatientName;
    std::string newPatientID;
    std::string RepeatField;
};

// What the user interface hears of a run, and the page texts it lends it. The
// run calls every member on the main queue; they run on the main thread.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Appends text to the report and scrolls to its end.
    virtual void appendToReport(const std::string& text) = 0;
    // Sets the progress indicator; the value may pass 100.
    virtual void updateUploadProgress(double value) = 0;
    virtual NewIdentityTexts newIdentityTexts() = 0;
};
