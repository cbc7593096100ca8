#include "app/wizard/FolderChooser.h"

#include <QFileDialog>

#include <utility>

std::string FolderChooser::folderName(const std::filesystem::path& folder) {
    const auto name = (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
    // The root has no last component; an empty name would look as if nothing were chosen.
    return name.empty() ? folder.root_path().string() : name;
}

void FolderChooser::chooseFolder(bool canCreateDirectories, Completion completion) {
    auto* panel = new QFileDialog;  // deletes itself when closed
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setObjectName(QStringLiteral("chooseFolderPanel"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    // Read-only is the dialog's only switch for creating folders.
    panel->setOption(QFileDialog::ReadOnly, !canCreateDirectories);
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, completion = std::move(completion)](int result) {
        std::optional<std::filesystem::path> chosen;
        const auto files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            chosen = std::filesystem::path(files.front().toStdString());
        }
        if (completion) {
            completion(chosen);
        }
    });
    panel->setModal(false);
    panel->show();
}
