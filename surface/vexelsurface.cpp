/*
 * Implements the device's surfaces, each with a CPU pixel copy and, on demand, a GL texture of it.
 * Fills, off-screen blits, screen reads and bitmap loads write the copy and set dirty_, and
 * gltexture uploads only while dirty_ is set, creating the texture first when needed. Back-buffer
 * and primary surfaces draw through the device instead, with scissored clears and drawsprite calls
 * run via device_.run. Each surface remembers its last loaded file or archive entry so that
 * rebuild can load it again.
 */
#include "surface/vexelsurface.h"

#include "surface/vexel.h"
#include "surface/vexelarchive.h"
#include "surface/vexelbmp.h"
#include "surface/vexeldebug.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Clips a copy of `from` to (x, y) against `bounds`, moving the source with the destination;
// false when nothing is left.
bool clipcopy(const TVexelRect& bounds, int& x, int& y, TVexelRect& from) {
    // Example: bounds 0..100, x = -10 and from {0, 0, 50, 50} give x = 0 and from.left = 10. Right
    // stays min(50, 10 + 100 - 0) = 50, so 40 columns are copied.
    if (x < bounds.left) {
        from.left += bounds.left - x;
        x = bounds.left;
    }
    if (y < bounds.top) {
        from.top += bounds.top - y;
        y = bounds.top;
    }
    from.right = std::min(from.right, from.left + bounds.right - x);
    from.bottom = std::min(from.bottom, from.top + bounds.bottom - y);
    return !from.empty();
}

// Clips a stretched copy: the destination against `bounds`, the source proportionally. With a
// mirror effect the source is cut on the mirrored side.
bool clipstretch(const TVexelRect& bounds, TVexelRect& to, TVexelRect& from, unsigned effects) {
    if (to.empty() || from.empty())
        return false;
    // Source pixels per destination pixel, used to turn each destination cut into a source cut.
    // For to {-20, 0, 80, 100}, from {0, 0, 50, 50} and bounds starting at 0, sx is 0.5 and
    // cutleft is 20, so to.left becomes 0 and from.left becomes 10.
    const double sx = static_cast<double>(from.width()) / to.width();
    const double sy = static_cast<double>(from.height()) / to.height();
    const int cutleft = std::max(0, bounds.left - to.left);
    const int cutright = std::max(0, to.right - bounds.right);
    const int cuttop = std::max(0, bounds.top - to.top);
    const int cutbottom = std::max(0, to.bottom - bounds.bottom);
    to = {to.left + cutleft, to.top + cuttop, to.right - cutright, to.bottom - cutbottom};
    if (to.empty())
        return false;
    // When mirrored left to right, a cut on the destination's right removes source columns on the
    // left, and likewise up and down. In the example above, a left-right mirror takes the 10 off
    // from.right instead.
    const bool lr = effects & vexelmirrorleftright, ud = effects & vexelmirrorupdown;
    from.left += static_cast<int>((lr ? cutright : cutleft) * sx);
    from.right -= static_cast<int>((lr ? cutleft : cutright) * sx);
    from.top += static_cast<int>((ud ? cutbottom : cuttop) * sy);
    from.bottom -= static_cast<int>((ud ? cuttop : cutbottom) * sy);
    return !from.empty();
}

bool readfile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

} // namespace

TVexelGenSurface::TVexelGenSurface(TVexel& device, role kind) : device_(device), role_(kind) {
    // Back buffer and primary take the device's size at construction; other kinds stay 0 by 0
    // until allocate.
    if (kind == role::backbuffer || kind == role::primary) {
        width_ = device.width();
        height_ = device.height();
    }
}

TVexelGenSurface::~TVexelGenSurface() = default;

void TVexelGenSurface::allocate(int width, int height, const TVexelPixelFormat& format) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    format_ = format;
    // A new zeroed copy replaces any old pixels and the clip is dropped, so blits use the full new
    // size. dirty_ makes the next gltexture upload.
    pixels_ = TVexelPixels(width_, height_, format_);
    clip_.reset();
    dirty_ = true;
    char line[160];
    std::snprintf(line, sizeof line, "PixelFormat: AMask=%.8x RMask=%.8x GMask=%.8x BMask=%.8x",
                  format_.a.mask, format_.r.mask, format_.g.mask, format_.b.mask);
    vexeltrace(line);
}

static TVexelRect boundsof(const std::optional<TVexelRect>& clip, int width, int height) {
    return clip ? *clip : TVexelRect{0, 0, width, height};
}

void TVexelGenSurface::fill(const TVexelRect& rect, std::uint32_t value) {
    if (role_ == role::backbuffer || role_ == role::primary) {
        std::uint8_t a, r, g, b;
        format_.unpack(value, a, r, g, b);
        device_.run([&] {
            auto& gl = device_.gl();
            gl.glEnable(GL_SCISSOR_TEST);
            // GL's scissor origin is bottom-left, so the rectangle is flipped: with height 480,
            // top 10 and bottom 50 give y 430 and height 40. Only the RGB of value is used, and
            // alpha is forced to 0xFF.
            gl.glScissor(rect.left, height_ - rect.bottom, rect.width(), rect.height());
            device_.clear(true, false, 0xFF000000u | r << 16 | g << 8 | b, 1);
            gl.glDisable(GL_SCISSOR_TEST);
        });
        return;
    }
    pixels_.fill(rect.left, rect.top, rect.right, rect.bottom, value);
    dirty_ = true;
}

void TVexelGenSurface::bltfast(int x, int y, TVexelGenSurface& source, const TVexelRect& sourcerect,
                               unsigned flags) {
    TVexelRect from = sourcerect;
    from.left = std::max(from.left, 0);
    from.top = std::max(from.top, 0);
    from.right = std::min(from.right, source.Width());
    from.bottom = std::min(from.bottom, source.Height());
    // Cutting the source's left or top shifts the destination by the same amount, so pixels keep
    // their place.
    x += from.left - sourcerect.left;
    y += from.top - sourcerect.top;
    if (!clipcopy(boundsof(clip_, width_, height_), x, y, from))
        return;
    const bool keyed = flags & vexelbltfastsrccolorkey;
    // The clipped rectangles have equal sizes, so blt copies one to one and its own clipping cuts
    // nothing more. The fast-blit key flag is turned into blt's source-key flag.
    blt({x, y, x + from.width(), y + from.height()}, source, from, keyed ? vexelbltkeysrc : 0);
}

void TVexelGenSurface::blt(const TVexelRect& destination, TVexelGenSurface& source,
                           const TVexelRect& sourcerect, unsigned flags, unsigned effects) {
    TVexelRect to = destination, from = sourcerect;
    from.left = std::max(from.left, 0);
    from.top = std::max(from.top, 0);
    from.right = std::min(from.right, source.Width());
    from.bottom = std::min(from.bottom, source.Height());
    if (role_ != role::primary && !clipstretch(boundsof(clip_, width_, height_), to, from, effects))
        return;
    if (to.empty() || from.empty())
        return;
    const bool keyed = flags & vexelbltkeysrc;
    if (role_ == role::backbuffer || role_ == role::primary) {
        device_.run([&] { device_.drawsprite(source, from, to, keyed, effects); });
        return;
    }
    // Off-screen to off-screen: nearest neighbour on the CPU copies.
    std::uint8_t a, r, g, b;
    source.format().unpack(source.ColorKey(), a, r, g, b);
    const std::uint32_t keyrgb = static_cast<std::uint32_t>(r) << 16 | g << 8 | b;
    for (int y = to.top; y < to.bottom; ++y) {
        // Nearest neighbour: for a 100-pixel-wide destination from a 50-pixel source, x - to.left
        // = 37 maps to 37 * 50 / 100 = 18. The product is done in long long so that large
        // rectangles cannot overflow int.
        int sy = from.top +
                 static_cast<int>(static_cast<long long>(y - to.top) * from.height() / to.height());
        if (effects & vexelmirrorupdown)
            sy = from.bottom - 1 - (sy - from.top);
        for (int x = to.left; x < to.right; ++x) {
            int sx = from.left + static_cast<int>(static_cast<long long>(x - to.left) *
                                                  from.width() / to.width());
            if (effects & vexelmirrorleftright)
                sx = from.right - 1 - (sx - from.left);
            const std::uint32_t value = source.pixels_.pixel(sx, sy);
            source.format().unpack(value, a, r, g, b);
            // The key is compared on red, green and blue only, so source alpha never affects
            // keying. Both sides go through unpack, so keys work across layouts.
            if (keyed && (static_cast<std::uint32_t>(r) << 16 | g << 8 | b) == keyrgb)
                continue;
            // Equal layouts copy the raw value; otherwise the pixel is rebuilt through 8-bit
            // channels in this surface's layout.
            pixels_.setpixel(x, y, format_ == source.format() ? value : format_.pack(a, r, g, b));
        }
    }
    dirty_ = true;
}

void TVexelGenSurface::copyfromprimary(int x, int y, const TVexelRect& sourcerect) {
    TVexelRect from = sourcerect;
    // Only the right and bottom edges are limited to the device's size. The destination is clipped
    // to the whole surface, not to clip_.
    from.right = std::min(from.right, device_.width());
    from.bottom = std::min(from.bottom, device_.height());
    if (!clipcopy({0, 0, width_, height_}, x, y, from))
        return;
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(from.width()) * from.height());
    device_.run([&] {
        auto& gl = device_.gl();
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // glReadPixels counts rows from the bottom. With GL_BGRA and 8_8_8_8_REV, each value reads
        // as alpha << 24 | red << 16 | green << 8 | blue.
        gl.glReadPixels(from.left, device_.height() - from.bottom, from.width(), from.height(),
                        GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    });
    for (int j = 0; j < from.height(); ++j)
        for (int i = 0; i < from.width(); ++i) {
            // Rows come back bottom-up, so surface row j takes buffer row height - 1 - j. With a
            // 10-row rectangle, row 0 takes buffer row 9.
            const std::uint32_t v =
                rows[static_cast<std::size_t>(from.height() - 1 - j) * from.width() + i];
            pixels_.setpixel(x + i, y + j,
                             format_.pack(v >> 24, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF));
        }
    dirty_ = true;
}

void TVexelGenSurface::restore() {
    // OpenGL keeps its objects; nothing is ever lost.
}

bool TVexelGenSurface::loadfrommemory(std::span<const std::uint8_t> bmp) {
    // Only a successful decode marks the copy dirty.
    if (!loadbmp(bmp, pixels_))
        return false;
    dirty_ = true;
    return true;
}

bool TVexelGenSurface::loadfromfile(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    if (!readfile(file, bytes)) {
        vexeldebugwrite(file.string() + "が、見つかりません");
        return false;
    }
    if (!loadfrommemory(bytes))
        return false;
    // The source is recorded only after a successful decode, so reloadsource repeats only loads
    // that worked.
    source_ = {TVexelSource::file, file, {}};
    return true;
}

bool TVexelGenSurface::loadfromarchive(const std::filesystem::path& archive,
                                       const std::string& identifier) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = TVexelArchive::read(archive, identifier);
    } catch (const EVexelArchiveError& error) {
        vexeldebugwrite(error.what());
        vexeldebugwrite("アーカイブからのビットマップの読み取りに失敗しました");
        return false;
    }
    if (!loadfrommemory(bytes))
        return false;
    source_ = {TVexelSource::archive, archive, identifier};
    return true;
}

void TVexelGenSurface::reloadsource() {
    // A surface that never loaded anything keeps its current copy. Reload results are not
    // returned.
    if (source_.from == TVexelSource::file)
        loadfromfile(source_.path);
    else if (source_.from == TVexelSource::archive)
        loadfromarchive(source_.path, source_.identifier);
}

void TVexelGenSurface::upload() {
    auto& gl = device_.gl();
    GLenum internal = GL_RGB8, layout = GL_BGRA, type = GL_UNSIGNED_INT_8_8_8_8_REV;
    const TVexelPixelFormat& f = format_;
    // Each format and type pair follows the masks of a textureformats entry. 32-bit uses BGRA with
    // 8_8_8_8_REV, keeping alpha only when there is an alpha mask. ARGB4444 uses BGRA with
    // 4_4_4_4_REV and ARGB1555 uses BGRA with 1_5_5_5_REV. Any other 16-bit layout is read as
    // RGB565 with GL_RGB and 5_6_5.
    if (f.bitcount == 32)
        internal = f.a.mask ? GL_RGBA8 : GL_RGB8;
    else if (f.a.bits == 4)
        internal = GL_RGBA4, type = GL_UNSIGNED_SHORT_4_4_4_4_REV;
    else if (f.a.bits == 1)
        internal = GL_RGB5_A1, type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
    else
        internal = GL_RGB8, layout = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5;
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row length is given in pixels so that padded rows upload correctly: pitch 8 with 2-byte
    // pixels gives 4 for a 3-pixel row. It is reset afterwards so that later uploads are not
    // affected.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels_.pitch() / f.bytesperpixel());
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), width_, height_, 0, layout,
                    type, pixels_.bytes().data());
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    device_.check(role_ == role::texture ? "テクスチャ用サーフェスを作れませんでした"
                                         : "サーフェスを作れませんでした");
    dirty_ = false;
}

unsigned TVexelGenSurface::gltexture() {
    auto& gl = device_.gl();
    // The texture is created on first use, with edge clamping. A new object always needs the
    // pixels, so dirty_ is set.
    if (texture_ == 0) {
        gl.glGenTextures(1, &texture_);
        gl.glBindTexture(GL_TEXTURE_2D, texture_);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        dirty_ = true;
    }
    if (dirty_)
        upload();
    return texture_;
}

void TVexelGenSurface::releasegl() {
    if (texture_ != 0)
        device_.gl().glDeleteTextures(1, &texture_);
    texture_ = 0;
}

void TVexelGenSurface::rebuild() {
    // Afterwards the next gltexture creates a new texture and uploads the copy, reloaded from
    // source_ when there is one.
    releasegl();
    dirty_ = true;
    reloadsource();
}

TVexelSurface::TVexelSurface(TVexel& device, int width, int height, std::uint32_t colorkey)
    : TVexelGenSurface(device, role::offscreen) {
    // The location setting only chooses the trace line; every case allocates the same X8R8G8B8 CPU
    // copy.
    switch (device.SurfaceLocation) {
    case smtDefault:
        vexeltrace(device.backbufferinvideomemory() ? "サーフェスをビデオメモリに配置します"
                                                    : "サーフェスをシステムメモリに配置します");
        break;
    case smtCompatible:
        vexeltrace(device.fullscreen()
                       ? "サーフェスをドライバのデフォルトの位置(おそらくビデオメモリ)に配置します"
                       : "サーフェスをシステムメモリに配置します");
        break;
    case smtSystemMemory:
        vexeltrace("サーフェスをシステムメモリに配置します");
        break;
    case smtVideoMemory:
        vexeltrace("サーフェスをビデオメモリに配置します");
        break;
    case smtNonLocalVideoMemory:
        vexeltrace("サーフェスをノンローカルビデオメモリに配置します");
        break;
    }
    allocate(width, height, TVexelPixelFormat::surfaceformat());
    setcolorkey(colorkey);
    device.registersurface(this);
}

TVexelSurface::~TVexelSurface() {
    // Unregisters first, then deletes the GL object on the device's thread, and only if one was
    // made.
    device_.unregistersurface(this);
    if (texture_ != 0)
        device_.run([this] { releasegl(); });
}

TVexelTexture::TVexelTexture(TVexel& device, int width, int height, std::uint32_t colorkey,
                             const std::string& formats)
    : TVexelGenSurface(device, role::texture), formats_(formats) {
    // With an empty wish list or no match, the texture falls back to the X8R8G8B8 surface layout.
    std::optional<TVexelPixelFormat> chosen;
    if (!formats.empty())
        chosen = choosetextureformat(formats, TVexelPixelFormat::textureformats());
    vexeltrace(device.hardwareacceleration() ? "テクスチャをビデオメモリに配置します"
                                             : "テクスチャをシステムメモリに配置します");
    allocate(width, height, chosen ? *chosen : TVexelPixelFormat::surfaceformat());
    setcolorkey(colorkey);
    device.registertexture(this);
}

TVexelTexture::~TVexelTexture() {
    device_.unregistertexture(this);
    if (texture_ != 0)
        device_.run([this] { releasegl(); });
}
