/*
 * Implements the plug-in test helpers: dlopen loading from the build's bin folder, a randomly
 * named scratch folder, whole-file reads and writes, shell commands and the reference decoders.
 * decodewith is the central check. It calls GetPicture on bytes in memory and verifies the info
 * and bits blocks against the bitmap header they carry. It then expands the bottom-up palette or
 * BGR rows into top-down RGB, which compares byte for byte with what readppm returns from Pillow
 * or djpeg.
 */
#include "tests/plugins/spitestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <dlfcn.h>

namespace spitest {

tlibrary::tlibrary(const std::string& filename) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here; RTLD_LOCAL
    // keeps one plug-in's symbols out of another's lookups. A failure is recorded without stopping
    // the test; loaded() then answers false and symbol answers null.
    handle_ = dlopen((bindirectory() / filename).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        ADD_FAILURE() << "dlopen " << filename << ": " << dlerror();
}

tlibrary::~tlibrary() {
    if (handle_)
        dlclose(handle_);
}

void* tlibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

std::filesystem::path bindirectory() {
    // PANOREL_BINARY_DIR must be defined at compile time, and the plug-ins are expected in its bin
    // folder.
    return std::filesystem::path(PANOREL_BINARY_DIR) / "bin";
}

tscratch::tscratch() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("panorel-plugins-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

tscratch::~tscratch() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

std::vector<std::uint8_t> readfile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file gives an empty vector, because the stream fails and the two iterators compare
    // equal at once.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writefile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

int run(const std::string& command) {
    int status = std::system(command.c_str());
    // A command that did not exit normally answers -1 instead of an exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::filesystem::path& path) {
    // Precondition: the path holds no single quote, which would end the word early.
    return "'" + path.string() + "'";
}

tdecoded decodewith(const tlibrary& plugin, const std::vector<std::uint8_t>& bytes) {
    tdecoded decoded;
    auto getpicture = plugin.entry<susie_getpicture>("GetPicture");
    if (!getpicture) {
        ADD_FAILURE() << "no GetPicture";
        return decoded;
    }
    susie_block info = nullptr, bits = nullptr;
    decoded.result =
        getpicture(reinterpret_cast<const char*>(bytes.data()), static_cast<intptr_t>(bytes.size()),
                   SUSIE_INPUTMEMORY, &info, &bits, nullptr, 0);
    // On failure the plug-in must leave both blocks null, so nothing is freed.
    if (decoded.result != SUSIE_SUCCESS) {
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(bits, nullptr);
        return decoded;
    }
    susie_bitmapinfoheader header;
    std::memcpy(&header, susie_blockdata(info), sizeof header);
    // 8-bit answers carry 256 palette entries of 4 bytes each after the 40-byte header, and 24-bit
    // ones carry none, so info is 1064 or 40 bytes.
    int colors = header.bitcount == 8 ? 256 : 0;
    EXPECT_EQ(susie_blocksize(info), 40u + 4u * static_cast<unsigned>(colors));
    EXPECT_EQ(header.size, 40u);
    EXPECT_GT(header.height, 0) << "rows are stored bottom row first";
    // Rows are padded to a multiple of 4 bytes: width 97 at 24 bits needs 291 bytes, rounded to
    // 292; at 8 bits it needs 97, rounded to 100.
    std::size_t stride = ((static_cast<std::size_t>(header.width) * header.bitcount + 31) / 32) * 4;
    EXPECT_EQ(header.sizeimage, stride * static_cast<std::size_t>(header.height));
    // The bits block may be larger than sizeimage but not smaller.
    EXPECT_GE(susie_blocksize(bits), header.sizeimage);
    decoded.bitcount = header.bitcount;
    decoded.picture.width = header.width;
    decoded.picture.height = header.height;
    const std::uint8_t* table = susie_blockdata(info) + 40;
    const std::uint8_t* pixels = susie_blockdata(bits);
    for (int y = 0; y < header.height; ++y) {
        // A positive height means rows are stored bottom-up, so top row y is read from stored row
        // height - 1 - y.
        const std::uint8_t* row = pixels + static_cast<std::size_t>(header.height - 1 - y) * stride;
        for (int x = 0; x < header.width; ++x) {
            // Palette entries and direct pixels are both stored blue, green, red; the fourth
            // palette byte is skipped.
            const std::uint8_t* bgr = header.bitcount == 8 ? table + 4 * row[x] : row + 3 * x;
            decoded.picture.rgb.insert(decoded.picture.rgb.end(), {bgr[2], bgr[1], bgr[0]});
        }
    }
    std::free(info);
    std::free(bits);
    return decoded;
}

namespace {

// Reads a binary PPM (P6, maxval 255) as written by djpeg and by the Pillow helper.
trgbpicture readppm(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes = readfile(file);
    // Only the first 64 bytes are parsed as text, which is enough for the magic, the size and
    // maxval.
    std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    trgbpicture picture;
    if (magic != "P6" || maxval != 255) {
        ADD_FAILURE() << "not a PPM: " << file;
        return picture;
    }
    // tellg stops right after maxval, and the +1 skips the single whitespace byte that ends the
    // header.
    std::size_t offset = static_cast<std::size_t>(in.tellg()) + 1;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
    EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(width) * height * 3);
    return picture;
}

} // namespace

trgbpicture decodewithpillow(const std::filesystem::path& file) {
    std::filesystem::path out = file.string() + ".pillow.ppm";
    std::string script = "import sys; from PIL import Image; "
                         "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')";
    // convert('RGB') turns palette, grey and alpha pictures into plain RGB; alpha is dropped, not
    // blended.
    EXPECT_EQ(run("/usr/bin/python3 -c \"" + script + "\" " + quoted(file) + " " + quoted(out)), 0);
    return readppm(out);
}

trgbpicture decodewithdjpeg(const std::filesystem::path& file) {
    std::filesystem::path out = file.string() + ".djpeg.ppm";
    // -rgb makes djpeg write RGB even for a grey JPEG, so its output passes readppm's P6 check.
    EXPECT_EQ(run("djpeg -rgb -outfile " + quoted(out) + " " + quoted(file)), 0);
    return readppm(out);
}

} // namespace spitest
