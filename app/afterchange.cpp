/*
 * Runs the actions the event settings name for each change. playchangesound plays the system beep
 * or a chain of sound files. startchangeprogram launches one executable and writes a diagnostic
 * line when the path is not a program.
 */
#include "app/afterchange.h"

#include "common/diagnosticlines.h"
#include "platform/soundplayer.h"
#include "platform/systemprobes.h"

#include <filesystem>
#include <string>

#include <unistd.h>

void playchangesound(std::string_view setting) {
    if (setting == "beep") {
        platform::beep();
        return;
    }
    // Example: "a.wav+b.wav" plays a.wav and then b.wav; "a.wav++" also yields empty parts, and
    // those are skipped.
    while (!setting.empty()) {
        const auto plus = setting.find('+');
        const std::string part(setting.substr(0, plus));
        setting = plus == std::string_view::npos ? std::string_view() : setting.substr(plus + 1);
        std::error_code ec;
        if (!part.empty() && std::filesystem::is_regular_file(part, ec))
            platform::playsound(part, platform::soundsync | platform::soundnostop);
    }
}

bool startchangeprogram(std::string_view setting) {
    if (setting.empty())
        return false;
    const std::filesystem::path file{std::string(setting)};
    std::error_code ec;
    // A missing path returns false without a diagnostic line, and an error during the check counts
    // as missing.
    if (!std::filesystem::exists(file, ec))
        return false;
    if (!std::filesystem::is_regular_file(file, ec) || ::access(file.c_str(), X_OK) != 0) {
        writeline("{Panorel} - Not a Program: " + file.string() + " (Skipped)");
        return false;
    }
    return platform::startprogram(file);
}
