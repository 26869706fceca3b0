// One wallpaper application of a 3840 x 2160 BMP with rotation 90, negative, interlace, colour
// filter, blur, RGB noise and monochrome: every step of the controller timed on its own (in the
// controller's order, each on the output of the step before), and the whole applywallpaper().
// Run: scripts/build.sh bench && build/bench/bin/bench_wallpapercontroler
#include "common/bitmapex.h"
#include "common/effects.h"
#include "engine/internalgv.h"
#include "engine/wallpapercontroler.h"
#include "platform/applicationdirectory.h"
#include "platform/registry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

// A scratch application folder with a 3840 x 2160 24-bit picture of smooth gradients.
class workspace {
public:
    workspace() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "panorel-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates a fresh folder. The application and
        // registry directories are then pointed into it, so the controller reads and writes only
        // there.
        root_ = ::mkdtemp(pattern.data());
        platform::setapplicationdirectory(root_);
        platform::setregistrydirectory(root_ / "registry");
        tbitmapex picture;
        picture.setbitcount(24);
        picture.setwidth(3840);
        picture.setheight(2160);
        tinternaldib& record = picture.writablerecord();
        for (int y = 0; y < 2160; ++y) {
            std::uint8_t* row = record.row(y);
            for (int x = 0; x < 3840; ++x) {
                // Pixel bytes 0, 1 and 2 hold x, y and x + y, each taken mod 256. For example,
                // (300, 10) gives 44, 10, 54.
                row[3 * x] = static_cast<std::uint8_t>(x);
                row[3 * x + 1] = static_cast<std::uint8_t>(y);
                row[3 * x + 2] = static_cast<std::uint8_t>(x + y);
            }
        }
        picture.changed();
        picture.savetofile(file());
    }
    // Both directories are reset before the folder is removed.
    ~workspace() {
        platform::setapplicationdirectory({});
        platform::setregistrydirectory({});
        std::filesystem::remove_all(root_);
    }
    std::string file() const { return (root_ / "wallpaper.bmp").string(); }

private:
    std::filesystem::path root_;
};

workspace& shared() {
    static workspace w;
    return w;
}

// The pictures as they stand before each step, made once.
struct stages {
    tbitmapex decoded, rotated, negated, padded, interlaced, filtered, blurred, noised;
    // Each stage is a copy of the one before with one more step applied, in the controller's
    // order. padto128 writes into padded from negated and does not change its input.
    stages() {
        tinternalgv decoder;
        decoder.decodefile(shared().file());
        decoded = decoder.bitmap();
        rotated = decoded;
        rotate(rotated, 90);
        negated = rotated;
        negative(negated);
        padto128(padded, negated);
        interlaced = padded;
        interlace(interlaced);
        filtered = interlaced;
        colorfilter(filtered, 0x0000FF);
        blurred = filtered;
        blur(blurred, 30);
        noised = blurred;
        rgbnoise(noised, 20);
    }
};

// Built on first use. That happens when the first step benchmark evaluates its input argument,
// outside any manually timed span.
stages& stage() {
    static stages s;
    return s;
}

// Times `step` on a private copy of `input` (the copy itself is not timed).
void timestep(benchmark::State& state, const tbitmapex& input,
              const std::function<void(tbitmapex&)>& step) {
    for (auto _ : state) {
        tbitmapex picture = input;
        // makeunique is called before the clock starts, so whatever it costs is not part of the
        // step's time.
        picture.makeunique();
        auto start = std::chrono::steady_clock::now();
        step(picture);
        auto end = std::chrono::steady_clock::now();
        // Only the span around step counts, because the steps are registered with UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void decode(benchmark::State& state) {
    tinternalgv decoder;
    // Each iteration reads and decodes the whole file from disk.
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decodefile(shared().file()));
}
BENCHMARK(decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Defines a benchmark that times body on a copy of the named stage and registers it with manual
// timing.
#define STEP(name, input, body)                                                                    \
    void name(benchmark::State& state) {                                                           \
        timestep(state, stage().input, body);                                                      \
    }                                                                                              \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseManualTime()

STEP(rotate90, decoded, [](tbitmapex& p) { rotate(p, 90); });
STEP(negativestep, rotated, [](tbitmapex& p) { negative(p); });
STEP(padstep, negated, [](tbitmapex& p) {
    // The padded result is discarded. The timed span includes constructing the new bitmap as well
    // as padto128.
    tbitmapex padded;
    padto128(padded, p);
});
STEP(interlacestep, padded, [](tbitmapex& p) { interlace(p); });
STEP(colorfilterstep, interlaced, [](tbitmapex& p) { colorfilter(p, 0x0000FF); });
STEP(blur30, filtered, [](tbitmapex& p) { blur(p, 30); });
STEP(rgbnoise20, blurred, [](tbitmapex& p) { rgbnoise(p, 20); });
STEP(monochromestep, noised, [](tbitmapex& p) { monochrome(p); });

// Times the whole pipeline with the same settings as stages, including the decode, in real time.
void applywallpaper(benchmark::State& state) {
    tinternalgv decoder;
    twallpapercontroler controller(decoder);
    controller.currentfile = shared().file();
    controller.rotation = 90;
    controller.negative = true;
    controller.interlace = true;
    controller.colorfilter = 0x0000FF;
    controller.blur = 30;
    controller.rgbnoise = 20;
    controller.monochrome = true;
    for (auto _ : state)
        if (!controller.applywallpaper())
            state.SkipWithError("applywallpaper failed");
}
BENCHMARK(applywallpaper)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
