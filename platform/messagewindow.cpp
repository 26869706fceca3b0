/*
 * Wraps one handle that the calling thread's port creates and owns. The handle is released on
 * destruction, and the text calls are routed through the same port.
 */
#include "platform/messagewindow.h"

#include "platform/messageframe.h"

namespace platform {

tmessagewindow::tmessagewindow(tmessagehandler handler, tkind kind, std::string text)
    : handle_(tmessageport::current().createwindow(kind == tkind::toplevel, std::move(text),
                                                   std::move(handler))) {}

tmessagewindow::~tmessagewindow() {
    destroy();
}

void tmessagewindow::sethandler(tmessagehandler handler) {
    tmessageport::current().sethandler(handle_, std::move(handler));
}

std::string tmessagewindow::text() const {
    return handle_ ? tmessageport::current().gettext(handle_, framemaxtext, -1) : std::string();
}

void tmessagewindow::settext(std::string_view text) {
    if (handle_)
        tmessageport::current().settext(handle_, text, -1);
}

void tmessagewindow::destroy() {
    if (handle_)
        tmessageport::current().destroywindow(handle_);
    // Zeroing makes a second destroy(), the destructor, text() and settext() do nothing.
    handle_ = 0;
}

} // namespace platform
