#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// One window message as a handler receives it. `text` carries the execute string of a named
// conversation and is empty for every ordinary message.
struct tmessage {
    std::uint32_t message = 0;
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    std::string_view text;
};

// Answers a message; the answer travels back to a synchronous sender.
using tmessagehandler = std::function<std::int64_t(const tmessage&)>;

// The message queue of one thread: it owns the thread's windows (tmessagewindow), their
// listening sockets and the connections made to them, and the connections the thread keeps
// open to other windows. Every thread that uses the message layer gets its own port on first
// use; it lives until the thread ends.
//
// Messages reach a thread's windows only while that thread pumps: a plain program calls
// waitandpump() in its loop; a Qt program watches fd() with a QSocketNotifier (read) and calls
// pump() when it fires. While the thread waits in a synchronous send, messages sent to its
// windows are dispatched at once, so that the receiver may send back; posted messages wait for
// the next pump.
class tmessageport {
public:
    // The calling thread's port.
    static tmessageport& current();

    tmessageport(const tmessageport&) = delete;
    tmessageport& operator=(const tmessageport&) = delete;
    ~tmessageport();

    // Readable whenever pump() has something to do.
    int fd() const;
    // Takes every connection and message that is waiting, dispatches sent messages and then the
    // posted ones in order. Never blocks on a quiet port.
    void pump();
    // Blocks until something arrives or the time-out passes (a negative one waits for ever),
    // then pumps. True when something arrived.
    bool waitandpump(std::chrono::milliseconds timeout);

    // The operations behind messages.h and tmessagewindow.
    std::int64_t send(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
                      std::int64_t lparam, std::string_view text, int timeoutms, bool* delivered,
                      bool broadcast = false);
    bool post(std::int64_t window, std::uint32_t message, std::uint64_t wparam,
              std::int64_t lparam);
    std::string gettext(std::int64_t window, std::size_t maximum, int timeoutms,
                        bool* timedout = nullptr);
    bool settext(std::int64_t window, std::string_view text, int timeoutms);
    bool iswindow(std::int64_t window);
    void broadcast(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam, int timeoutms);

    std::uint32_t createwindow(bool toplevel, std::string text, tmessagehandler handler);
    void destroywindow(std::uint32_t handle);
    void sethandler(std::uint32_t handle, tmessagehandler handler);

private:
    tmessageport();
    class state;
    std::unique_ptr<state> state_;
};

} // namespace platform
