#include "surface/surfacereceiver.h"

#include "surface/appletfile.h"
#include "surface/pseudorandom.h"
#include "surface/surfacemessages.h"

#include "common/diagnosticlines.h"
#include "platform/namedmapping.h"

#include <cstring>
#include <memory>
#include <new>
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

bool readscrambled(const std::string& file, std::vector<std::uint8_t>& bytes) {
    std::optional<std::vector<std::uint8_t>> content = readappletfile(file);
    if (!content)
        return false;
    bytes = std::move(*content);
    unscramble(bytes);
    return true;
}

} // namespace

bool tsurfacereceiver::handle(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
    switch (message) {
    case surfacemessage::surfacesize:
        answer_ = slotbitmaps_.resize(static_cast<unsigned>(std::min<std::uint64_t>(wparam, 2)),
                                      static_cast<std::uint32_t>(lparam));
        if (!answer_)
            writeline("{Orbel Surface} - Surface Too Large (Error)");
        return true;
    case surfacemessage::surfacebytes: {
        if (wparam > 1)
            return true;
        answer_ = copyslot(static_cast<unsigned>(wparam), lparam);
        if (!answer_) {
            writeline("{Orbel Surface} - Invalid Surface Pointer (Error)");
            return true;
        }
        if (wparam == 1 && ontransfercomplete)
            ontransfercomplete();
        return true;
    }
    case surfacemessage::appletpicture:
        answer_ = applet(wparam, lparam);
        return true;
    default:
        return false;
    }
}

// The block must hold the announced count of bytes (an empty picture carries none). They are
// read with a copy that survives the sender shrinking the block meanwhile, into a buffer of
// their own, and only a complete read reaches the slot: otherwise it keeps its pixels.
bool tsurfacereceiver::copyslot(unsigned slot, std::int64_t count) {
    auto block = platform::tnamedmapping::open(surfacemappingname);
    if (!block || count < 0 || (count > 0 && block.size() < static_cast<std::uint64_t>(count)))
        return false;
    const std::size_t wanted =
        std::min(static_cast<std::size_t>(count), slotbitmaps_.bytecount(slot));
    if (wanted == 0)
        return true;
    try {
        auto incoming = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
        if (block.read(0, {incoming.get(), wanted}) != wanted)
            return false;
        slotbitmaps_.copy(slot, {incoming.get(), wanted});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool tsurfacereceiver::applet(std::uint64_t wparam, std::int64_t lparam) {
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
        return false;
    }
    if (!ok && onvarircommand)
        onvarircommand(false);
    return ok;
}
