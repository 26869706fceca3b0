#pragma once

#include "surface/vexelpixels.h"
#include "surface/vexeltypes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

class TVexel;

// What a surface was last loaded from, so that a rebuilt surface can load it again.
struct TVexelSource {
    enum kind { none, file, archive } from = none;
    std::filesystem::path path;
    std::string identifier;
};

// A drawable of the device: its pixels live in a CPU copy (drawing, colour keys, bitmap
// loading) and, for drawing with the 3D device, in a GL texture uploaded whenever the copy has
// changed. The back buffer is the one surface whose pixels live in the device's framebuffer.
class TVexelGenSurface {
public:
    enum class role { backbuffer, primary, offscreen, texture };

    TVexelGenSurface(TVexel& device, role kind);
    virtual ~TVexelGenSurface();
    TVexelGenSurface(const TVexelGenSurface&) = delete;
    TVexelGenSurface& operator=(const TVexelGenSurface&) = delete;

    TVexel& device() { return device_; }
    role kind() const { return role_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::uint32_t ColorKey() const { return colorkey_; }
    const TVexelPixelFormat& format() const { return format_; }
    const TVexelSource& source() const { return source_; }
    // The frame-rate panel's copy is skipped while this is set; nothing in the viewer sets it.
    bool suppressed = false;

    void setcolorkey(std::uint32_t key) { colorkey_ = key; }
    void setclip(std::optional<TVexelRect> clip) { clip_ = clip; }
    std::uint32_t pack(std::uint8_t alpha, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) const {
        return format_.pack(alpha, red, green, blue);
    }

    // The CPU copy; call changed() after writing to it directly.
    TVexelPixels& pixels() { return pixels_; }
    void changed() { dirty_ = true; }

    // Colour-fill of a rectangle with a value in the surface's pixel format.
    void fill(const TVexelRect& rect, std::uint32_t value);
    void fill(std::uint32_t value) { fill({0, 0, width_, height_}, value); }
    // Copies a rectangle of another surface to (x, y), skipping the source's key colour with
    // vexelbltfastsrccolorkey.
    void bltfast(int x, int y, TVexelGenSurface& source, const TVexelRect& sourcerect,
                 unsigned flags);
    // Stretches a rectangle of another surface onto a rectangle of this one (nearest
    // neighbour), with vexelbltkeysrc for the source's colour key and the mirror effects.
    void blt(const TVexelRect& destination, TVexelGenSurface& source, const TVexelRect& sourcerect,
             unsigned flags, unsigned effects = 0);
    // Copies what is on screen (the last presented frame) into this surface at (x, y).
    void copyfromprimary(int x, int y, const TVexelRect& sourcerect);

    bool lost() const { return false; }
    void restore();

    bool loadfromfile(const std::filesystem::path& file);
    bool loadfromarchive(const std::filesystem::path& archive, const std::string& identifier);
    bool loadfrommemory(std::span<const std::uint8_t> bmp);

    // The GL texture with the CPU copy uploaded (device thread only).
    unsigned gltexture();
    // Drops the GL object (a re-initialisation will create it again).
    void releasegl();
    // Recreates the GL object from the CPU copy and loads the source again.
    void rebuild();

protected:
    void allocate(int width, int height, const TVexelPixelFormat& format);
    void reloadsource();
    void upload();

    TVexel& device_;
    role role_;
    int width_ = 0, height_ = 0;
    std::uint32_t colorkey_ = 0;
    std::optional<TVexelRect> clip_;
    TVexelPixelFormat format_ = TVexelPixelFormat::surfaceformat();
    TVexelPixels pixels_;
    TVexelSource source_;
    unsigned texture_ = 0;
    bool dirty_ = true;
};

// An off-screen plain surface.
class TVexelSurface : public TVexelGenSurface {
public:
    TVexelSurface(TVexel& device, int width, int height, std::uint32_t colorkey);
    ~TVexelSurface() override;
};

// A texture for the 3D device; `formats` is a wish list for its pixel format ("ARGB4444;
// RGB565"), empty for the device's default.
class TVexelTexture : public TVexelGenSurface {
public:
    TVexelTexture(TVexel& device, int width, int height, std::uint32_t colorkey,
                  const std::string& formats = {});
    ~TVexelTexture() override;
    const std::string& formatlist() const { return formats_; }

private:
    std::string formats_;
};
