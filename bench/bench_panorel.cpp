// The main program's costs as a user meets them; run under a private Xvfb of the picture's size:
//   PANOREL_SCREEN=3840x2160x24 scripts/with-xvfb.sh build/bench/bin/bench_panorel
//
// 1. One wallpaper change of a 3840 x 2160 JPEG without effects, from the start of the change to
//    the real viewer holding the new slot pixels and the root background published; beside it,
//    in the same run on the same screen, feh setting the same picture as the X wallpaper
//    (--bg-fill) and djpeg decoding it alone (the floor any JPEG wallpaper change stands on).
// 2. Start-up of the program with 10 000 pictures registered until the first wallpaper pair is
//    handed over (this process plays the viewer's receiving side).
// 3. CPU of an idle program over PANOREL_CPU_SECONDS (60 by default) with its status timer
//    counting down.
#include "app/mainform.h"

#include "bench/outsidetools.h"
#include "bench/programfixtures.h"
#include "bench/ratioreporter.h"
#include "engine/wallpapercontroler.h"
#include "platform/applicationdirectory.h"
#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/messagewindow.h"
#include "platform/registry.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"
#include "surface/surfacemessages.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A scratch installation: the programs and plug-ins beside a profile folder of its own, and
// the user's registry store and data folders inside it.
struct tworld {
    fs::path folder;
    explicit tworld(const std::vector<std::string>& programs) {
        std::string pattern = (fs::temp_directory_path() / "panorel-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        for (const auto& name : programs)
            fs::copy_file(bindirectory() / name, folder / name);
        fs::create_directories(folder / "profile");
        fs::create_directories(folder / "registry");
    }
    ~tworld() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void profile(const std::string& name, const std::string& text) const {
        std::ofstream(folder / "profile" / name, std::ios::binary) << text;
    }
};

// A photograph-like 3840 x 2160 JPEG: smooth gradients with detail, so that the decoder has
// real work.
fs::path makejpeg(const fs::path& folder) {
    const fs::path file = folder / "photo.jpg";
    photoimage(QImage::Format_RGB32).save(QString::fromStdString(file.string()), "JPG", 90);
    return file;
}

void WallpaperChangeJpeg3840x2160(benchmark::State& state) {
    tworld world({"surface", "ifjpeg.spi"});
    // The viewer renders slowly meanwhile, so that its frames do not take the cores the change
    // is measured on.
    world.profile("profile_surfaceform", "fps,5\r\nsakuraenabled,0\r\n");
    world.profile("profile_mainform", "firstboot,0\r\n");
    platform::setapplicationdirectory(world.folder);
    platform::setregistrydirectory(world.folder / "registry");
    const fs::path jpeg = makejpeg(world.folder);
    {
        Tmainform::toptions options;
        Tmainform form(options);
        if (!form.viewer().known()) {
            state.SkipWithError("the viewer did not start");
            return;
        }
        std::this_thread::sleep_for(3s); // the viewer's device comes up and asks once
        platform::tmessageport::current().pump();
        for (auto _ : state) {
            form.controller().pendingchanges = 0;
            if (!form.showfile(jpeg.string(), ""))
                state.SkipWithError("the picture was not shown");
        }
        state.counters["width"] = form.controller().current.width();
    }
    platform::setapplicationdirectory(bindirectory());
    std::this_thread::sleep_for(2s); // the viewer's closing effects
}

void FehBackgroundFill3840x2160(benchmark::State& state) {
    tworld world({});
    const fs::path jpeg = makejpeg(world.folder);
    for (auto _ : state)
        if (spawnquiet({"feh", "--no-fehbg", "--bg-fill", jpeg.string()}) != 0)
            state.SkipWithError("feh failed");
}

void Djpeg3840x2160(benchmark::State& state) {
    tworld world({});
    const fs::path jpeg = makejpeg(world.folder);
    for (auto _ : state)
        if (spawnquiet({"djpeg", "-bmp", "-outfile", "/dev/null", jpeg.string()}) != 0)
            state.SkipWithError("djpeg failed");
}

// Start-up with 10 000 registered pictures: the lists are as an earlier run left them; the
// program is started with -autoclose and this process takes the viewer's part.
void StartupWith10000Pictures(benchmark::State& state) {
    tworld world({"panorel"});
    {
        std::ofstream stub(world.folder / "surface");
        stub << "#!/bin/sh\nexec sleep 60\n";
    }
    fs::permissions(world.folder / "surface", fs::perms::owner_all);
    const fs::path pictures = world.folder / "pictures";
    fs::create_directories(pictures);
    QImage small(64, 48, QImage::Format_RGB888);
    std::ostringstream list;
    for (int i = 0; i < 10000; ++i) {
        small.fill(QColor(i % 256, (i / 256) % 256, 128));
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'p');
        name += ".bmp";
        const fs::path file = pictures / name;
        small.save(QString::fromStdString(file.string()), "BMP");
        list << file.string() << ",1,\r\n";
    }
    world.profile("element_directorylist", pictures.string() + "\r\n");
    world.profile("element_globalfilelist_master", list.str());
    world.profile("element_globalfilelist_work", list.str());
    int transfers = 0;
    platform::tmessagewindow window([&](const platform::tmessage& m) {
        if (m.message == surfacemessage::surfacebytes && m.wparam == 1)
            ++transfers;
        return std::int64_t{0};
    });
    platform::twindowpublication publication(viewerpublication, window.handle());
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(world.folder / "profile" / "past.bmp", ec);
        world.profile("profile_mainform", "firstboot,0\r\n");
        transfers = 0;
        state.ResumeTiming();
        // A process id of 0 or -1 must never reach waitpid or kill: they would take the whole
        // process group, this program included.
        const pid_t child = startprogram({(world.folder / "panorel").string(), "-autoclose"});
        if (child <= 0) {
            state.SkipWithError("panorel did not start");
            break;
        }
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (transfers == 0 && std::chrono::steady_clock::now() < end)
            platform::tmessageport::current().waitandpump(1ms);
        state.PauseTiming();
        if (transfers == 0)
            state.SkipWithError("nothing was handed over");
        const auto bound = std::chrono::steady_clock::now() + 30s;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) != child) {
            if (std::chrono::steady_clock::now() > bound) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            platform::tmessageport::current().waitandpump(10ms);
        }
        state.ResumeTiming();
    }
}

// CPU seconds used by a process so far (user + system), from /proc.
double cpuseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void IdleProgramCpu(benchmark::State& state) {
    tworld world({"panorel"});
    const fs::path pictures = world.folder / "pictures";
    fs::create_directories(pictures);
    QImage small(64, 48, QImage::Format_RGB888);
    small.fill(Qt::darkCyan);
    small.save(QString::fromStdString((pictures / "a.bmp").string()), "BMP");
    small.fill(Qt::darkMagenta);
    small.save(QString::fromStdString((pictures / "b.bmp").string()), "BMP");
    world.profile("element_directorylist", pictures.string() + "\r\n");
    // Running (not paused), changing every 12 hours: the countdown ticks every second.
    world.profile("profile_mainform",
                  "firstboot,0\r\nrandomchangetimersuspended,0\r\ntimerchangeinterval,43200\r\n");
    const char* seconds = std::getenv("PANOREL_CPU_SECONDS");
    const int span = seconds ? std::atoi(seconds) : 60;
    for (auto _ : state) {
        const pid_t child = startprogram({(world.folder / "panorel").string()});
        if (child <= 0) {
            state.SkipWithError("panorel did not start");
            break;
        }
        std::this_thread::sleep_for(5s); // start-up and the first two changes
        const double before = cpuseconds(child);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(span));
        const double used = cpuseconds(child) - before;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_percent"] = used / elapsed * 100.0;
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
    }
}

} // namespace

BENCHMARK(WallpaperChangeJpeg3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(FehBackgroundFill3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(Djpeg3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(StartupWith10000Pictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(IdleProgramCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    bindirectory();
    const tbenchenvironment environment("panorel");
    benchmark::Initialize(&argc, argv);
    tratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& t = reporter.times;
    const auto ours = t.find("WallpaperChangeJpeg3840x2160");
    if (ours != t.end()) {
        if (auto feh = t.find("FehBackgroundFill3840x2160"); feh != t.end())
            std::printf("wallpaper change / feh --bg-fill: %.2fx\n", ours->second / feh->second);
        if (auto djpeg = t.find("Djpeg3840x2160"); djpeg != t.end())
            std::printf("wallpaper change / djpeg alone:   %.2fx\n", ours->second / djpeg->second);
    }
    return 0;
}
