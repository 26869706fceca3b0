#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints as usual and remembers each benchmark's time per iteration, so that a benchmark program
// can print the ratio of ours to an outside tool measured in the same run.
class tratioreporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                std::string name = run.benchmark_name();
                if (auto at = name.find("/real_time"); at != std::string::npos)
                    name.erase(at);
                times[name] = run.GetAdjustedRealTime();
            }
    }
    std::map<std::string, double> times;
};
