// Sends an applet picture or sound to the running viewer: it scrambles the file into a scratch
// copy, names the copy in the shared block the viewer reads, and sends 0x06AB.
//
//   appletsender varir picture.bmp     the Varir picture (its size is read from the file)
//   appletsender sound sound.wav       the Varir sound
//   appletsender sakura petals.bmp     the sakura petal sheet
//
// The file is checked as the viewer checks it (a regular file of a sane size, opened without
// waiting), and a picture the viewer refuses ends the sender with a non-zero exit code.
#include "surface/appletfile.h"
#include "surface/pseudorandom.h"
#include "surface/surfacemessages.h"
#include "surface/surfaceslots.h"

#include "platform/atomicfile.h"
#include "platform/messages.h"
#include "platform/namedmapping.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int failure(const std::string& text) {
    std::fprintf(stderr, "appletsender: %s\n", text.c_str());
    return 1;
}

// Removes the scratch copy however the sender ends.
class tscratchcopy {
public:
    explicit tscratchcopy(std::filesystem::path path) : path_(std::move(path)) {}
    tscratchcopy(const tscratchcopy&) = delete;
    tscratchcopy& operator=(const tscratchcopy&) = delete;
    ~tscratchcopy() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

int send(int argc, char** argv) {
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
    std::string problem;
    const std::filesystem::path folder = platform::runtimedirectory(problem);
    if (folder.empty())
        return failure("the runtime folder cannot be used: " + problem);
    std::optional<std::vector<std::uint8_t>> content = readappletfile(argv[2], &problem);
    if (!content)
        return failure("cannot use " + problem);
    std::vector<std::uint8_t> bytes = std::move(*content);
    std::uint32_t size = 0;
    if (wparam != 1) {
        if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
            return failure(std::string(argv[2]) + " is not a BMP file");
        const auto width = static_cast<std::int32_t>(le32(bytes, 18));
        const auto height = static_cast<std::int32_t>(le32(bytes, 22));
        const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
        if (width <= 0 || rows <= 0 || width > 4096 || rows > 4096)
            return failure(std::string(argv[2]) + " is " + std::to_string(width) + " x " +
                           std::to_string(rows) + " pixels; applet pictures are 1 to 4096 a side");
        size = sizeword(width, static_cast<int>(rows));
    }
    const std::int64_t viewer = platform::readpublishedhandle(viewerpublication);
    if (viewer == -1)
        return failure("the viewer is not running");
    unscramble(bytes); // scrambling and unscrambling are the same operation
    const tscratchcopy copy(folder / ("applet-" + kind + "-" + std::to_string(::getpid())));
    std::string error;
    if (!platform::writefileatomically(
            copy.path(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, &error, 0600))
        return failure("cannot write the scratch copy: " + error);
    const std::string name = copy.path().string();
    auto block = platform::tnamedmapping::create(wparam == 2 ? sakuramappingname : varirmappingname,
                                                 name.size() + 1);
    auto view = block.map(true);
    if (!view)
        return failure("cannot create the name block");
    std::memcpy(view.data(), name.c_str(), name.size() + 1);
    // The viewer answers 1 when it took the picture or sound and 0 when it refused it.
    std::int64_t answer = 0;
    if (!platform::sendmessagetimeout(viewer, surfacemessage::appletpicture, wparam, size,
                                      std::chrono::seconds(10), &answer))
        return failure("the viewer did not answer");
    if (answer != 1)
        return failure("the viewer refused " + std::string(argv[2]));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit then fails and is reported like any failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    // Whatever the message layer cannot do ends the sender with the reason, not an abort.
    try {
        return send(argc, argv);
    } catch (const std::exception& error) {
        return failure(error.what());
    }
}
