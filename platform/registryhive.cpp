/*
 * Holds a registry hive as a tree of keys with values, found by ASCII-lower-cased names while each
 * node keeps its first spelling. parse reads the line-based text form into that tree, creating
 * each section's key through create and filling values into the section last seen. serialize
 * writes the tree back depth first in map order. escaped and readquoted are inverses for the five
 * escapes the format knows.
 */
#include "platform/registryhive.h"

#include "platform/asciicase.h"

#include <functional>

namespace platform {

namespace {

constexpr std::string_view headerline = "panorel registry 1";

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reads one quoted, escaped string at `pos`; false when the text is not one.
bool readquoted(std::string_view line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the escape unfinished, so the string is
        // refused.
        if (++pos >= line.size())
            return false;
        switch (line[pos]) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            // Any other escape, such as \x, makes the whole line unreadable.
            return false;
        }
    }
    // Running out of line before the closing quote also refuses the string.
    return false;
}

} // namespace

std::string tregistryhive::folded(std::string_view text) {
    return asciilower(text);
}

std::vector<std::string> tregistryhive::splitpath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

tregistryhive::tkey* tregistryhive::find(std::string_view path) {
    tkey* key = &root_;
    for (const std::string& part : splitpath(path)) {
        auto found = key->subkeys.find(folded(part));
        if (found == key->subkeys.end())
            return nullptr;
        key = found->second.get();
    }
    return key;
}

const tregistryhive::tkey* tregistryhive::find(std::string_view path) const {
    return const_cast<tregistryhive*>(this)->find(path);
}

tregistryhive::tkey& tregistryhive::create(std::string_view path) {
    tkey* key = &root_;
    for (const std::string& part : splitpath(path)) {
        // operator[] inserts an empty slot for a missing part, which is then filled; an existing
        // key keeps its first spelling.
        auto& slot = key->subkeys[folded(part)];
        if (!slot) {
            slot = std::make_unique<tkey>();
            slot->name = part;
        }
        key = slot.get();
    }
    return *key;
}

bool tregistryhive::remove(std::string_view path) {
    std::vector<std::string> parts = splitpath(path);
    // An empty path names the root, which is never removed.
    if (parts.empty())
        return false;
    const std::string last = folded(parts.back());
    parts.pop_back();
    tkey* parent = &root_;
    for (const std::string& part : parts) {
        auto found = parent->subkeys.find(folded(part));
        if (found == parent->subkeys.end())
            return false;
        parent = found->second.get();
    }
    return parent->subkeys.erase(last) > 0;
}

tregistryhive tregistryhive::parse(std::string_view text, int* skipped) {
    tregistryhive hive;
    int bad = 0;
    tkey* current = &hive.root_;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only the first line is checked for the header; a file without it is read from its first
        // line as content.
        if (first) {
            first = false;
            if (line == headerline)
                continue;
        }
        if (line.empty())
            continue;
        // A section header switches the target key; "[]" selects the root, since an empty path
        // creates nothing.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            current = &hive.create(line.substr(1, line.size() - 2));
            continue;
        }
        std::size_t pos = 0;
        std::string name, data;
        // A value line must be exactly a quoted name, '=' and a quoted value with nothing after;
        // "a"="b" stores b under a, while "a" = "b" with spaces counts as bad.
        if (readquoted(line, pos, name) && pos < line.size() && line[pos] == '=' &&
            readquoted(line, ++pos, data) && pos == line.size()) {
            // A duplicate name within a section replaces the earlier value, spelling included.
            current->values[folded(name)] = tvalue{name, data};
        } else {
            ++bad;
        }
    }
    if (skipped)
        *skipped = bad;
    return hive;
}

std::string tregistryhive::serialize() const {
    std::string out(headerline);
    out += '\n';
    std::function<void(const tkey&, const std::string&)> write = [&](const tkey& key,
                                                                     const std::string& path) {
        // The root gets no section here; its values were written above under [].
        if (!path.empty()) {
            out += '[' + path + "]\n";
            for (const auto& [folded, value] : key.values)
                out += '"' + escaped(value.name) + "\"=\"" + escaped(value.data) + "\"\n";
        }
        for (const auto& [folded, sub] : key.subkeys)
            write(*sub, path.empty() ? sub->name : path + '\\' + sub->name);
    };
    // Values of the root itself are kept under an empty section name.
    if (!root_.values.empty()) {
        out += "[]\n";
        for (const auto& [folded, value] : root_.values)
            out += '"' + escaped(value.name) + "\"=\"" + escaped(value.data) + "\"\n";
    }
    write(root_, "");
    return out;
}

} // namespace platform
