/*
 * Finds top-level X windows by process id, by WM_CLASS or by title, reads a window's title and
 * maps or unmaps a window, all through xcb. Each public call opens its own tdisplay connection,
 * which interns the needed atoms once, and closes it on return. search walks the top-level windows
 * topmost first, keeps those that pass the seeker's visibleonly and unownedonly filters, and
 * returns the first one the match function accepts, or -1. findwindowbytitle repeats the search
 * every 50 ms until it matches or titlewait has passed.
 */
#include "platform/windowseeker.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace platform {

namespace {

constexpr std::size_t titlelimit = 255;

// One connection to the X server with the atoms the seeker reads.
class tdisplay {
public:
    tdisplay() {
        // With a null display name xcb_connect uses $DISPLAY.
        connection_ = ::xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even on failure, and that object must still be
        // disconnected; connection_ is then null, so valid() is false.
        if (::xcb_connection_has_error(connection_)) {
            ::xcb_disconnect(connection_);
            connection_ = nullptr;
            return;
        }
        // The first screen's root window is the one searched.
        root_ = ::xcb_setup_roots_iterator(::xcb_get_setup(connection_)).data->root;
        netwmname_ = atom("_NET_WM_NAME");
        netwmpid_ = atom("_NET_WM_PID");
        utf8string_ = atom("UTF8_STRING");
        wmstate_ = atom("WM_STATE");
    }
    ~tdisplay() {
        if (connection_)
            ::xcb_disconnect(connection_);
    }
    tdisplay(const tdisplay&) = delete;
    tdisplay& operator=(const tdisplay&) = delete;

    bool valid() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }

    std::vector<xcb_window_t> children(xcb_window_t window) const {
        std::vector<xcb_window_t> result;
        auto* reply =
            ::xcb_query_tree_reply(connection_, ::xcb_query_tree(connection_, window), nullptr);
        // A failed query, such as for a window that has gone, gives no children.
        if (!reply)
            return result;
        xcb_window_t* list = ::xcb_query_tree_children(reply);
        result.assign(list, list + ::xcb_query_tree_children_length(reply));
        std::free(reply);
        return result;
    }

    // The top-level windows, topmost first: the root's children, or the client windows inside
    // the frames of a window manager.
    std::vector<xcb_window_t> toplevels() const {
        std::vector<xcb_window_t> result;
        std::vector<xcb_window_t> frames = children(root_);
        // QueryTree lists children from bottom to top in stacking order, so walking them in
        // reverse gives topmost first.
        for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
            // A window manager puts clients inside frames; the client is the window carrying
            // WM_STATE. A frame where no client is found is kept itself.
            xcb_window_t client = findclient(*frame, 3);
            result.push_back(client ? client : *frame);
        }
        return result;
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                         std::size_t limit) const {
        // The length is asked in 32-bit units, rounded up: a limit of 255 bytes asks for 64 units,
        // which is up to 256 bytes.
        auto* reply = ::xcb_get_property_reply(
            connection_,
            ::xcb_get_property(connection_, 0, window, name, type, 0,
                               static_cast<std::uint32_t>((limit + 3) / 4)),
            nullptr);
        if (!reply)
            return {};
        std::string value;
        // Only 8-bit data is taken as text; a missing property (format 0) or one of another format
        // gives an empty text.
        if (reply->format == 8) {
            const char* data = static_cast<const char*>(::xcb_get_property_value(reply));
            value.assign(data, static_cast<std::size_t>(::xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    bool hasproperty(xcb_window_t window, xcb_atom_t name) const {
        auto* reply = ::xcb_get_property_reply(
            connection_, ::xcb_get_property(connection_, 0, window, name, XCB_ATOM_ANY, 0, 1),
            nullptr);
        // A missing property is answered with type NONE.
        bool present = reply && reply->type != XCB_ATOM_NONE;
        std::free(reply);
        return present;
    }

    std::int64_t process(xcb_window_t window) const {
        auto* reply = ::xcb_get_property_reply(
            connection_,
            ::xcb_get_property(connection_, 0, window, netwmpid_, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        std::int64_t pid = -1;
        // -1 unless _NET_WM_PID holds at least one 32-bit value.
        if (reply && reply->format == 32 && ::xcb_get_property_value_length(reply) >= 4)
            pid = *static_cast<const std::uint32_t*>(::xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    std::string title(xcb_window_t window) const {
        // The UTF-8 _NET_WM_NAME comes first, else the older WM_NAME as STRING.
        std::string title = property(window, netwmname_, utf8string_, titlelimit);
        if (title.empty())
            title = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, titlelimit);
        // The reply can hold 256 bytes, one more than titlelimit.
        if (title.size() > titlelimit)
            title.resize(titlelimit);
        // Never end in the middle of a character.
        std::size_t end = title.size();
        std::size_t start = end;
        // Steps back over continuation bytes (10xxxxxx) to the last character's lead byte. If that
        // lead byte's sequence needs more bytes than remain, the cut split the character, and the
        // partial character is dropped: a lead byte of 0xE0 or above needs 3 bytes, so with 2 left
        // both go.
        while (start > 0 && (static_cast<unsigned char>(title[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0 && static_cast<unsigned char>(title[start - 1]) >= 0xC0) {
            const auto lead = static_cast<unsigned char>(title[start - 1]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (end - (start - 1) < length)
                title.resize(start - 1);
        }
        return title;
    }

    bool classmatches(xcb_window_t window, std::string_view classname) const {
        // WM_CLASS holds the instance name and the class name, each zero-terminated.
        std::string value = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 512);
        // Without a zero byte the whole value is the instance name and the class name is empty.
        std::size_t split = value.find('\0');
        std::string_view instance = std::string_view(value).substr(0, split);
        std::string_view classpart;
        if (split != std::string::npos) {
            classpart = std::string_view(value).substr(split + 1);
            classpart = classpart.substr(0, classpart.find('\0'));
        }
        // A match of either the instance name or the class name counts.
        return !value.empty() && (instance == classname || classpart == classname);
    }

    bool visible(xcb_window_t window) const {
        auto* reply = ::xcb_get_window_attributes_reply(
            connection_, ::xcb_get_window_attributes(connection_, window), nullptr);
        // Viewable means the window is mapped and so are all its ancestors.
        bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // A window counts as owned when WM_TRANSIENT_FOR is set on it.
    bool owned(xcb_window_t window) const { return hasproperty(window, XCB_ATOM_WM_TRANSIENT_FOR); }

private:
    xcb_atom_t atom(const char* name) const {
        // With only_if_exists 0 the server creates the atom when it does not have it yet; a failed
        // request gives NONE.
        auto* reply = ::xcb_intern_atom_reply(
            connection_,
            ::xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_window_t findclient(xcb_window_t window, int depth) const {
        // findclient(frame, 3) checks the frame and its descendants down to three levels below it;
        // 0 means no client was found.
        if (hasproperty(window, wmstate_))
            return window;
        if (depth == 0)
            return 0;
        for (xcb_window_t child : children(window)) {
            if (xcb_window_t client = findclient(child, depth - 1))
                return client;
        }
        return 0;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t netwmname_ = XCB_ATOM_NONE;
    xcb_atom_t netwmpid_ = XCB_ATOM_NONE;
    xcb_atom_t utf8string_ = XCB_ATOM_NONE;
    xcb_atom_t wmstate_ = XCB_ATOM_NONE;
};

// The first or last `n` characters of a UTF-8 text (all of it when shorter).
std::string_view firstcharacters(std::string_view text, int n) {
    std::size_t i = 0;
    // Each step moves past one byte and then past its continuation bytes, so n counts characters:
    // for n=2 over "a", a 2-byte character, "b", i ends at 3. An n of 0 or less gives an empty
    // view.
    for (int count = 0; i < text.size() && count < n; ++count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

std::string_view lastcharacters(std::string_view text, int n) {
    std::size_t i = text.size();
    for (int count = 0; i > 0 && count < n; ++count) {
        // Steps back one byte, then over continuation bytes to that character's lead byte.
        --i;
        while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            --i;
    }
    return text.substr(i);
}

using tmatch = std::function<bool(const tdisplay&, xcb_window_t)>;

std::int64_t search(const tdisplay& display, const twindowseeker& seeker, const tmatch& match) {
    if (!display.valid())
        return -1;
    for (xcb_window_t window : display.toplevels()) {
        // The filters combine with "or": with both set, a window passes when it is unowned or
        // visible; with neither set, every window passes.
        const bool qualifies = (!seeker.visibleonly && !seeker.unownedonly) ||
                               (seeker.unownedonly && !display.owned(window)) ||
                               (seeker.visibleonly && display.visible(window));
        if (qualifies && match(display, window))
            return window;
    }
    return -1;
}

} // namespace

std::int64_t twindowseeker::findwindowbyprocess(std::int64_t process) const {
    tdisplay display;
    return search(display, *this, [process](const tdisplay& d, xcb_window_t window) {
        return d.process(window) == process;
    });
}

std::int64_t twindowseeker::findwindowbyclass(std::string_view classname) const {
    tdisplay display;
    return search(display, *this, [classname](const tdisplay& d, xcb_window_t window) {
        return d.classmatches(window, classname);
    });
}

std::int64_t twindowseeker::findwindowbytitle(std::string_view text, int mode, int n) const {
    // An empty text is contained in every title: it names no window, so nothing is looked for.
    if (mode < 0 || mode > 4 || (mode == 0 && text.empty()))
        return -1;
    const std::string wanted(text);
    tmatch match = [&](const tdisplay& d, xcb_window_t window) {
        const std::string title = d.title(window);
        switch (mode) {
        case 0:
            return title.find(wanted) != std::string::npos;
        case 1:
            // n counts characters, and the whole wanted text must equal that prefix: with n = 3
            // and title "Editor", only "Edi" matches.
            return n > 0 && firstcharacters(title, n) == wanted;
        case 2:
            return n > 0 && lastcharacters(title, n) == wanted;
        // Modes 3 and 4 match no title.
        default:
            return false;
        }
    };
    // The deadline is taken before connecting, so the connection time counts against titlewait.
    const auto deadline = std::chrono::steady_clock::now() + titlewait;
    tdisplay display;
    if (!display.valid())
        return -1;
    for (;;) {
        std::int64_t found = search(display, *this, match);
        if (found != -1 || std::chrono::steady_clock::now() >= deadline)
            return found;
        // The window may not exist yet or may not have its title yet, so the search runs again
        // after 50 ms on the same connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string twindowseeker::windowtitle(std::int64_t window) {
    tdisplay display;
    // X window ids are 32-bit; values outside 1 to 0xFFFFFFFF give an empty title without asking
    // the server.
    if (!display.valid() || window <= 0 || window > 0xFFFFFFFF)
        return {};
    return display.title(static_cast<xcb_window_t>(window));
}

bool twindowseeker::showwindow(std::int64_t window, bool visible) {
    tdisplay display;
    if (!display.valid() || window <= 0 || window > 0xFFFFFFFF)
        return false;
    auto id = static_cast<xcb_window_t>(window);
    // The checked requests let xcb_request_check wait for the server's answer, so an error such as
    // a bad window makes the result false.
    auto cookie = visible ? ::xcb_map_window_checked(display.connection(), id)
                          : ::xcb_unmap_window_checked(display.connection(), id);
    xcb_generic_error_t* error = ::xcb_request_check(display.connection(), cookie);
    std::free(error);
    return error == nullptr;
}

twindowseeker& windowseeker() {
    // One seeker for the process, made on first use; C++ initializes a function-local static once,
    // even when several threads call this.
    static twindowseeker seeker;
    return seeker;
}

} // namespace platform
