// Speed of the effects on a 3840 x 2160 24-bit picture, each next to a plain memcpy of the same
// bytes, and the controller's whole effect chain next to ImageMagick doing the nearest equivalent
// chain (both from a BMP file to a BMP file).
#include "common/bitmapex.h"
#include "common/effects.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int width = 3840;
constexpr int height = 2160;

const tbitmapex& photo() {
    static const tbitmapex picture = [] {
        tbitmapex b;
        b.setbitcount(24);
        b.setwidth(width);
        b.setheight(height);
        tinternaldib& r = b.writablerecord();
        std::mt19937 random(1);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* p = r.row(y);
            for (int x = 0; x < width; ++x, p += 3) {
                const auto noise = static_cast<std::uint8_t>(random() & 15);
                p[0] = static_cast<std::uint8_t>(x / 16 + noise);
                p[1] = static_cast<std::uint8_t>(y / 9 + noise);
                p[2] = static_cast<std::uint8_t>((x + y) / 24);
            }
        }
        return b;
    }();
    return picture;
}

std::size_t picturebytes() {
    return static_cast<std::size_t>(photo().record().datasize());
}

void BM_memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> from(picturebytes(), 1);
    std::vector<std::uint8_t> to(picturebytes(), 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

// Runs `effect` on a private copy of the picture; making the copy and releasing it afterwards
// (unmapping 25 MB) are not timed.
template <typename F> void effectbench(benchmark::State& state, F effect) {
    std::optional<tbitmapex> b;
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        b.emplace(photo());
        b->makeunique();
        state.ResumeTiming();
        effect(*b);
        benchmark::DoNotOptimize(b->pixelbase());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picturebytes()));
}

void BM_negative(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { negative(b); });
}
void BM_monochrome(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { monochrome(b); });
}
void BM_interlace(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { interlace(b); });
}
void BM_rotate90(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { rotate(b, 90); });
}
void BM_rotate180(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { rotate(b, 180); });
}
void BM_padto128(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) {
        tbitmapex target;
        padto128(target, b);
    });
}
void BM_blend(benchmark::State& s) {
    tbitmapex overlay(photo());
    rotate(overlay, 180);
    effectbench(s, [&](tbitmapex& b) { blend(b, overlay, 0.3L); });
}
void BM_colorfilter(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { colorfilter(b, 0x0000FF); });
}
void BM_blur30(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { blur(b, 30); });
}
void BM_rgbnoise20(benchmark::State& s) {
    effectbench(s, [](tbitmapex& b) { rgbnoise(b, 20, 5); });
}
BENCHMARK(BM_negative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_monochrome)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_interlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_padto128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_colorfilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_blur30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rgbnoise20)->Unit(benchmark::kMillisecond);

// The controller's order: rotate 90, pad to 128, negative, interlace, colour filter, blur 30,
// RGB noise 20, monochrome.
void chain(tbitmapex& b) {
    rotate(b, 90);
    tbitmapex padded;
    padto128(padded, b);
    b.assign(padded);
    negative(b);
    interlace(b);
    colorfilter(b, 0x0000FF);
    blur(b, 30);
    rgbnoise(b, 20, 5);
    monochrome(b);
}

std::filesystem::path scratch() {
    static const std::filesystem::path dir = [] {
        auto d =
            std::filesystem::temp_directory_path() / ("bench_bitmap-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        photo().savetofile(d / "in.bmp");
        return d;
    }();
    return dir;
}

void BM_chain(benchmark::State& s) {
    effectbench(s, chain);
}
BENCHMARK(BM_chain)->Unit(benchmark::kMillisecond);

void BM_chainfiles(benchmark::State& state) {
    const auto dir = scratch();
    for (auto _ : state) {
        tbitmapex b;
        b.loadfromfile(dir / "in.bmp");
        chain(b);
        b.savetofile(dir / "ours.bmp");
    }
}
BENCHMARK(BM_chainfiles)->Unit(benchmark::kMillisecond);

// The nearest ImageMagick chain: -rotate, -extent (pad), -negate, -level (the interlace's lift
// toward white, on every row), -colorize 30% (colour filter), -blur, +noise, -colorspace Gray.
void BM_chainimagemagick(benchmark::State& state) {
    if (std::system("convert -version > /dev/null 2>&1") != 0) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    const auto dir = scratch();
    const std::string command =
        "convert " + (dir / "in.bmp").string() +
        " -rotate 90 -background black -gravity center -extent 2176x3840 -negate"
        " +level 5%,100% -fill red -colorize 30% -blur 0x2 -attenuate 0.2 +noise Uniform"
        " -colorspace Gray -type TrueColor BMP3:" +
        (dir / "magick.bmp").string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
}
BENCHMARK(BM_chainimagemagick)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

namespace {

// Preparing one ratio: the exact table of all channel pairs and the search for its formula.
void BM_blendersetup(benchmark::State& state) {
    for (auto _ : state) {
        const tblender blender(0.3L);
        benchmark::DoNotOptimize(&blender);
    }
}
BENCHMARK(BM_blendersetup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
