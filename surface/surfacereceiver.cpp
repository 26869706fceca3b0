#include "surface/surfacereceiver.h"

#include "surface/pseudorandom.h"
#include "surface/surfacemessages.h"

#include "common/diagnosticlines.h"
#include "platform/namedmapping.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The zero-terminated file name held by a named block; empty when there is none.
std::string filenamefrom(const char* mapping) {
    auto block = platform::tnamedmapping::open(mapping);
    if (!block)
        return {};
    auto view = block.map(false);
    if (!view)
        return {};
    const auto* text = reinterpret_cast<const char*>(view.data());
    return {text, strnlen(text, view.size())};
}

// Applet files are pictures of at most 4096 × 4096 pixels and short sounds.
constexpr std::uintmax_t maxappletfile = 128u << 20;

bool readscrambled(const std::string& file, std::vector<std::uint8_t>& bytes) {
    if (file.empty())
        return false;
    // Only a regular file of a sane size: a name such as /dev/zero must not fill the memory.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec) || size > maxappletfile)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    unscramble(bytes);
    return true;
}

} // namespace

bool tsurfacereceiver::handle(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
    switch (message) {
    case surfacemessage::surfacesize:
        if (!slots_.resize(static_cast<unsigned>(std::min<std::uint64_t>(wparam, 2)),
                           static_cast<std::uint32_t>(lparam)))
            writeline("{Orbel Surface} - Surface Too Large (Error)");
        return true;
    case surfacemessage::surfacebytes: {
        if (wparam > 1)
            return true;
        auto block = platform::tnamedmapping::open(surfacemappingname);
        platform::tmappedview view;
        if (block && lparam > 0)
            view = block.map(true, static_cast<std::size_t>(lparam));
        // An empty picture carries no bytes; anything else needs a view of them.
        if (!block || (lparam != 0 && !view)) {
            writeline("{Orbel Surface} - Invalid Surface Pointer (Error)");
            return true;
        }
        if (view)
            slots_.copy(static_cast<unsigned>(wparam), view.bytes());
        if (wparam == 1 && ontransfercomplete)
            ontransfercomplete();
        return true;
    }
    case surfacemessage::appletpicture:
        applet(wparam, lparam);
        return true;
    default:
        return false;
    }
}

void tsurfacereceiver::applet(std::uint64_t wparam, std::int64_t lparam) {
    const int width = static_cast<int>(static_cast<std::uint32_t>(lparam) >> 16);
    const int height = static_cast<int>(static_cast<std::uint32_t>(lparam) & 0xFFFF);
    std::vector<std::uint8_t> bytes;
    bool ok = false;
    // The size makes an off-screen surface; a picture larger than any screen is refused rather
    // than allowed to claim gigabytes.
    const bool sized = width > 0 && height > 0 && width <= maxappletside && height <= maxappletside;
    switch (wparam) {
    case 0:
        ok = sized && readscrambled(filenamefrom(varirmappingname), bytes) && onvarirpicture &&
             onvarirpicture(bytes, width, height);
        if (ok && onvarircommand)
            onvarircommand(true);
        break;
    case 1:
        ok = readscrambled(filenamefrom(varirmappingname), bytes);
        if (ok && onvarirsound)
            onvarirsound(std::move(bytes));
        break;
    case 2:
        ok = sized && readscrambled(filenamefrom(sakuramappingname), bytes) && onsakurapicture &&
             onsakurapicture(bytes, width, height);
        break;
    default:
        return;
    }
    if (!ok && onvarircommand)
        onvarircommand(false);
}
