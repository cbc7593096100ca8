#pragma once

#include "anonymizer/RunObserver.h"

// What page 6 and the report sheet show of a run: report lines go to the report sheet, the
// progress to page 6's bar. The run calls it through the main queue; page 6 hears through the
// navigator and the sheet is looked up at each call, so one gone meanwhile is passed over.
class RunPageObserver : public RunObserver {
public:
    void appendToReport(const std::string& text) override;
    // The bar shows 0 to 100: a run's value may pass 100 (a retry counts fewer files than it
    // walks), and a bar given a value out of range would keep its old one.
    void updateUploadProgress(double value) override;

    // The whole percent a bar shows for a run's value.
    static int barValue(double value);
};
