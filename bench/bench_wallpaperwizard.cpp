// The wallpaper property wizard as a user edits with it: one property change (the negative
// switched on or off) of a live 3840 x 2160 wallpaper with every other effect on, from the
// choice to the preview panel painted again. The screen is taken as 1920 x 1080. Run under a
// private Xvfb:
//   scripts/with-xvfb.sh build/bench/bin/bench_wallpaperwizard
#include "app/mainform.h"
#include "app/wallpaperpropertywizard.h"

#include "bench/programfixtures.h"
#include "engine/wallpapercontroler.h"
#include "platform/applicationdirectory.h"
#include "platform/registry.h"
#include "platform/runtimedirectory.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A scratch application folder with its own profiles and registry store.
struct tworld {
    fs::path folder;
    tworld() {
        std::string pattern = (fs::temp_directory_path() / "panorel-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        fs::create_directories(folder / "profile");
        fs::create_directories(folder / "registry");
        ::setenv(platform::namespacevariable, ("bench-" + std::to_string(::getpid())).c_str(), 1);
        platform::setapplicationdirectory(folder);
        platform::setregistrydirectory(folder / "registry");
    }
    ~tworld() {
        platform::setapplicationdirectory({});
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// A photograph-like picture, as an uncompressed bitmap.
fs::path makepicture(const fs::path& folder) {
    const fs::path file = folder / "photo.bmp";
    photoimage(QImage::Format_RGB888).save(QString::fromStdString(file.string()), "BMP");
    return file;
}

template <class T> T* named(QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

void PropertyChangeToPaintedPreview3840x2160(benchmark::State& state) {
    tworld world;
    const fs::path picture = makepicture(world.folder);
    Tmainform::toptions options;
    options.startviewer = false;
    Tmainform form(options);
    form.controller().screenwidth = 1920;
    form.controller().screenheight = 1080;
    if (!form.showfile(picture.string(), "")) {
        state.SkipWithError("the picture was not shown");
        return;
    }
    Twallpaperpropertywizardform wizard(form);
    wizard.setlivemode(true);
    wizard.settarget(picture.string());
    wizard.setpage(2);
    wizard.show();
    named<QComboBox>(wizard, "tilecbox")->setCurrentIndex(1);
    named<QComboBox>(wizard, "blightnesscbox")->setEditText("80");
    named<QComboBox>(wizard, "interlacecbox")->setCurrentIndex(1);
    named<QComboBox>(wizard, "colorfiltercbox")->setCurrentIndex(1);
    named<QComboBox>(wizard, "blurcbox")->setEditText("30");
    named<QComboBox>(wizard, "rgbnoisecbox")->setEditText("20");
    named<QComboBox>(wizard, "monochromecbox")->setCurrentIndex(1);
    auto* negative = named<QComboBox>(wizard, "negacbox");
    QWidget* panel = named<QWidget>(wizard, "desktopviewpanel");
    QApplication::processEvents();
    int flip = 0;
    for (auto _ : state) {
        negative->setCurrentIndex(++flip % 2);
        panel->repaint();
    }
    state.counters["previewwidth"] = wizard.previewbitmap().width();
}
BENCHMARK(PropertyChangeToPaintedPreview3840x2160)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
