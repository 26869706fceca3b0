/*
 * Starts the viewer program and hands it the current and previous wallpaper pictures. startviewer
 * spawns the "surface" program in its own directory and polls until the viewer publishes its
 * window handle or a time bound passes. Sending turns each bitmap into bottom-up 24-bit rows,
 * copies a slot's bytes into one named shared mapping, and brackets that copy with a size message
 * and a bytes message, slot 0 before slot 1. A sender keeps its mapping between calls while it is
 * large enough.
 */
#include "surface/surfacesender.h"

#include "surface/surfacemessages.h"
#include "surface/surfaceslots.h"

#include "common/bitmapex.h"
#include "common/diagnosticlines.h"
#include "platform/messageport.h"
#include "platform/messages.h"
#include "platform/namedmapping.h"
#include "platform/windowpublication.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Returns the published handle, or -1 when the program file is missing, the spawn fails or no
// handle appears before bound runs out.
std::int64_t startviewer(const std::filesystem::path& directory, std::chrono::milliseconds bound) {
    const std::filesystem::path program = directory / "surface";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const std::int64_t handle = platform::readpublishedhandle(viewerpublication);
        if (handle != -1)
            return handle;
        // A child that ended was a second instance (another viewer is starting and will publish
        // its handle shortly) or crashed; either way the bound decides.
        int status = 0;
        // Reaping clears child, so an ended child is waited for only once while polling goes on.
        if (child != 0 && waitpid(child, &status, WNOHANG) == child)
            child = 0;
        if (std::chrono::steady_clock::now() > end)
            return -1;
        // Between polls this thread keeps pumping its messages for up to 20 ms.
        platform::tmessageport::current().waitandpump(std::chrono::milliseconds(20));
    }
}

namespace {

// A bitmap's pixels as the hand-off carries them; `converted` holds them when the bitmap's own
// store is not in that form.
tsurfacepicture pictureof(const tbitmapex& bitmap, std::vector<std::uint8_t>& converted) {
    const tinternaldib& record = bitmap.record();
    // Already in hand-off form: the bitmap's own bytes are used and converted stays untouched.
    if (record.bitcount() == 24 && record.bottomup())
        return {bitmap.width(), bitmap.height(), record.data()};
    tbitmapex copy(bitmap);
    copy.setpixelformat(kind24bit);
    const tinternaldib& rows = copy.record();
    const std::size_t stride = tsurfaceslot::strideof(rows.width());
    converted.assign(stride * static_cast<std::size_t>(rows.height()), 0);
    // Row y lands at height - 1 - y, so a 3-row copy writes rows 0, 1, 2 at offsets 2, 1, 0 times
    // stride.
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(converted.data() + static_cast<std::size_t>(rows.height() - 1 - y) * stride,
                    rows.row(y), stride);
    return {rows.width(), rows.height(), converted};
}

} // namespace

void tsurfacesender::sendslot(std::int64_t viewer, unsigned slot, const tsurfacepicture& picture) {
    const std::size_t count = tsurfaceslot::strideof(picture.width) *
                              static_cast<std::size_t>(std::max(picture.height, 0));
    // An empty picture still gets a 32768-byte mapping; nothing is copied and the bytes message
    // carries 0.
    const std::size_t needed = count == 0 ? 32768 : count;
    if (!view_ || view_.size() < needed) {
        // The old view and block are let go before a new mapping of the same name is created.
        view_ = {};
        block_ = {};
        block_ = platform::tnamedmapping::create(surfacemappingname, needed);
        if (block_)
            view_ = block_.map(true, needed);
    }
    if (!block_ || !view_) {
        // Braces mark slot 0 and brackets slot 1 in the log.
        writeline(slot == 0 ? "{Panorel} - Fail to Create Surface Memory (Error)"
                            : "[Panorel] - Fail to Create Surface Memory (Error)");
        return;
    }
    platform::sendmessage(viewer, surfacemessage::surfacesize, slot,
                          sizeword(picture.width, picture.height));
    if (count > 0)
        std::memcpy(view_.data(), picture.bytes.data(),
                    std::min({count, picture.bytes.size(), view_.size()}));
    platform::sendmessage(viewer, surfacemessage::surfacebytes, slot,
                          static_cast<std::int64_t>(count));
}

void tsurfacesender::send(std::int64_t viewer, const tsurfacepicture& current,
                          const tsurfacepicture& past) {
    // -1 is what startviewer returns on failure; nothing is sent to it.
    if (viewer == -1)
        return;
    sendslot(viewer, 0, current);
    sendslot(viewer, 1, past);
    platform::movewindowtobottom(viewer);
    writeline("{Panorel} - Sent Surface");
}

void tsurfacesender::send(std::int64_t viewer, const tbitmapex& current, const tbitmapex& past) {
    if (viewer == -1)
        return;
    std::vector<std::uint8_t> first, second;
    // first and second must live through send, since a converted picture points into them.
    send(viewer, pictureof(current, first), pictureof(past, second));
}

void sendsurface(std::int64_t viewer, const tsurfacepicture& current, const tsurfacepicture& past) {
    // Each call builds a fresh sender, so its mapping is created anew every time.
    tsurfacesender().send(viewer, current, past);
}

void sendsurface(std::int64_t viewer, const tbitmapex& current, const tbitmapex& past) {
    tsurfacesender().send(viewer, current, past);
}
