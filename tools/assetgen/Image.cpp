/*
 * Draws into an array of float RGBA pixels and saves it as PNG, JPEG or DDS. Shapes work out a
 * coverage at each pixel centre and hand it to blend or add, which drop pixels outside the canvas,
 * so callers may draw past the edges. Later calls land on top of earlier ones, so their order
 * shapes the picture. Channels may leave 0..1 while drawing; rgba8 clamps them, and the three
 * writers take their bytes from it. Text uses FreeType faces kept in one cache for the whole
 * process.
 */
#include "Image.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace assetgen {

namespace {
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// Smoothstep: 0 up to e0, 1 from e1 on, with a flat slope at both ends. Smooth(0.2, 0.75, 0.475)
// has t = 0.5 and gives 0.5. e0 and e1 must differ.
float Smooth(float e0, float e1, float x)
{
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
} // namespace

// Alpha is mixed like the colour channels. t is not clamped, so a value outside 0..1 extrapolates.
Color Mix(const Color& a, const Color& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Pixels are stored row by row. The cast makes the product a size_t, so it is not limited to the
// range of int.
Image::Image(int w, int h, Color fill) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}

// Outside the canvas this gives a default Color, which is opaque black (a = 1), not a transparent
// pixel.
Color Image::get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return {};
    return px_[static_cast<size_t>(y) * w_ + x];
}

void Image::set(int x, int y, const Color& c)
{
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    px_[static_cast<size_t>(y) * w_ + x] = c;
}

// Colours are stored without alpha multiplied in, so the weighted sum is divided by the resulting
// alpha. White at alpha 0.5 over an empty pixel gives oa = 0.5 and red (1 * 0.5 + 0) / 0.5 = 1:
// the colour stays white and only the alpha is partial.
void Image::blend(int x, int y, const Color& c, float cov)
{
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    Color& d = px_[static_cast<size_t>(y) * w_ + x];
    float sa = Clamp01(c.a * cov);
    if (sa <= 0)
        return;
    float oa = sa + d.a * (1 - sa);
    if (oa <= 0) {
        d = {};
        return;
    }
    d.r = (c.r * sa + d.r * d.a * (1 - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1 - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1 - sa)) / oa;
    d.a = oa;
}

// The sum is left unclamped so that overlapping lights build up. Alpha rises to the strength of
// the light at least, which makes a glow on an empty canvas visible: k = 0.3 there leaves alpha
// 0.3.
void Image::add(int x, int y, const Color& c, float cov)
{
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    Color& d = px_[static_cast<size_t>(y) * w_ + x];
    float k = c.a * cov;
    d.r += c.r * k;
    d.g += c.g * k;
    d.b += c.b * k;
    d.a = std::max(d.a, Clamp01(k));
}

void Image::fill(const Color& c) { std::fill(px_.begin(), px_.end(), c); }

void Image::verticalGradient(const Color& top, const Color& bottom)
{
    for (int y = 0; y < h_; ++y) {
        // Dividing by h_ - 1 makes the last row exactly the bottom colour; a one-row image takes
        // the top colour instead of dividing by zero.
        Color c = Mix(top, bottom, h_ > 1 ? static_cast<float>(y) / (h_ - 1) : 0.0f);
        for (int x = 0; x < w_; ++x)
            set(x, y, c);
    }
}

void Image::glow(float cx, float cy, float radius, const Color& c)
{
    // The box is clipped to the canvas first; a glow that lies wholly outside leaves an empty
    // range.
    int x0 = std::max(0, static_cast<int>(cx - radius)), x1 = std::min(w_ - 1, static_cast<int>(cx + radius));
    int y0 = std::max(0, static_cast<int>(cy - radius)), y1 = std::min(h_ - 1, static_cast<int>(cy + radius));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            if (d < 1) {
                // Squared falloff: full strength at the centre, 0.25 at half the radius, 0 at the
                // rim.
                float k = (1 - d) * (1 - d);
                add(x, y, c, k);
            }
        }
}

// Coverage comes from the signed distance to the outline, negative inside. For a box 0..10 with r
// = 2, the centre has qx = qy = -3, so dist = -5 and coverage is 1; the point (10, 5) has qx = 2,
// so dist = 0 and coverage is 0.5.
float Image::roundRectCoverage(float px, float py, float x0, float y0, float x1, float y1, float r) const
{
    float hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    float cx = x0 + hx, cy = y0 + hy;
    // A radius above half the shorter side is cut down to it, which turns the ends into half
    // circles.
    r = std::min(r, std::min(hx, hy));
    float qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    float inside = std::min(std::max(qx, qy), 0.0f);
    float dist = outside + inside - r;
    // The edge is a ramp one pixel wide, from half a pixel inside the outline to half a pixel
    // outside.
    return Clamp01(0.5f - dist);
}

void Image::roundRect(float x0, float y0, float x1, float y1, float radius, const Color& c)
{
    // The extra pixel on each side leaves room for the soft edge.
    for (int y = std::max(0, static_cast<int>(y0) - 1); y <= std::min(h_ - 1, static_cast<int>(y1) + 1); ++y)
        for (int x = std::max(0, static_cast<int>(x0) - 1); x <= std::min(w_ - 1, static_cast<int>(x1) + 1); ++x) {
            float cov = roundRectCoverage(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            if (cov > 0)
                blend(x, y, c, cov);
        }
}

void Image::roundRectGradient(float x0, float y0, float x1, float y1, float radius, const Color& top, const Color& bottom)
{
    for (int y = std::max(0, static_cast<int>(y0) - 1); y <= std::min(h_ - 1, static_cast<int>(y1) + 1); ++y) {
        // The colour depends on y alone, so it is mixed once per row. The lower bound of 1 keeps a
        // flat rectangle from dividing by zero.
        Color c = Mix(top, bottom, Clamp01((y + 0.5f - y0) / std::max(1.0f, y1 - y0)));
        for (int x = std::max(0, static_cast<int>(x0) - 1); x <= std::min(w_ - 1, static_cast<int>(x1) + 1); ++x) {
            float cov = roundRectCoverage(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            if (cov > 0)
                blend(x, y, c, cov);
        }
    }
}

void Image::roundRectStroke(float x0, float y0, float x1, float y1, float radius, float width, const Color& c)
{
    for (int y = std::max(0, static_cast<int>(y0) - 1); y <= std::min(h_ - 1, static_cast<int>(y1) + 1); ++y)
        for (int x = std::max(0, static_cast<int>(x0) - 1); x <= std::min(w_ - 1, static_cast<int>(x1) + 1); ++x) {
            float outer = roundRectCoverage(x + 0.5f, y + 0.5f, x0, y0, x1, y1, radius);
            // The stroke is the shape minus a copy inset by width, so it lies inside the given
            // bounds. Taking width off the radius too keeps the inner and outer corners
            // concentric.
            float inner = roundRectCoverage(x + 0.5f, y + 0.5f, x0 + width, y0 + width, x1 - width, y1 - width,
                                            std::max(0.0f, radius - width));
            float cov = outer - inner;
            if (cov > 0)
                blend(x, y, c, cov);
        }
}

void Image::line(float x0, float y0, float x1, float y1, float width, const Color& c, bool additive)
{
    float minx = std::min(x0, x1) - width - 1, maxx = std::max(x0, x1) + width + 1;
    float miny = std::min(y0, y1) - width - 1, maxy = std::max(y0, y1) + width + 1;
    float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = std::max(0, static_cast<int>(miny)); y <= std::min(h_ - 1, static_cast<int>(maxy)); ++y)
        for (int x = std::max(0, static_cast<int>(minx)); x <= std::min(w_ - 1, static_cast<int>(maxx)); ++x) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // t is the nearest point along the segment. Clamping it gives round ends, and a line
            // of zero length becomes a dot.
            float t = len2 > 0 ? Clamp01((px * dx + py * dy) / len2) : 0;
            float d = std::hypot(px - t * dx, py - t * dy);
            // With width 2, coverage is 1 up to 0.5 from the axis, 0.5 at distance 1 and 0 from
            // 1.5 on.
            float cov = Clamp01(width / 2 + 0.5f - d);
            if (cov > 0) {
                if (additive)
                    add(x, y, c, cov);
                else
                    blend(x, y, c, cov);
            }
        }
}

void Image::circle(float cx, float cy, float r, const Color& c)
{
    for (int y = std::max(0, static_cast<int>(cy - r - 1)); y <= std::min(h_ - 1, static_cast<int>(cy + r + 1)); ++y)
        for (int x = std::max(0, static_cast<int>(cx - r - 1)); x <= std::min(w_ - 1, static_cast<int>(cx + r + 1)); ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // Discs smaller than a pixel still show, only fainter: r = 0.2 gives at most 0.7.
            float cov = Clamp01(r + 0.5f - d);
            if (cov > 0)
                blend(x, y, c, cov);
        }
}

void Image::ring(float cx, float cy, float r, float width, const Color& c, bool additive)
{
    float reach = r + width + 1;
    for (int y = std::max(0, static_cast<int>(cy - reach)); y <= std::min(h_ - 1, static_cast<int>(cy + reach)); ++y)
        for (int x = std::max(0, static_cast<int>(cx - reach)); x <= std::min(w_ - 1, static_cast<int>(cx + reach)); ++x) {
            // Distance is measured from the circle of radius r, so the band lies half inside and
            // half outside it, whereas roundRectStroke grows inwards.
            float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r);
            float cov = Clamp01(width / 2 + 0.5f - d);
            if (cov > 0) {
                if (additive)
                    add(x, y, c, cov);
                else
                    blend(x, y, c, cov);
            }
        }
}

void Image::noise(uint32_t seed, float amount)
{
    Lcg rng(seed);
    for (auto& p : px_) {
        // One value goes to the three colour channels, so the grain is grey, within half of amount
        // either way. Alpha stays as it is. Pixels take numbers in storage order, so the pattern
        // depends on the canvas width as well as the seed.
        float n = (rng.unit() - 0.5f) * amount;
        p.r += n;
        p.g += n;
        p.b += n;
    }
}

void Image::starField(uint32_t seed, int count, float maxSize)
{
    // The stars share one number sequence, so adding, removing or moving a draw in the loop
    // changes the stars that follow.
    Lcg rng(seed);
    for (int i = 0; i < count; ++i) {
        float x = rng.unit() * w_, y = rng.unit() * h_;
        // The product of two random numbers favours small stars, averaging a quarter of maxSize.
        // C++ does not fix which call runs first, but the product is the same either way.
        float size = 0.4f + rng.unit() * rng.unit() * maxSize;
        float bright = 0.3f + rng.unit() * 0.7f;
        Color tint = Mix(Color(0.7f, 0.8f, 1.0f), Color(1.0f, 0.9f, 0.8f), rng.unit());
        glow(x, y, size * 3, tint.WithAlpha(bright * 0.35f));
        circle(x, y, size * 0.5f, tint.WithAlpha(bright));
    }
}

void Image::perspectiveGrid(float horizonY, float vanishX, int columns, int rows, const Color& c)
{
    float bottom = static_cast<float>(h_);
    for (int i = -columns; i <= columns; ++i) {
        // The lines fan out to 1.6 canvas widths on either side of vanishX, so the outer ones
        // leave through the sides. A width of 1000 with 10 columns puts them 160 apart at the
        // bottom. columns must not be 0.
        float xb = vanishX + i * (w_ * 1.6f / columns);
        line(vanishX, horizonY, xb, bottom, 1.2f, c, true);
    }
    for (int j = 1; j <= rows; ++j) {
        float t = static_cast<float>(j) / rows;
        // Squaring t crowds the rows towards the horizon: with 4 rows they lie at 1/16, 1/4, 9/16
        // and all of the way down.
        float y = horizonY + (bottom - horizonY) * t * t;
        // Nearer rows are wider and brighter, which adds to the sense of depth.
        line(0, y, static_cast<float>(w_), y, 1.0f + t, c.WithAlpha(c.a * (0.3f + 0.7f * t)), true);
    }
}

void Image::vignette(float strength)
{
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // Offsets are fractions of the canvas size, so the darkening follows the canvas shape
            // as an ellipse. Corners are about 0.707 away, where nearly the full strength applies.
            float dx = (x + 0.5f) / w_ - 0.5f, dy = (y + 0.5f) / h_ - 0.5f;
            float k = 1 - strength * Smooth(0.2f, 0.75f, std::sqrt(dx * dx + dy * dy));
            Color& p = px_[static_cast<size_t>(y) * w_ + x];
            p.r *= k;
            p.g *= k;
            p.b *= k;
        }
}

void Image::drawImage(const Image& src, int dx, int dy)
{
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            blend(dx + x, dy + y, src.get(x, y));
}

namespace {

// Owns the library and the faces it opened. Callers borrow a face and must not free it.
struct FaceCache {
    FT_Library lib = nullptr;
    std::map<std::string, FT_Face> faces;
    FaceCache() { FT_Init_FreeType(&lib); }
    ~FaceCache()
    {
        // Faces belong to the library, so they are released before it.
        for (auto& f : faces)
            FT_Done_Face(f.second);
        FT_Done_FreeType(lib);
    }
    FT_Face get(const std::string& file)
    {
        auto it = faces.find(file);
        if (it != faces.end())
            return it->second;
        FT_Face face = nullptr;
        if (FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
            std::fprintf(stderr, "assetgen: cannot open font %s\n", file.c_str());
            face = nullptr;
        }
        // A failed open is stored as null too, so the message appears once per file and later
        // calls return at once.
        faces[file] = face;
        return face;
    }
};

FaceCache& Faces()
{
    static FaceCache cache;
    return cache;
}

// The lead byte gives the length and the first bits, and each following byte adds six more: C3 A9
// becomes (3 << 6) | 0x29 = E9. Input is expected to be well-formed UTF-8.
std::u32string Utf8To32(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1f; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0f; n = 3; }
        else { cp = c & 0x07; n = 4; }
        // The size check stops a sequence cut off at the end of the string from reading past it.
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        out.push_back(cp);
        i += n;
    }
    return out;
}

} // namespace

float Image::text(const std::string& fontFile, float pixelHeight, float x, float y, const std::string& utf8,
                  const Color& c, int align, float glowRadius)
{
    FT_Face face = Faces().get(fontFile);
    if (!face)
        return 0;
    // The face is shared through the cache and keeps its last size, so the size is set on each
    // call. Any fraction of pixelHeight is dropped.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight));
    std::u32string s = Utf8To32(utf8);
    float width = 0;
    for (char32_t ch : s) {
        // This first pass measures the text, since alignment needs the width before drawing.
        // Advances are in 1/64 pixel: 640 means 10 pixels. A character that fails to load is left
        // out of both passes.
        if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) == 0)
            width += face->glyph->advance.x / 64.0f;
    }
    float pen = x - (align == 1 ? width / 2 : align == 2 ? width : 0);
    for (char32_t ch : s) {
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot g = face->glyph;
        // pen stays fractional and is rounded per glyph, so rounding errors do not add up along
        // the line.
        int gx = static_cast<int>(std::lround(pen)) + g->bitmap_left;
        // bitmap_top counts upwards from the baseline while y grows downwards here, hence the
        // subtraction.
        int gy = static_cast<int>(std::lround(y)) - g->bitmap_top;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // pitch is the distance between rows in bytes and may be larger than the bitmap
                // width.
                float cov = g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0f;
                if (cov <= 0)
                    continue;
                // About a third of the solid pixels each add a faint glow; the overlaps build up
                // to a halo without lighting from each pixel.
                if (glowRadius > 0 && cov > 0.5f && ((row + col) % 3 == 0))
                    glow(gx + col + 0.5f, gy + row + 0.5f, glowRadius, c.WithAlpha(0.05f));
                blend(gx + static_cast<int>(col), gy + static_cast<int>(row), c, cov);
            }
        pen += g->advance.x / 64.0f;
    }
    return width;
}

std::vector<uint8_t> Image::rgba8() const
{
    std::vector<uint8_t> out(px_.size() * 4);
    for (size_t i = 0; i < px_.size(); ++i) {
        const Color& p = px_[i];
        // Clamping comes before the cast because add and noise can push channels out of range, and
        // a byte would wrap. 0.5 becomes 128.
        out[i * 4 + 0] = static_cast<uint8_t>(std::lround(Clamp01(p.r) * 255));
        out[i * 4 + 1] = static_cast<uint8_t>(std::lround(Clamp01(p.g) * 255));
        out[i * 4 + 2] = static_cast<uint8_t>(std::lround(Clamp01(p.b) * 255));
        out[i * 4 + 3] = static_cast<uint8_t>(std::lround(Clamp01(p.a) * 255));
    }
    return out;
}

bool Image::writePng(const std::string& path) const
{
    auto data = rgba8();
    return stbi_write_png(path.c_str(), w_, h_, 4, data.data(), w_ * 4) != 0;
}

bool Image::writeJpg(const std::string& path, int quality) const
{
    auto data = rgba8();
    std::vector<uint8_t> rgb(static_cast<size_t>(w_) * h_ * 3);
    // JPEG has no alpha channel. The colour is stored as it stands, not mixed with a background by
    // alpha.
    for (size_t i = 0; i < static_cast<size_t>(w_) * h_; ++i)
        for (int k = 0; k < 3; ++k)
            rgb[i * 3 + k] = data[i * 4 + k];
    return stbi_write_jpg(path.c_str(), w_, h_, 3, rgb.data(), quality) != 0;
}

bool Image::writeDds(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto put32 = [f](uint32_t v) {
        // Splitting the value by shifts gives little-endian output on any host.
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    std::fwrite("DDS ", 1, 4, f);
    // The size leaves out the four magic bytes and matches the words written here: 7 up to the mip
    // count, 11 reserved, 8 of pixel format and 5 at the end make 31 * 4 = 124.
    put32(124);                       // header size
    put32(0x1 | 0x2 | 0x4 | 0x1000 | 0x8); // caps, height, width, pixel format, pitch
    put32(static_cast<uint32_t>(h_));
    put32(static_cast<uint32_t>(w_));
    put32(static_cast<uint32_t>(w_ * 4)); // pitch
    put32(0);                          // depth
    put32(1);                          // mip levels
    for (int i = 0; i < 11; ++i)
        put32(0);
    put32(32);                // pixel format size
    put32(0x1 | 0x40);        // alpha pixels, RGB
    put32(0);                 // fourCC
    put32(32);                // bits
    put32(0x00ff0000);        // R mask
    put32(0x0000ff00);        // G mask
    put32(0x000000ff);        // B mask
    put32(0xff000000);        // A mask
    put32(0x1000);            // caps: texture
    put32(0);
    put32(0);
    put32(0);
    put32(0);
    auto data = rgba8();
    std::vector<uint8_t> bgra(data.size());
    // The masks describe a little-endian word with blue in its lowest byte, so red and blue swap
    // places.
    for (size_t i = 0; i < data.size(); i += 4) {
        bgra[i + 0] = data[i + 2];
        bgra[i + 1] = data[i + 1];
        bgra[i + 2] = data[i + 0];
        bgra[i + 3] = data[i + 3];
    }
    std::fwrite(bgra.data(), 1, bgra.size(), f);
    return std::fclose(f) == 0;
}

// A stylised ball: shaded sphere with a rim light.
void Orb(Image& img, float cx, float cy, float r, const Color& base, const Color& rim, bool halo)
{
    // Drawn first so that the ball then covers the middle of the glow.
    if (halo)
        img.glow(cx, cy, r * 3.2f, rim.WithAlpha(0.35f));
    for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
        for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
            float dx = (x + 0.5f - cx) / r, dy = (y + 0.5f - cy) / r;
            float d2 = dx * dx + dy * dy;
            if (d2 > 1.02f)
                continue;
            // Depth of the sphere's surface towards the viewer. The max keeps the thin edge zone,
            // where d2 passes 1, from taking the root of a negative number.
            float nz = std::sqrt(std::max(0.0f, 1 - d2));
            // The light comes from the upper left in front; y grows downwards, so a negative
            // weight favours the top.
            float diffuse = std::max(0.0f, -0.45f * dx - 0.55f * dy + 0.70f * nz);
            // The high power shrinks the highlight to a small spot.
            float spec = std::pow(std::max(0.0f, -0.3f * dx - 0.4f * dy + 0.86f * nz), 40.0f);
            // Zero at the centre and 1 at the outline; nz = 0.5 gives just 0.125, so the rim
            // colour stays near the edge.
            float rimK = std::pow(1 - nz, 3.0f);
            Color c = base * (0.15f + 0.85f * diffuse);
            c.r += spec + rim.r * rimK;
            c.g += spec + rim.g * rimK;
            c.b += spec + rim.b * rimK;
            // Scaling by r keeps the soft edge equally thin at any size: with r = 50, coverage is
            // 1 at d2 = 1.00 and 0 at 1.02.
            float cov = std::min(1.0f, std::max(0.0f, (1.02f - d2) * r));
            img.blend(x, y, c.WithAlpha(1), cov);
        }
}

} // namespace assetgen
