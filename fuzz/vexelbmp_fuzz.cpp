// Loads outside bytes as a BMP file into surfaces of the formats the device layer offers.
#include "platform/applicationdirectory.h"
#include "surface/vexelbmp.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Refusals are written to the debug file; keep it in a scratch folder.
    static const bool scratch = [] {
        const auto dir = std::filesystem::temp_directory_path() / "vexelbmp_fuzz";
        std::filesystem::create_directories(dir);
        platform::setapplicationdirectory(dir);
        return true;
    }();
    (void)scratch;
    const std::span<const std::uint8_t> bytes(data, size);
    TVexelPixels surface(37, 19, TVexelPixelFormat::surfaceformat());
    loadbmp(bytes, surface);
    for (const TVexelPixelFormat& f : TVexelPixelFormat::textureformats()) {
        TVexelPixels texture(16, 16, f);
        loadbmp(bytes, texture);
    }
    return 0;
}
