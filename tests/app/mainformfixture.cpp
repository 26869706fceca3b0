/*
 * Builds a scratch world for tests of the main program. The constructor makes a unique temporary
 * folder with registry and data subfolders. It then points the registry, the application
 * directory, XDG_DATA_HOME and, once per process, the message namespace at that folder. The
 * destructor detaches the application directory and deletes the folder. The helpers copy built
 * plug-ins in, write and read profile files with CR LF line ends, and write, read and probe
 * one-colour 24-bit BMP files.
 */
#include "tests/app/mainformfixture.h"

#include "platform/applicationdirectory.h"
#include "platform/registry.h"
#include "platform/runtimedirectory.h"

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

tmainworld::tmainworld() {
    std::string pattern = (fs::temp_directory_path() / "panorel-main-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of pattern in place, so folder_ takes the unique name; on
    // failure it throws before any variable is changed.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    folder_ = pattern;
    fs::create_directories(folder_ / "registry");
    fs::create_directories(folder_ / "data");
    // One namespace for the whole process: the message layer takes it on first use.
    static const bool isolated = [] {
        ::setenv(platform::namespacevariable, ("main-" + std::to_string(::getpid())).c_str(), 1);
        return true;
    }();
    (void)isolated;
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    // The registry and the application directory point into the world; XDG_DATA_HOME, set just
    // above, sends the trash into data.
    platform::setregistrydirectory(folder_ / "registry");
    platform::setapplicationdirectory(folder_);
}

tmainworld::~tmainworld() {
    // The application directory is cleared before the folder it names is deleted; remove_all
    // reports errors through ec, so the destructor does not throw.
    platform::setapplicationdirectory({});
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

fs::path tmainworld::pictures(const std::string& name) const {
    fs::create_directories(folder_ / name);
    return folder_ / name;
}

void tmainworld::install(const std::vector<std::string>& names) const {
    // Each name is copied from the build's bin folder and replaces any earlier copy.
    for (const auto& name : names)
        fs::copy_file(fs::path(PANOREL_BINARY_DIR) / "bin" / name, folder_ / name,
                      fs::copy_options::overwrite_existing);
}

void tmainworld::writeprofile(const std::string& name,
                              const std::vector<std::string>& lines) const {
    fs::create_directories(folder_ / "profile");
    std::ofstream out(folder_ / "profile" / name, std::ios::binary);
    // Each line ends in CR LF.
    for (const auto& line : lines)
        out << line << "\r\n";
}

std::string tmainworld::readprofile(const std::string& name) const {
    std::ifstream in(folder_ / "profile" / name, std::ios::binary);
    // The whole file is returned byte for byte; a file that cannot be opened gives an empty
    // string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writebmp(const fs::path& file, int width, int height, std::uint32_t colour) {
    QImage image(width, height, QImage::Format_RGB888);
    // The low byte is red, the next green and the next blue, so 0x0000FF gives QColor(255, 0, 0)
    // and 0xFF0000 gives blue.
    image.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
    if (!image.save(QString::fromStdString(file.string()), "BMP"))
        throw std::runtime_error("cannot write " + file.string());
}

tbitmapex readbmp(const fs::path& file) {
    tbitmapex bitmap;
    bitmap.loadfromfile(file);
    return bitmap;
}

std::uint32_t colourat(const tbitmapex& bitmap, int x, int y) {
    // row(y) is the start of row y, and x * 3 steps over three bytes per pixel.
    const std::uint8_t* p = bitmap.record().row(y) + x * 3;
    // p[2] goes in the low byte and p[0] in the high one, the reverse of writebmp's packing, so a
    // picture written as 0x0000FF reads back as 0x0000FF.
    return p[2] | (p[1] << 8) | (p[0] << 16);
}
