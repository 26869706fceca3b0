#pragma once

#include <string>
#include <utility>
#include <vector>

// What an install script says, and its text in the ini format the installer reads.
struct tinstallscriptcontent {
    std::string applicationname;
    std::string bindedfilename;
    std::string uninstallationtitle;
    bool sendto = false;
    std::string sendtotitle; // the title the "SendTo" page offers; empty: the installer's default
    bool username = false;
    std::vector<std::string> erase;
    std::vector<std::pair<std::string, std::string>> rename;   // old name, new name
    std::vector<std::pair<std::string, std::string>> relation; // extension, "verb,command"
    std::vector<std::pair<std::string, std::string>> shortcut; // file, title
};

// The script's text. Empty with a reason in `error` when a value would not read back as
// written (a line break anywhere, or "=" in a value of a section whose value is read after the
// last "=").
std::string installscripttext(const tinstallscriptcontent& content, std::string* error = nullptr);
