#pragma once

// A small float RGBA canvas with the handful of drawing operations the
// generated art needs. Everything is deterministic: same calls, same bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    static Color Hex(uint32_t rgb, float a = 1)
    {
        return Color(((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, a);
    }
    Color operator*(float s) const { return {r * s, g * s, b * s, a}; }
    Color WithAlpha(float na) const { return {r, g, b, na}; }
};

Color Mix(const Color& a, const Color& b, float t);

class Image {
public:
    Image(int w, int h, Color fill = Color(0, 0, 0, 0));

    int width() const { return w_; }
    int height() const { return h_; }
    Color get(int x, int y) const;
    void set(int x, int y, const Color& c);
    // Source-over blend of c with coverage cov (0..1).
    void blend(int x, int y, const Color& c, float cov = 1.0f);
    // Additive light: adds c.rgb * c.a * cov.
    void add(int x, int y, const Color& c, float cov = 1.0f);

    void fill(const Color& c);
    void verticalGradient(const Color& top, const Color& bottom);
    // Soft radial light centred at (cx, cy), additive.
    void glow(float cx, float cy, float radius, const Color& c);
    // Anti-aliased rounded rectangle, filled, source-over.
    void roundRect(float x0, float y0, float x1, float y1, float radius, const Color& c);
    // Outline of a rounded rectangle with the given stroke width.
    void roundRectStroke(float x0, float y0, float x1, float y1, float radius, float width, const Color& c);
    void roundRectGradient(float x0, float y0, float x1, float y1, float radius, const Color& top, const Color& bottom);
    void line(float x0, float y0, float x1, float y1, float width, const Color& c, bool additive = false);
    void circle(float cx, float cy, float r, const Color& c);
    void ring(float cx, float cy, float r, float width, const Color& c, bool additive = false);
    // Grain from a seeded generator, scaled by amount.
    void noise(uint32_t seed, float amount);
    void starField(uint32_t seed, int count, float maxSize);
    // Perspective grid floor towards a vanishing point, additive lines.
    void perspectiveGrid(float horizonY, float vanishX, int columns, int rows, const Color& c);
    void vignette(float strength);
    void drawImage(const Image& src, int dx, int dy);

    // Text through FreeType with the font file given; (x, y) is the baseline start.
    // Returns the advance width. align: 0 left, 1 centre, 2 right.
    float text(const std::string& fontFile, float pixelHeight, float x, float y, const std::string& utf8,
               const Color& c, int align = 0, float glowRadius = 0.0f);

    std::vector<uint8_t> rgba8() const;
    bool writePng(const std::string& path) const;
    bool writeJpg(const std::string& path, int quality = 92) const;
    // Uncompressed 32-bit A8R8G8B8 DirectDraw surface.
    bool writeDds(const std::string& path) const;

private:
    float roundRectCoverage(float px, float py, float x0, float y0, float x1, float y1, float r) const;
    int w_, h_;
    std::vector<Color> px_;
};

// A stylised ball: shaded sphere with a rim light, and a soft glow of the rim's colour
// around it when halo is set (the glow only lights what is already drawn there).
void Orb(Image& img, float cx, float cy, float r, const Color& base, const Color& rim, bool halo = true);

// Deterministic generator for art and sound (not for the game itself).
class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    uint32_t next() { s_ = s_ * 1664525u + 1013904223u; return s_; }
    float unit() { return (next() >> 8) * (1.0f / 16777216.0f); }
    float range(float a, float b) { return a + (b - a) * unit(); }
private:
    uint32_t s_;
};

} // namespace assetgen
