#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Prints as usual and remembers each benchmark's time per iteration, so that a benchmark program
// can print the ratio of ours to an outside tool measured in the same run.
class tratioreporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the benchmark: one slow repetition (another
            // program on the machine) does not move it.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && (run.run_type != Run::RT_Iteration || run.iterations <= 0))
                continue;
            std::string name = run.run_name.function_name;
            if (!median && medians.count(name))
                continue;
            times[name] = run.GetAdjustedRealTime();
            if (median)
                medians.insert(name);
        }
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

// The command line with steady defaults for comparisons with outside tools: unless the caller
// says otherwise, every benchmark runs in 9 repetitions, interleaved at random with the others
// so that a busy moment of the machine falls on both sides alike, and is reported by its
// aggregates. `storage` keeps the added words alive.
inline std::vector<char*> steadyarguments(int argc, char** argv,
                                          std::vector<std::string>& storage) {
    std::vector<char*> arguments(argv, argv + argc);
    auto given = [&](std::string_view flag) {
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]).starts_with(flag))
                return true;
        return false;
    };
    for (std::string_view flag :
         {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
          "--benchmark_report_aggregates_only=true"})
        if (!given(flag.substr(0, flag.find('=') + 1)))
            storage.emplace_back(flag);
    for (std::string& word : storage)
        arguments.push_back(word.data());
    return arguments;
}
