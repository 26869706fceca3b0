#pragma once

#include "platform/messageport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A window that the system addresses by handle: a positive number below 2^31, unique in the
// user's session, written as decimal text where a handle is published. It receives messages
// through the port of the thread that made it (see tmessageport) and must be destroyed on that
// thread. Its window text lives here and is read and set by other processes through the layer.
// A top-level window takes broadcasts; a child window (the diagnostic monitor's slots, relay
// windows) does not.
class tmessagewindow {
public:
    enum class tkind { toplevel, child };

    explicit tmessagewindow(tmessagehandler handler = {}, tkind kind = tkind::toplevel,
                            std::string text = {});
    tmessagewindow(const tmessagewindow&) = delete;
    tmessagewindow& operator=(const tmessagewindow&) = delete;
    ~tmessagewindow();

    std::int64_t handle() const { return handle_; }
    void sethandler(tmessagehandler handler);
    std::string text() const;
    void settext(std::string_view text);
    // Destroys the window now: from here on it is "not a window" to everybody.
    void destroy();

private:
    std::uint32_t handle_ = 0;
};

} // namespace platform
