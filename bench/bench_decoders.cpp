// The decoder front end and the plug-in hosts beside outside yardsticks, in the same run: a
// 3840 x 2160 BMP decoded through the front end and read by cat, that picture zoomed by 0.5 and
// its bytes copied by memcpy, a ZIP of 10 000 members listed through the archive host and by
// unzip -l, and the cost of one guarded plug-in call. The closing lines give the ratios.

#include "common/bitmapex.h"
#include "engine/guardedcall.h"
#include "engine/internalgv.h"
#include "engine/susieax.h"
#include "platform/applicationdirectory.h"
#include "platform/registry.h"
#include "platform/runtimedirectory.h"

#include "bench/outsidetools.h"
#include "bench/ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder is made once per process and named with the process id, so two runs at the same time
// never share files; its registry subfolder becomes the registry store in main.
fs::path scratch() {
    static fs::path folder = [] {
        fs::path f =
            fs::temp_directory_path() / ("panorel-bench-decoders-" + std::to_string(getpid()));
        fs::create_directories(f / "registry");
        return f;
    }();
    return folder;
}

// A 3840 x 2160 picture of 24 bits with detail everywhere.
const tbitmapex& picture() {
    // A linear congruential generator starting from seed 1 fills every one of the 3840 * 3 = 11520
    // bytes in each row with the top byte of the next state, so each run builds the same picture.
    static tbitmapex made = [] {
        tbitmapex p;
        p.setbitcount(24);
        p.setwidth(3840);
        p.setheight(2160);
        tinternaldib& record = p.writablerecord();
        std::uint32_t seed = 1;
        for (int y = 0; y < 2160; ++y) {
            std::uint8_t* row = record.row(y);
            for (int i = 0; i < 3840 * 3; ++i) {
                seed = seed * 1664525u + 1013904223u;
                row[i] = static_cast<std::uint8_t>(seed >> 24);
            }
        }
        p.changed();
        return p;
    }();
    return made;
}

// The file is written on the first call only; main calls this before any benchmark runs, so the
// write is never timed.
const fs::path& bmpfile() {
    static fs::path file = [] {
        fs::path f = scratch() / "large.bmp";
        picture().savetofile(f);
        return f;
    }();
    return file;
}

// On failure this returns an empty path after the message, and the zip benchmarks then report
// their own errors instead of the program stopping here.
const fs::path& zipfile() {
    static fs::path file = [] {
        fs::path f = makemanymemberzip(scratch());
        if (f.empty())
            std::fprintf(stderr, "cannot make %s\n", (scratch() / "many.zip").c_str());
        return f;
    }();
    return file;
}

// Each pass decodes the whole file and then clears the front end, so the next pass starts from an
// empty state.
void bmpfrontend(benchmark::State& state) {
    tinternalgv front;
    for (auto _ : state) {
        if (!front.decodefile(bmpfile().string()))
            state.SkipWithError("decode failed");
        front.clear();
    }
}

// The baseline reads the same file in a separate process, so the process start is part of its
// time.
void bmpcat(benchmark::State& state) {
    for (auto _ : state)
        if (spawnquiet({"cat", bmpfile().string()}) != 0)
            state.SkipWithError("cat failed");
}

// The full picture is assigned again on every pass because the zoom shrinks the bitmap itself;
// 3840 * 0.5 gives the 1920 that the check expects.
void zoomfrontend(benchmark::State& state) {
    tinternalgv front;
    for (auto _ : state) {
        front.bitmap().assign(picture());
        front.zoom(0.5);
        if (front.bitmap().width() != 1920)
            state.SkipWithError("zoom failed");
    }
}

// The baseline is one copy of the picture's bytes into a buffer allocated before the loop;
// DoNotOptimize keeps the copy from being dropped.
void zoommemcpy(benchmark::State& state) {
    const std::span<const std::uint8_t> bytes = picture().record().data();
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

// A count below 1 means no plug-in was loaded from the application directory, which main points at
// the scratch folder holding the copied plug-in.
void ziphost(benchmark::State& state) {
    tsusieax host;
    if (host.loadplugins() < 1) {
        state.SkipWithError("axarchive.spi not found beside the benchmark");
        return;
    }
    // The vector is reused on every pass, and a pass counts as failed unless exactly 10000 members
    // come back.
    std::vector<std::string> members;
    for (auto _ : state)
        if (!host.listmembers(zipfile().string(), members, 0) || members.size() != 10000)
            state.SkipWithError("listing failed");
}

void zipunzip(benchmark::State& state) {
    for (auto _ : state)
        if (spawnquiet({"unzip", "-l", zipfile().string()}) != 0)
            state.SkipWithError("unzip failed");
}

// The increment goes through DoNotOptimize, so the call does real work and cannot be removed,
// which gives both call benchmarks the same body.
int counter = 0;

void emptycall() {
    benchmark::DoNotOptimize(++counter);
}

void guarded(benchmark::State& state) {
    for (auto _ : state)
        guardedcall([] { emptycall(); });
}

// Calling through a volatile function pointer forces a real indirect call on each pass; this is
// the bare cost that the guarded call is measured against.
void direct(benchmark::State& state) {
    void (*volatile call)() = emptycall;
    for (auto _ : state)
        call();
}

BENCHMARK(bmpfrontend)
    ->Name("bmp3840x2160/tinternalgv")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(bmpcat)->Name("bmp3840x2160/cat")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(zoomfrontend)->Name("zoom0.5/tinternalgv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(zoommemcpy)->Name("zoom0.5/memcpy")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ziphost)->Name("zip10000/tsusieax")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(zipunzip)->Name("zip10000/unzip-l")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(guarded)->Name("call/guarded");
BENCHMARK(direct)->Name("call/direct");

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    std::vector<char*> arguments = steadyarguments(argc, argv, storage);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // The namespace variable is set to a name that includes the process id, so that this run's
    // runtime state stays apart from other runs.
    const std::string space = "bench" + std::to_string(getpid());
    ::setenv(platform::namespacevariable, space.c_str(), 1);
    // The hosts look beside the program: a scratch program folder with the archive plug-in.
    const fs::path plugin = platform::applicationdirectory() / "axarchive.spi";
    // A failed copy is ignored here; ziphost then skips with its own message.
    std::error_code ec;
    fs::copy_file(plugin, scratch() / "axarchive.spi", ec);
    platform::setapplicationdirectory(scratch());
    platform::setregistrydirectory(scratch() / "registry");
    // Both files are made before timing starts, so their creation is never measured.
    bmpfile();
    zipfile();
    tratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A ratio is printed only when both times were recorded and the baseline is above zero; for
    // example, 120 ms against 60 ms prints 2.00.
    auto ratio = [&](const char* ours, const char* theirs, double target) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%s / %s = %.2f (target %.1f)\n", ours, theirs, a->second / b->second,
                        target);
    };
    ratio("bmp3840x2160/tinternalgv", "bmp3840x2160/cat", 2.0);
    ratio("zoom0.5/tinternalgv", "zoom0.5/memcpy", 0.0);
    ratio("zip10000/tsusieax", "zip10000/unzip-l", 2.0);
    // The error code keeps a failed removal from throwing, so Shutdown still runs.
    fs::remove_all(scratch(), ec);
    fs::remove_all(platform::runtimedirectory(), ec);
    benchmark::Shutdown();
    return 0;
}
