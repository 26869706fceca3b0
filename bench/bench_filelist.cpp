// The global file list at the scale of a large collection:
// - a full rebuild over 100 000 pictures in 1 000 folders with 100 000 property records, beside
//   `find <tree> -type f -printf '%s\n'` over the same tree in the same run;
// - drawing from a work list of 100 000 entries.
// Run: scripts/build.sh bench && build/bench/bin/bench_filelist
#include "common/elementlist.h"
#include "engine/enginestatus.h"
#include "engine/filelistbuilder.h"
#include "engine/globalfilelist.h"
#include "engine/wallpaperprofiler.h"
#include "platform/applicationdirectory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// 1000 folders of 100 pictures make the 100 000 files and records.
constexpr int folders = 1000;
constexpr int perfolder = 100;

// A scratch tree of 100 000 small pictures and an application folder with 100 000 records.
class tree {
public:
    // The application directory is set before the records are saved and stays set until the
    // destructor. File f in each folder holds f % 7 + 1 bytes, so sizes run from 1 to 7. Its
    // record starts with the name followed by that size; for example, pic0 gives "pic01,pic0,...".
    tree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "panorel-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        platform::setapplicationdirectory(root_ / "app");
        std::vector<std::string> records;
        for (int d = 0; d < folders; ++d) {
            auto folder = root_ / "pictures" / ("folder" + std::to_string(d));
            std::filesystem::create_directories(folder);
            directories_.push_back(folder.string());
            for (int f = 0; f < perfolder; ++f) {
                std::string name = "pic" + std::to_string(d * perfolder + f);
                std::ofstream(folder / (name + ".jpg")) << std::string(f % 7 + 1, 'x');
                records.push_back(name + std::to_string(f % 7 + 1) + "," + name +
                                  ",1,100,0,2,0,0,0,100,0,0,-1,0,0,0");
            }
        }
        saveelementlist("profile/element_wallpaperprofiler", records);
    }
    // The application directory is reset before the tree is removed, so the setting never outlives
    // the folder it names.
    ~tree() {
        platform::setapplicationdirectory({});
        std::filesystem::remove_all(root_);
    }
    const std::vector<std::string>& directories() const { return directories_; }
    std::filesystem::path pictures() const { return root_ / "pictures"; }

private:
    std::filesystem::path root_;
    std::vector<std::string> directories_;
};

// The tree lives in a function-local static, so it is built once on first use and shared by all
// three benchmarks.
tree& sharedtree() {
    static tree t;
    return t;
}

// Each pass rebuilds from all 1000 folders into the same list; ".jpg" is in the filter, so every
// scratch file qualifies, and the files counter reports the final master size.
void rebuild(benchmark::State& state) {
    tree& t = sharedtree();
    twallpaperprofiler profiler;
    tglobalfilelist list;
    list.extensionfilter = {".bmp", ".jpg", ".png"};
    tenginestatus status;
    tfilelistbuilder builder(list, profiler, nullptr, status);
    for (auto _ : state) {
        builder.rebuild(t.directories(), 0, "");
        benchmark::DoNotOptimize(list.master().size());
    }
    state.counters["files"] = static_cast<double>(list.master().size());
}
BENCHMARK(rebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The path is quoted for the shell and the output is discarded, so the time covers walking the
// tree and reading sizes.
void findsizes(benchmark::State& state) {
    tree& t = sharedtree();
    std::string command =
        "find '" + t.pictures().string() + "' -type f -printf '%s\\n' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("find failed");
}
BENCHMARK(findsizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Calling sharedtree first builds the tree and sets the application directory before the list is
// made. Entry i goes into folder i / 100; for example, i = 250 gives /pictures/folder2/pic250.jpg.
void draw(benchmark::State& state) {
    tree& t = sharedtree();
    tglobalfilelist list;
    list.clearall();
    for (int i = 0; i < folders * perfolder; ++i)
        list.addfile("/pictures/folder" + std::to_string(i / perfolder) + "/pic" +
                         std::to_string(i) + ".jpg",
                     i % 4 + 1, "");
    std::string path, archive;
    for (auto _ : state) {
        list.getfilename(path, archive);
        benchmark::DoNotOptimize(path.data());
    }
    (void)t;
}
// A fixed count of one million draws makes every run measure the same amount of work on the list.
BENCHMARK(draw)->Iterations(1000000);

} // namespace

BENCHMARK_MAIN();
