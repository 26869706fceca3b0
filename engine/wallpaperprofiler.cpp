/*
 * Keeps wallpaper property records as comma-separated lines loaded from the profile element list.
 * An index maps each line's key, the picture's base name plus its file size, to the lines holding
 * it, newest first. lookup builds the key and reads the matching record, or else the default
 * record, into the current record. current() fills in the desktop colour lazily when no record
 * gave one. writerecord puts a new line at the front, deleterecord removes the newest line for a
 * key, and the whole list is saved on destruction.
 */
#include "engine/wallpaperprofiler.h"

#include "common/elementlist.h"
#include "common/linefile.h"
#include "common/textnumber.h"
#include "platform/desktopcolor.h"

#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::string_view listname = "profile/element_wallpaperprofiler";
constexpr std::string_view defaultkey = "default-1";
// A record has 16 fields: the key, the title and the 14 property values, in the order writerecord
// emits them.
constexpr std::size_t fieldcount = 16;

std::int64_t filesize(std::string_view path) {
    struct stat st {};
    // A path that is missing or not a regular file gives -1, which then ends its record key.
    if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

// A record line cut at its commas, without the field splitter's limit of 24 fields.
std::vector<std::string_view> allfields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string_view fieldzero(std::string_view line) {
    return line.substr(0, line.find(','));
}

std::int32_t integerfield(std::string_view text, std::int32_t defaultvalue) {
    return parseinteger(text).value_or(defaultvalue);
}

bool boolfield(std::string_view text) {
    // Only a field that parses as exactly 1 is true; empty or unparsable text reads as false.
    return parseinteger(text) == 1;
}

} // namespace

twallpaperprofiler::twallpaperprofiler() {
    for (auto& line : loadelementlist(listname)) {
        if (line.empty())
            continue;
        lines_.push_back(std::move(line));
        // Appending keeps file order within each key's list, so the first line in the file for a
        // key is the one read.
        index(std::prev(lines_.end()), false);
    }
}

twallpaperprofiler::~twallpaperprofiler() {
    save();
}

void twallpaperprofiler::index(lineiterator line, bool first) {
    auto& places = index_[std::string(fieldzero(*line))];
    if (first)
        places.push_front(line);
    else
        places.push_back(line);
}

std::string twallpaperprofiler::basename(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string twallpaperprofiler::recordkey(std::string_view path, std::int64_t size) {
    // A comma or a line break in a file name would cut the record apart: they are written as
    // escapes in the key, so that such a picture keeps a record of its own.
    std::string key;
    // Example: "/pics/a,b.jpg" of 2048 bytes has base name "a,b" and key "a%2Cb2048".
    for (char c : basename(path)) {
        switch (c) {
        case ',':
            key += "%2C";
            break;
        case '\r':
            key += "%0D";
            break;
        case '\n':
            key += "%0A";
            break;
        default:
            key += c;
        }
    }
    return key + std::to_string(size);
}

std::string twallpaperprofiler::recordkey(std::string_view path) {
    // "default" names the default record whatever the working folder holds.
    if (path == "default")
        return std::string(defaultkey);
    return recordkey(path, filesize(path));
}

void twallpaperprofiler::lookup(std::string_view path) {
    currentsizeknown_ = false;
    findrecord(path, recordkey(path));
}

void twallpaperprofiler::lookup(std::string_view path, std::int64_t size) {
    currentsize_ = size;
    // relookup uses this flag to repeat the lookup the same way, either by stat-ing the file or
    // with the size given here.
    currentsizeknown_ = true;
    findrecord(path, path == "default" ? std::string(defaultkey) : recordkey(path, size));
}

void twallpaperprofiler::findrecord(std::string_view path, const std::string& key) {
    // Resetting first means properties that no found line sets keep their defaults, and a lookup
    // that finds nothing leaves only path and title set.
    current_ = {};
    current_.path = std::string(path);
    current_.title = basename(path);
    colorpending_ = true;

    auto found = index_.find(key);
    if (found == index_.end())
        found = index_.find(std::string(defaultkey));
    if (found != index_.end())
        readrecord(*found->second.front());
}

const twallpaperrecord& twallpaperprofiler::current() const {
    if (colorpending_) {
        // The desktop colour is fetched at most once per lookup, on the first call to current()
        // after it.
        current_.properties.backgroundcolor = platform::desktopcolor();
        colorpending_ = false;
    }
    return current_;
}

void twallpaperprofiler::relookup() {
    std::string path = current_.path;
    if (currentsizeknown_)
        lookup(path, currentsize_);
    else
        lookup(path);
}

// Reads fields 1 to 15 of a record into the current record, from the left: fields after the
// sixteenth (a line written by a later version) are ignored.
void twallpaperprofiler::readrecord(const std::string& line) {
    std::vector<std::string_view> fields = allfields(line);
    // Short lines are padded with empty views, which read the same as empty fields in the file.
    fields.resize(fieldcount);

    if (fields[1] != "default")
        current_.title = std::string(fields[1]);
    twallpaperproperties& p = current_.properties;
    p.tile = boolfield(fields[2]);
    p.zoom = integerfield(fields[3], 100);
    p.rotation = integerfield(fields[4], 0);
    p.weight = integerfield(fields[5], 1);
    if (p.weight <= 0)
        p.weight = 1;
    p.originx = integerfield(fields[6], 0);
    p.originy = integerfield(fields[7], 0);
    // A colour field that parses overrides the desktop colour and clears the pending flag.
    if (auto color = parseinteger(fields[8])) {
        p.backgroundcolor = *color;
        colorpending_ = false;
    }
    p.brightness = integerfield(fields[9], 100);
    p.negative = boolfield(fields[10]);
    p.interlace = boolfield(fields[11]);
    p.colorfilter = integerfield(fields[12], -1);
    p.blur = integerfield(fields[13], 0);
    p.rgbnoise = integerfield(fields[14], 0);
    p.monochrome = boolfield(fields[15]);
}

void twallpaperprofiler::writerecord(std::string_view path, std::string_view title,
                                     const twallpaperproperties& p) {
    // The line format has no escapes: a comma in the title would move every later field, so
    // commas are stored as their full-width form.
    std::string line = recordkey(path) + ",";
    for (char c : singleline(title)) {
        if (c == ',')
            line += "\uFF0C";
        else
            line += c;
    }
    auto add = [&line](std::int32_t value) {
        line += ',';
        line += std::to_string(value);
    };
    // Each bool passes through the int32 parameter as 0 or 1, matching what boolfield reads back.
    add(p.tile);
    add(p.zoom);
    add(p.rotation);
    add(p.weight);
    add(p.originx);
    add(p.originy);
    add(p.backgroundcolor);
    add(p.brightness);
    add(p.negative);
    add(p.interlace);
    add(p.colorfilter);
    add(p.blur);
    add(p.rgbnoise);
    add(p.monochrome);

    // Older lines for the same key stay in the list and are saved too; only the front one is read.
    lines_.push_front(std::move(line));
    index(lines_.begin(), true);
}

void twallpaperprofiler::deleterecord(std::string_view path) {
    auto found = index_.find(recordkey(path));
    if (found == index_.end())
        return;
    // Only the newest line for the key goes, so an older line with the same key, if any, becomes
    // the one lookup reads.
    lines_.erase(found->second.front());
    found->second.pop_front();
    if (found->second.empty())
        index_.erase(found);
}

bool twallpaperprofiler::save() {
    std::vector<std::string> lines(lines_.begin(), lines_.end());
    return saveelementlist(listname, lines);
}
