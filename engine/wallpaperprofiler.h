#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

// The display properties a picture may carry: fields 2 to 15 of its record.
struct twallpaperproperties {
    bool tile = true;
    std::int32_t zoom = 100;   // percent
    std::int32_t rotation = 0; // 0, 90, 180 or 270 degrees
    std::int32_t weight = 1;   // draws per pass in the global file list, at least 1
    std::int32_t originx = 0;
    std::int32_t originy = 0;
    std::int32_t backgroundcolor = 0; // 0x00BBGGRR, negative for system colours
    std::int32_t brightness = 100;    // percent, 0..200
    bool negative = false;
    bool interlace = false;
    std::int32_t colorfilter = -1; // -1 for none
    std::int32_t blur = 0;         // percent
    std::int32_t rgbnoise = 0;     // percent
    bool monochrome = false;

    bool operator==(const twallpaperproperties&) const = default;
};

// The record found by the last lookup.
struct twallpaperrecord {
    std::string path;
    std::string title;
    twallpaperproperties properties;
};

// Per-picture property records, kept in the element list "profile/element_wallpaperprofiler".
// A record is found by the picture's base name and size, not by its folder, so it follows a
// file that moves. The record "default-1" supplies the values for pictures without one.
//
// Each line is: key, title ("default" for the file name), then the fourteen property fields. The
// first line for a key wins; newer records stand first. Lookups go through an index of the
// first line of every key, so that a rebuild looking up a hundred thousand pictures stays fast.
class twallpaperprofiler {
public:
    twallpaperprofiler();
    ~twallpaperprofiler();
    twallpaperprofiler(const twallpaperprofiler&) = delete;
    twallpaperprofiler& operator=(const twallpaperprofiler&) = delete;

    // Sets the current record for a path: its own record, else the default record, else the
    // compiled defaults. The size is read from the file (-1 when it is not a file).
    void lookup(std::string_view path);
    // The same with the file size already known (the rebuild has it from the directory listing).
    void lookup(std::string_view path, std::int64_t size);
    // lookup() of the path last looked up.
    void relookup();

    // Puts a new record for the path at the top of the list.
    void writerecord(std::string_view path, std::string_view title,
                     const twallpaperproperties& properties);
    // Deletes the first record of the path, if any.
    void deleterecord(std::string_view path);
    // Writes the element list; false (and the old file kept) on failure.
    bool save();

    // The current record. Its background colour, when the record has none, is the system's
    // desktop colour, read on first access after the lookup.
    const twallpaperrecord& current() const;
    // The current record's weight, without reading the system's colour (the rebuild needs only
    // the weight of each of its many lookups).
    std::int32_t currentweight() const { return current_.properties.weight; }
    std::size_t count() const { return lines_.size(); }

    // The record key of a file: its name without folder and extension followed by its size in
    // decimal, or by -1 when it is not a file ("sea123456", "x-1", "default-1").
    static std::string recordkey(std::string_view path);
    static std::string recordkey(std::string_view path, std::int64_t size);
    // The file name without folder and extension.
    static std::string basename(std::string_view path);

private:
    using lineiterator = std::list<std::string>::iterator;

    void index(lineiterator line, bool first);
    // Makes the record of `key` (or the default record) the current record of `path`.
    void findrecord(std::string_view path, const std::string& key);
    void readrecord(const std::string& line);

    std::list<std::string> lines_;
    // Every line of each key, in file order.
    std::unordered_map<std::string, std::deque<lineiterator>> index_;
    mutable twallpaperrecord current_;
    mutable bool colorpending_ = false;
    std::int64_t currentsize_ = -1;
    bool currentsizeknown_ = false;
};
