#pragma once

#include "installer/installfolders.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {
class tregistry;
}

// The uninstallation steps: the installation folder with everything in it, the application's
// per-user registry key, the start-menu launchers named in the uninstall information and the
// uninstall entry. The "SendTo" launcher, the shell verbs, "kelvane.ini" and the start-menu
// folder itself stay.
class tuninstallation {
public:
    // `information` is the path the uninstaller was started with; the installation folder is
    // its folder, and the uninstall information read is that folder's "kelvane.uix".
    tuninstallation(const std::filesystem::path& information, tinstallfolders folders,
                    platform::tregistry& registry);

    // Why the folder must not be removed, or empty: it holds no "kelvane.uix", or it is the
    // root, the home folder or a folder above it.
    std::string refusal() const;
    const std::filesystem::path& folder() const { return folder_; }

    // Removes what can be removed; what cannot (a program still running) stays, unreported.
    // Symbolic links are removed themselves, never followed.
    void run();

    // The three bars: file deletion, shortcut removal, installation information removal.
    enum class tbar { files, shortcuts, information };
    std::function<void(tbar bar, int position, int maximum)> OnProgress;

private:
    void progress(tbar bar, int position, int maximum);

    std::filesystem::path folder_;
    tinstallfolders folders_;
    platform::tregistry& registry_;
};

// Every subfolder below `folder`, each listed before its own subfolders; symbolic links to
// folders are not entered.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder);
// Deletes every file (and symbolic link) directly in `folder`; folders are left.
void deletefiles(const std::filesystem::path& folder);
