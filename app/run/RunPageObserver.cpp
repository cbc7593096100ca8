#include "app/run/RunPageObserver.h"

#include "anonymizer/Utf8.h"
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
    // Names read from the files are ISO-8859-1; a line holding such a name is no UTF-8.
    const auto size = static_cast<qsizetype>(text.size());
    report->appendToReport(isValidUtf8(text) ? QString::fromUtf8(text.data(), size)
                                             : QString::fromLatin1(text.data(), size));
}

void RunPageObserver::updateUploadProgress(double value) {
    if (auto* navigator = WizardNavigator::shared()) {
        emit navigator->runProgressChanged(barValue(value));
    }
}

int RunPageObserver::barValue(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Whole percents done: the bar stands at 100 only once the last file is.
    return static_cast<int>(std::floor(std::clamp(value, 0.0, 100.0)));
}
