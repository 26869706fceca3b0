#pragma once

#include "platform/messagewindow.h"
#include "platform/namedmapping.h"
#include "platform/windowpublication.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

// The diagnostic monitor: it publishes its window under "StdoutHWnd" and twelve slot windows
// under "StdoutFace", takes each line that a program leaves in a slot, empties the slot and
// prints the line with a time stamp.
class tdiagnosticmonitor {
public:
    explicit tdiagnosticmonitor(std::FILE* out);
    tdiagnosticmonitor(const tdiagnosticmonitor&) = delete;
    tdiagnosticmonitor& operator=(const tdiagnosticmonitor&) = delete;

    // True when both mappings could be made.
    bool published() const { return publication_.valid() && face_.valid(); }
    std::int64_t window() const { return window_.handle(); }
    // Tells every running program to read the handles again, so that it writes here at once.
    void announce();

private:
    std::int64_t handle(const platform::tmessage& message);
    void print(std::string_view line);

    std::FILE* out_;
    platform::tmessagewindow window_;
    std::array<std::unique_ptr<platform::tmessagewindow>, 12> slots_;
    platform::twindowpublication publication_;
    platform::tnamedmapping face_;
};
