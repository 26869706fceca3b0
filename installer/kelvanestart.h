#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {
class tregistry;
}
struct tinstallfolders;

// How the program starts: the uninstall wizard for a ".uix" path, else the setup wizard when
// the install script lies beside the program, else a message.
struct tkelvanestart {
    enum tmode { setup, uninstall, failure } mode = failure;
    std::filesystem::path file; // the install script or the uninstall information
    std::string message;        // for a failure: the text shown under "失敗 - Failure"
};

// The first nine parameters joined with single blanks, empty ones skipped, so that a path with
// blanks that the shell split survives.
std::string joinparameters(std::span<const std::string> parameters);

// Decides the start from the parameters (without the program name), the program's own base
// name and its folder.
tkelvanestart decidestart(std::span<const std::string> parameters, std::string_view programname,
                          const std::filesystem::path& programfolder);

inline constexpr std::string_view nosetupinformation =
    "セットアップ情報が見つかりません。手動で削除もしくは移動された可能性があります。";
inline constexpr std::string_view cannotstartalone = "このプログラムは単独起動できません。";

// The whole program: decides, shows the message or runs the wizard; answers the exit code.
int runkelvane(int argc, char** argv);
