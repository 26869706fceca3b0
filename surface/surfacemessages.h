#pragma once

#include <cstdint>

// The private messages between the main program and the viewer.
namespace surfacemessage {
inline constexpr std::uint32_t close = 0x069C;          // close as if the user had closed
inline constexpr std::uint32_t monitorhandles = 0x069E; // re-read the diagnostic monitor
inline constexpr std::uint32_t surfacebytes = 0x06A0;   // slot bytes are in "WallpaperSurface"
inline constexpr std::uint32_t requestsurface = 0x06A1; // the viewer asks for the surface
inline constexpr std::uint32_t surfacesize = 0x06A2;    // size a slot: width × 65536 + height
inline constexpr std::uint32_t panorelstarted = 0x06A3; // broadcast once by the main program
inline constexpr std::uint32_t viewergone = 0x06A4;     // broadcast when the viewer's window goes
inline constexpr std::uint32_t appletpicture = 0x06AB;  // load an applet picture or sound
inline constexpr std::uint32_t viewerclosed = 0x06AE;   // broadcast after the closing effects
} // namespace surfacemessage

// Names of the shared blocks.
inline constexpr const char* surfacemappingname = "WallpaperSurface";
inline constexpr const char* varirmappingname = "VarirFilename";
inline constexpr const char* sakuramappingname = "SakuraFilename";
inline constexpr const char* viewerpublication = "OrbelSurface";
inline constexpr const char* panorelpublication = "Panorel";
