#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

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

private:
    std::filesystem::path directory_;
};

// $XDG_CONFIG_HOME/panorel/registry (~/.config/panorel/registry), unless pointed elsewhere.
std::filesystem::path registrydirectory();
// Points the default store at another folder (tests use a scratch folder); an empty path
// returns to the default.
void setregistrydirectory(const std::filesystem::path& directory);

} // namespace platform
