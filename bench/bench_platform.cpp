// The message layer and named mappings between two processes: the round trip of a synchronous
// send, and a 3840 x 2160 24-bit picture handed over through "WallpaperSurface" the way the main
// program gives the viewer its wallpaper (create, size message, copy in, copy message, the
// receiver copies out), against a plain memcpy of the same bytes.
//
// The benchmark starts itself a second time as the receiving process.
#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/namedmapping.h"
#include "platform/windowpublication.h"
#include "surface/surfacesender.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::uint32_t echomessage = 0x500;
constexpr std::uint32_t sizemessage = 0x06A2;
constexpr std::uint32_t copymessage = 0x06A0;
constexpr int width = 3840;
constexpr int height = 2160;
constexpr std::size_t stride = ((width * 24 + 31) / 32) * 4;
constexpr std::size_t picturebytes = stride * height;

// The receiving side: keeps a 24-bit slot bitmap and copies the pixels in on 0x06A0.
int receiver() {
    std::vector<std::uint8_t> slot;
    platform::tmessagewindow window([&](const platform::tmessage& m) -> std::int64_t {
        switch (m.message) {
        case echomessage:
            return static_cast<std::int64_t>(m.wparam);
        case sizemessage: {
            const std::size_t w = static_cast<std::size_t>(m.lparam) >> 16;
            const std::size_t h = static_cast<std::size_t>(m.lparam) & 0xFFFF;
            slot.resize(((w * 24 + 31) / 32) * 4 * h);
            return 1;
        }
        case copymessage: {
            platform::tnamedmapping mapping = platform::tnamedmapping::open("WallpaperSurface");
            platform::tmappedview view = mapping.map(true, static_cast<std::size_t>(m.lparam));
            if (!view)
                return 0;
            std::memcpy(slot.data(), view.data(), std::min(slot.size(), view.size()));
            return 1;
        }
        default:
            return 0;
        }
    });
    platform::twindowpublication publication("BenchReceiver", window.handle());
    platform::tmessageport& port = platform::tmessageport::current();
    for (;;) {
        pollfd fds[2] = {{0, POLLIN, 0}, {port.fd(), POLLIN, 0}};
        ::poll(fds, 2, -1);
        if (fds[0].revents) {
            char c;
            if (::read(0, &c, 1) <= 0)
                return 0;
        }
        port.pump();
    }
}

// Starts the receiver once for all benchmarks and ends it when the program ends.
class treceiverprocess {
public:
    treceiverprocess() {
        int in[2];
        if (::pipe(in) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        char self[] = "/proc/self/exe";
        char flag[] = "--receiver";
        char* argv[] = {self, flag, nullptr};
        ::posix_spawn(&pid_, self, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        input_ = in[1];
        for (int i = 0; i < 5000 && window_ == -1; ++i) {
            window_ = platform::readpublishedhandle("BenchReceiver");
            ::usleep(1000);
        }
    }
    ~treceiverprocess() {
        ::close(input_);
        ::waitpid(pid_, nullptr, 0);
    }
    std::int64_t window() const { return window_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::int64_t window_ = -1;
};

treceiverprocess& receiverprocess() {
    static treceiverprocess process;
    return process;
}

void BM_sendroundtrip(benchmark::State& state) {
    const std::int64_t window = receiverprocess().window();
    if (window == -1) {
        state.SkipWithError("no receiver");
        return;
    }
    std::uint64_t i = 0;
    for (auto _ : state) {
        std::int64_t answer = platform::sendmessage(window, echomessage, ++i);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_sendroundtrip)->UseRealTime();

void BM_surfacehandoff(benchmark::State& state) {
    const std::int64_t window = receiverprocess().window();
    if (window == -1) {
        state.SkipWithError("no receiver");
        return;
    }
    std::vector<std::uint8_t> picture(picturebytes);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    for (auto _ : state) {
        platform::tnamedmapping mapping =
            platform::tnamedmapping::create("WallpaperSurface", picturebytes);
        platform::tmappedview view = mapping.map(true);
        platform::sendmessage(window, sizemessage, 0, width * 65536 + height);
        std::memcpy(view.data(), picture.data(), picturebytes);
        platform::sendmessage(window, copymessage, 0, static_cast<std::int64_t>(picturebytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picturebytes));
}
BENCHMARK(BM_surfacehandoff)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same with one extra holder of "WallpaperSurface" kept open between transfers, so that each
// create finds the block with its pages already there: what the hand-off costs without the
// kernel handing out and clearing 24 MB of fresh pages every time.
void BM_surfacehandoffkeptblock(benchmark::State& state) {
    const std::int64_t window = receiverprocess().window();
    if (window == -1) {
        state.SkipWithError("no receiver");
        return;
    }
    std::vector<std::uint8_t> picture(picturebytes, 3);
    platform::tnamedmapping kept =
        platform::tnamedmapping::create("WallpaperSurface", picturebytes);
    for (auto _ : state) {
        platform::tnamedmapping mapping =
            platform::tnamedmapping::create("WallpaperSurface", picturebytes);
        platform::tmappedview view = mapping.map(true);
        platform::sendmessage(window, sizemessage, 0, width * 65536 + height);
        std::memcpy(view.data(), picture.data(), picturebytes);
        platform::sendmessage(window, copymessage, 0, static_cast<std::int64_t>(picturebytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picturebytes));
}
BENCHMARK(BM_surfacehandoffkeptblock)->UseRealTime()->Unit(benchmark::kMillisecond);

// The sender object that keeps its block between transfers, as the main program uses it.
void BM_surfacehandoffsender(benchmark::State& state) {
    const std::int64_t window = receiverprocess().window();
    if (window == -1) {
        state.SkipWithError("no receiver");
        return;
    }
    std::vector<std::uint8_t> picture(picturebytes, 5);
    tsurfacesender sender;
    for (auto _ : state)
        sender.sendslot(window, 0, {width, height, picture});
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picturebytes));
}
BENCHMARK(BM_surfacehandoffsender)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_memcpypicture(benchmark::State& state) {
    std::vector<std::uint8_t> source(picturebytes, 1), target(picturebytes, 2);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), picturebytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picturebytes));
}
BENCHMARK(BM_memcpypicture)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--receiver")
        return receiver();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
