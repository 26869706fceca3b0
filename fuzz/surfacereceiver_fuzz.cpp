// Drives the viewer's handlers of 0x06A2/0x06A0 and 0x06AB with outside input: the first 12
// bytes choose the message, wParam and lParam, the rest is what the sender put in the shared
// block (0x06A0) or in the named file (0x06AB).
#include "surface/surfacemessages.h"
#include "surface/surfacereceiver.h"
#include "surface/vexelbmp.h"

#include "platform/applicationdirectory.h"
#include "platform/namedmapping.h"
#include "platform/runtimedirectory.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Little-endian read: bytes 01 02 03 04 give 0x04030201; the top byte is widened first so the
// shift by 24 stays unsigned.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Runs once per process, giving the namespace variable and the application directory
    // per-process names so parallel fuzzing processes keep separate mappings and folders; the
    // folder also holds the applet file.
    static const std::filesystem::path scratch = [] {
        ::setenv(platform::namespacevariable,
                 ("surfacereceiver-fuzz-" + std::to_string(::getpid())).c_str(), 1);
        const auto dir = std::filesystem::temp_directory_path() /
                         ("surfacereceiver_fuzz" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        platform::setapplicationdirectory(dir);
        return dir;
    }();
    if (size < 12)
        return 0;
    // Bit 0 of byte 0 chooses the path, byte 1 modulo 4 gives wParam 0..3, bytes 4..7 give lParam
    // and bytes 8..11 the size word; bytes 2 and 3 are not read.
    const bool applet = data[0] & 1;
    const std::uint64_t wparam = data[1] % 4;
    const auto lparam = static_cast<std::int64_t>(le32(data + 4));
    const std::uint8_t* payload = data + 12;
    const std::size_t length = size - 12;

    tsurfaceslots slots;
    tsurfacereceiver receiver(slots);
    // Both picture callbacks load the BMP into a surface of the given size, and loadbmp's result
    // is what the receiver gets.
    receiver.onvarirpicture =
        receiver.onsakurapicture = [](std::span<const std::uint8_t> bmp, int width, int height) {
            TVexelPixels surface(width, height, TVexelPixelFormat::surfaceformat());
            return loadbmp(bmp, surface);
        };
    if (!applet) {
        // The size message goes first; the mask keeps each 16-bit half in 0..1023, so 0xFFFFFFFF
        // becomes 0x03FF03FF.
        receiver.handle(surfacemessage::surfacesize, wparam, le32(data + 8) & 0x03FF03FF);
        // The block gets at least one byte for an empty payload; the payload is copied only when
        // mapping succeeded and it is non-empty.
        auto block = platform::tnamedmapping::create(surfacemappingname, length ? length : 1);
        auto view = block.map(true);
        if (view && length)
            std::memcpy(view.data(), payload, length);
        receiver.handle(surfacemessage::surfacebytes, wparam, lparam);
        return 0;
    }
    const auto file = scratch / "applet";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload), static_cast<std::streamsize>(length));
    const std::string name = file.string();
    // wParam 2 selects the sakura mapping and any other value the varir one; the mapping holds the
    // file name with its terminating NUL.
    auto block = platform::tnamedmapping::create(wparam == 2 ? sakuramappingname : varirmappingname,
                                                 name.size() + 1);
    auto view = block.map(true);
    std::memcpy(view.data(), name.c_str(), name.size() + 1);
    receiver.handle(surfacemessage::appletpicture, wparam, lparam);
    return 0;
}
