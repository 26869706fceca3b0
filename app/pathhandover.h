#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Messages of the main window besides those of its form classes.
namespace mainmessage {
inline constexpr std::uint32_t requestsurface = 0x06A1; // the viewer asks for the surface
inline constexpr std::uint32_t bringforward = 1708;     // bring the window to the foreground
// A path for the running instance, as if it had been dropped on the window; the path travels as
// the message's text.
inline constexpr std::uint32_t openpath = 0x06B0;
} // namespace mainmessage

// The paths of a command line: every argument that is not the auto-close switch.
std::vector<std::string> commandlinepaths(const std::vector<std::string>& arguments);

// True when an argument is "-autoclose" or "/autoclose" in any letter case.
bool autocloserequested(const std::vector<std::string>& arguments);

// A second start hands its paths to the running instance, one message each, and brings that
// window forward. False when no running instance answers.
bool handpathstorunninginstance(const std::vector<std::string>& paths);
