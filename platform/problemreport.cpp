/*
 * Delivers problem lines to the receiver a program set, or to standard error with a prefix when
 * none is set; one mutex guards the stored receiver.
 */
#include "platform/problemreport.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::mutex receivermutex;
std::function<void(std::string_view)>& receiverslot() {
    static std::function<void(std::string_view)> receiver;
    return receiver;
}

} // namespace

void reportproblem(std::string_view line) {
    std::function<void(std::string_view)> receiver;
    {
        std::lock_guard lock(receivermutex);
        // Copied under the lock and called after it, so a receiver that reports again cannot
        // deadlock.
        receiver = receiverslot();
    }
    if (receiver) {
        receiver(line);
        return;
    }
    std::string text = "{Platform} - " + std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void setproblemreceiver(std::function<void(std::string_view)> receiver) {
    std::lock_guard lock(receivermutex);
    receiverslot() = std::move(receiver);
}

} // namespace platform
