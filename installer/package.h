#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The package file ("*.qpk"), little-endian:
//   offset 0        4 bytes    count N
//   offset 4        20 x N     per file a 16-byte name (zero-padded; no terminator when 16 bytes
//                              long) and a 4-byte size
//   offset 4 + 20N  sizes      the content of each file back to back, in directory order
inline constexpr std::size_t packagenamelength = 16;
inline constexpr std::size_t packagedirectoryentrysize = 20;

struct tpackageentry {
    std::string name;
    std::uint32_t size = 0;
    std::uint64_t offset = 0; // of the content, from the start of the file
};

// Whether a name may be a package entry: 1 to 16 bytes, no "/", "\", ".." or zero byte, so that
// every entry lands directly inside the installation folder.
bool validpackagename(std::string_view name);

// Reads the directory from the first bytes of a package of `filesize` bytes (`head` holds at
// least the count and the directory when the package is whole). Refuses a directory or content
// that runs past the end of the file and any entry whose name is not valid, answering nothing
// with the reason in `error`.
std::optional<std::vector<tpackageentry>> readpackagedirectory(std::span<const std::uint8_t> head,
                                                               std::uint64_t filesize,
                                                               std::string* error = nullptr);

// A package file opened for installation. The whole directory is checked when it is opened, so
// a broken package is refused before anything is written.
class tpackage {
public:
    tpackage() = default;
    ~tpackage();
    tpackage(const tpackage&) = delete;
    tpackage& operator=(const tpackage&) = delete;

    // False with a reason when the file cannot be read or its directory is broken.
    bool open(const std::filesystem::path& filename, std::string* error = nullptr);
    const std::vector<tpackageentry>& entries() const { return entries_; }

    // Writes one entry's content to `target`, replacing it: the bytes go to a temporary file in
    // the target's folder, which is renamed into place once it is whole. Programs (ELF files and
    // scripts) are made executable. False with a reason when it cannot.
    bool extract(const tpackageentry& entry, const std::filesystem::path& target,
                 std::string* error = nullptr) const;

private:
    int fd_ = -1;
    std::vector<tpackageentry> entries_;
};

// Builds the bytes of a package from named contents, refusing (with the name in `error`) a name
// that is not a valid package name rather than cutting it.
std::optional<std::string>
buildpackage(const std::vector<std::pair<std::string, std::string>>& files,
             std::string* error = nullptr);
