/*
 * Routes each message operation to the calling thread's port and turns chrono durations into the
 * port's int milliseconds. Only sendmessage checks what happened after the fact: when delivery
 * fails and the window still exists, it reports the problem and returns the port's answer anyway.
 * Its time-out is one process-wide bound, kept atomic so that any thread may change it while
 * others are sending. The other sends return whether the message was delivered, and they write the
 * answer only when the caller passed a pointer for it.
 */
#include "platform/messages.h"

#include "platform/messageport.h"
#include "platform/problemreport.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

// Shared by every thread of the process; 30000 ms is the 30 seconds that the header promises.
std::atomic<std::int64_t> boundms{30000};

} // namespace

std::chrono::milliseconds sendmessagebound() {
    return std::chrono::milliseconds(boundms.load());
}

void setsendmessagebound(std::chrono::milliseconds bound) {
    boundms.store(bound.count());
}

std::int64_t sendmessage(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                         std::int64_t lparam) {
    bool delivered = false;
    // Read once, so that the wait and the report both use the same bound even if another thread
    // changes it during the send.
    const std::int64_t bound = boundms.load();
    const std::int64_t answer = tmessageport::current().send(window, message, wparam, lparam, {},
                                                             static_cast<int>(bound), &delivered);
    // A window that is gone is no news; one that is there and did not answer is.
    if (!delivered && iswindow(window)) {
        // The fixed text plus three numbers fits in 128 bytes; snprintf cuts anything longer
        // instead of overflowing.
        char text[128];
        std::snprintf(text, sizeof text,
                      "Window %lld did not answer message 0x%04X within %lld ms (Error)",
                      static_cast<long long>(window), static_cast<unsigned>(message),
                      static_cast<long long>(bound));
        reportproblem(text);
    }
    return answer;
}

bool sendmessagetimeout(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                        std::int64_t lparam, std::chrono::milliseconds timeout,
                        std::int64_t* answer) {
    bool delivered = false;
    std::int64_t result = tmessageport::current().send(
        window, message, wparam, lparam, {}, static_cast<int>(timeout.count()), &delivered);
    if (answer)
        *answer = result;
    return delivered;
}

bool sendtextmessage(std::int64_t window, std::uint32_t message, std::string_view text,
                     std::chrono::milliseconds timeout, std::int64_t* answer) {
    bool delivered = false;
    // wparam and lparam are 0 here, so the receiver finds everything in tmessage::text.
    std::int64_t result = tmessageport::current().send(
        window, message, 0, 0, text, static_cast<int>(timeout.count()), &delivered);
    if (answer)
        *answer = result;
    return delivered;
}

bool postmessage(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                 std::int64_t lparam) {
    return tmessageport::current().post(window, message, wparam, lparam);
}

bool movewindowtobottom(std::int64_t window) {
    // wparam and lparam take their defaults of 0, and the poster never waits for the owner.
    return postmessage(window, wmtobottom);
}

void broadcastmessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam,
                      std::chrono::milliseconds perwindow) {
    tmessageport::current().broadcast(message, wparam, lparam, static_cast<int>(perwindow.count()));
}

std::string getwindowtext(std::int64_t window, std::size_t maximum,
                          std::chrono::milliseconds timeout, bool* timedout) {
    return tmessageport::current().gettext(window, maximum, static_cast<int>(timeout.count()),
                                           timedout);
}

bool setwindowtext(std::int64_t window, std::string_view text, std::chrono::milliseconds timeout) {
    return tmessageport::current().settext(window, text, static_cast<int>(timeout.count()));
}

bool iswindow(std::int64_t window) {
    return tmessageport::current().iswindow(window);
}

} // namespace platform
