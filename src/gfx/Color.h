#pragma once

// Colours as the drawing layer takes them: packed 32-bit ARGB (0xAARRGGBB) and
// four floats in 0..1. Conversions round the way the GUI expects (x 255 + 0.5).

#include <cstdint>

namespace gfx {

using D3DCOLOR = std::uint32_t;

constexpr D3DCOLOR D3DCOLOR_ARGB(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return ((a & 0xffu) << 24) | ((r & 0xffu) << 16) | ((g & 0xffu) << 8) | (b & 0xffu);
}
constexpr D3DCOLOR D3DCOLOR_RGBA(unsigned r, unsigned g, unsigned b, unsigned a) { return D3DCOLOR_ARGB(a, r, g, b); }
constexpr D3DCOLOR D3DCOLOR_XRGB(unsigned r, unsigned g, unsigned b) { return D3DCOLOR_ARGB(0xff, r, g, b); }

constexpr unsigned ColorA(D3DCOLOR c) { return (c >> 24) & 0xffu; }
constexpr unsigned ColorR(D3DCOLOR c) { return (c >> 16) & 0xffu; }
constexpr unsigned ColorG(D3DCOLOR c) { return (c >> 8) & 0xffu; }
constexpr unsigned ColorB(D3DCOLOR c) { return c & 0xffu; }

// One channel in 0..1 to a byte: 255 at 1 or more, 0 at 0 or less, else x 255 + 0.5 cut.
constexpr unsigned ChannelToByte(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<unsigned>(v * 255.0f + 0.5f);
}

// Four float channels (r, g, b, a), 0..1 for colours, any value for lighting terms.
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;

    constexpr ColorValue() = default;
    constexpr ColorValue(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr explicit ColorValue(D3DCOLOR c)
        : r(ColorR(c) / 255.0f), g(ColorG(c) / 255.0f), b(ColorB(c) / 255.0f), a(ColorA(c) / 255.0f) {}

    constexpr D3DCOLOR toD3DCOLOR() const
    {
        return D3DCOLOR_ARGB(ChannelToByte(a), ChannelToByte(r), ChannelToByte(g), ChannelToByte(b));
    }
    constexpr bool operator==(const ColorValue&) const = default;
};

constexpr D3DCOLOR D3DCOLOR_COLORVALUE(float r, float g, float b, float a)
{
    return ColorValue(r, g, b, a).toD3DCOLOR();
}

} // namespace gfx
