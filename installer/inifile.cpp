/*
 * Holds an INI-style text as lines: parse() puts lines before the first "[name]" header into a
 * preamble and the others into their section, and text() joins them again with CRLF, keeping
 * comments and blank lines as they stand. Section and key lookups ignore ASCII case and take the
 * first match. Reads return the trimmed text after the first '=', with integers read by
 * parsescriptinteger. writestring() replaces the first matching line or adds one, creating the
 * section if needed, and save() writes text() to the file named at construction.
 */
#include "installer/inifile.h"

#include "platform/asciicase.h"
#include "platform/atomicfile.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank line gives an empty view.
std::string_view trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool samename(std::string_view a, std::string_view b) {
    return platform::asciilower(a) == platform::asciilower(b);
}

// The key of a "key = value" line, or nothing for a comment or a line without "=".
bool linekey(std::string_view line, std::string_view& key) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == ';')
        return false;
    // The key ends at the first '=', so "a=b=c" has key "a", and "=x" has an empty key.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return false;
    key = trimmed(text.substr(0, equals));
    return true;
}

} // namespace

// Accepts an optional sign, then an optional "0x" prefix for hex, and then only digits: "-0x1F"
// gives -31, while "--5", "0x" and "12 3" fail.
bool parsescriptinteger(std::string_view text, std::int64_t& value) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The prefix is taken only when a digit position follows it, so "0x" alone stays decimal and
    // then fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return false;
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // A magnitude above INT64_MAX fails, so INT64_MIN itself cannot be written.
    if (error != std::errc() || end != text.data() + text.size() ||
        magnitude > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

tinifile::tinifile(const std::filesystem::path& filename) : filename_(filename) {
    std::ifstream in(filename, std::ios::binary);
    // A missing or unreadable file leaves the lines empty and loaded_ false; loaded_ is true only
    // when reading hit no bad bit.
    if (!in)
        return;
    std::ostringstream content;
    content << in.rdbuf();
    loaded_ = !in.bad();
    parse(content.str());
}

// Rebuilds all lines from scratch; lines split on LF with one trailing CR dropped, and "[ Erase ]"
// opens section "Erase". A final "\n" adds no empty line, since the loop stops once the text is
// used up.
void tinifile::parse(std::string_view text) {
    preamble_.clear();
    sections_.clear();
    std::vector<std::string>* lines = &preamble_;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view name = trimmed(line);
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
            // A repeated header makes a second section of the same name, which find() never
            // returns.
            sections_.push_back({std::string(trimmed(name.substr(1, name.size() - 2))), {}});
            lines = &sections_.back().lines;
        } else {
            lines->emplace_back(line);
        }
    }
}

// Every line ends in CRLF, so parse(text()) gives back the same lines and sections.
std::string tinifile::text() const {
    std::string result;
    for (const std::string& line : preamble_)
        result += line + "\r\n";
    for (const tsection& section : sections_) {
        result += "[" + section.name + "]\r\n";
        for (const std::string& line : section.lines)
            result += line + "\r\n";
    }
    return result;
}

const tinifile::tsection* tinifile::find(std::string_view section) const {
    for (const tsection& s : sections_)
        if (samename(s.name, section))
            return &s;
    return nullptr;
}

tinifile::tsection* tinifile::find(std::string_view section) {
    for (tsection& s : sections_)
        if (samename(s.name, section))
            return &s;
    return nullptr;
}

const std::string* tinifile::findline(std::string_view section, std::string_view key) const {
    const tsection* s = find(section);
    if (!s)
        return nullptr;
    for (const std::string& line : s->lines) {
        std::string_view name;
        // Comment lines and lines without '=' are skipped.
        if (linekey(line, name) && samename(name, key))
            return &line;
    }
    return nullptr;
}

std::string tinifile::readstring(std::string_view section, std::string_view key,
                                 std::string_view defaultvalue) const {
    const std::string* line = findline(section, key);
    if (!line)
        return std::string(defaultvalue);
    // The value starts after the first '=', so "k = a=b" reads "a=b".
    return std::string(trimmed(std::string_view(*line).substr(line->find('=') + 1)));
}

std::int64_t tinifile::readinteger(std::string_view section, std::string_view key,
                                   std::int64_t defaultvalue) const {
    std::int64_t value = 0;
    // A missing key, empty value or non-number gives the default.
    return parsescriptinteger(readstring(section, key, ""), value) ? value : defaultvalue;
}

bool tinifile::readbool(std::string_view section, std::string_view key, bool defaultvalue) const {
    // Any non-zero integer is true; a value that is not an integer gives the default.
    return readinteger(section, key, defaultvalue ? 1 : 0) != 0;
}

std::vector<std::pair<std::string, std::string>> tinifile::entries(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> result;
    const tsection* s = find(section);
    if (!s)
        return result;
    for (const std::string& line : s->lines) {
        std::string_view key;
        if (!linekey(line, key))
            continue;
        // Unlike readstring(), the value here starts after the last '=': "a=b=c" gives key "a" and
        // value "c".
        const std::string_view value = trimmed(std::string_view(line).substr(line.rfind('=') + 1));
        result.emplace_back(std::string(key), std::string(value));
    }
    return result;
}

void tinifile::writestring(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + "=" + std::string(value);
    // CR and LF become spaces so the entry stays one line: "a\nb" is written as "a b".
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    tsection* s = find(section);
    if (!s) {
        // A missing section is appended at the end under the name as given.
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    for (std::string& existing : s->lines) {
        std::string_view name;
        if (linekey(existing, name) && samename(name, key)) {
            existing = line;
            return;
        }
    }
    // New keys go after the section's last entry, before any trailing blank lines.
    auto at = s->lines.end();
    // With lines {"a=1", "", ""} the new line goes in at index 1, before the two blank lines.
    while (at != s->lines.begin() && trimmed(*(at - 1)).empty())
        --at;
    s->lines.insert(at, line);
}

bool tinifile::save(std::string* error) const {
    // The whole text() is written by platform::writefileatomically, which reports the outcome and
    // any error text.
    return platform::writefileatomically(filename_, text(), error);
}
