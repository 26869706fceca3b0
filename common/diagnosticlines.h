#pragma once

#include <string_view>

// The one routine through which both programs write their short progress lines
// ("{Panorel} - Terminated") to the outside diagnostic monitor. Without a monitor the line is
// dropped; nothing is ever written to a file or a console.
void writeline(std::string_view text);

// Re-reads the monitor's window handles from its published mappings.
void readmonitorhandles();
