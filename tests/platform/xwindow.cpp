/*
 * Creates a real 100 × 80 window at (600, 400) on the root, over its own XCB connection, and
 * destroys it in the destructor. The constructor writes WM_CLASS, the titles, _NET_WM_PID and
 * WM_TRANSIENT_FOR as the options ask and maps the window if asked. It then waits for a server
 * round trip, so another client sees the finished window as soon as construction ends.
 */
#include "xwindow.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Interns the atom, creating it if the server lacks it; a failed reply gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

txwindow::txwindow(const toptions& options) {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        throw std::runtime_error(
            "no X display: error " + std::to_string(xcb_connection_has_error(connection_)) +
            " DISPLAY=" + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 600, 400, 100, 80,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    // WM_CLASS holds the instance, then the class, each NUL-terminated; the defaults give
    // "panoreltest\0PanorelTest\0", 24 bytes.
    std::string wmclass = options.instance + '\0' + options.classname + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wmclass.size()),
                        wmclass.data());
    // An empty title writes no name property at all.
    if (!options.title.empty()) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(options.title.size()),
                            options.title.data());
        if (!options.legacytitle)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                                atom(connection_, "_NET_WM_NAME"), atom(connection_, "UTF8_STRING"),
                                8, static_cast<std::uint32_t>(options.title.size()),
                                options.title.data());
    }
    // The default -1 writes no _NET_WM_PID; other values are stored as one 32-bit CARDINAL.
    if (options.pid >= 0) {
        auto pid = static_cast<std::uint32_t>(options.pid);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_,
                            atom(connection_, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (options.owner)
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_TRANSIENT_FOR,
                            XCB_ATOM_WINDOW, 32, 1, &options.owner);
    if (options.mapped)
        xcb_map_window(connection_, window_);
    // The focus reply can only arrive after the server has handled every earlier request, so the
    // window and its properties exist before the constructor returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

txwindow::~txwindow() {
    xcb_destroy_window(connection_, window_);
    // The flush sends the destroy request before the connection closes.
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}
