/*
 * Runs Qt's non-native file dialogs for a file or a folder through one helper, which reduces the
 * result to the first selected path or to nothing. It also tests whether a path is an executable
 * regular file.
 */
#include "app/wizardfiles.h"

#include <QDir>
#include <QFileDialog>

#include <filesystem>

#include <unistd.h>

namespace {

std::optional<std::string> run(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // A cancelled dialog or one with no selection yields nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    // An empty path is also treated as no answer, so callers never receive an empty string.
    if (chosen.empty())
        return std::nullopt;
    return chosen;
}

} // namespace

std::optional<std::string> choosefile(QWidget* parent, const QString& filter, bool programs) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    if (programs)
        dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    return run(dialog);
}

std::optional<std::string> choosedirectory(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog);
}

bool isprogram(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path yield false instead of throwing.
    // access(X_OK) then asks whether the calling user may run it.
    return !path.empty() && std::filesystem::is_regular_file(path, ec) &&
           ::access(path.c_str(), X_OK) == 0;
}
