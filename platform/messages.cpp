#include "platform/messages.h"

#include "platform/messageport.h"

namespace platform {

std::int64_t sendmessage(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                         std::int64_t lparam) {
    return tmessageport::current().send(window, message, wparam, lparam, {}, -1, nullptr);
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
