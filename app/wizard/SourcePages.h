#pragma once

#include <QString>

#include <filesystem>

class QWidget;

// What the source pages (1, 2a, 2b) and the disc-polling timer share: opening the scan page
// on a source and scanning it.
class SourcePages {
public:
    SourcePages() = delete;

    // Shows page 3 with its Continue enabled or not and its prevStep, and scans Data.fileURL.
    static void openScanPage(const char* prevStep, bool continueEnabled);

    // Back from page 2a or 2b: page 1 again. The disc timer is not started again.
    static void backToFirstPage(QWidget& page);

    // The volume's absolute URL text, a file URL of the folder ("file:///media/u/DISC/").
    static QString volumeURLText(const std::filesystem::path& volume);
};
