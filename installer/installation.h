#pragma once

#include "installer/installfolders.h"

#include <filesystem>
#include <functional>
#include <string>

namespace platform {
class tregistry;
}

// What the setup wizard hands to the installation, and the installation steps themselves:
// unpacking the package, the erasures and renamings of the script, the uninstall information,
// the launchers, the shell verbs and the records in "kelvane.ini" and the registry.
struct tinstallationrequest {
    std::filesystem::path scriptfile;     // the install script, copied as "kelvane.uix"
    std::filesystem::path packagefile;    // "bindedfilename" + ".qpk" beside the installer
    std::filesystem::path selfexecutable; // copied to the windows directory as "kelvane"
    std::string folder;                   // the installation folder as the user typed it
    std::string username;
    std::string sendtotitle; // empty: no "SendTo" entry
};

enum class tinstallresult {
    done,
    nopackage,   // "書庫ファイルが見つかりません。"
    copyfailed,  // the package is broken or a file cannot be written
    recordfailed // "kelvane.ini" cannot be written
};

// The three progress bars of the installation page.
enum class tinstallbar { files, information, environment };

class tinstallation {
public:
    tinstallation(tinstallationrequest request, tinstallfolders folders,
                  platform::tregistry& registry);

    // Runs every step in order. A step that fails ends the run before the next one; nothing is
    // written when the package is missing or broken.
    tinstallresult run();
    // What failed, for the messages (a file name and the system's reason).
    const std::string& problem() const { return problem_; }

    // Each bar's position and maximum as the steps advance; a maximum of 0 means full.
    std::function<void(tinstallbar bar, int position, int maximum)> OnProgress;

private:
    void progress(tinstallbar bar, int position, int maximum);
    void applyerasuresandrenamings(const std::filesystem::path& folder);
    void registershellverbs(const std::string& folder);
    void createstartmenu(const std::filesystem::path& folder);
    bool copyself();

    tinstallationrequest request_;
    tinstallfolders folders_;
    platform::tregistry& registry_;
    std::string problem_;
};

// Registers a shell verb under the classes root: the default value of the extension's key names
// the file type, whose "shell\<verb>\command" default value becomes the command. False (and
// nothing written) when the extension names no file type.
bool registershellverb(platform::tregistry& registry, std::string_view extension,
                       std::string_view verb, std::string_view command);
