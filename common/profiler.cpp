/*
 * Keeps one component's settings as text lines in memory, loaded from a file under the profile
 * directory (or a full path) at construction and written back by save or the destructor. Each read
 * finds the first line whose first field equals the key. String reads return everything after the
 * first comma, while numeric and switch reads parse only the field splitfield gives as field 1 and
 * fall back to the default when the key or the number is missing. Each write drops the key's
 * current line and puts the new one at the front.
 */
#include "common/profiler.h"

#include "common/fieldsplitter.h"
#include "common/linefile.h"
#include "common/textnumber.h"
#include "platform/applicationdirectory.h"

#include <system_error>

std::filesystem::path profiledirectory() {
    return platform::applicationdirectory() / "profile/";
}

// An empty name is not a full path, so it yields the profile directory itself.
std::filesystem::path resolvestorename(std::string_view storename) {
    if (!storename.empty() && storename.front() == '/')
        return std::filesystem::path(storename);
    return profiledirectory() / storename;
}

tprofiler::tprofiler(std::string_view storename) : filename_(resolvestorename(storename)) {
    // The error_code form keeps a failure to create the folder from throwing; the file is read
    // whether or not the folder could be made.
    std::error_code ec;
    std::filesystem::create_directories(filename_.parent_path(), ec);
    lines_ = readlines(filename_);
}

tprofiler::~tprofiler() {
    save();
}

// Linear search, first match wins: if the file holds a key twice, only the earlier line is seen,
// and writestring removes only that one, so the later duplicate stays in the lines behind the new
// front line.
std::vector<std::string>::const_iterator tprofiler::find(std::string_view key) const {
    for (auto it = lines_.begin(); it != lines_.end(); ++it)
        if (splitfield(*it, 0) == key)
            return it;
    return lines_.end();
}

const std::string* tprofiler::value(std::string_view key, std::string_view* firstfield) const {
    auto it = find(key);
    if (it == lines_.end())
        return nullptr;
    if (firstfield)
        *firstfield = splitfield(*it, 1);
    return &*it;
}

std::string tprofiler::readstring(std::string_view key, std::string_view defaultvalue) const {
    const std::string* line = value(key, nullptr);
    if (!line)
        return std::string(defaultvalue);
    std::size_t comma = line->find(',');
    // A key line with no comma is present, so it returns an empty string rather than the default.
    return comma == std::string::npos ? std::string() : line->substr(comma + 1);
}

std::int32_t tprofiler::readinteger(std::string_view key, std::int32_t defaultvalue) const {
    std::string_view text;
    if (!value(key, &text))
        return defaultvalue;
    return parseinteger(text).value_or(defaultvalue);
}

bool tprofiler::readbool(std::string_view key, bool defaultvalue) const {
    std::string_view text;
    if (!value(key, &text))
        return defaultvalue;
    auto number = parseinteger(text);
    // Any nonzero integer reads as true, and text that is not an integer gives the default.
    return number ? *number != 0 : defaultvalue;
}

double tprofiler::readreal(std::string_view key, double defaultvalue) const {
    std::string_view text;
    if (!value(key, &text))
        return defaultvalue;
    return parsereal(text).value_or(defaultvalue);
}

void tprofiler::writestring(std::string_view key, std::string_view value) {
    auto it = find(key);
    if (it != lines_.end())
        lines_.erase(it);
    // Erasing before inserting keeps one visible line per key, and inserting at the front keeps
    // the newest write first.
    lines_.insert(lines_.begin(), singleline(key) + "," + singleline(value));
}

void tprofiler::writeinteger(std::string_view key, std::int32_t value) {
    writestring(key, std::to_string(value));
}

void tprofiler::writebool(std::string_view key, bool value) {
    writestring(key, value ? "1" : "0");
}

void tprofiler::writereal(std::string_view key, double value) {
    writestring(key, formatreal(value));
}

bool tprofiler::save() {
    // The destructor calls this and ignores the result, so a caller that must know about a failed
    // write should call save itself.
    return writelines(filename_, lines_);
}
