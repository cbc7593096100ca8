/*
 * Turns a run's UTF-8 report text into a QString for the report window, and its progress value
 * into a whole percent for the navigator's signal.
 */
#include "app/run/RunPageObserver.h"

#include "app/sheets/OutputReportWindowController.h"
#include "app/wizard/WizardNavigator.h"
#include "app/Data.h"

#include <QString>

#include <algorithm>
#include <cmath>

void RunPageObserver::appendToReport(const std::string& text) {
    auto* report = sharedData().reportWindow;
    if (!report) {
        return;
    }
    report->appendToReport(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void RunPageObserver::updateUploadProgress(double value) {
    if (auto* navigator = WizardNavigator::shared()) {
        emit navigator->runProgressChanged(barValue(value));
    }
}

int RunPageObserver::barValue(double value) {
    // std::clamp would pass NaN through, and converting that to int is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // Whole percents done: the bar stands at 100 only once the last file is.
    return static_cast<int>(std::floor(std::clamp(value, 0.0, 100.0)));
}
