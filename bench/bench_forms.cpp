// What the see-through windows pay for their backdrop, and the main program for each published
// wallpaper: run under a private X server,
//   scripts/with-xvfb.sh build/bench/bin/bench_forms
#include "common/rootbackgroundbitmap.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace {

tbitmapex wallpaper(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    tbitmapex bitmap;
    bitmap.assign(image);
    return bitmap;
}

// One capture per move of the main window (425 x 32 by default) and of a window the size of
// the screen.
void BM_capturebackdrop(benchmark::State& state) {
    if (!publishrootbackground(wallpaper(1920, 1080))) {
        state.SkipWithError("no X server");
        return;
    }
    const QRect place(300, 200, int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(capturerootbackground(place));
    state.SetItemsProcessed(state.iterations() * place.width() * place.height());
}
BENCHMARK(BM_capturebackdrop)->Args({425, 32})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// Publishing one composed wallpaper as the root background.
void BM_publishwallpaper(benchmark::State& state) {
    const tbitmapex picture = wallpaper(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        if (!publishrootbackground(picture)) {
            state.SkipWithError("no X server");
            return;
        }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_publishwallpaper)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
