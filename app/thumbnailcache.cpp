/*
 * Keeps thumbnails as files in one cache folder per directory under root(). prepare() picks the
 * current folder and extracts that folder's archive into it, make() decodes a picture through the
 * shared decoder into a side x side bitmap there, load() reads one back, and pack() moves each
 * folder's files into an archive of the folder's name. make() and thumbnailfile() need prepare()
 * first: until then folder_ is empty and they answer an empty path. The archiver is reached only
 * through command(), which passes the stored window value on every call, and prepare() and pack()
 * skip their archive steps when it is unavailable.
 */
#include "app/thumbnailcache.h"

#include "app/folderentries.h"
#include "common/bitmaperror.h"
#include "common/diagnosticlines.h"
#include "engine/picturedecoder.h"
#include "engine/unlha32.h"
#include "platform/applicationdirectory.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <deque>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool regularfile(std::string_view name) {
    std::error_code ec;
    return !name.empty() && fs::is_regular_file(fs::path(name), ec);
}

// The archiver takes quoted words whole, so paths with blanks stay one word.
std::string quotedword(const fs::path& path) {
    std::string word(1, '"');
    word += path.string();
    word += '"';
    return word;
}

// The member's name inside the archive: the picture path past the archive's folder (members may
// sit in folders of the archive), else its file name.
std::string membername(std::string_view picture, std::string_view archive) {
    // With archive "/a/b.lzh" the folder is "/a/", so picture "/a/sub/c.jpg" gives "sub/c.jpg"; a
    // picture outside that folder, or equal to it, falls back to its bare file name.
    const std::string folder = fs::path(archive).parent_path().string() + "/";
    if (picture.size() > folder.size() && picture.substr(0, folder.size()) == folder)
        return std::string(picture.substr(folder.size()));
    return fs::path(picture).filename().string();
}

} // namespace

// log starts out writing each line to writeline(); a caller may replace it.
tthumbnailcache::tthumbnailcache(tpicturedecoder& decoder, tunlha32& archiver,
                                 std::uintptr_t window)
    : log([](std::string_view line) { writeline(line); }), decoder_(decoder), archiver_(archiver),
      window_(window) {}

std::string tthumbnailcache::cachename(std::string_view directory) {
    std::string name;
    // Example: "/home/pics" gives "homepics"; "/" gives "", which counts as all dots because
    // all_of is true on an empty range, so it becomes "_", and ".." becomes "_..".
    std::copy_if(directory.begin(), directory.end(), std::back_inserter(name),
                 [](char c) { return c != '/'; });
    if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; }))
        name.insert(name.begin(), '_');
    return name;
}

std::string tthumbnailcache::groupdigits(std::int64_t value) {
    std::string digits = std::to_string(value);
    const std::ptrdiff_t first = value < 0 ? 1 : 0;
    // The loop stops before the sign position, so 1234567 gives "1,234,567" and -1234 gives
    // "-1,234" rather than "-,1,234"; -123 gets no comma at all.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > first; at -= 3)
        digits.insert(digits.begin() + at, ',');
    return digits;
}

double tthumbnailcache::scalefactor(int width, int height) {
    const double bywidth = double(side) / width;
    const double byheight = double(side) / height;
    // Takes whichever factor lies farther from 1: a 256 x 128 picture gives 0.5 and 1.0 and takes
    // 0.5, so it fits at 128 x 64, while a 64 x 32 picture gives 2 and 4 and takes 4, becoming 256
    // x 128, which make() then crops to the frame. make() rejects widths and heights below 1
    // before calling this.
    return std::abs(1 - bywidth) >= std::abs(1 - byheight) ? bywidth : byheight;
}

fs::path tthumbnailcache::root() {
    return platform::applicationdirectory() / "profile" / "thumbnail";
}

bool tthumbnailcache::archiveravailable() const {
    return archiver_.available();
}

bool tthumbnailcache::archiverrunning() const {
    return archiver_.running();
}

bool tthumbnailcache::command(const std::string& line) {
    return archiver_.command(window_, line);
}

void tthumbnailcache::prepare(std::string_view cachename) {
    folder_ = root() / std::string(cachename);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (!archiver_.available())
        return;
    const fs::path archive = root() / (std::string(cachename) + ".lzh");
    const bool exists = fs::is_regular_file(archive, ec);
    // -1 is logged when the archive is missing or its status or size cannot be read.
    const std::int64_t size = exists ? static_cast<std::int64_t>(fs::file_size(archive, ec)) : -1;
    log("{Panorel} - Extract Cache Bitmap (" + groupdigits(ec ? -1 : size) + " Byte(s))");
    if (exists)
        command("x -n1 " + quotedword(archive) + " " + quotedword(folder_.string() + "/"));
    log("{Panorel} - Completed.");
}

fs::path tthumbnailcache::thumbnailfile(std::string_view picture) const {
    const fs::path name = fs::path(picture).filename();
    std::string stem = name.stem().string();
    // Rejecting "", "." and ".." keeps the result inside folder_. The extension is dropped, so
    // "a.jpg" and "a.png" in one directory both map to the thumbnail file "a".
    if (name.empty() || stem.empty() || stem == "." || stem == ".." || folder_.empty())
        return {};
    return folder_ / stem;
}

fs::path tthumbnailcache::make(std::string_view picture, std::string_view archive) {
    const fs::path file = thumbnailfile(picture);
    // Either the picture or the archive must be a regular file, so a member that exists only
    // inside an archive can still be made.
    if (file.empty() || (!regularfile(picture) && !regularfile(archive)))
        return {};
    // decodes_ counts every attempt that gets this far, including those that then fail to decode.
    ++decodes_;
    const bool decoded = archive.empty()
                             ? decoder_.decodefile(picture)
                             : decoder_.decodefromarchive(archive, membername(picture, archive));
    if (!decoded)
        return {};
    const int width = decoder_.bitmap().width();
    const int height = decoder_.bitmap().height();
    if (width < 1 || height < 1)
        return {};
    // The zoom works on the decoder's own bitmap, which is read out into scratch before clear()
    // resets the decoder for its next user.
    decoder_.zoom(scalefactor(width, height));
    const QImage scratch = decoder_.bitmap().toimage();
    decoder_.clear();

    // Centred, with any overhang cut equally on both sides; outside the picture the frame is
    // white, the list's own background.
    QImage frame(side, side, QImage::Format_RGB32);
    frame.fill(Qt::white);
    {
        QPainter painter(&frame);
        // An overhang makes the offset negative: a 256-pixel-wide scratch starts at x = -64, so 64
        // pixels are cut on each side, while a 100-pixel-wide one starts at 14 with white margins.
        painter.drawImage(QPoint((side - scratch.width()) / 2, (side - scratch.height()) / 2),
                          scratch);
    }
    tbitmapex thumbnail;
    thumbnail.assign(frame);
    thumbnail.savetofile(file);
    return file;
}

bool tthumbnailcache::load(const fs::path& file, tbitmapex& bitmap) {
    // Any exception while loading, or a bitmap with no pixels, deletes the file so the next make()
    // writes it again; errors from that removal are ignored.
    try {
        tbitmapex loaded;
        loaded.loadfromfile(file);
        if (loaded.width() < 1 || loaded.height() < 1)
            throw tbitmaperror("empty thumbnail");
        bitmap.assign(loaded);
        return true;
    } catch (const std::exception&) {
        std::error_code ec;
        fs::remove(file, ec);
        return false;
    }
}

void tthumbnailcache::pack() {
    log("{Panorel} - Compress Cache Bitmap.");
    // Breadth-first walk of every folder below the root, each level sorted and symlinked folders
    // skipped; the whole list is gathered before any folder is touched, so the walk never sees its
    // own changes.
    const fs::path top = root();
    std::vector<fs::path> folders;
    std::deque<fs::path> pending{top};
    std::error_code ec;
    while (!pending.empty()) {
        const fs::path folder = pending.front();
        pending.pop_front();
        std::vector<fs::path> children;
        for (const auto& entry : folderentries(folder))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                children.push_back(entry.path());
        std::sort(children.begin(), children.end());
        for (const auto& child : children) {
            folders.push_back(child);
            pending.push_back(child);
        }
    }
    for (const fs::path& folder : folders) {
        const std::string name = folder.filename().string();
        // Each archive is named after the folder's own name and placed directly in the root,
        // deeper folders included; fs::remove fails on a folder that still holds files, so without
        // the archiver folders with files stay.
        if (archiver_.available())
            command("m -n1 " + quotedword(top / (name + ".lzh")) + " " +
                    quotedword(folder / "*.*"));
        fs::remove(folder, ec); // only an empty folder goes
    }
}

void tthumbnailcache::clear() {
    std::error_code ec;
    // Only entries directly in the root are considered; removal errors are swallowed by ec, so a
    // file that cannot be deleted is just left.
    for (const auto& entry : folderentries(root()))
        if (!entry.is_directory(ec))
            fs::remove(entry.path(), ec);
}
