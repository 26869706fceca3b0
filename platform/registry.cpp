#include "platform/registry.h"

#include "platform/atomicfile.h"
#include "platform/problemreport.h"
#include "platform/registryhive.h"
#include "platform/trustedfolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex directorymutex;
std::filesystem::path chosendirectory;

const char* hivename(thive hive) {
    switch (hive) {
    case thive::currentuser:
        return "currentuser";
    case thive::localmachine:
        return "localmachine";
    case thive::classesroot:
        return "classesroot";
    }
    return "currentuser";
}

// Key paths end up in section lines of the hive file, which line ends would break.
bool validpath(std::string_view path) {
    return path.find_first_of("\r\n") == std::string_view::npos;
}

// The whole content of a hive file, read without following a symbolic link; a missing file is
// an empty hive. A file that another user could have written is not read.
tregistryhive load(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            reportproblem("Cannot read " + file.string() + ": " + std::strerror(errno) +
                          " (Error)");
        return {};
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        reportproblem("Refused " + file.string() +
                      ": not a regular file of ours closed to other users (Error)");
        ::close(fd);
        return {};
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    int skipped = 0;
    tregistryhive hive = tregistryhive::parse(text, &skipped);
    if (skipped > 0)
        reportproblem("Skipped " + std::to_string(skipped) + " unreadable lines of " +
                      file.string() + " (Error)");
    return hive;
}

// Makes the missing folders of the chain, each closed to others (0700).
void makefolders(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || std::filesystem::exists(folder, error))
        return;
    makefolders(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);
}

// Why the store in `folder` cannot be used, or empty. A folder not made yet is judged by the
// nearest folder above it that exists, which is where it would be made.
std::string folderproblem(const std::filesystem::path& folder) {
    if (folder.empty())
        return "no home folder: neither HOME nor the password database names one";
    std::filesystem::path existing = folder;
    std::error_code error;
    while (!std::filesystem::exists(existing, error) && existing.has_relative_path())
        existing = existing.parent_path();
    return untrustedfolder(existing);
}

// Holds a hive's lock file for one read-change-write.
class thivelock {
public:
    explicit thivelock(const std::filesystem::path& file) {
        makefolders(file.parent_path());
        if (std::string problem = untrustedfolder(file.parent_path()); !problem.empty()) {
            reportproblem("Registry store refused: " + problem + " (Error)");
            return;
        }
        fd_ = ::open((file.string() + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~thivelock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Runs one change on a hive under its lock; the file is written only when the change says so.
template <typename tchange> bool modify(const std::filesystem::path& file, tchange apply) {
    thivelock lock(file);
    if (!lock.held())
        return false;
    // A save killed before its rename left its temporary file; no writer of this hive can be
    // busy now, as each holds the lock.
    removeorphanedtemporaries(file);
    tregistryhive hive = load(file);
    if (!apply(hive))
        return false;
    std::string error;
    // A failed write is reported by writefileatomically.
    return writefileatomically(file, hive.serialize(), &error, 0600);
}

} // namespace

std::filesystem::path registrydirectory() {
    {
        std::lock_guard lock(directorymutex);
        if (!chosendirectory.empty())
            return chosendirectory;
    }
    // A relative XDG_CONFIG_HOME is to be ignored; without a home folder there is no store (a
    // shared folder such as /tmp in its place could be another user's).
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && *config == '/') {
        base = config;
    } else {
        const std::filesystem::path home = homedirectory();
        if (home.empty() || !home.is_absolute())
            return {};
        base = home / ".config";
    }
    return base / "panorel" / "registry";
}

std::string registryproblem() {
    return folderproblem(registrydirectory());
}

void setregistrydirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(directorymutex);
    chosendirectory = directory;
}

tregistry::tregistry(std::filesystem::path directory)
    : directory_(directory.empty() ? registrydirectory() : std::move(directory)) {}

std::string tregistry::problem() const {
    return folderproblem(directory_);
}

tregistryhive tregistry::read(thive hive) const {
    if (directory_.empty())
        return {};
    std::error_code error;
    if (!std::filesystem::exists(directory_, error))
        return {};
    if (std::string refused = untrustedfolder(directory_); !refused.empty()) {
        reportproblem("Registry store refused: " + refused + " (Error)");
        return {};
    }
    return load(hivefile(hive));
}

bool tregistry::change(thive hive, const std::function<bool(tregistryhive&)>& apply) {
    if (directory_.empty()) {
        reportproblem("Registry store refused: " + problem() + " (Error)");
        return false;
    }
    return modify(hivefile(hive), apply);
}

std::filesystem::path tregistry::hivefile(thive hive) const {
    return directory_ / (std::string(hivename(hive)) + ".reg");
}

bool tregistry::keyexists(thive hive, std::string_view key) const {
    return validpath(key) && read(hive).find(key) != nullptr;
}

bool tregistry::createkey(thive hive, std::string_view key) {
    if (!validpath(key))
        return false;
    if (keyexists(hive, key))
        return true;
    return change(hive, [&](tregistryhive& content) {
        content.create(key);
        return true;
    });
}

std::optional<std::string> tregistry::readstring(thive hive, std::string_view key,
                                                 std::string_view name) const {
    if (!validpath(key))
        return std::nullopt;
    tregistryhive content = read(hive);
    const tregistryhive::tkey* found = content.find(key);
    if (!found)
        return std::nullopt;
    auto value = found->values.find(tregistryhive::folded(name));
    if (value == found->values.end())
        return std::nullopt;
    return value->second.data;
}

bool tregistry::writestring(thive hive, std::string_view key, std::string_view name,
                            std::string_view value) {
    if (!validpath(key))
        return false;
    return change(hive, [&](tregistryhive& content) {
        tregistryhive::tkey& target = content.create(key);
        auto& slot = target.values[tregistryhive::folded(name)];
        // A value keeps the spelling of its name from when it was made.
        if (slot.name.empty())
            slot.name = std::string(name);
        slot.data = std::string(value);
        return true;
    });
}

bool tregistry::deletevalue(thive hive, std::string_view key, std::string_view name) {
    if (!validpath(key))
        return false;
    return change(hive, [&](tregistryhive& content) {
        tregistryhive::tkey* found = content.find(key);
        return found && found->values.erase(tregistryhive::folded(name)) > 0;
    });
}

bool tregistry::deletekey(thive hive, std::string_view key) {
    if (!validpath(key))
        return false;
    return change(hive, [&](tregistryhive& content) { return content.remove(key); });
}

std::vector<std::string> tregistry::subkeys(thive hive, std::string_view key) const {
    std::vector<std::string> names;
    tregistryhive content = read(hive);
    if (const tregistryhive::tkey* found = validpath(key) ? content.find(key) : nullptr) {
        for (const auto& [folded, sub] : found->subkeys)
            names.push_back(sub->name);
    }
    return names;
}

std::vector<std::string> tregistry::valuenames(thive hive, std::string_view key) const {
    std::vector<std::string> names;
    tregistryhive content = read(hive);
    if (const tregistryhive::tkey* found = validpath(key) ? content.find(key) : nullptr) {
        for (const auto& [folded, value] : found->values)
            names.push_back(value.name);
    }
    return names;
}

} // namespace platform
