#include "platform/systemprobes.h"

#include "platform/windowseeker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// A UUCP lock file holds the holder's process id, as ten ASCII digits or as a binary int.
bool lockfileislive(const std::filesystem::path& lockfile) {
    std::ifstream in(lockfile, std::ios::binary);
    if (!in)
        return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long pid = 0;
    // Process ids stay below 2^22, so a binary id always ends in a zero byte; text never does.
    if (content.size() == 4 && content[3] == '\0') {
        std::int32_t binary;
        std::memcpy(&binary, content.data(), 4);
        pid = binary;
    } else {
        pid = std::strtol(content.c_str(), nullptr, 10);
    }
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

bool dosboxexists() {
    return windowseeker().findwindowbyclass("tty") != -1;
}

bool serialportbusy(const std::filesystem::path& device, const std::filesystem::path& lockfolder) {
    struct stat port {};
    if (::stat(device.c_str(), &port) != 0)
        return false; // no such port
    if (lockfileislive(lockfolder / ("LCK.." + device.filename().string())))
        return true;
    // The device itself is never opened: an open (and its close) can raise or drop the modem
    // lines of a real port. Instead every process whose descriptors we may read is asked
    // whether one of them is the port.
    auto same = [&port](const struct stat& other) {
        if (S_ISCHR(port.st_mode) && S_ISCHR(other.st_mode))
            return port.st_rdev == other.st_rdev;
        return port.st_dev == other.st_dev && port.st_ino == other.st_ino;
    };
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return false;
    bool busy = false;
    while (!busy) {
        const dirent* process = ::readdir(processes);
        if (process == nullptr)
            break;
        if (process->d_name[0] < '0' || process->d_name[0] > '9')
            continue;
        const std::string folder = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = ::opendir(folder.c_str());
        if (descriptors == nullptr)
            continue; // another user's process, or one that has ended
        while (const dirent* descriptor = ::readdir(descriptors)) {
            if (descriptor->d_name[0] == '.')
                continue;
            struct stat open {};
            if (::stat((folder + "/" + descriptor->d_name).c_str(), &open) == 0 && same(open)) {
                busy = true;
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return busy;
}

bool comportbusy(int port) {
    if (port < 1)
        return false;
    return serialportbusy("/dev/ttyS" + std::to_string(port - 1), "/var/lock");
}

pid_t startprocess(const std::filesystem::path& file, const std::vector<std::string>& arguments) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return -1;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    std::vector<std::string> words{absolute.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, absolute.parent_path().c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, absolute.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return -1;
    // Nobody waits for the programs we start; a waiter keeps them from lingering as zombies.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return pid;
}

bool startprogram(const std::filesystem::path& file) {
    return startprocess(file, {}) > 0;
}

std::string windowsdirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path folder;
    if (data && *data) {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string text = folder.string();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

std::string tempdirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code error;
    std::string text = tmp && *tmp && std::filesystem::is_directory(tmp, error) ? tmp : "/tmp";
    if (text.back() != '/')
        text += '/';
    return text;
}

} // namespace platform
