#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "platform/namedmapping.h"

class tbitmapex;

// The main program's side of the hand-off.

// One slot's picture as the sender holds it: 24 bits per pixel, rows bottom-up, each padded
// to a multiple of 4 bytes (stride × height bytes).
struct tsurfacepicture {
    int width = 0, height = 0;
    std::span<const std::uint8_t> bytes;
};

// Starts the viewer "surface" from `directory` (its own folder becomes its working folder) and
// waits for its published handle, dispatching messages meanwhile. Answers the handle, or -1
// when there is no viewer, it could not be started, it ended, or it did not publish its handle
// within `bound` (the main program then runs without it).
std::int64_t startviewer(const std::filesystem::path& directory,
                         std::chrono::milliseconds bound = std::chrono::seconds(20));

// The sending side of the hand-off as an object that keeps its "WallpaperSurface" block, mapped,
// from one transfer to the next: the kernel then hands out and clears no fresh pages for each
// picture, and a transfer costs about two copies of its bytes. What crosses to the viewer is
// unchanged: for each slot the size message, the bytes in the block, the copy message. The block
// is replaced only by a larger one when a picture needs more.
class tsurfacesender {
public:
    void send(std::int64_t viewer, const tsurfacepicture& current, const tsurfacepicture& past);
    void send(std::int64_t viewer, const tbitmapex& current, const tbitmapex& past);
    // One slot alone (what send does twice).
    void sendslot(std::int64_t viewer, unsigned slot, const tsurfacepicture& picture);

private:
    platform::tnamedmapping block_;
    platform::tmappedview view_;
};

// Sends both slots to the viewer: for each, a fresh "WallpaperSurface" block, 0x06A2 with the
// size word, the pixel bytes, 0x06A0 with the byte count; then moves the viewer's window to the
// bottom and writes "{Panorel} - Sent Surface". Nothing is sent to a handle of -1.
void sendsurface(std::int64_t viewer, const tsurfacepicture& current, const tsurfacepicture& past);
// The same from the wallpaper bitmaps. A bitmap that is not 24 bits per pixel with its rows
// bottom-up travels as a 24-bit copy, so the viewer's rows always line up with the sender's.
void sendsurface(std::int64_t viewer, const tbitmapex& current, const tbitmapex& past);
