// The status gauge's ordinary repaint, as the main window causes one every second and at each
// shown progress step: only the value text changes, so the layers are copied, not rebuilt. Beside
// it, a full rebuild of the layers for comparison. A see-through panel with a half-toned
// backdrop and a gauge at half length, at the main window's 425 x 30 and at 1920 x 30.
#include "common/backdropowner.h"
#include "common/gaugepanel.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_gaugepanel";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class backdropwindow : public QWidget, public tbackdropowner {
public:
    const tbitmapex* backdrop() const override { return &picture; }
    bool destroying() const override { return false; }
    tbitmapex picture;
};

struct stage {
    explicit stage(int width) {
        owner.picture.setbitcount(24);
        owner.picture.setwidth(width + 8);
        owner.picture.setheight(32);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < width + 8; ++x) {
                owner.picture.setpixel(x, y, static_cast<std::uint32_t>((x & 0xFF) | y << 10));
            }
        }
        owner.setGeometry(0, 0, width + 8, 32);
        panel = std::make_unique<tgaugepanel>(&owner, "benchpanel");
        panel->setGeometry(4, 1, width, 30);
        panel->setTitle("Orbel Mode");
        panel->setCenter("復号中／sample.jpg");
        panel->setMax(100);
        panel->setPosition(50);
        owner.show();
        (void)QTest::qWaitForWindowExposed(&owner);
        panel->Redraw();
    }
    QApplication& app = application(); // before any widget
    backdropwindow owner;
    std::unique_ptr<tgaugepanel> panel;
};

void ordinaryrepaint(benchmark::State& state) {
    stage s(static_cast<int>(state.range(0)));
    const std::array<std::string, 2> values = {"Rest 12:34", "Rest 12:33"};
    const int rebuilds = s.panel->rebuildcount();
    std::size_t i = 0;
    for (auto _ : state) {
        s.panel->setValue(values[i++ & 1]);
    }
    if (s.panel->rebuildcount() != rebuilds) {
        state.SkipWithError("an ordinary repaint rebuilt the layers");
    }
}

void rebuildandrepaint(benchmark::State& state) {
    stage s(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        s.panel->RebuildLayers();
        s.panel->Redraw();
    }
}

} // namespace

BENCHMARK(ordinaryrepaint)->Arg(425)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(rebuildandrepaint)->Arg(425)->Arg(1920)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
