/*
 * Carries out an uninstallation rooted at the folder that holds "kelvane.uix". The constructor
 * fixes folder_ as the canonical folder of the given path. run() first reads the application name
 * and shortcut titles from that file. Only if refusal() is still empty does it delete files folder
 * by folder, deepest first, and then the folder itself. It then removes the per-user registry key,
 * the start-menu launchers and the uninstall entry, reporting each phase through OnProgress.
 * Failed removals are absorbed by error codes and skipped.
 */
#include "installer/uninstallation.h"

#include "installer/inifile.h"
#include "platform/registry.h"

#include <system_error>

using platform::thive;

namespace {

// If weakly_canonical reports an error, the lexically normalised path is used, so the constructor
// never throws; e.g. "/a/./b/../c" becomes "/a/c".
std::filesystem::path canonicalfolder(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : result;
}

} // namespace

// Preorder, depth first: each folder comes before its descendants, so walking the list backwards
// reaches every folder after everything below it.
std::vector<std::filesystem::path> subfolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> result;
    std::error_code ec;
    // An error from opening or advancing the iterator ends the listing, keeping what was found so
    // far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // symlink_status: a link to a folder is a file here, removed and never entered.
        if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) {
            result.push_back(it->path());
            const auto below = subfolders(it->path());
            result.insert(result.end(), below.begin(), below.end());
        }
    }
    return result;
}

// Paths are collected first and removed after the iteration ends, so the folder is not changed
// while it is being listed.
void deletefiles(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->symlink_status(ec).type() != std::filesystem::file_type::directory)
            files.push_back(it->path());
    for (const auto& file : files)
        std::filesystem::remove(file, ec);
}

// absolute() comes first, so a bare "kelvane.uix" gets the current directory as its parent.
tuninstallation::tuninstallation(const std::filesystem::path& information, tinstallfolders folders,
                                 platform::tregistry& registry)
    : folder_(canonicalfolder(std::filesystem::absolute(information).parent_path())),
      folders_(std::move(folders)), registry_(registry) {}

// symlink_status makes a "kelvane.uix" that is a symbolic link count as absent.
std::string tuninstallation::refusal() const {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(folder_ / "kelvane.uix", ec);
    if (status.type() != std::filesystem::file_type::regular)
        return folder_.string() + " holds no \"kelvane.uix\"";
    if (holdshome(folder_))
        return folder_.string() + " is the home folder or lies above it";
    return {};
}

void tuninstallation::progress(tbar bar, int position, int maximum) {
    if (OnProgress)
        OnProgress(bar, position, maximum);
}

void tuninstallation::run() {
    // Everything needed from the uninstall information is read before it is deleted.
    const tinifile information(folder_ / "kelvane.uix");
    const std::string application = information.readstring("profile", "applicationname", "");
    const auto shortcuts = information.entries("ShortCut");

    // refusal() is checked again here, right before deletion, because the folder's state may
    // differ from when the wizard checked it.
    if (refusal().empty()) {
        const auto folders = subfolders(folder_);
        const int count = static_cast<int>(folders.size());
        std::error_code ec;
        // The maximum is count + 1: one step per subfolder plus one for folder_. E.g. with 3
        // subfolders the bar reports 0, 1, 2, 3 and then 4 of 4.
        progress(tbar::files, 0, count + 1);
        // Going backwards over the preorder list, every subfolder below a folder has already been
        // emptied and removed when that folder's turn comes.
        for (int i = count - 1; i >= 0; --i) {
            deletefiles(folders[static_cast<std::size_t>(i)]);
            std::filesystem::remove(folders[static_cast<std::size_t>(i)], ec);
            progress(tbar::files, count - i, count + 1);
        }
        deletefiles(folder_);
        std::filesystem::remove(folder_, ec);
        progress(tbar::files, count + 1, count + 1);
    }

    // A name containing "\" would reach a different key below the per-user or uninstall key, so
    // such names, like the empty name, touch no key.
    const bool named = !application.empty() && application.find('\\') == std::string::npos;
    if (named && registry_.keyexists(thive::currentuser, std::string(peruserkey) + application))
        registry_.deletekey(thive::currentuser, std::string(peruserkey) + application);

    const std::filesystem::path menu = folders_.programs / startmenufolder;
    const int count = static_cast<int>(shortcuts.size());
    progress(tbar::shortcuts, 0, count);
    std::error_code ec;
    for (int i = 0; i < count; ++i) {
        const std::string& title = shortcuts[static_cast<std::size_t>(i)].second;
        // Titles with "/" or ".." are skipped, so removal stays inside the start-menu folder.
        if (staysinside(title) && title.find('/') == std::string::npos)
            std::filesystem::remove(menu / (title + ".desktop"), ec);
        progress(tbar::shortcuts, i + 1, count);
    }
    if (count == 0)
        progress(tbar::shortcuts, 0, 0);

    // The uninstall entry is removed last, in the local-machine hive, without the existence check
    // used for the per-user key.
    if (named)
        registry_.deletekey(thive::localmachine, std::string(uninstallkey) + application);
    // The information bar only ever gets a 0-of-0 report.
    progress(tbar::information, 0, 0);
}
