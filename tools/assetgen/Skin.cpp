// The GUI skin: the control atlas (element rectangles fixed by the toolkit's
// default elements) and the frame-style button images.

#include "Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace assetgen {

using namespace theme;

namespace {

void Arrow(Image& img, float cx, float cy, float size, bool up, const Color& c)
{
    float d = up ? -1.0f : 1.0f;
    for (int i = 0; i < 3; ++i) {
        float s = size - i * 0.8f;
        img.line(cx - s, cy - d * s / 2, cx, cy + d * s / 2, 2.2f, c);
        img.line(cx, cy + d * s / 2, cx + s, cy - d * s / 2, 2.2f, c);
    }
}

// The atlas is drawn in light, mostly neutral tones: the toolkit tints each
// element with its state colour, so the art supplies shape and shading.
void ControlAtlas(const std::string& path)
{
    Image img(256, 512);
    const Color white(1, 1, 1, 1);

    // Button face and its highlight layer.
    img.roundRectGradient(2, 2, 134, 52, 10, Color(1, 1, 1, 1), Color(0.72f, 0.74f, 0.8f, 1));
    img.roundRectStroke(2, 2, 134, 52, 10, 2, Color(1, 1, 1, 1));
    img.roundRectGradient(6, 5, 130, 26, 8, Color(1, 1, 1, 0.55f), Color(1, 1, 1, 0.05f));
    img.roundRectGradient(138, 2, 250, 52, 10, Color(1, 1, 1, 0.85f), Color(1, 1, 1, 0.35f));

    // Check box: frame, then the tick.
    img.roundRectGradient(3, 57, 24, 78, 4, Color(0.95f, 0.96f, 1, 0.95f), Color(0.7f, 0.72f, 0.8f, 0.95f));
    img.roundRectStroke(3, 57, 24, 78, 4, 1.5f, Color(0.35f, 0.4f, 0.5f, 1));
    img.line(31, 67, 38, 75, 3.2f, Color(0.1f, 0.55f, 0.65f, 1));
    img.line(38, 75, 50, 59, 3.2f, Color(0.1f, 0.55f, 0.65f, 1));

    // Radio button: ring, then the dot.
    img.circle(67.5f, 67.5f, 10.5f, Color(0.35f, 0.4f, 0.5f, 1));
    img.circle(67.5f, 67.5f, 9.0f, Color(0.92f, 0.94f, 1, 1));
    img.circle(94.5f, 67.5f, 5.0f, Color(0.1f, 0.55f, 0.65f, 1));

    // The shared field (combo box face and the nine edit box pieces).
    img.roundRect(8, 82, 246, 121, 6, Color(0.40f, 0.45f, 0.55f, 1));
    img.roundRectGradient(10, 84, 244, 119, 5, Color(0.99f, 0.99f, 1, 1), Color(0.90f, 0.92f, 0.96f, 1));
    img.roundRect(14, 90, 241, 113, 0, Color(0.98f, 0.98f, 1, 1));

    // Drop-down list and list box background; the two selection bars.
    img.roundRect(13, 123, 241, 160, 0, Color(0.95f, 0.96f, 1, 0.92f));
    img.roundRect(12, 163, 239, 183, 3, Color(1, 1, 1, 0.85f));
    img.roundRectGradient(16, 166, 240, 183, 3, Color(0.35f, 0.75f, 0.85f, 1), Color(0.15f, 0.5f, 0.65f, 1));

    // Slider track and thumb.
    img.roundRectGradient(3, 201, 91, 214, 6, Color(0.55f, 0.6f, 0.7f, 1), Color(0.85f, 0.88f, 0.95f, 1));
    img.circle(171.5f, 213.5f, 18.0f, Color(0.35f, 0.4f, 0.5f, 1));
    img.circle(171.5f, 213.5f, 16.0f, white);
    img.glow(166, 207, 12, Color(1, 1, 1, 0.6f));

    // Combo box drop button.
    img.roundRectGradient(100, 191, 149, 236, 8, Color(0.95f, 0.96f, 1, 1), Color(0.7f, 0.74f, 0.82f, 1));
    Arrow(img, 124.5f, 213.5f, 9, false, Color(0.15f, 0.2f, 0.3f, 1));

    // Scroll bar: up arrow, track, down arrow, thumb.
    img.roundRectGradient(197, 193, 217, 211, 4, Color(0.95f, 0.96f, 1, 1), Color(0.72f, 0.75f, 0.82f, 1));
    Arrow(img, 207, 202, 5, true, Color(0.15f, 0.2f, 0.3f, 1));
    img.roundRect(200, 212, 214, 223, 0, Color(0.6f, 0.65f, 0.75f, 0.8f));
    img.roundRectGradient(197, 224, 217, 243, 4, Color(0.95f, 0.96f, 1, 1), Color(0.72f, 0.75f, 0.82f, 1));
    Arrow(img, 207, 233.5f, 5, false, Color(0.15f, 0.2f, 0.3f, 1));
    img.roundRectGradient(221, 193, 237, 233, 6, Color(0.95f, 0.96f, 1, 1), Color(0.7f, 0.74f, 0.84f, 1));

    // Dialog caption bar.
    img.roundRectGradient(17, 269, 241, 287, 3, Color(0.55f, 0.85f, 0.95f, 1), Color(0.12f, 0.35f, 0.5f, 1));

    if (!img.writeDds(path))
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
}

enum class ButtonState { Normal, Over, Pressed, Disabled };

void FrameButton(Image& img, int l, int t, int r, int b, const Color& accent, ButtonState s)
{
    const float x0 = l + 1.0f, y0 = t + 1.0f, x1 = r - 1.0f, y1 = b - 1.0f;
    const float radius = std::min(12.0f, (y1 - y0) / 2.5f);
    Color top = Color(0.10f, 0.18f, 0.32f, 0.92f), bottom = Color(0.03f, 0.06f, 0.13f, 0.92f);
    Color border = accent.WithAlpha(0.9f);
    switch (s) {
    case ButtonState::Normal:
        break;
    case ButtonState::Over:
        top = Mix(top, accent, 0.45f).WithAlpha(0.95f);
        bottom = Mix(bottom, accent, 0.2f).WithAlpha(0.95f);
        border = Mix(accent, kWhite, 0.5f);
        break;
    case ButtonState::Pressed:
        // Sunk and dark, lit only at its rim: several styles show their disabled state with
        // this picture and a dim grey label, which must still read on it.
        top = Mix(Color(0.01f, 0.015f, 0.03f, 1), accent, 0.08f).WithAlpha(0.97f);
        bottom = Mix(Color(0.02f, 0.03f, 0.06f, 1), accent, 0.14f).WithAlpha(0.97f);
        border = Mix(accent, kWhite, 0.3f);
        break;
    case ButtonState::Disabled:
        top = Color(0.16f, 0.17f, 0.2f, 0.8f);
        bottom = Color(0.08f, 0.09f, 0.1f, 0.8f);
        border = Color(0.4f, 0.42f, 0.45f, 0.8f);
        break;
    }
    img.roundRectGradient(x0, y0, x1, y1, radius, top, bottom);
    if (s != ButtonState::Disabled && s != ButtonState::Pressed)
        img.roundRectGradient(x0 + 3, y0 + 2, x1 - 3, (y0 + y1) / 2, radius - 2, Color(1, 1, 1, 0.22f), Color(1, 1, 1, 0.02f));
    img.roundRectStroke(x0, y0, x1, y1, radius, s == ButtonState::Over ? 2.5f : s == ButtonState::Pressed ? 2.2f : 1.8f,
                        border);
    if (s == ButtonState::Over)
        img.line(x0 + radius, y1 - 2, x1 - radius, y1 - 2, 2, Mix(accent, kWhite, 0.6f), true);
    if (s == ButtonState::Pressed)
        img.line(x0 + radius, y1 - 3, x1 - radius, y1 - 3, 1.5f, accent.WithAlpha(0.8f), true);
}

// A soft halo that also lights transparent pixels (glow() only adds light to what is there).
void Halo(Image& img, float cx, float cy, float radius, const Color& c)
{
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y)
        for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            if (d < 1)
                img.blend(x, y, c, (1 - d) * (1 - d));
        }
}

// A point marker: a lit orb in its side's colour inside a thin ring, on a transparent tile.
void PointMarker(Image& img, int l, int t, const Color& c)
{
    const float cx = l + 24.0f, cy = t + 24.0f;
    Halo(img, cx, cy, 23, c.WithAlpha(0.55f));
    img.ring(cx, cy, 17, 2.4f, Mix(c, kWhite, 0.35f).WithAlpha(0.95f));
    Orb(img, cx, cy, 12.5f, c, Mix(c, kWhite, 0.5f), false);
}

// The emblem between the two rows of markers: a hexagonal badge split into the two
// sides' colours, the ball at its heart.
void Emblem(Image& img, int l, int t, int r, int b)
{
    const float cx = (l + r) / 2.0f, cy = (t + b) / 2.0f;
    const float rx = (r - l) / 2.0f - 2, ry = (b - t) / 2.0f - 2;
    auto inside = [&](float x, float y) {
        // Flat-topped hexagon stretched to the tile.
        float u = std::fabs(x - cx) / rx, v = std::fabs(y - cy) / ry;
        return std::max(v, u + 0.5f * v) <= 1.0f;
    };
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            float cov = 0;
            for (int s = 0; s < 4; ++s)
                cov += inside(x + 0.25f + 0.5f * (s & 1), y + 0.25f + 0.5f * (s >> 1)) ? 0.25f : 0.0f;
            if (cov <= 0)
                continue;
            float side = std::clamp((x + 0.5f - cx) / rx * 0.5f + 0.5f, 0.0f, 1.0f);
            Color face = Mix(Mix(kCyan, kOrange, side), kPanelBottom, 0.62f);
            face = Mix(face, kWhite, 0.12f * (1 - (y - t) / float(b - t)));
            img.blend(x, y, face.WithAlpha(0.95f), cov);
            // The rim: pixels near the edge.
            bool edge = !inside(x + 2.5f, y + 0.5f) || !inside(x - 1.5f, y + 0.5f) || !inside(x + 0.5f, y + 2.5f) ||
                        !inside(x + 0.5f, y - 1.5f);
            if (edge)
                img.blend(x, y, Mix(Mix(kCyan, kOrange, side), kWhite, 0.4f), cov);
        }
    img.line(cx, t + 7.0f, cx, b - 7.0f, 1.2f, kWhite.WithAlpha(0.35f));
    Halo(img, cx, cy, 15, kWhite.WithAlpha(0.35f));
    img.circle(cx, cy, 8.5f, Color(0.92f, 0.96f, 1.0f, 1));
    img.ring(cx, cy, 8.5f, 1.5f, kGold);
    img.circle(cx - 2.5f, cy - 2.5f, 2.5f, kWhite);
}

// The swing power meter, drawn lying down: the toolkit turns it upright, the left end at
// the bottom. The background is the empty tube with its scale, the fill the lit charge.
void PowerMeter(Image& img)
{
    const int w = 121;
    // Background (0,0)-(121,36).
    img.roundRectGradient(1, 1, w - 1, 35, 9, Color(0.06f, 0.12f, 0.24f, 0.92f), Color(0.02f, 0.04f, 0.10f, 0.92f));
    img.roundRectStroke(1, 1, w - 1, 35, 9, 2.0f, kCyan.WithAlpha(0.85f));
    img.roundRect(6, 7, w - 6, 29, 5, Color(0.0f, 0.02f, 0.06f, 0.95f));
    for (int i = 1; i < 10; ++i) {
        float x = 6 + (w - 12) * i / 10.0f;
        img.line(x, 4, x, i % 5 == 0 ? 10.0f : 7.0f, 1.2f, kCyan.WithAlpha(0.6f));
        img.line(x, 32, x, i % 5 == 0 ? 26.0f : 29.0f, 1.2f, kCyan.WithAlpha(0.6f));
    }
    // Fill (0,38)-(121,74): inside the tube's opening, cold to hot along the charge. The
    // rows below 72 belong to the buttons' frames and stay untouched.
    Image mask(w, 34);
    mask.roundRect(6, 5, w - 6, 27, 5, kWhite);
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < w; ++x) {
            float cov = mask.get(x, y).a;
            if (cov <= 0)
                continue;
            float u = (x - 6) / float(w - 12);
            Color c = u < 0.55f ? Mix(kCyan, kGold, u / 0.55f) : Mix(kGold, Color::Hex(0xff3a2a), (u - 0.55f) / 0.45f);
            float gloss = 1 - std::fabs((y - 11.0f) / 11.0f);
            c = Mix(c, kWhite, 0.35f * std::max(0.0f, gloss) * (y < 16 ? 1.0f : 0.3f));
            img.blend(x, 38 + y, c.WithAlpha(1), cov);
        }
}

// A text-link style: no frame, an underline that lights up.
void LinkButton(Image& img, int l, int r, int b, const Color& c, bool lit)
{
    float y = b - 8.0f;
    img.line(l + 10.0f, y, r - 10.0f, y, lit ? 2.0f : 1.2f, c.WithAlpha(lit ? 0.95f : 0.55f), lit);
    if (lit)
        img.glow((l + r) / 2.0f, y, (r - l) / 2.0f, c.WithAlpha(0.15f));
}

void FrameStyles(const std::string& path)
{
    Image img(512, 512);
    // styles 0 and 1
    FrameButton(img, 0, 72, 195, 115, kCyan, ButtonState::Normal);
    FrameButton(img, 0, 116, 195, 159, kCyan, ButtonState::Over);
    FrameButton(img, 0, 160, 195, 203, kCyan, ButtonState::Pressed);
    FrameButton(img, 0, 204, 195, 247, kCyan, ButtonState::Disabled);
    // style 2: the big square tiles
    FrameButton(img, 0, 250, 130, 330, kBlue, ButtonState::Normal);
    FrameButton(img, 0, 337, 130, 417, kBlue, ButtonState::Over);
    FrameButton(img, 0, 424, 130, 504, kBlue, ButtonState::Pressed);
    // style 3: the emphasised action
    FrameButton(img, 200, 72, 395, 115, kOrange, ButtonState::Normal);
    FrameButton(img, 200, 116, 395, 159, kOrange, ButtonState::Over);
    FrameButton(img, 200, 160, 395, 203, kOrange, ButtonState::Pressed);
    // style 4: the slim one
    FrameButton(img, 292, 380, 485, 416, kBlue, ButtonState::Normal);
    FrameButton(img, 292, 423, 485, 460, kBlue, ButtonState::Over);
    FrameButton(img, 292, 467, 485, 504, kBlue, ButtonState::Pressed);
    // style 5: the wide one, with its own disabled look
    FrameButton(img, 200, 204, 465, 247, kCyan, ButtonState::Normal);
    FrameButton(img, 200, 248, 465, 291, kCyan, ButtonState::Over);
    FrameButton(img, 200, 292, 465, 335, kCyan, ButtonState::Pressed);
    FrameButton(img, 200, 336, 465, 379, kCyan, ButtonState::Disabled);
    // styles 6 and 7: links
    LinkButton(img, 140, 290, 467, kCyan, false);
    LinkButton(img, 140, 290, 512, kCyan, true);
    // The match HUD's pieces.
    PowerMeter(img);
    PointMarker(img, 142, 0, kCyan);
    PointMarker(img, 190, 0, kOrange);
    Emblem(img, 238, 0, 307, 50);
    if (!img.writePng(path))
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
}

// The framework button's pictures, one per state, in the frame style's look.
void ButtonPictures(const std::string& art)
{
    const struct {
        const char* name;
        ButtonState state;
    } pictures[] = {{"btn_normal.png", ButtonState::Normal},
                    {"btn_hot.png", ButtonState::Over},
                    {"btn_disabled.png", ButtonState::Disabled}};
    for (const auto& p : pictures) {
        Image img(160, 48);
        FrameButton(img, 0, 0, 160, 48, kCyan, p.state);
        const std::string path = art + "/" + p.name;
        if (!img.writePng(path))
            std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
    }
}

} // namespace

void WriteSkin(const std::string& outDir, const FontFiles&)
{
    MakeDirs(outDir + "/Art");
    ControlAtlas(outDir + "/Art/texDXUT_0.dds");
    FrameStyles(outDir + "/Art/texDXUT_1.png");
    ButtonPictures(outDir + "/Art");
}

} // namespace assetgen
