/*
 * Turns a command line into absolute paths and an auto-close flag. It also hands those paths to an
 * already running instance by sending messages to that instance's published window handle.
 */
#include "app/pathhandover.h"

#include "platform/asciicase.h"
#include "platform/messages.h"
#include "platform/windowpublication.h"

#include <chrono>
#include <filesystem>

namespace {

// Letter case is folded on ASCII letters only, so "-AutoClose" and "/AUTOCLOSE" both match.
bool isautoclose(const std::string& argument) {
    const std::string lower = platform::asciilower(argument);
    return lower == "-autoclose" || lower == "/autoclose";
}

} // namespace

std::vector<std::string> commandlinepaths(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    for (const auto& argument : arguments) {
        if (argument.empty() || isautoclose(argument))
            continue;
        // With an error_code, a path that cannot be made absolute does not throw; absolute then
        // answers an empty path, which is pushed as an empty string.
        std::error_code ec;
        // lexically_normal folds "." and ".." without touching the disk, e.g. "a/./b/../c" becomes
        // "a/c" under the current directory.
        paths.push_back(std::filesystem::absolute(argument, ec).lexically_normal().string());
    }
    return paths;
}

bool autocloserequested(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments)
        if (isautoclose(argument))
            return true;
    return false;
}

bool handpathstorunninginstance(const std::vector<std::string>& paths) {
    const std::int64_t window = platform::readpublishedhandle("Panorel");
    if (window == -1)
        return false;
    for (const auto& path : paths)
        platform::sendtextmessage(window, mainmessage::openpath, path, std::chrono::seconds(30));
    return platform::postmessage(window, mainmessage::bringforward);
}
