#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The device layer's two output channels.
//
// Trace lines describe what the device does ("Zバッファを作成しました"); they go to a sink that is
// off unless a caller installs one (tests do, to follow the device's choices).
//
// Errors go to the debug file "vexel.debug" beside the executable, one numbered line each:
// "debug#00001 ... <text>". The first line of a run creates the file anew, later lines append;
// a file that would grow past maxvexeldebugfile is kept as "vexel.debug.1" and a new one begun.

inline constexpr long maxvexeldebugfile = 1 << 20;

// Installs the trace sink (an empty function switches tracing off again).
void setvexeltracesink(std::function<void(std::string_view)> sink);
void vexeltrace(std::string_view text);

// Appends one numbered line to the debug file and goes on (file-not-found, archive and BMP read
// errors are reported this way).
void vexeldebugwrite(std::string_view text);

// A failed device call: writes "<text>(Error Code(<hex>))" to the debug file, tells the user when
// the failure is a lack of video memory, and ends the program with exit code 1.
[[noreturn]] void vexelfail(std::string_view text, std::uint32_t code);

// Work that must happen even when a device failure ends the program, such as putting back the
// display mode that full-screen initialisation changed (the server keeps a mode after its
// client is gone). Runs once, on the failing thread; an empty function removes it.
void setvexelfailcleanup(std::function<void()> cleanup);

// Error code of an OpenGL out-of-memory failure, the counterpart of running out of video memory.
inline constexpr std::uint32_t vexeloutofmemory = 0x0505;

// Starts the numbering again as a new run would (tests only).
void resetvexeldebugrun();
