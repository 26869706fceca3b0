#pragma once

#include "platform/conversation.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class tprofiler;

// The bridge to the outside viewer GV: it starts GV in its conversation mode, has it open a file
// at 100 % and copy its view to the clipboard, and switches it to a blank picture afterwards so
// that it does not keep the user's file open. Settings live in the profile "profile_gv".
//
// Every wait has an upper bound, so that a GV that never answers cannot hold the caller: the
// connection is retried every 100 ms for at most `connecttimeout`, and the wait for GV's title
// to show the opened file ends after `settlerounds` rounds.
class tgv {
public:
    static constexpr std::chrono::milliseconds transactiontimeout{30000};
    static constexpr std::chrono::milliseconds connectinterval{100};

    tgv();
    ~tgv();
    tgv(const tgv&) = delete;
    tgv& operator=(const tgv&) = delete;

    // The GV path is set and names an existing file.
    bool available() const;
    bool accepts(std::string_view filename) const;
    const std::vector<std::string>& extensions() const { return extensions_; }
    const std::string& path() const { return path_; }
    void setpath(std::string path) { path_ = std::move(path); }
    bool visible() const { return visible_; }
    void setvisible(bool visible);

    // Disconnects and connects again.
    bool prepare();
    bool connect();
    void disconnect();
    bool connected() const { return conversation_.has_value(); }
    // Opens the file in GV at 100 %; false for a file that does not exist or a GV that does not
    // take the command.
    bool open(const std::string& file);
    // GV copies its view image to the clipboard (standard DIB format); true when it took the
    // command.
    bool copyviewtoclipboard();
    // Opens a black 31 x 31 picture in GV, written to the temporary folder and removed again.
    bool blank();
    bool exit();

    // The bounds of the waits (tests shorten them): how long a started GV may take to answer,
    // and the pause and the number of rounds of the wait for GV's title.
    std::chrono::milliseconds connecttimeout{15000};
    std::chrono::milliseconds settleinterval{1000};
    int settlerounds = 15;

    std::uint64_t window() const { return window_; }
    const std::string& currentfile() const { return currentfile_; }

private:
    bool start();
    bool execute(std::string_view command);
    void settle();
    void findwindow(std::chrono::milliseconds timeout);

    std::unique_ptr<tprofiler> profile_;
    std::string path_;
    bool visible_ = false;
    std::vector<std::string> extensions_;
    std::optional<platform::tconversation> conversation_;
    pid_t process_ = 0;
    std::uint64_t window_ = 0;
    std::string currentfile_;
};
