#pragma once

#include <QString>

#include <optional>
#include <string>

class QWidget;

// The file and folder choosers of the settings wizards: Qt's own dialogs (not the desktop's), so
// that they look the same everywhere and can be driven in tests. Each answers nothing when the
// user cancels.

// A file to open; `programs` lists only executable files besides the folders.
std::optional<std::string> choosefile(QWidget* parent, const QString& filter, bool programs);
std::optional<std::string> choosedirectory(QWidget* parent, const QString& title);

// The path names a regular file that this user may execute.
bool isprogram(const std::string& path);
