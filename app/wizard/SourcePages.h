#pragma once

#include <QString>

#include <filesystem>

class QWidget;
class WizardNavigator;

// What the source pages (1, 2a, 2b) and the disc-polling timer share: opening the scan page
// on a source and scanning it.
class SourcePages {
public:
    SourcePages() = delete;

    // Shows page 3 with its Continue enabled or not and its prevStep, and scans Data.fileURL.
    static void openScanPage(WizardNavigator& navigator, const char* prevStep, bool continueEnabled);

    // The disc button or page 2a's Continue found a disc (Data.opticalMount). A tree that was
    // filled from another source (a disc taken out since, or a folder) does not list this disc:
    // it goes as it would for a new scan, with the strip, the viewers and the erasers, and the
    // source counts as not scanned. The disc whose scan filled the tree, still in, keeps it.
    static void dropTreeOfAnotherSource();

    // Back from page 2a or 2b: page 1 again. The disc timer is not started again.
    static void backToFirstPage(WizardNavigator& navigator, QWidget& page);

    // The free-standing source folder panel; the folder chosen goes to page 2b through the
    // navigator, if it is still there.
    static void chooseSourceFolder(WizardNavigator& navigator);

    // The volume's absolute URL text, a file URL of the folder ("file:///media/u/DISC/").
    static QString volumeURLText(const std::filesystem::path& volume);
};
