// Hands one or two BMP files to the viewer the way the main program does: it starts the viewer
// beside itself when none is running, then sends the first picture as the current wallpaper and
// the second (or the first again) as the one it replaces.
//
//   wallpapersender current.bmp [past.bmp]
#include "surface/surfacemessages.h"
#include "surface/surfacesender.h"

#include "common/bitmaperror.h"
#include "common/bitmapex.h"
#include "platform/applicationdirectory.h"
#include "platform/runtimedirectory.h"
#include "platform/windowpublication.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

bool load(tbitmapex& bitmap, const char* file) {
    try {
        bitmap.loadfromfile(file);
        return true;
    } catch (const std::exception& e) { // tbitmaperror for a bad picture, or a read failure
        std::fprintf(stderr, "wallpapersender: cannot read %s: %s\n", file, e.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: wallpapersender current.bmp [past.bmp]\n");
        return 2;
    }
    // Without a usable runtime folder no viewer can be found or started: say why at once.
    if (const std::string problem = platform::runtimedirectoryproblem(); !problem.empty()) {
        std::fprintf(stderr, "wallpapersender: %s\n", problem.c_str());
        return 1;
    }
    tbitmapex current, past;
    if (!load(current, argv[1]) || !load(past, argv[argc - 1]))
        return 1;
    if (current.width() > 65535 || current.height() > 65535 || past.width() > 65535 ||
        past.height() > 65535) {
        std::fprintf(stderr, "wallpapersender: pictures above 65535 pixels cannot be sent\n");
        return 1;
    }
    std::int64_t viewer = platform::readpublishedhandle(viewerpublication);
    if (viewer == -1)
        viewer = startviewer(platform::applicationdirectory());
    if (viewer == -1) {
        std::fprintf(stderr,
                     "wallpapersender: the viewer is not running and could not be started\n");
        return 1;
    }
    sendsurface(viewer, current, past);
    return 0;
}
