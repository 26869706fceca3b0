#pragma once

#include "common/bitmapex.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class tpicturedecoder;
class tunlha32;

// The explorer's thumbnails: one 128 x 128 bitmap file per picture in a cache folder per listed
// directory under "profile/thumbnail/", packed into one LHA archive per folder while the explorer
// is closed and extracted again when the directory is listed. Nothing here writes outside
// "profile/thumbnail/": folder names and thumbnail names are checked before they are used.
class tthumbnailcache {
public:
    static constexpr int side = 128;

    tthumbnailcache(tpicturedecoder& decoder, tunlha32& archiver, std::uintptr_t window = 0);

    // The cache name of a directory: its path without "/". A name that would be empty or only
    // dots (and so the cache root or its parent) gets a leading "_".
    static std::string cachename(std::string_view directory);
    // A byte count with a comma every three digits from the right ("1,234,567", "-1").
    static std::string groupdigits(std::int64_t value);
    // The scale factor that fits a w x h picture to the 128-pixel frame.
    static double scalefactor(int width, int height);

    // "profile/thumbnail" beside the executable.
    static std::filesystem::path root();
    // The cache folder of the directory last prepared.
    const std::filesystem::path& folder() const { return folder_; }

    // Creates the cache folder of the cache name, extracts its archive into it when the archiver
    // is there, and makes it the current one.
    void prepare(std::string_view cachename);
    // The thumbnail file of a picture in the current folder: its file name without directory and
    // extension. Empty for a name that cannot be a file of the folder ("..", "").
    std::filesystem::path thumbnailfile(std::string_view picture) const;
    // Decodes the picture (or the member of the archive), scales and centres it in a 128 x 128
    // frame and saves it; the file's path, or empty when it cannot be made.
    std::filesystem::path make(std::string_view picture, std::string_view archive);
    // Loads a thumbnail file into `bitmap`. A damaged file is deleted (so that it is made again)
    // and false answered.
    static bool load(const std::filesystem::path& file, tbitmapex& bitmap);
    // Moves every cache folder's files into its archive and removes the folders that end empty.
    void pack();
    // Deletes every file directly in the cache root: the archives and loose files; folders stay.
    void clear();

    // How many pictures were decoded to make thumbnails.
    int decodes() const { return decodes_; }
    bool archiveravailable() const;
    bool archiverrunning() const;

    // Where the diagnostic lines go (the diagnostic monitor unless replaced).
    std::function<void(std::string_view)> log;

private:
    bool command(const std::string& line);

    tpicturedecoder& decoder_;
    tunlha32& archiver_;
    std::uintptr_t window_;
    std::filesystem::path folder_;
    int decodes_ = 0;
};
