#pragma once

#include <string>

class QWidget;

// The folder browser: Execute shows the desktop's folder chooser (directories only) owned by
// the owner window, with Title as its instruction. On a choice of an existing folder it keeps
// the folder's display name and full path and answers true; on cancel, or a choice that is not
// a folder of the file system, both are empty and it answers false.
class topendirectorydialog {
public:
    explicit topendirectorydialog(QWidget* owner = nullptr) : owner_(owner) {}

    std::string Title;
    int lParam = 0; // kept for the caller; the chooser has no use for it
    // Where the chooser starts; empty for its own choice.
    std::string InitialDirectory;

    bool Execute();

    const std::string& displayname() const { return displayname_; }
    const std::string& path() const { return path_; }

private:
    QWidget* owner_;
    std::string displayname_;
    std::string path_;
};
