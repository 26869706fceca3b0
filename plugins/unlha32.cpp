// The LHA archiver library's entry points (see engine/unlha32abi.h).

#include "engine/unlha32abi.h"
#include "plugins/unlhacommand.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Set for the whole of an Unlha call, so that only one command runs at a time.
std::atomic<bool> running{false};

void answer(const std::string& report, char* output, std::uint32_t size) {
    if (!output || size == 0)
        return;
    // The report is cut to fit and always terminated; a null or zero-sized buffer gets nothing.
    std::size_t n = std::min<std::size_t>(report.size(), size - 1);
    report.copy(output, n);
    output[n] = '\0';
}

} // namespace

extern "C" {

int Unlha(uintptr_t, const char* commandline, char* output, uint32_t size) {
    // exchange sets the flag and answers its old value in one step, so of two overlapping calls
    // only one proceeds.
    if (running.exchange(true)) {
        answer("busy\n", output, size);
        return UNLHA_ERROR_BUSY;
    }
    std::string report;
    // Stays the internal error when an exception ends the command, with its text added to the
    // report.
    int result = UNLHA_ERROR_INTERNAL;
    try {
        result = commandline ? lha::runcommand(commandline, report) : UNLHA_ERROR_COMMAND;
    } catch (const std::bad_alloc&) {
        report += "out of memory\n";
    } catch (const std::exception& error) {
        report += std::string(error.what()) + "\n";
    }
    answer(report, output, size);
    running = false;
    return result;
}

int UnlhaGetRunning(void) {
    return running ? 1 : 0;
}

int UnlhaSetBackGroundMode(int) {
    return 0;
}

int UnlhaSetCursorMode(int) {
    return 0;
}

} // extern "C"
