#include "platform/registry.h"

#include "platform/atomicfile.h"
#include "platform/problemreport.h"
#include "platform/registryhive.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/file.h>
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

tregistryhive load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    int skipped = 0;
    tregistryhive hive = tregistryhive::parse(text.str(), &skipped);
    if (skipped > 0)
        reportproblem("Skipped " + std::to_string(skipped) + " unreadable lines of " +
                      file.string() + " (Error)");
    return hive;
}

// Holds a hive's lock file for one read-change-write.
class thivelock {
public:
    explicit thivelock(const std::filesystem::path& file) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
template <typename change> bool modify(const std::filesystem::path& file, change apply) {
    thivelock lock(file);
    if (!lock.held())
        return false;
    tregistryhive hive = load(file);
    if (!apply(hive))
        return false;
    std::string error;
    if (!writefileatomically(file, hive.serialize(), &error)) {
        reportproblem("Cannot write " + file.string() + ": " + error + " (Error)");
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path registrydirectory() {
    {
        std::lock_guard lock(directorymutex);
        if (!chosendirectory.empty())
            return chosendirectory;
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
    }
    return base / "panorel" / "registry";
}

void setregistrydirectory(const std::filesystem::path& directory) {
    std::lock_guard lock(directorymutex);
    chosendirectory = directory;
}

tregistry::tregistry(std::filesystem::path directory)
    : directory_(directory.empty() ? registrydirectory() : std::move(directory)) {}

std::filesystem::path tregistry::hivefile(thive hive) const {
    return directory_ / (std::string(hivename(hive)) + ".reg");
}

bool tregistry::keyexists(thive hive, std::string_view key) const {
    return validpath(key) && load(hivefile(hive)).find(key) != nullptr;
}

bool tregistry::createkey(thive hive, std::string_view key) {
    if (!validpath(key))
        return false;
    if (keyexists(hive, key))
        return true;
    return modify(hivefile(hive), [&](tregistryhive& content) {
        content.create(key);
        return true;
    });
}

std::optional<std::string> tregistry::readstring(thive hive, std::string_view key,
                                                 std::string_view name) const {
    if (!validpath(key))
        return std::nullopt;
    tregistryhive content = load(hivefile(hive));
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
    return modify(hivefile(hive), [&](tregistryhive& content) {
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
    return modify(hivefile(hive), [&](tregistryhive& content) {
        tregistryhive::tkey* found = content.find(key);
        return found && found->values.erase(tregistryhive::folded(name)) > 0;
    });
}

bool tregistry::deletekey(thive hive, std::string_view key) {
    if (!validpath(key))
        return false;
    return modify(hivefile(hive), [&](tregistryhive& content) { return content.remove(key); });
}

std::vector<std::string> tregistry::subkeys(thive hive, std::string_view key) const {
    std::vector<std::string> names;
    tregistryhive content = load(hivefile(hive));
    if (const tregistryhive::tkey* found = validpath(key) ? content.find(key) : nullptr) {
        for (const auto& [folded, sub] : found->subkeys)
            names.push_back(sub->name);
    }
    return names;
}

std::vector<std::string> tregistry::valuenames(thive hive, std::string_view key) const {
    std::vector<std::string> names;
    tregistryhive content = load(hivefile(hive));
    if (const tregistryhive::tkey* found = validpath(key) ? content.find(key) : nullptr) {
        for (const auto& [folded, value] : found->values)
            names.push_back(value.name);
    }
    return names;
}

} // namespace platform
