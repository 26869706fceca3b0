#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class tregistryhive;

// The three hives of the registry that the system reads and writes.
enum class thive { currentuser, localmachine, classesroot };

// The registry: one file per hive under registrydirectory(), holding keys with string values.
// Key paths are separated by '\' ("Control Panel\desktop"); empty parts are ignored. Key paths
// and value names compare without regard to ASCII case, and keep the spelling they were created
// with. The empty value name is the key's default value.
//
// Every call reads the hive file afresh, so several processes share the store; a change holds
// the hive's lock file while it reads, changes and replaces the file. The file is replaced
// atomically (writefileatomically), so a crash or a kill during a write leaves the old or the
// new content, never a mix.
class tregistry {
public:
    // A store over `directory` (the default folder when empty).
    explicit tregistry(std::filesystem::path directory = {});

    bool keyexists(thive hive, std::string_view key) const;
    // Creates the key and its missing parents; true when it exists afterwards.
    bool createkey(thive hive, std::string_view key);
    // The value, or nothing when the key or the value is missing.
    std::optional<std::string> readstring(thive hive, std::string_view key,
                                          std::string_view name) const;
    // Writes the value, creating the key (and its parents) when missing.
    bool writestring(thive hive, std::string_view key, std::string_view name,
                     std::string_view value);
    // True when the value existed and is gone.
    bool deletevalue(thive hive, std::string_view key, std::string_view name);
    // Deletes the key with all its subkeys and values; true when it existed and is gone. The
    // hive's root itself is never deleted.
    bool deletekey(thive hive, std::string_view key);
    std::vector<std::string> subkeys(thive hive, std::string_view key) const;
    std::vector<std::string> valuenames(thive hive, std::string_view key) const;

    std::filesystem::path hivefile(thive hive) const;
    // Why the store cannot be used (no home folder; the folder or one above it belongs to
    // another user or is open to others), or empty. Such a store reads as empty and refuses
    // every change, reporting the reason.
    std::string problem() const;

private:
    tregistryhive read(thive hive) const;
    bool change(thive hive, const std::function<bool(tregistryhive&)>& apply);

    std::filesystem::path directory_;
};

// $XDG_CONFIG_HOME/panorel/registry (~/.config/panorel/registry, the home folder taken from the
// password database when HOME is unset), unless pointed elsewhere. Empty when there is no home
// folder. The folders of the chain are made with mode 0700 and hives are written 0600; lock and
// hive files are opened without following symbolic links.
std::filesystem::path registrydirectory();
// Why the default store cannot be used, or empty: what a program says before it stops at start.
std::string registryproblem();
// Points the default store at another folder (tests use a scratch folder); an empty path
// returns to the default.
void setregistrydirectory(const std::filesystem::path& directory);

} // namespace platform
