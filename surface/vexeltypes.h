#pragma once

#include <array>
#include <cstdint>

// Plain data that the device layer's drawing calls take, in the Direct3D 7 immediate-mode
// sense: matrices are for row vectors (v' = v × M) and stored row by row.

struct TVexelColor {
    float r = 0, g = 0, b = 0, a = 0;
};

using TVexelMatrix = std::array<float, 16>;

TVexelMatrix vexelidentity();
TVexelMatrix vexelmultiply(const TVexelMatrix& a, const TVexelMatrix& b);

// An untransformed, lit vertex: position, normal, texture coordinates.
struct TVexelVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// A pre-transformed vertex: x and y in back-buffer pixels, z the depth (0 near, 1 far), rhw
// kept for the record, a colour as 0xAARRGGBB and texture coordinates.
struct TVexelTLVertex {
    float x, y, z, rhw;
    std::uint32_t color;
    float u, v;
};

struct TVexelMaterial {
    TVexelColor diffuse, ambient, specular, emissive;
    float power = 0;
};

struct TVexelLight {
    TVexelColor diffuse, specular, ambient;
    std::array<float, 3> position{}, direction{0, 0, 1};
    float range = 0;
    bool enabled = false;
};

enum class TVexelBlend {
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor
};

// Flags of the blits, with the values of their DirectDraw counterparts.
inline constexpr unsigned vexelbltfastsrccolorkey = 0x1; // DDBLTFAST_SRCCOLORKEY
inline constexpr unsigned vexelbltkeysrc = 0x8000;       // DDBLT_KEYSRC
inline constexpr unsigned vexelbltwait = 0x1000000;      // DDBLT_WAIT
inline constexpr unsigned vexelmirrorleftright = 0x2;    // DDBLTFX_MIRRORLEFTRIGHT
inline constexpr unsigned vexelmirrorupdown = 0x4;       // DDBLTFX_MIRRORUPDOWN

struct TVexelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};
