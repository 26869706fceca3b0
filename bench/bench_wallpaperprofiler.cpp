// Looks up 100 000 picture names against 100 000 property records, as a full rebuild of a large
// collection does. Run: scripts/build.sh bench && build/bench/bin/bench_wallpaperprofiler
#include "common/elementlist.h"
#include "engine/wallpaperprofiler.h"
#include "platform/applicationdirectory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr int records = 100000;

// A scratch application folder holding an element list of 100 000 records.
class collection {
public:
    collection() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "panorel-bench-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        platform::setapplicationdirectory(folder_);
        std::vector<std::string> lines;
        lines.reserve(records + 1);
        for (int i = 0; i < records; ++i)
            lines.push_back("picture" + std::to_string(i) + std::to_string(1000 + i) + ",Title " +
                            std::to_string(i) + ",1,100,0,2,0,0,0,100,0,0,-1,0,0,0");
        lines.push_back("default-1,default,1,100,0,1,0,0,0,100,0,0,-1,0,0,0");
        saveelementlist("profile/element_wallpaperprofiler", lines);
    }
    ~collection() {
        platform::setapplicationdirectory({});
        std::filesystem::remove_all(folder_);
    }

private:
    std::filesystem::path folder_;
};

// Half of the names have a record of their own, half fall back to the default record.
void lookupknownsizes(benchmark::State& state) {
    collection files;
    twallpaperprofiler profiler;
    std::vector<std::string> names;
    for (int i = 0; i < records; ++i)
        names.push_back("/pictures/dir" + std::to_string(i % 1000) + "/picture" +
                        std::to_string(i) + ".jpg");
    for (auto _ : state) {
        for (int i = 0; i < records; ++i) {
            profiler.lookup(names[i], i % 2 ? 1000 + i : 7);
            benchmark::DoNotOptimize(profiler.current().properties.weight);
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(lookupknownsizes)->Unit(benchmark::kMillisecond);

// The same names looked up by path alone: each lookup asks the file system for the size.
void lookupbypath(benchmark::State& state) {
    collection files;
    twallpaperprofiler profiler;
    std::vector<std::string> names;
    for (int i = 0; i < records; ++i)
        names.push_back("/nonexistent/dir" + std::to_string(i % 1000) + "/picture" +
                        std::to_string(i) + ".jpg");
    for (auto _ : state) {
        for (const auto& name : names) {
            profiler.lookup(name);
            benchmark::DoNotOptimize(profiler.current().properties.weight);
        }
    }
    state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(lookupbypath)->Unit(benchmark::kMillisecond);

void loadandsaverecords(benchmark::State& state) {
    collection files;
    for (auto _ : state) {
        twallpaperprofiler profiler;
        benchmark::DoNotOptimize(profiler.count());
    }
}
BENCHMARK(loadandsaverecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
