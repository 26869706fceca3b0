/*
 * Tracks the viewer's window handle, with -1 meaning no viewer: start() and refresh() set it,
 * send() checks that the window still exists before each transfer and drops the handle when it
 * does not, and stop() posts a close message only while a handle is known.
 */
#include "app/viewerlink.h"

#include "common/diagnosticlines.h"
#include "platform/messages.h"
#include "platform/windowpublication.h"
#include "surface/surfacemessages.h"

bool tviewerlink::start(const std::filesystem::path& directory, std::chrono::milliseconds bound) {
    handle_ = startviewer(directory, bound);
    if (handle_ == -1)
        writeline("{Panorel} - Orbel Surface Not Started; Running Without It (Error)");
    return handle_ != -1;
}

void tviewerlink::refresh() {
    handle_ = platform::readpublishedhandle(viewerpublication);
}

void tviewerlink::send(const tbitmapex& current, const tbitmapex& past) {
    if (handle_ == -1)
        return;
    if (!platform::iswindow(handle_)) {
        writeline("{Panorel} - Orbel Surface Lost (Error)");
        handle_ = -1;
        return;
    }
    sender_.send(handle_, current, past);
}

void tviewerlink::stop() {
    if (handle_ != -1)
        platform::postmessage(handle_, platform::wmclose);
}
