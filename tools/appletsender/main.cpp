// Sends an applet picture or sound to the running viewer: it scrambles the file into a scratch
// copy, names the copy in the shared block the viewer reads, and sends 0x06AB.
//
//   appletsender varir picture.bmp     the Varir picture (its size is read from the file)
//   appletsender sound sound.wav       the Varir sound
//   appletsender sakura petals.bmp     the sakura petal sheet
#include "surface/pseudorandom.h"
#include "surface/surfacemessages.h"
#include "surface/surfaceslots.h"

#include "platform/messages.h"
#include "platform/namedmapping.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: appletsender varir|sound|sakura file\n");
        return 2;
    }
    const std::string kind = argv[1];
    const unsigned wparam = kind == "varir" ? 0 : kind == "sound" ? 1 : kind == "sakura" ? 2 : 9;
    if (wparam == 9) {
        std::fprintf(stderr, "appletsender: unknown kind %s\n", argv[1]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "appletsender: cannot read %s\n", argv[2]);
        return 1;
    }
    std::uint32_t size = 0;
    if (wparam != 1) {
        if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') {
            std::fprintf(stderr, "appletsender: %s is not a BMP file\n", argv[2]);
            return 1;
        }
        const auto width = static_cast<std::int32_t>(le32(bytes, 18));
        const auto height = static_cast<std::int32_t>(le32(bytes, 22));
        size = sizeword(width, height < 0 ? -height : height);
    }
    const std::int64_t viewer = platform::readpublishedhandle(viewerpublication);
    if (viewer == -1) {
        std::fprintf(stderr, "appletsender: the viewer is not running\n");
        return 1;
    }
    unscramble(bytes); // scrambling and unscrambling are the same operation
    const auto copy =
        platform::runtimedirectory() / ("applet-" + kind + "-" + std::to_string(::getpid()));
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string name = copy.string();
    auto block = platform::tnamedmapping::create(wparam == 2 ? sakuramappingname : varirmappingname,
                                                 name.size() + 1);
    auto view = block.map(true);
    if (!view) {
        std::fprintf(stderr, "appletsender: cannot create the name block\n");
        return 1;
    }
    std::memcpy(view.data(), name.c_str(), name.size() + 1);
    platform::sendmessage(viewer, surfacemessage::appletpicture, wparam, size);
    std::filesystem::remove(copy);
    return 0;
}
