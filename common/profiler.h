#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The folder of profile files and element lists: "profile/" beside the executable.
std::filesystem::path profiledirectory();

// A store name that begins with "/" is a full path and is used unchanged; any other name is a
// file in the profile directory.
std::filesystem::path resolvestorename(std::string_view storename);

// The key/value settings store of one component: a text file with one "key,value" line per key,
// the most recently written key first. The file is read once when the store is created and
// written when it is saved or destroyed; reads and writes in between touch only memory.
//
// A text value comes back whole, commas included, so that a path with a comma survives. Numbers
// and switches are read from the text up to the first comma ("12,34" reads as 12).
class tprofiler {
public:
    explicit tprofiler(std::string_view storename);
    ~tprofiler();
    tprofiler(const tprofiler&) = delete;
    tprofiler& operator=(const tprofiler&) = delete;

    std::string readstring(std::string_view key, std::string_view defaultvalue) const;
    std::int32_t readinteger(std::string_view key, std::int32_t defaultvalue) const;
    bool readbool(std::string_view key, bool defaultvalue) const;
    double readreal(std::string_view key, double defaultvalue) const;

    void writestring(std::string_view key, std::string_view value);
    void writeinteger(std::string_view key, std::int32_t value);
    void writebool(std::string_view key, bool value);
    void writereal(std::string_view key, double value);

    // Writes every line to the backing file now; false (and the old file kept) on failure.
    bool save();

    const std::filesystem::path& filename() const { return filename_; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    // The first line whose key equals `key`, or lines_.end().
    std::vector<std::string>::const_iterator find(std::string_view key) const;
    // The text after the key's comma, or nothing when the key is absent.
    const std::string* value(std::string_view key, std::string_view* firstfield) const;

    std::filesystem::path filename_;
    std::vector<std::string> lines_;
};
