/*
 * Builds the directory list and the global file list. registerdirectory gathers folders, through
 * collecttree when a whole tree is wanted, and moves them to the end of the directory list.
 * rebuild clears the file list and calls adddirectory for each listed folder, which adds each
 * matching file, or each matching member of an archive, with the weight the profiler gives it. The
 * engine status shows red working texts and a busy state meanwhile, then the current title again;
 * rebuildfile swaps one entry and keeps the profiler's current record.
 */
#include "engine/filelistbuilder.h"

#include "common/diagnosticlines.h"
#include "engine/archivecatalog.h"
#include "engine/enginestatus.h"
#include "engine/globalfilelist.h"
#include "engine/wallpaperprofiler.h"
#include "platform/asciicase.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unordered_set>

namespace {

using platform::asciilower;

std::string withouttrailingslash(std::string_view directory) {
    if (directory.size() > 1 && directory.back() == '/')
        directory.remove_suffix(1);
    return std::string(directory);
}

std::string_view extensionof(std::string_view name) {
    // The extension includes the dot and is the last one only: "a.tar.gz" gives ".gz", a name
    // without a dot gives an empty view.
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// The entries of one folder, sorted by name, without "." and "..". The folder stays open so
// that its files can be examined relative to it.
class folderlisting {
public:
    struct entry {
        std::string name;
        unsigned char type;
    };

    // A folder that cannot be opened leaves the list empty and open() false.
    explicit folderlisting(const std::string& directory) : dir_(::opendir(directory.c_str())) {
        if (!dir_)
            return;
        while (dirent* e = ::readdir(dir_)) {
            std::string_view name = e->d_name;
            if (name != "." && name != "..")
                entries_.push_back({std::string(name), e->d_type});
        }
        std::sort(entries_.begin(), entries_.end(),
                  [](const entry& a, const entry& b) { return a.name < b.name; });
    }
    ~folderlisting() {
        if (dir_)
            ::closedir(dir_);
    }
    folderlisting(const folderlisting&) = delete;
    folderlisting& operator=(const folderlisting&) = delete;

    bool open() const { return dir_ != nullptr; }
    int fd() const { return ::dirfd(dir_); }
    const std::vector<entry>& entries() const { return entries_; }

private:
    DIR* dir_;
    std::vector<entry> entries_;
};

class busyscope {
public:
    explicit busyscope(tenginestatus& status) : status_(status) { status_.setbusy(true); }
    ~busyscope() { status_.setbusy(false); }
    busyscope(const busyscope&) = delete;
    busyscope& operator=(const busyscope&) = delete;

private:
    tenginestatus& status_;
};

} // namespace

tfilelistbuilder::tfilelistbuilder(tglobalfilelist& list, twallpaperprofiler& profiler,
                                   tarchivecatalog* archives, tenginestatus& status)
    : list_(list), profiler_(profiler), archives_(archives), status_(status) {}

std::vector<std::string>
tfilelistbuilder::collecttree(std::string_view directory,
                              const std::vector<std::string>& invalidnames) {
    std::unordered_set<std::string> invalid;
    for (const auto& name : invalidnames)
        invalid.insert(asciilower(name));

    // The vector doubles as the breadth-first queue: next walks it while children are appended
    // behind.
    std::vector<std::string> folders{withouttrailingslash(directory)};
    for (std::size_t next = 0; next < folders.size(); ++next) {
        std::string parent = folders[next];
        folderlisting listing(parent);
        for (const auto& entry : listing.entries()) {
            // Hidden entries and names on the invalid list (compared in ASCII lower case) are
            // skipped, together with everything below them.
            if (entry.name.front() == '.' || invalid.contains(asciilower(entry.name)))
                continue;
            std::string child = parent == "/" ? "/" + entry.name : parent + "/" + entry.name;
            bool folder = entry.type == DT_DIR;
            // When the folder does not tell the type, fstatat without following links decides; a
            // symbolic link is never DT_DIR, so links are not followed either way.
            if (entry.type == DT_UNKNOWN) {
                struct stat st {};
                folder =
                    ::fstatat(listing.fd(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode);
            }
            if (folder)
                folders.push_back(std::move(child));
        }
    }
    return folders;
}

void tfilelistbuilder::registerdirectory(std::string_view directory, bool wholetree,
                                         std::vector<std::string>& directorylist,
                                         const std::vector<std::string>& invaliddirectorynames,
                                         std::string_view currenttitle) {
    status_.setcentertext("ディレクトリ追加中", colorred);
    busyscope busy(status_);
    std::vector<std::string> folders =
        wholetree ? collecttree(directory, invaliddirectorynames)
                  : std::vector<std::string>{withouttrailingslash(directory)};

    // Each folder moves to the end of the list: its first earlier entry goes, and it is
    // appended. Paths compare exactly, since "Photos" and "photos" are two folders here; a set
    // of the new folders keeps this linear for large trees.
    std::unordered_set<std::string> pending(folders.begin(), folders.end());
    std::vector<std::string> kept;
    kept.reserve(directorylist.size() + folders.size());
    for (auto& entry : directorylist) {
        // erase answers 1 only for the first occurrence of each new folder, so later duplicates in
        // the old list are kept.
        if (pending.erase(entry) > 0)
            continue;
        kept.push_back(std::move(entry));
    }
    for (const auto& folder : folders)
        kept.push_back(folder);
    directorylist = std::move(kept);
    // The title goes back before busyscope ends at the closing brace.
    status_.setcentertext(currenttitle, colornavy);
}

void tfilelistbuilder::adddirectory(const std::string& directory, std::int64_t minimumfilesize) {
    std::unordered_set<std::string> filter;
    for (const auto& extension : list_.extensionfilter)
        filter.insert(asciilower(extension));

    folderlisting listing(directory);
    if (!listing.open())
        return;
    const std::string prefix = directory == "/" ? "/" : directory + "/";

    for (const auto& entry : listing.entries()) {
        // Folders are skipped at once; other entries are kept only when their extension,
        // lower-cased, is in the list's extension filter.
        if (entry.type == DT_DIR || !filter.contains(asciilower(extensionof(entry.name))))
            continue;
        struct stat st {};
        // Flags 0 follows links, so a link to a regular file is listed under the link's own name.
        if (::fstatat(listing.fd(), entry.name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (minimumfilesize > 0 && st.st_size < minimumfilesize)
            continue;
        std::string path = prefix + entry.name;
        if (archives_ && archives_->acceptsarchive(entry.name)) {
            std::vector<std::string> members;
            archives_->listmembers(path, members, minimumfilesize);
            for (const auto& member : members) {
                // Only members that a decoder can show: a "readme.txt" beside the pictures of an
                // archive would otherwise be drawn, fail every time and count as a mis-hit.
                std::string_view name = std::string_view(member).substr(0, member.find(','));
                if (!filter.contains(asciilower(extensionof(name))))
                    continue;
                // Members are named as if they lay in the archive's own folder, e.g. "/p/a.zip"
                // with member "x.jpg" becomes "/p/x.jpg"; the part from the first comma of a
                // member string on is dropped.
                std::string memberpath = prefix + std::string(name);
                profiler_.lookup(memberpath);
                list_.addfile(memberpath, profiler_.currentweight(), path);
            }
        } else {
            profiler_.lookup(path, st.st_size);
            list_.addfile(path, profiler_.currentweight(), "");
        }
    }
}

void tfilelistbuilder::rebuild(const std::vector<std::string>& directorylist,
                               std::int64_t minimumfilesize, std::string_view currentfile) {
    writeline("{Panorel} - Rebuild Global Filelist");
    if (archives_)
        archives_->loadplugins();
    busyscope busy(status_);
    // The gauge's maximum and visibility are saved here and put back by restorer's destructor.
    const std::int32_t rememberedmaximum = status_.gaugemaximum();
    const bool rememberedvisible = status_.gaugevisible();
    rebuilding_ = true;

    // The gauge returns to the current wallpaper's title whatever happens on the way.
    struct restore {
        tfilelistbuilder& self;
        std::string_view currentfile;
        std::int32_t maximum;
        bool visible;
        // Runs on every exit, exceptions included, and before busyscope's destructor since it was
        // declared later, so the title is back while the window is still busy.
        ~restore() {
            if (currentfile.empty()) {
                self.status_.setcentertext("壁紙なし", colornavy);
            } else {
                self.profiler_.lookup(currentfile);
                self.status_.setcentertext(self.profiler_.current().title, colornavy);
            }
            self.status_.setgaugemaximum(maximum);
            self.status_.setgaugevisible(visible);
            self.status_.setgaugeposition(maximum);
            self.rebuilding_ = false;
        }
    } restorer{*this, currentfile, rememberedmaximum, rememberedvisible};

    const auto count = static_cast<std::int32_t>(directorylist.size());
    status_.setcentertext("再構築中", colorred);
    status_.setgaugeposition(0);
    // The gauge runs from 0 to count - 1; an empty directory list sets -1 and the loop does
    // nothing.
    status_.setgaugemaximum(count - 1);
    status_.setgaugevisible(true);

    // Both lists are emptied before any folder is read, so they hold only what this pass adds.
    list_.clearall();
    for (std::int32_t index = 0; index < count; ++index) {
        adddirectory(directorylist[static_cast<std::size_t>(index)], minimumfilesize);
        status_.setgaugeposition(index);
        // (index + 1) / (maximum + 1) × 100 is taken in extended precision and then truncated,
        // which is not the same as integer division: 53 of 100 reads 52 %.
        const long double share = static_cast<long double>(index + 1) / count * 100.0L;
        // For 3 folders the texts read 33 %, 66 % and 100 %.
        status_.setvaluetext("Rebuilding GlobalFileList. / " +
                             std::to_string(static_cast<long long>(share)) + "%.");
        status_.repaint();
    }
}

void tfilelistbuilder::rebuildfile(std::string_view path) {
    writeline("{Panorel} - Rebuild Global Filelist (Only Target File)");
    // The profiler's current record is remembered and looked up again at the end, since the
    // lookups here move it.
    std::string remembered = profiler_.current().path;
    // An unknown path gives an empty line, which parses to an empty archive, so the file is then
    // added as a plain file.
    std::string removed = list_.removefile(path);
    // Looked up before addfile so currentweight is this file's; a weight of 0 makes addfile leave
    // it out of both lists.
    profiler_.lookup(path);
    list_.addfile(path, profiler_.currentweight(), parsefileentry(removed).archive);
    profiler_.lookup(remembered);
}
