// The directory explorer as a user meets it; run under a private Xvfb:
//   scripts/with-xvfb.sh build/bench/bin/bench_explorer
//
// 1. A folder of 500 pictures at 1920 x 1080 (half JPEG, half PNG): from opening the explorer
//    to every thumbnail shown, with an empty cache (each picture decoded, one per tick at the
//    default 33 ms interval), then the second opening from the cache archive.
// 2. Beside it, in the same run on the same files, ImageMagick's `convert -thumbnail 128x128`
//    run once per picture as desktop thumbnailers do.
// 3. Listing a folder with one archive of 10 000 members.
// 4. Meanwhile a second thread posts an input event to the explorer's list every 5 ms; the
//    longest time one waited to be processed is reported ("maxwait_ms"). The same at
//    3840 x 2160 with 40 pictures.
//
// The pictures are made once and kept in $TMPDIR/panorel-bench-explorer/ for later runs.
#include "app/directorylistform.h"
#include "app/mainform.h"

#include "common/simpletreeview.h"

#include "bench/outsidetools.h"
#include "bench/programfixtures.h"
#include "bench/ratioreporter.h"
#include "platform/applicationdirectory.h"
#include "platform/registry.h"
#include "platform/runtimedirectory.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tclock = std::chrono::steady_clock;

namespace {

// Photograph-like pictures: gradients with detail, different in each file.
fs::path pictures(int width, int height, int count) {
    const fs::path folder = fs::temp_directory_path() / "panorel-bench-explorer" /
                            (std::to_string(width) + "x" + std::to_string(height));
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const bool jpeg = i % 2 == 0;
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.%s", i, jpeg ? "jpg" : "png");
        const fs::path file = folder / name;
        if (fs::exists(file))
            continue;
        QImage image(width, height, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, width / 3.0, height);
        sky.setColorAt(0, QColor((i * 37) % 200, 80, 160));
        sky.setColorAt(1, QColor(240, (i * 53) % 255, 150));
        painter.fillRect(image.rect(), sky);
        for (int k = 0; k < 200; ++k)
            painter.fillRect((k * 7919 + i * 31) % width, (k * 104729 + i * 17) % height,
                             30 + k % 90, 20 + k % 70,
                             QColor((k * 37 + i) % 255, (k * 91) % 255, (k * 53 + i) % 255));
        painter.end();
        image.save(QString::fromStdString(file.string()), jpeg ? "JPG" : "PNG", jpeg ? 90 : 50);
    }
    return folder;
}

// A scratch installation with the plug-ins and the archiver, its directory list naming the
// pictures' folder, and a main window (without the viewer) on it.
struct tworld {
    fs::path folder;
    std::unique_ptr<Tmainform> mainform;

    explicit tworld(const fs::path& pictures) {
        std::string pattern = (fs::temp_directory_path() / "panorel-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        for (const char* name : {"ifjpeg.spi", "ifpng.spi", "axarchive.spi", "unlha32.so"})
            fs::copy_file(bindirectory() / name, folder / name);
        fs::create_directories(folder / "profile");
        fs::create_directories(folder / "profile" / "thumbnail");
        fs::create_directories(folder / "registry");
        std::ofstream(folder / "profile" / "profile_mainform") << "firstboot,0\r\n";
        if (!pictures.empty())
            std::ofstream(folder / "profile" / "element_directorylist")
                << pictures.string() << "\r\n";
        platform::setapplicationdirectory(folder);
        platform::setregistrydirectory(folder / "registry");
        Tmainform::toptions options;
        options.startviewer = false;
        mainform = std::make_unique<Tmainform>(options);
        mainform->ShowAtStart();
    }
    ~tworld() {
        mainform.reset();
        platform::setapplicationdirectory({});
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

std::uint64_t nowmilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(tclock::now().time_since_epoch())
            .count());
}

// Posts an input event to the list every 5 ms from another thread, as the X server's input
// arrives, stamped with the time it was posted, and records the longest wait before the window
// processed one.
class tinputprobe : public QObject {
public:
    explicit tinputprobe(QWidget& target) : target_(target) {
        // Moves without a button reach a widget only while it tracks the mouse.
        target_.setMouseTracking(true);
        target_.installEventFilter(this);
        thread_ = std::thread([this] {
            while (!stop_) {
                auto* event = new QMouseEvent(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5),
                                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                event->setTimestamp(nowmilliseconds());
                QCoreApplication::postEvent(&target_, event);
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~tinputprobe() override {
        stop_ = true;
        thread_.join();
        target_.removeEventFilter(this);
    }
    double longestwait() const { return static_cast<double>(longest_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &target_ && event->type() == QEvent::MouseMove)
            longest_ = std::max<std::uint64_t>(
                longest_, nowmilliseconds() - static_cast<QMouseEvent*>(event)->timestamp());
        return false;
    }

private:
    QWidget& target_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::uint64_t longest_ = 0;
};

// Opens the explorer as the main window's menu command does (suspended, its decoder's progress
// letting events in) and waits until every thumbnail is shown; the seconds it took.
double openandfill(Tmainform& mainform, double& longestwait, int& decodes) {
    double seconds = 0;
    mainform.directoryexplorer = [&](Tmainform& form) {
        const auto start = tclock::now();
        Tdirectorylistform explorer(form);
        explorer.open();
        {
            tinputprobe probe(*explorer.listview().viewport());
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!explorer.threadtimer().isActive() && !explorer.makerbusy())
                    loop.quit();
            });
            poll.start(2);
            loop.exec();
            longestwait = probe.longestwait();
        }
        seconds = std::chrono::duration<double>(tclock::now() - start).count();
        decodes = explorer.cache().decodes();
        explorer.close();
    };
    mainform.action("explorer")->trigger();
    return seconds;
}

void runexplorer(benchmark::State& state, int width, int height, int count, bool cached) {
    const fs::path folder = pictures(width, height, count);
    tworld world(folder);
    double longest = 0;
    int decodes = 0;
    if (cached)
        openandfill(*world.mainform, longest, decodes); // fills and packs the cache
    for (auto _ : state) {
        const double seconds = openandfill(*world.mainform, longest, decodes);
        state.SetIterationTime(seconds);
    }
    state.counters["maxwait_ms"] = longest;
    state.counters["decodes"] = decodes;
}

void ExplorerFirstOpening1920x1080(benchmark::State& state) {
    runexplorer(state, 1920, 1080, 500, false);
}
void ExplorerSecondOpening1920x1080(benchmark::State& state) {
    runexplorer(state, 1920, 1080, 500, true);
}
void ExplorerFirstOpening3840x2160(benchmark::State& state) {
    runexplorer(state, 3840, 2160, 40, false);
}

// Listing a folder that holds one archive of 10 000 members, from the selection of its node to
// the list filled (the thumbnails are not waited for).
void ExplorerListingArchiveOf10000Members(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "panorel-bench-explorer" / "archive";
    fs::create_directories(folder);
    if (!fs::exists(folder / "many.zip") && makemanymemberzip(folder).empty()) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    // Registered after the start, so that the main window does not draw from the archive.
    tworld world({});
    world.mainform->directorylist = {folder.string()};
    int items = 0;
    for (auto _ : state) {
        Tdirectorylistform explorer(*world.mainform);
        explorer.open();
        const auto start = tclock::now();
        explorer.treeview().setCurrentItem(explorer.treeview().root()->child(0));
        state.SetIterationTime(std::chrono::duration<double>(tclock::now() - start).count());
        items = explorer.items().rowCount();
        explorer.close();
    }
    state.counters["items"] = items;
}

void ConvertThumbnail1920x1080(benchmark::State& state) {
    const fs::path folder = pictures(1920, 1080, 500);
    const fs::path out =
        fs::temp_directory_path() / ("panorel-bench-convert-" + std::to_string(::getpid()));
    fs::create_directories(out);
    for (auto _ : state) {
        const auto start = tclock::now();
        int i = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            char name[32];
            std::snprintf(name, sizeof name, "t%d.png", i++);
            spawnquiet(
                {"convert", entry.path().string(), "-thumbnail", "128x128", (out / name).string()});
        }
        state.SetIterationTime(std::chrono::duration<double>(tclock::now() - start).count());
    }
    std::error_code ec;
    fs::remove_all(out, ec);
}

BENCHMARK(ExplorerFirstOpening1920x1080)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ExplorerSecondOpening1920x1080)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertThumbnail1920x1080)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExplorerListingArchiveOf10000Members)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ExplorerFirstOpening3840x2160)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    bindirectory();
    const tbenchenvironment environment("explorer");
    benchmark::Initialize(&argc, argv);
    tratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times by the benchmark's name without its run options.
    std::map<std::string, double> t;
    for (const auto& [name, time] : reporter.times)
        t[name.substr(0, name.find('/'))] = time;
    if (t.contains("ConvertThumbnail1920x1080"))
        for (const char* name : {"ExplorerFirstOpening1920x1080", "ExplorerSecondOpening1920x1080"})
            if (t.contains(name))
                std::printf("%s / convert -thumbnail: %.3fx\n", name,
                            t[name] / t["ConvertThumbnail1920x1080"]);
    return 0;
}
