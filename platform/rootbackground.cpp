/*
 * Publishes a picture as the X root window's background, and reads the current root background
 * back, through one short-lived XCB connection per call. Both learn the root visual's pixel layout
 * through pixelformat and convert between 0x00RRGGBB and server pixel values with tpixelformat.
 * Publishing fills a fresh pixmap, sends the picture in request-sized strips, names the pixmap in
 * _XROOTPMAP_ID and ESETROOT_PMAP_ID and retains the client's resources; capturing fetches the
 * pixmap _XROOTPMAP_ID names and tiles it where needed.
 */
#include "platform/rootbackground.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace platform {

namespace {

// Deleter for XCB replies, which the library allocates with malloc and the caller frees.
struct tfree {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using treply = std::unique_ptr<T, tfree>;

class tconnection {
public:
    tconnection() : connection_(xcb_connect(nullptr, &screennumber_)) {}
    ~tconnection() { xcb_disconnect(connection_); }
    tconnection(const tconnection&) = delete;
    tconnection& operator=(const tconnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    bool valid() const { return !xcb_connection_has_error(connection_); }
    xcb_screen_t* screen() const {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
            if (i == screennumber_)
                return it.data;
        return nullptr;
    }

private:
    int screennumber_ = 0;
    xcb_connection_t* connection_;
};

xcb_atom_t internatom(xcb_connection_t* c, const char* name) {
    treply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    // XCB_ATOM_NONE when the reply fails; only_if_exists is 0, so the server creates a missing
    // atom.
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The pixmap a root property names, or nothing.
std::optional<xcb_pixmap_t> rootpixmap(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    treply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    // Only one 32-bit PIXMAP item is accepted; a property of another type, format or length names
    // no pixmap.
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 4)
        return std::nullopt;
    xcb_pixmap_t pixmap = 0;
    std::memcpy(&pixmap, xcb_get_property_value(reply.get()), 4);
    if (pixmap == XCB_NONE)
        return std::nullopt;
    return pixmap;
}

// How the root's pixels are laid out in images: a true-colour visual with 16, 24 or 32 bits a
// pixel. Anything else (palette visuals) is not supported.
struct tpixelformat {
    int depth = 0;
    int bitsperpixel = 0;
    int scanlinepad = 0;
    bool msbfirst = false;
    std::uint32_t masks[3] = {}; // red, green, blue

    bool usable() const {
        return (bitsperpixel == 16 || bitsperpixel == 24 || bitsperpixel == 32) && masks[0] &&
               masks[1] && masks[2];
    }
    // The common layout: 32 bits a pixel, least significant byte first, 8 bits a colour in the
    // order of 0x00RRGGBB, where pixels are copied as they are.
    bool plain() const {
        return bitsperpixel == 32 && !msbfirst && masks[0] == 0xFF0000 && masks[1] == 0xFF00 &&
               masks[2] == 0xFF;
    }
    // Rows are padded to scanlinepad bits (32 when unset): 100 pixels at 24 bits are 2400 bits,
    // 300 bytes; 101 pixels give 2424 bits, rounded up to 2432, 304 bytes.
    std::size_t stride(int width) const {
        const std::size_t bits = std::size_t(width) * bitsperpixel;
        const std::size_t pad = scanlinepad > 0 ? scanlinepad : 32;
        return (bits + pad - 1) / pad * pad / 8;
    }

    // 0x00RRGGBB to the server's pixel value and back.
    std::uint32_t encode(std::uint32_t rgb) const {
        std::uint32_t pixel = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t component = (rgb >> (16 - 8 * i)) & 0xFF;
            // The mask gives a channel's place and width: for 0xF800 (5-bit red in 16-bit colour)
            // shift is 11 and top 31, so red 255 becomes (255*31+127)/255 = 31.
            const int shift = std::countr_zero(masks[i]);
            const std::uint32_t top = masks[i] >> shift;
            pixel |= ((component * top + 127) / 255) << shift;
        }
        return pixel;
    }
    std::uint32_t decode(std::uint32_t pixel) const {
        std::uint32_t rgb = 0;
        for (int i = 0; i < 3; ++i) {
            const int shift = std::countr_zero(masks[i]);
            const std::uint32_t top = masks[i] >> shift;
            // Scaled back with rounding: red 31 of 0xF800 gives (31*255+15)/31 = 255, and 16 gives
            // (4080+15)/31 = 132.
            const std::uint32_t component = (((pixel & masks[i]) >> shift) * 255 + top / 2) / top;
            rgb |= component << (16 - 8 * i);
        }
        return rgb;
    }

    void store(std::uint8_t* p, std::uint32_t pixel) const {
        const int bytes = bitsperpixel / 8;
        for (int i = 0; i < bytes; ++i) {
            // Byte order follows the server's image byte order; at 24 bits only the low three
            // bytes of the pixel are written.
            const int shift = msbfirst ? 8 * (bytes - 1 - i) : 8 * i;
            p[i] = static_cast<std::uint8_t>(pixel >> shift);
        }
    }
    std::uint32_t load(const std::uint8_t* p) const {
        const int bytes = bitsperpixel / 8;
        std::uint32_t pixel = 0;
        for (int i = 0; i < bytes; ++i) {
            const int shift = msbfirst ? 8 * (bytes - 1 - i) : 8 * i;
            pixel |= std::uint32_t(p[i]) << shift;
        }
        return pixel;
    }
};

tpixelformat pixelformat(xcb_connection_t* c, const xcb_screen_t& screen) {
    tpixelformat format;
    const xcb_setup_t* setup = xcb_get_setup(c);
    format.depth = screen.root_depth;
    format.msbfirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem;
         xcb_format_next(&it))
        if (it.data->depth == screen.root_depth) {
            format.bitsperpixel = it.data->bits_per_pixel;
            format.scanlinepad = it.data->scanline_pad;
        }
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(&screen); d.rem;
         xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v))
            if (v.data->visual_id == screen.root_visual &&
                v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                format.masks[0] = v.data->red_mask;
                format.masks[1] = v.data->green_mask;
                format.masks[2] = v.data->blue_mask;
            }
    return format;
}

std::uint32_t rgbofcolorvalue(std::int32_t color) {
    const auto c = static_cast<std::uint32_t>(color);
    // The color value holds red in its low byte and blue in the third, so 0x00FF8000 becomes
    // 0x000080FF.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // xcb_request_check waits for the request's outcome and returns its error, if any, which the
    // reply holder frees.
    treply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
    return !error;
}

} // namespace

bool publishrootbackground(const trootpicture& picture, std::int32_t fillcolor) {
    if (picture.width < 0 || picture.height < 0 ||
        picture.pixels.size() < std::size_t(picture.width) * std::size_t(picture.height))
        return false;
    tconnection connection;
    xcb_connection_t* c = connection.get();
    xcb_screen_t* screen = connection.valid() ? connection.screen() : nullptr;
    if (!screen)
        return false;
    const tpixelformat format = pixelformat(c, *screen);
    if (!format.usable())
        return false;
    const int width = screen->width_in_pixels;
    const int height = screen->height_in_pixels;
    const xcb_window_t root = screen->root;

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    // The pixmap takes the screen's full size at the root depth; creation is checked before
    // anything is drawn into it.
    if (!succeeded(c, xcb_create_pixmap_checked(c, screen->root_depth, pixmap, root,
                                                static_cast<std::uint16_t>(width),
                                                static_cast<std::uint16_t>(height))))
        return false;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t foreground = format.encode(rgbofcolorvalue(fillcolor));
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &foreground);
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height)};
    // The fill colour covers the whole pixmap first, so parts of the screen beyond the picture
    // show it.
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);

    // The picture goes over in strips that each fit one request.
    const int columns = std::min(picture.width, width);
    const int rows = std::min(picture.height, height);
    bool ok = true;
    if (columns > 0 && rows > 0) {
        const std::size_t stride = format.stride(columns);
        const std::size_t maximum = std::size_t(xcb_get_maximum_request_length(c)) * 4;
        // maximum is the request limit in bytes, 64 of them left for the request header; with a
        // limit of 262140 bytes and a stride of 7680 (1920 pixels at 32 bits) a strip is 34 rows,
        // and at least one row always goes.
        const int strip = std::max<int>(1, int((maximum - 64) / stride));
        // Rows of the server's own 32-bit layout that span the whole picture go over as they
        // are; any other layout is converted strip by strip. The strips are checked together
        // at the end, so the server is waited for once, not once a strip.
        const bool direct = format.plain() && columns == picture.width;
        std::vector<std::uint8_t> buffer;
        std::vector<xcb_void_cookie_t> cookies;
        for (int top = 0; top < rows; top += strip) {
            const int count = std::min(strip, rows - top);
            const std::uint8_t* data = reinterpret_cast<const std::uint8_t*>(
                picture.pixels.data() + std::size_t(top) * picture.width);
            if (!direct) {
                buffer.assign(stride * count, 0);
                for (int y = 0; y < count; ++y) {
                    const std::uint32_t* source =
                        picture.pixels.data() + std::size_t(top + y) * picture.width;
                    std::uint8_t* target = buffer.data() + stride * y;
                    // A plain layout with a cut-off width still copies each row as it is, only
                    // shorter than the picture's row.
                    if (format.plain()) {
                        std::memcpy(target, source, std::size_t(columns) * 4);
                        continue;
                    }
                    for (int x = 0; x < columns; ++x)
                        format.store(target + std::size_t(x) * (format.bitsperpixel / 8),
                                     format.encode(source[x] & 0xFFFFFF));
                }
                data = buffer.data();
            }
            cookies.push_back(xcb_put_image_checked(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(columns),
                static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(top), 0,
                screen->root_depth, static_cast<std::uint32_t>(stride * count), data));
            if (!direct) // the buffer is reused: this strip must be on its way first
                xcb_flush(c);
        }
        for (const xcb_void_cookie_t cookie : cookies)
            ok = succeeded(c, cookie) && ok;
    }
    xcb_free_gc(c, gc);
    if (!ok) {
        // A failed upload frees the new pixmap and leaves the root and its properties untouched.
        xcb_free_pixmap(c, pixmap);
        return false;
    }

    // A setter that published the same way before left its pixmap behind in a retained
    // client; the pixmap is freed by ending that client, as the setters themselves do. A pixmap
    // named by only one of the two properties belongs to somebody else and stays.
    const xcb_atom_t rootpmap = internatom(c, "_XROOTPMAP_ID");
    const xcb_atom_t esetroot = internatom(c, "ESETROOT_PMAP_ID");
    const auto previous = rootpixmap(c, root, rootpmap);
    if (previous && previous == rootpixmap(c, root, esetroot))
        xcb_request_check(c, xcb_kill_client_checked(c, *previous)); // errors: already gone

    for (xcb_atom_t atom : {rootpmap, esetroot})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
    // Zero width and height clear the whole root, repainting it with the new background.
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);
    // Retaining this client's resources keeps the pixmap alive after the connection closes at
    // return.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    treply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return sync != nullptr;
}

trootpicture capturerootbackground(int x, int y, int width, int height,
                                   std::int32_t fallbackcolor) {
    trootpicture picture;
    // A size that is not positive or exceeds 32767 returns the picture untouched.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return picture;
    tconnection connection;
    xcb_connection_t* c = connection.get();
    xcb_screen_t* screen = connection.valid() ? connection.screen() : nullptr;
    if (!screen)
        return picture;
    picture.width = width;
    picture.height = height;
    // The fallback colour fills the picture first, so every early return below still yields a full
    // picture of that colour.
    picture.pixels.assign(std::size_t(width) * height, rgbofcolorvalue(fallbackcolor) & 0xFFFFFF);

    const tpixelformat format = pixelformat(c, *screen);
    const auto pixmap = rootpixmap(c, screen->root, internatom(c, "_XROOTPMAP_ID"));
    if (!pixmap || !format.usable())
        return picture;
    treply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, *pixmap), nullptr));
    // A pixmap of another depth or screen cannot be read in the root's layout, and an empty one
    // cannot be tiled.
    if (!geometry || geometry->depth != screen->root_depth || geometry->root != screen->root ||
        geometry->width == 0 || geometry->height == 0)
        return picture;

    // The pixels needed: the rectangle itself where the pixmap covers it, else the whole pixmap
    // to tile from.
    const int pw = geometry->width, ph = geometry->height;
    // With a 1920x1080 pixmap, a rectangle at x=1800 of width 200 reaches 2000 and is not inside,
    // so the whole pixmap is fetched and columns wrap.
    const bool inside = x >= 0 && y >= 0 && x + width <= pw && y + height <= ph;
    const int gx = inside ? x : 0, gy = inside ? y : 0;
    const int gw = inside ? width : pw, gh = inside ? height : ph;
    treply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, *pixmap, static_cast<std::int16_t>(gx),
                      static_cast<std::int16_t>(gy), static_cast<std::uint16_t>(gw),
                      static_cast<std::uint16_t>(gh), ~0u),
        nullptr));
    if (!image)
        return picture;
    const std::size_t stride = format.stride(gw);
    // A reply shorter than the padded rows would be read past its end, so the fallback picture is
    // returned.
    if (std::size_t(xcb_get_image_data_length(image.get())) < stride * gh)
        return picture;
    const std::uint8_t* data = xcb_get_image_data(image.get());
    const int bytes = format.bitsperpixel / 8;
    // wrap gives a non-negative remainder: wrap(-5, 1920) is 1915 and wrap(2000, 1920) is 80.
    const auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    for (int row = 0; row < height; ++row) {
        const int sy = inside ? row : wrap(y + row, ph);
        const std::uint8_t* line = data + stride * sy;
        std::uint32_t* target = picture.pixels.data() + std::size_t(row) * width;
        if (inside && format.plain()) {
            std::memcpy(target, line, std::size_t(width) * 4);
            for (int column = 0; column < width; ++column)
                target[column] &= 0xFFFFFF;
            continue;
        }
        for (int column = 0; column < width; ++column) {
            const int sx = inside ? column : wrap(x + column, pw);
            // Each pixel is assembled from bytes in server order, then its channels are scaled to
            // 8 bits each.
            target[column] = format.decode(format.load(line + std::size_t(sx) * bytes));
        }
    }
    return picture;
}

} // namespace platform
