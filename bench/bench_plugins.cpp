// Our plug-ins against outside tools on the same files in the same run: a 3840 x 2160 JPEG
// decoded by ifjpeg.spi and by djpeg, and a ZIP of 10 000 members listed by axarchive.spi and by
// unzip -l. The closing lines give the ratios.

#include "common/bitmapex.h"
#include "engine/susie.h"
#include "engine/susieabi.h"
#include "platform/applicationdirectory.h"

#include "bench/outsidetools.h"
#include "bench/ratioreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The folder is made once, on first call, and its name carries the process id so that two runs at
// the same time never share files. main removes it after every benchmark has finished with it.
fs::path scratch() {
    static fs::path folder = [] {
        fs::path f =
            fs::temp_directory_path() / ("panorel-bench-plugins-" + std::to_string(getpid()));
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<char> readfile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JPEG is generated once with ImageMagick's convert on first call. main calls this before any
// benchmark runs, so making the file is never timed. A failed convert is only reported, and the
// path is returned anyway.
const fs::path& jpegfile() {
    static fs::path file = [] {
        fs::path f = scratch() / "photo.jpg";
        // Plasma fractal noise stands for a photograph: detail everywhere, no flat areas.
        if (std::system(("/usr/bin/convert -seed 3 -size 3840x2160 plasma:fractal -blur 0x1 "
                         "-quality 90 " +
                         f.string())
                            .c_str()) != 0)
            std::fprintf(stderr, "cannot make %s\n", f.c_str());
        return f;
    }();
    return file;
}

// An empty path from makemanymemberzip is taken as failure and reported. The empty path is still
// cached and returned, so later readfile calls read nothing.
const fs::path& zipfile() {
    static fs::path file = [] {
        fs::path f = makemanymemberzip(scratch());
        if (f.empty())
            std::fprintf(stderr, "cannot make %s\n", (scratch() / "many.zip").c_str());
        return f;
    }();
    return file;
}

// Loads a plug-in from the application directory. RTLD_NOW resolves every symbol at load time, so
// a plug-in with unresolved symbols leaves handle_ null at construction instead of failing inside
// a timed loop. The destructor closes the library, so pointers from entry() must not be used after
// the object is gone.
class tplugin {
public:
    explicit tplugin(const char* name)
        : handle_(dlopen((platform::applicationdirectory() / name).c_str(), RTLD_NOW)) {}
    ~tplugin() {
        if (handle_)
            dlclose(handle_);
    }
    // Returns null both when the library did not load and when the symbol is absent. Callers test
    // that single case to skip the benchmark.
    template <typename T> T entry(const char* name) const {
        return handle_ ? reinterpret_cast<T>(dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

void jpegplugin(benchmark::State& state) {
    // The plug-in is loaded once, outside the timed loop. Only GetPicture calls and file reads are
    // measured, with no host around them.
    tplugin plugin("ifjpeg.spi");
    auto getpicture = plugin.entry<susie_getpicture>("GetPicture");
    if (!getpicture) {
        state.SkipWithError("ifjpeg.spi not found beside the benchmark");
        return;
    }
    for (auto _ : state) {
        // The host hands over the file's content in memory; reading it is part of the decode.
        std::vector<char> bytes = readfile(jpegfile());
        // Both blocks start null, so freeing them after a failed call stays harmless if the
        // plug-in never set them.
        susie_block info = nullptr, bits = nullptr;
        if (getpicture(bytes.data(), static_cast<intptr_t>(bytes.size()), SUSIE_INPUTMEMORY, &info,
                       &bits, nullptr, 0) != SUSIE_SUCCESS)
            state.SkipWithError("decode failed");
        std::free(info);
        std::free(bits);
    }
}

// The same decode as the program does it: the image host with its guarded plug-in calls, the
// BMP image built from the plug-in's blocks and loaded into an extended bitmap.
void jpeghost(benchmark::State& state) {
    tsusie host;
    // Fewer than one loaded plug-in means none was found beside the benchmark.
    if (host.loadplugins() < 1) {
        state.SkipWithError("no image plug-in beside the benchmark");
        return;
    }
    for (auto _ : state) {
        std::vector<char> bytes = readfile(jpegfile());
        tbitmapex bitmap;
        if (!host.decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                         &bitmap))
            state.SkipWithError("decode failed");
    }
}

void jpegdjpeg(benchmark::State& state) {
    // Each iteration starts djpeg as its own process on the file path, so its time includes
    // process start-up and its own read of the file. The pixels are written to /dev/null.
    for (auto _ : state)
        if (spawnquiet({"djpeg", "-outfile", "/dev/null", jpegfile().string()}) != 0)
            state.SkipWithError("djpeg failed");
}

void zipplugin(benchmark::State& state) {
    tplugin plugin("axarchive.spi");
    auto getarchiveinfo = plugin.entry<susie_getarchiveinfo>("GetArchiveInfo");
    if (!getarchiveinfo) {
        state.SkipWithError("axarchive.spi not found beside the benchmark");
        return;
    }
    for (auto _ : state) {
        std::vector<char> bytes = readfile(zipfile());
        susie_block records = nullptr;
        // A listing counts only if the block holds exactly 10 001 susie_fileinfo records, one more
        // than the 10 000 members. Any other byte size is treated as failure, just like a bad
        // return code.
        if (getarchiveinfo(bytes.data(), static_cast<intptr_t>(bytes.size()), SUSIE_INPUTMEMORY,
                           &records) != SUSIE_SUCCESS ||
            susie_blocksize(records) != 10001 * sizeof(susie_fileinfo))
            state.SkipWithError("listing failed");
        std::free(records);
    }
}

void zipunzip(benchmark::State& state) {
    for (auto _ : state)
        if (spawnquiet({"unzip", "-l", zipfile().string()}) != 0)
            state.SkipWithError("unzip failed");
}

// The names take the form "test/tool", and ratio() in main looks each time up by this exact
// string, so renaming one silences its ratio line.
BENCHMARK(jpegplugin)
    ->Name("jpeg3840x2160/ifjpeg.spi")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(jpeghost)
    ->Name("jpeg3840x2160/tsusie+ifjpeg.spi")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(jpegdjpeg)->Name("jpeg3840x2160/djpeg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(zipplugin)->Name("zip10000/axarchive.spi")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(zipunzip)->Name("zip10000/unzip-l")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    std::vector<char*> arguments = steadyarguments(argc, argv, storage);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // Both test files are made here, before RunSpecifiedBenchmarks, so their creation falls
    // outside every measurement.
    jpegfile();
    zipfile();
    tratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints ours divided by theirs only when both benchmarks ran and the outside tool's time is
    // positive. A filtered-out benchmark prints nothing, and a zero time never causes a division
    // by zero. For example, 130 ms against 100 ms prints 1.30 (target 1.3).
    auto ratio = [&](const char* ours, const char* theirs, double target) {
        auto a = reporter.times.find(ours), b = reporter.times.find(theirs);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%s / %s = %.2f (target %.1f)\n", ours, theirs, a->second / b->second,
                        target);
    };
    ratio("jpeg3840x2160/ifjpeg.spi", "jpeg3840x2160/djpeg", 1.3);
    ratio("jpeg3840x2160/tsusie+ifjpeg.spi", "jpeg3840x2160/djpeg", 1.3);
    ratio("zip10000/axarchive.spi", "zip10000/unzip-l", 2.0);
    // The error_code overload keeps a failed cleanup from throwing at the end of the program.
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    benchmark::Shutdown();
    return 0;
}
