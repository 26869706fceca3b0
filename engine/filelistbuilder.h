#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class tarchivecatalog;
class tenginestatus;
class tglobalfilelist;
class twallpaperprofiler;

// Fills the global file list from the registered directories: registering directories (a whole
// tree or one folder), the full rebuild with archives, minimum file size and weights from the
// wallpaper profiles, and the rebuild of one file after its properties were edited.
class tfilelistbuilder {
public:
    tfilelistbuilder(tglobalfilelist& list, twallpaperprofiler& profiler, tarchivecatalog* archives,
                     tenginestatus& status);

    // Adds a directory (or every directory of its tree, breadth-first, leaving out names of the
    // invalid directory name list) at the end of the directory list, each once.
    void registerdirectory(std::string_view directory, bool wholetree,
                           std::vector<std::string>& directorylist,
                           const std::vector<std::string>& invaliddirectorynames,
                           std::string_view currenttitle);

    // Rebuilds both lists from the directory list. `currentfile` is the current wallpaper, whose
    // title returns to the gauge at the end ("壁紙なし" when empty).
    void rebuild(const std::vector<std::string>& directorylist, std::int64_t minimumfilesize,
                 std::string_view currentfile);

    // Replaces the entry of one file with its new weight, keeping its archive.
    void rebuildfile(std::string_view path);

    // True while a rebuild runs (the status timer then does nothing).
    bool rebuilding() const { return rebuilding_; }

    // The folders of a tree, the given one first, breadth-first, children sorted by name. Only
    // plain folders are followed: symbolic links (which may loop) and hidden folders are not.
    static std::vector<std::string> collecttree(std::string_view directory,
                                                const std::vector<std::string>& invalidnames);

private:
    void adddirectory(const std::string& directory, std::int64_t minimumfilesize);

    tglobalfilelist& list_;
    twallpaperprofiler& profiler_;
    tarchivecatalog* archives_;
    tenginestatus& status_;
    bool rebuilding_ = false;
};
