#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An ini-format text file: "[section]" lines and "key = value" lines below them. Section and key
// names compare without regard to ASCII case; blanks around names and values are dropped; lines
// beginning with ";" are comments. The file is read whole when loaded and written whole, through
// a temporary file and a rename, when saved.
class tinifile {
public:
    tinifile() = default;
    // Reads the file; a missing or unreadable file reads as empty (see loaded()).
    explicit tinifile(const std::filesystem::path& filename);

    // Replaces the content with the text of an ini file.
    void parse(std::string_view text);
    std::string text() const;

    bool loaded() const { return loaded_; }
    const std::filesystem::path& filename() const { return filename_; }

    // The value of a key: the text after its first "=", so values may hold "=" themselves.
    std::string readstring(std::string_view section, std::string_view key,
                           std::string_view defaultvalue) const;
    // An integer written in decimal or with a "0x" prefix in hexadecimal, with an optional sign;
    // anything else reads as the default.
    std::int64_t readinteger(std::string_view section, std::string_view key,
                             std::int64_t defaultvalue) const;
    bool readbool(std::string_view section, std::string_view key, bool defaultvalue) const;

    // A section's lines in file order as key and value pairs, the key being the text before the
    // first "=" and the value the text after the last "=". Lines without "=" are left out.
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // Sets a value, adding the section and the key at their ends when missing. Line breaks in
    // the value become blanks, so a value can never add lines of its own.
    void writestring(std::string_view section, std::string_view key, std::string_view value);
    // Writes the file; false with a reason in `error` when it cannot.
    bool save(std::string* error = nullptr) const;

private:
    struct tsection {
        std::string name;
        std::vector<std::string> lines; // the lines below the section's header, as read
    };
    const tsection* find(std::string_view section) const;
    tsection* find(std::string_view section);
    const std::string* findline(std::string_view section, std::string_view key) const;

    std::filesystem::path filename_;
    bool loaded_ = false;
    std::vector<std::string> preamble_; // lines before the first section
    std::vector<tsection> sections_;
};

// Parses an integer as the install script writes them: decimal or "0x" hexadecimal, optionally
// signed, with nothing after the digits. False on anything else or on overflow.
bool parsescriptinteger(std::string_view text, std::int64_t& value);
