/*
 * Runs a Qt directory-only file dialog for the folder browser and fills its path and display name
 * from the chosen entry.
 */
#include "common/opendirectorydialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

bool topendirectorydialog::Execute() {
    // Cleared first so every false answer leaves both empty.
    displayname_.clear();
    path_.clear();
    QFileDialog dialog(owner_, QString::fromStdString(Title),
                       QString::fromStdString(InitialDirectory));
    dialog.setObjectName(QStringLiteral("opendirectorydialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QFileInfo chosen(dialog.selectedFiles().constFirst());
    if (!chosen.isDir())
        return false;
    // The whole path: a path cut to a buffer's length would name another folder.
    const QString full = QDir::cleanPath(chosen.absoluteFilePath());
    path_ = full.toStdString();
    // A path with no last name, such as a file-system root, shows its full path instead.
    displayname_ = (chosen.fileName().isEmpty() ? full : chosen.fileName()).toStdString();
    return true;
}
