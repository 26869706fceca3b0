/*
 * Drives the outside viewer GV through a conversation channel. connect either attaches to a GV
 * that is already answering or starts one and polls until it answers. execute sends one command
 * and answers false when there is no conversation, so every command sent before connect or after
 * disconnect fails without waiting. After each accepted command, settle polls GV's window title
 * for a bounded number of rounds. The path and the visibility flag are read from the profile on
 * construction and written back on destruction, before exit asks GV to quit.
 */
#include "engine/gv.h"

#include "common/bitmapex.h"
#include "common/profiler.h"
#include "engine/foregroundwindow.h"
#include "platform/systemprobes.h"
#include "platform/windowseeker.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Lower case with the dot, because accepts compares them against the lowered extension of a name.
constexpr const char* gvextensions[] = {
    ".bmp", ".cam", ".dib", ".gif", ".j6i", ".jpg", ".jpe",  ".jpeg", ".mag", ".mki",
    ".pcd", ".pcx", ".pi",  ".pic", ".p2",  ".pct", ".pict", ".pmp",  ".q0",  ".q4",
    ".sj1", ".rgb", ".rle", ".ras", ".rf",  ".tif", ".tiff", ".x",    ".xbm", ".xpm"};

// Lowers through QString, so non-ASCII letters in a UTF-8 name are folded as well, not only A to
// Z.
std::string lowered(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

// A private folder in the temporary folder, removed with its content; the blank picture lives
// there so that nobody else's "clear.bmp" is overwritten or removed.
class tprivatefolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder; on failure path_ stays
    // empty, which blank checks before writing anything.
    tprivatefolder() {
        std::string pattern = platform::tempdirectory() + "panorel-gv-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    // Errors are ignored so the destructor never throws; a folder that could not be made is left
    // alone.
    ~tprivatefolder() {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    tprivatefolder(const tprivatefolder&) = delete;
    tprivatefolder& operator=(const tprivatefolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Gives the remembered foreground window the foreground back when it goes, whatever happened.
class tforegroundkeeper {
public:
    // The window is recorded on construction and restored by the destructor on every way out,
    // early returns after a refused command included.
    tforegroundkeeper() : window_(foregroundwindow()) {}
    ~tforegroundkeeper() { setforegroundwindow(window_); }
    tforegroundkeeper(const tforegroundkeeper&) = delete;
    tforegroundkeeper& operator=(const tforegroundkeeper&) = delete;

private:
    std::int64_t window_;
};

} // namespace

tgv::tgv() : profile_(std::make_unique<tprofiler>("profile_gv")) {
    extensions_.assign(std::begin(gvextensions), std::end(gvextensions));
    path_ = profile_->readstring("filename", "");
    // No window is known yet, so this only stores the flag; start applies it once GV's window is
    // found.
    setvisible(profile_->readbool("visible", false));
}

tgv::~tgv() {
    profile_->writestring("filename", path_);
    profile_->writebool("visible", visible_);
    // exit has to run while the conversation is still open, because execute needs it; the
    // conversation is dropped only afterwards.
    exit();
    disconnect();
}

bool tgv::available() const {
    std::error_code error;
    return !path_.empty() && std::filesystem::is_regular_file(path_, error);
}

// A dot counts only after the last slash, so "/a.d/readme" has no extension and is refused;
// "/a/B.JPG" gives ".jpg" and is accepted.
bool tgv::accepts(std::string_view filename) const {
    const std::size_t slash = filename.rfind('/');
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return false;
    const std::string extension = lowered(filename.substr(dot));
    return std::find(extensions_.begin(), extensions_.end(), extension) != extensions_.end();
}

void tgv::setvisible(bool visible) {
    visible_ = visible;
    if (window_)
        platform::twindowseeker::showwindow(static_cast<std::int64_t>(window_), visible);
}

bool tgv::prepare() {
    disconnect();
    return connect();
}

bool tgv::connect() {
    if (!available())
        return false;
    // A GV found running gets neither DispMsg(OFF) nor the settle wait; both are sent only to an
    // instance started here.
    if ((conversation_ = platform::tconversation::connect("GV", "System"))) {
        // A GV that was running already: its window is needed for the settle wait.
        if (!window_)
            findwindow(std::chrono::milliseconds(0));
        return true;
    }
    if (!start())
        return false;
    // Polls every connectinterval until connecttimeout: with the defaults, at most about 150
    // attempts in 15 s.
    const auto deadline = std::chrono::steady_clock::now() + connecttimeout;
    while (!(conversation_ = platform::tconversation::connect("GV", "System"))) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(connectinterval);
    }
    execute("DispMsg(OFF)");
    settle();
    return true;
}

void tgv::disconnect() {
    conversation_.reset();
}

bool tgv::start() {
    const pid_t process = platform::startprocess(path_, {"/dde"});
    // A process id of 0 or below counts as a failed start.
    if (process <= 0)
        return false;
    process_ = process;
    findwindow(connecttimeout);
    // There is no hidden start on X: GV comes up shown and is hidden at once unless wanted.
    if (window_ && !visible_)
        platform::twindowseeker::showwindow(static_cast<std::int64_t>(window_), false);
    return true;
}

void tgv::findwindow(std::chrono::milliseconds timeout) {
    platform::twindowseeker seeker;
    // Hidden windows are searched too. If no window is found, window_ stays 0, which makes
    // settle's title empty and makes setvisible only store its flag.
    seeker.visibleonly = false;
    seeker.titlewait = timeout;
    const std::int64_t window = seeker.findwindowbytitle("GV", 1, 2);
    window_ = window > 0 ? static_cast<std::uint64_t>(window) : 0;
}

bool tgv::execute(std::string_view command) {
    return conversation_ && conversation_->execute(command, transactiontimeout);
}

// Returns at once when no file was opened. Otherwise, each round reads the title and then sleeps,
// ending when the title is the lowered file name, "gv" or "clear.bmp". Without a window the title
// stays empty and never matches, so the whole bound is waited: 15 rounds × 1000 ms = 15 s by
// default.
void tgv::settle() {
    if (currentfile_.empty())
        return;
    const std::string name = lowered(std::filesystem::path(currentfile_).filename().string());
    for (int round = 0; round < settlerounds; ++round) {
        const std::string title =
            window_
                ? lowered(platform::twindowseeker::windowtitle(static_cast<std::int64_t>(window_)))
                : std::string();
        std::this_thread::sleep_for(settleinterval);
        if (title == name || title == "gv" || title == "clear.bmp")
            return;
    }
}

bool tgv::open(const std::string& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    // Set before the command so that settle compares the title against this file; it stays set
    // even when GV refuses the command.
    currentfile_ = file;
    tforegroundkeeper foreground;
    // A command GV did not take changes nothing to wait for.
    if (!execute("FileOpen(" + file + ")"))
        return false;
    settle();
    // The second wait follows only when GV took the zoom command.
    if (execute("ZoomRate(100)"))
        settle();
    return true;
}

bool tgv::copyviewtoclipboard() {
    tforegroundkeeper foreground;
    if (!execute("ClipCopyViewImage()"))
        return false;
    settle();
    return true;
}

// The folder, and the picture in it, are removed when blank returns, after open has had GV load
// the picture and settle has passed. A failure to build or save the picture answers false without
// sending anything to GV.
bool tgv::blank() {
    tprivatefolder folder;
    if (folder.path().empty())
        return false;
    const std::filesystem::path file = folder.path() / "clear.bmp";
    try {
        tbitmapex picture;
        picture.setwidth(31);
        picture.setheight(31);
        picture.savetofile(file);
    } catch (const std::exception&) {
        return false;
    }
    return open(file.string());
}

bool tgv::exit() {
    // The window and process are forgotten whether or not GV took ExitGV; the conversation itself
    // stays until disconnect.
    currentfile_.clear();
    const bool accepted = execute("ExitGV()");
    window_ = 0;
    process_ = 0;
    return accepted;
}
