/*
 * Sends message boxes through a replaceable service guarded by a mutex; without one, "caption:
 * text" is reported as a problem line.
 */
#include "engine/messagebox.h"

#include "platform/problemreport.h"

#include <mutex>
#include <string>

namespace {

std::mutex servicemutex;
tmessageboxservice currentservice;

} // namespace

void showmessagebox(std::string_view text, std::string_view caption, tmessageboxicon icon) {
    tmessageboxservice service;
    {
        std::lock_guard lock(servicemutex);
        // Copied so the call runs unlocked, so a service that replaces the service does not
        // deadlock.
        service = currentservice;
    }
    if (service) {
        service(text, caption, icon);
        return;
    }
    platform::reportproblem(std::string(caption) + ": " + std::string(text));
}

void setmessageboxservice(tmessageboxservice service) {
    std::lock_guard lock(servicemutex);
    currentservice = std::move(service);
}
