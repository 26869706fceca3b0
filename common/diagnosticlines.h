#pragma once

#include <cstdint>
#include <string_view>

// The one routine through which both programs write their short progress lines
// ("{Panorel} - Terminated") to the outside diagnostic monitor. Without a monitor the line is
// dropped; nothing is ever written to a file or a console.
//
// The monitor publishes its window under "StdoutHWnd" and its twelve slot windows, as decimal
// handles separated by commas, under "StdoutFace". A line goes into the first slot window whose
// text is empty, and the monitor is told so by a posted diagnosticlinemessage with the slot's
// index; the monitor empties the slot after taking the line. When all twelve slots are full the
// line is lost. The writer never waits for the monitor to take a line.
void writeline(std::string_view text);

// Re-reads the monitor's window handles from its published mappings; a mapping that does not
// exist leaves the handles read before. Each program's main window calls it on
// rereadmonitormessage, and once during start-up.
void readmonitorhandles();

inline constexpr int diagnosticslotcount = 12;
inline constexpr std::uint32_t diagnosticlinemessage =
    0x069D;                                                   // posted to the monitor, wParam: slot
inline constexpr std::uint32_t rereadmonitormessage = 0x069E; // sent to a program's main window
