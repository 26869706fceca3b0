#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Window messages between the programs of the system, addressed by window handle (see
// tmessagewindow). A handle of -1, 0 or one whose window is gone reaches nobody: sends answer 0,
// posts and text calls answer false or empty. Private messages of the system are numbered from
// wmuser.
inline constexpr std::uint32_t wmuser = 0x0400;
inline constexpr std::uint32_t wmclose = 0x0010;
// Asks a window's owner to put its native window at the bottom of the stacking order without
// activating it: how one program moves another program's window to the bottom. A window that
// has no native window ignores it.
inline constexpr std::uint32_t wmtobottom = 0x0046;

// Sends and waits for the receiver's answer, dispatching messages sent to the calling thread's
// own windows meanwhile (not posted ones). Nothing waits for ever: a receiver that has not taken
// the message and answered within sendmessagebound() (it hangs, or it is flooded and takes no
// connection) is reported (reportproblem) and the answer is 0.
std::int64_t sendmessage(std::int64_t window, std::uint32_t message, std::uint64_t wparam = 0,
                         std::int64_t lparam = 0);
// The bound of sendmessage, 30 seconds unless set otherwise (tests shorten it).
std::chrono::milliseconds sendmessagebound();
void setsendmessagebound(std::chrono::milliseconds bound);

// The same with a time-out: false when the message could not be delivered or the answer did not
// come in time; the answer goes to `answer`.
bool sendmessagetimeout(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                        std::int64_t lparam, std::chrono::milliseconds timeout,
                        std::int64_t* answer = nullptr);

// Sends with a text attached (the execute strings of named conversations).
bool sendtextmessage(std::int64_t window, std::uint32_t message, std::string_view text,
                     std::chrono::milliseconds timeout, std::int64_t* answer = nullptr);

// Queues the message for the receiver's thread and returns at once.
bool postmessage(std::int64_t window, std::uint32_t message, std::uint64_t wparam = 0,
                 std::int64_t lparam = 0);

// Sends to every top-level window of the session, the caller's own included, one after another.
// A window that does not answer within `perwindow` is passed over, so one hung program cannot
// hang the sender.
void broadcastmessage(std::uint32_t message, std::uint64_t wparam = 0, std::int64_t lparam = 0,
                      std::chrono::milliseconds perwindow = std::chrono::milliseconds(5000));

// Window text, across processes; at most `maximum` bytes are returned. A window of another
// thread that does not answer within the time-out reads as empty (and `timedout` tells), so a
// hung program never hangs the caller.
std::string getwindowtext(std::int64_t window, std::size_t maximum = 255,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                          bool* timedout = nullptr);
bool setwindowtext(std::int64_t window, std::string_view text,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Posts wmtobottom: the caller never waits for the owner. False when nobody took it.
bool movewindowtobottom(std::int64_t window);

// True while the window exists: false once its owner destroyed it or has exited (killed too).
bool iswindow(std::int64_t window);

} // namespace platform
