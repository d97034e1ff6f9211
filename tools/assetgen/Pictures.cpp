// Backgrounds, dialog panels, pictures and scene textures, drawn in code.

#include "Theme.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace assetgen {

using namespace theme;

namespace {

// The file name alone picks the format: an exact lower-case ".jpg" ending gives JPEG, and any
// other name, ".jpeg" and ".JPG" included, gives PNG. A failed write is reported on stderr and the
// function returns normally, so the run goes on with the next picture.
void Save(const Image& img, const std::string& path)
{
    // The length test must come first: for a shorter path, size() - 4 would wrap to a huge
    // position and compare() would throw. The whole && expression is the condition of the ?:,
    // since ?: binds more loosely.
    bool ok = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0 ? img.writeJpg(path) : img.writePng(path);
    if (!ok)
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
}

// Deep space with nebula light, stars and film grain.
void SpaceBackdrop(Image& img, uint32_t seed, const Color& nebulaA, const Color& nebulaB)
{
    // The gradient goes down first because glow() only adds light to what is already there.
    img.verticalGradient(kSpaceTop, kSpaceBottom);
    Lcg rng(seed);
    const float w = static_cast<float>(img.width()), h = static_cast<float>(img.height());
    // Each cloud takes four numbers from rng in a fixed order: x, y, radius, alpha. One more draw
    // inside the loop would move or change the clouds after it for the same seed.
    for (int i = 0; i < 7; ++i) {
        float x = rng.range(0.05f, 0.95f) * w, y = rng.range(0.05f, 0.7f) * h;
        float r = rng.range(0.25f, 0.55f) * w;
        // Odd turns use nebulaA and even ones nebulaB, so with seven clouds A gets three and B
        // four. Swapping the two colours therefore changes which one dominates.
        img.glow(x, y, r, (i % 2 ? nebulaA : nebulaB).WithAlpha(rng.range(0.10f, 0.22f)));
    }
    // Stars and grain get seeds computed from the argument, not from rng, so changes to the cloud
    // loop leave them alone. The star count follows the area: 1024 x 768 / 2600 gives 302.
    img.starField(seed * 7 + 1, static_cast<int>(w * h / 2600), 2.2f);
    img.noise(seed * 13 + 5, 0.025f);
}

// The glowing floor grid that recedes into the court's distance.
void NeonFloor(Image& img, float horizon, const Color& c)
{
    img.perspectiveGrid(horizon, img.width() / 2.0f, 14, 16, c.WithAlpha(0.35f));
    img.glow(img.width() / 2.0f, horizon, img.width() * 0.45f, c.WithAlpha(0.18f));
    // Grid, glow and line share the same horizon value, so the bright line covers the far end of
    // the grid.
    img.line(0, horizon, static_cast<float>(img.width()), horizon, 2.0f, c.WithAlpha(0.7f), true);
}

// A dialog's panel: filled rounded rectangle, bevel light, neon border and corner marks.
void Panel(Image& img, const Color& accent, bool header = true)
{
    const float w = static_cast<float>(img.width()), h = static_cast<float>(img.height());
    // The corner radius is 18 unless the shorter side is under 108, where a sixth of that side
    // takes over. A 300 x 200 panel still gets 18, since 200 / 6 is 33.3.
    const float r = std::min(18.0f, std::min(w, h) / 6);
    // Opaque: whatever lies behind a dialog (chat lines, the court) must not read through.
    img.roundRectGradient(2, 2, w - 2, h - 2, r, kPanelTop.WithAlpha(1), kPanelBottom.WithAlpha(1));
    // soft inner light at the top
    img.glow(w / 2, 0, w * 0.7f, accent.WithAlpha(0.10f));
    img.roundRectStroke(2, 2, w - 2, h - 2, r, 2.0f, accent.WithAlpha(0.85f));
    // This border lies 4 further in than the neon one, so its radius is 4 smaller to keep the two
    // curves parallel. The max() stops the radius going negative on panels with a side under 24.
    img.roundRectStroke(6, 6, w - 6, h - 6, std::max(0.0f, r - 4), 1.0f, Color(1, 1, 1, 0.10f));
    if (header && h > 120) {
        // The rule sits at 16 percent of the height but no lower than 46: a 200 high panel has it
        // at 32, and a 360 high one would get 57.6 and is held at 46.
        float y = std::min(46.0f, h * 0.16f);
        img.line(r + 8, y, w - r - 8, y, 1.5f, accent.WithAlpha(0.45f), true);
        img.glow(w / 2, y, w * 0.35f, accent.WithAlpha(0.10f));
    }
    // corner brackets
    const float k = std::min(26.0f, std::min(w, h) / 5);
    const Color cc = accent.WithAlpha(0.95f);
    // Only the top left and bottom right corners are marked. The two strokes of a bracket stop
    // short of meeting, leaving room for the rounded corner: with r = 18 and k = 26 this one runs
    // from y = 36 to y = 15.4.
    img.line(10, 10 + k, 10, 10 + r * 0.3f, 2.5f, cc);
    img.line(10 + r * 0.3f, 10, 10 + k, 10, 2.5f, cc);
    img.line(w - 10, h - 10 - k, w - 10, h - 10 - r * 0.3f, 2.5f, cc);
    img.line(w - 10 - r * 0.3f, h - 10, w - 10 - k, h - 10, 2.5f, cc);
}

// Draws centred text with a halo that follows the letter shapes. The text is first rendered on a
// layer of its own, which serves only as a mask; the halo, the shadow and the face then go onto
// img in that order.
void TitleText(Image& img, const FontFiles& f, float size, float y, const std::string& s, const Color& c)
{
    // Glow pass, then the crisp face.
    Image glowLayer(img.width(), img.height());
    glowLayer.text(f.frontier, size, img.width() / 2.0f, y, s, c, 1);
    // Sampling every second pixel both ways visits a quarter of them, as each hit costs a whole
    // glow. The hits overlap heavily, so the alpha of one is tiny: at size 112 the radius is about
    // 24.6, and inside a solid area some 480 discs reach the same point. A change of step or
    // radius changes the brightness too.
    for (int yy = 0; yy < img.height(); yy += 2)
        for (int xx = 0; xx < img.width(); xx += 2) {
            // The mask is read from the layer because img already holds the background, whose
            // pixels could not be told from letters.
            Color g = glowLayer.get(xx, yy);
            if (g.a > 0.6f)
                img.glow(xx + 0.5f, yy + 0.5f, size * 0.22f, c.WithAlpha(0.012f));
        }
    // The shadow, 3 right and 3 down, has to come before the face, or it would darken the letters.
    img.text(f.frontier, size, img.width() / 2.0f + 3, y + 3, s, Color(0, 0, 0, 0.6f), 1);
    img.text(f.frontier, size, img.width() / 2.0f, y, s, Mix(c, kWhite, 0.55f), 1);
}

// A paddle seen face on: translucent frame with a bright edge.
void PaddleShape(Image& img, float x0, float y0, float x1, float y1, const Color& c)
{
    img.roundRectGradient(x0, y0, x1, y1, 10, c.WithAlpha(0.30f), c.WithAlpha(0.12f));
    img.roundRectStroke(x0, y0, x1, y1, 10, 4, Mix(c, kWhite, 0.3f).WithAlpha(0.95f));
    // The cross lines stop 12 short of the frame, a little more than its corner radius of 10, so
    // they stay clear of the edge.
    img.line(x0 + 12, (y0 + y1) / 2, x1 - 12, (y0 + y1) / 2, 1.5f, c.WithAlpha(0.5f), true);
    img.line((x0 + x1) / 2, y0 + 12, (x0 + x1) / 2, y1 - 12, 1.5f, c.WithAlpha(0.5f), true);
}

void StartScreen(const std::string& dir, const FontFiles& f)
{
    Image img(1024, 768);
    SpaceBackdrop(img, 11, kBlue, kMagenta);
    NeonFloor(img, 520, kCyan);
    // the court receding towards the horizon
    img.line(250, 768, 470, 520, 2.5f, kCyan.WithAlpha(0.5f), true);
    // This mirrors the left line about the centre x = 512: 250 + 774 and 470 + 554 both make 1024.
    // The upper ends lie at 520, the horizon given to NeonFloor, so these numbers must move
    // together.
    img.line(774, 768, 554, 520, 2.5f, kCyan.WithAlpha(0.5f), true);
    PaddleShape(img, 90, 420, 300, 580, kCyan);
    Orb(img, 330, 360, 34, Color::Hex(0x2a3c78), kCyan);
    TitleText(img, f, 112, 170, "KORVANA", kCyan);
    img.text(f.gothic, 24, 512, 215, "the three-dimensional duel", Color(0.8f, 0.9f, 1.0f, 0.85f), 1);
    img.vignette(0.55f);
    Save(img, dir + "/startscreen.jpg");
}

void GameBackdrop(const std::string& dir)
{
    Image img(1024, 768);
    SpaceBackdrop(img, 23, kBlue, Color::Hex(0x2040a0));
    // a distant planet low on the horizon
    Orb(img, 820, 640, 260, Color::Hex(0x1b2a55), Color::Hex(0x4fa8ff));
    // With its centre at 820, 640 and a radius of 260 the planet would reach x = 1080 and y = 900,
    // so the right and bottom edges of the picture cut it off.
    img.vignette(0.6f);
    Save(img, dir + "/bgGame.jpg");
}

void ChallengeBackdrop(const std::string& dir, const FontFiles& f)
{
    Image img(1024, 768);
    // The colours are passed in the opposite order to the start screen, so here blue gets four
    // clouds and magenta three.
    SpaceBackdrop(img, 31, kMagenta, kBlue);
    NeonFloor(img, 600, kMagenta);
    img.text(f.frontier, 150, 512, 160, "CHALLENGE", Color(0.9f, 0.6f, 1.0f, 0.10f), 1);
    img.vignette(0.5f);
    Save(img, dir + "/bgChallengeLobby.jpg");
}

void LobbyBackdrops(const std::string& dir, const FontFiles& f)
{
    // The variants differ only in seed, nebula colours and file name. Bar, title and chat slots
    // keep the same coordinates in both, so a change to the layout belongs in the shared code.
    for (int variant = 0; variant < 2; ++variant) {
        Image img(1024, 768);
        SpaceBackdrop(img, 41 + variant, variant ? kCyan : kBlue, variant ? kBlue : kCyan);
        // faint hexagon lattice: the lobby's floor plan
        for (int row = 0; row < 14; ++row)
            for (int col = 0; col < 20; ++col) {
                // Odd rows shift by 28, half the column spacing of 56, which staggers the lattice.
                // Columns run past the right edge, while the last row is centred at y = 644 and
                // ends near 670.
                float cx = col * 56.0f + (row % 2) * 28.0f, cy = row * 48.0f + 20;
                for (int k = 0; k < 6; ++k) {
                    // The step is a sixth of a full turn, so the side with k = 5 ends where the
                    // one with k = 0 began and the outline closes.
                    float a0 = k * 1.0471976f, a1 = (k + 1) * 1.0471976f;
                    img.line(cx + 30 * std::cos(a0), cy + 30 * std::sin(a0), cx + 30 * std::cos(a1), cy + 30 * std::sin(a1),
                             1.0f, kCyan.WithAlpha(0.05f), true);
                }
            }
        img.roundRect(0, 0, 1024, 54, 0, Color(0, 0, 0, 0.45f));
        img.line(0, 54, 1024, 54, 2.0f, kCyan.WithAlpha(0.6f), true);
        // The title sits right of the "sleep" and "Website" buttons, clear of the games list's caption.
        img.text(f.frontier, 30, 1004, 38, "KORVANA LOBBY", Mix(kCyan, kWhite, 0.4f), 2);
        img.vignette(0.45f);
        // After the vignette, so they keep their brightness: the light strip behind the
        // black "All Msgs" / "My Msgs" labels, and the slot of the chat input.
        img.roundRect(322, 633, 648, 667, 8, Color(0.86f, 0.93f, 0.97f, 0.92f));
        img.roundRectStroke(322, 633, 648, 667, 8, 1.5f, kCyan.WithAlpha(0.8f));
        img.roundRect(318, 673, 897, 727, 6, Color(0.05f, 0.08f, 0.12f, 0.85f));
        img.roundRectStroke(318, 673, 897, 727, 6, 2.0f, kCyan.WithAlpha(0.85f));
        Save(img, dir + (variant ? "/bgLobby0-b.jpg" : "/bgLobby0.jpg"));
    }
}

void DialogPanels(const std::string& dir)
{
    // The message and results panels write text from their top down: no header rule there.
    struct P { const char* name; int w, h; Color accent; bool header; };
    // The sizes are the pixel sizes of the files. The heights here are all above the 120 that
    // Panel asks for, so the flag alone decides whether a panel gets its header rule.
    const P panels[] = {
        {"bgLogin.png", 370, 280, kCyan, true},        {"bgEnterLobby.png", 384, 384, kCyan, true},
        {"bgOptions.png", 650, 450, kCyan, true},      {"bgCameraSelection.png", 400, 250, kCyan, true},
        {"bgGameSetup.png", 650, 600, kCyan, true},    {"bgDetails.png", 512, 360, kBlue, true},
        {"bgBet.png", 300, 200, kGold, true},          {"bgPopup.png", 400, 300, kCyan, false},
        {"bgGameOver.png", 400, 300, kGold, false},
    };
    for (const P& p : panels) {
        Image img(p.w, p.h);
        Panel(img, p.accent, p.header);
        Save(img, dir + "/" + p.name);
    }
}

void Credits(const std::string& dir, const FontFiles& f)
{
    // Nothing is painted behind the text, so the name has to keep its .png ending: JPEG has no
    // alpha channel.
    Image img(512, 1024);
    struct Line { const char* text; bool heading; };
    const Line lines[] = {{"KORVANA", true}, {"", false},
                          {"Game design and programming", true}, {"The Korvana team", false}, {"", false},
                          {"Match engine", true}, {"Ball physics and computer opponent", false}, {"", false},
                          {"Network", true}, {"Lobby protocol and peer-to-peer matches", false}, {"", false},
                          {"Art, models and sound", true}, {"Made in code by our own tools", false}, {"", false},
                          {"Fonts", true}, {"TeX Gyre Adventor, Jura, Okolaks, DejaVu", false}, {"", false},
                          {"Thanks for playing!", true}};
    float y = 120;
    for (const Line& line : lines) {
        if (line.heading)
            img.text(f.frontier, 22, 256, y, line.text, Mix(kCyan, kWhite, 0.4f), 1);
        else
            img.text(f.gothic, 22, 256, y, line.text, Color(0.9f, 0.93f, 1.0f, 0.95f), 1);
        // Each entry takes 44, whatever its kind. The 18 entries start at 120 and end at 868; a
        // 21st would land at 1000, and a 22nd at 1044 would fall outside the 1024 high picture.
        y += 44;
    }
    Save(img, dir + "/credits.png");
}

// Control pictures: a mouse with its buttons lit, and key caps.
void MouseIcon(Image& img, float x, float y, bool left, bool right)
{
    // x and y are the top left corner of a 60 x 92 body. The button areas end 2 short of the
    // centre line at x + 30 on either side, so the divider stays visible.
    img.roundRectGradient(x, y, x + 60, y + 92, 28, Color(0.85f, 0.9f, 1.0f, 0.9f), Color(0.45f, 0.5f, 0.6f, 0.9f));
    img.line(x + 30, y + 4, x + 30, y + 38, 2, Color(0.1f, 0.1f, 0.2f, 0.9f));
    img.line(x + 4, y + 38, x + 56, y + 38, 2, Color(0.1f, 0.1f, 0.2f, 0.9f));
    if (left)
        img.roundRect(x + 5, y + 5, x + 28, y + 36, 14, kCyan.WithAlpha(0.9f));
    if (right)
        img.roundRect(x + 32, y + 5, x + 55, y + 36, 14, kOrange.WithAlpha(0.9f));
}

// Here y is the top of the cap, not a text baseline; the label's baseline lies 21 below it.
void KeyCap(Image& img, const FontFiles& f, float x, float y, float w, const std::string& label)
{
    img.roundRectGradient(x, y, x + w, y + 30, 6, Color(0.8f, 0.85f, 0.95f, 0.95f), Color(0.5f, 0.55f, 0.65f, 0.95f));
    img.text(f.gothicBold, 15, x + w / 2, y + 21, label, Color(0.05f, 0.08f, 0.15f, 1), 1);
}

void ControlPictures(const std::string& dir, const FontFiles& f)
{
    struct Pic { const char* name; int mode; };
    // The mode selects the differences between otherwise equal cards: 1 lights the right button
    // and explains it, 2 describes the automatic camera, 3 adds the turning keys and a longer
    // serve text, and 0 leaves the third row empty.
    const Pic pics[] = {{"picBasicControls.png", 0}, {"picBasicControlsA.png", 1}, {"picBasicControlsB.png", 2}, {"picCompetitionControls.png", 3}};
    for (const Pic& p : pics) {
        Image img(400, 220);
        img.roundRectGradient(1, 1, 399, 219, 14, Color(0.05f, 0.10f, 0.2f, 0.85f), Color(0.02f, 0.04f, 0.1f, 0.85f));
        img.roundRectStroke(1, 1, 399, 219, 14, 1.5f, kCyan.WithAlpha(0.6f));
        MouseIcon(img, 24, 30, true, p.mode == 1);
        const Color text(0.92f, 0.95f, 1.0f, 1);
        // y is the baseline of a row's heading, with its explanation 20 lower. The rows fall at
        // 48, 100 and 152.
        float y = 48;
        img.text(f.gothicBold, 17, 104, y, "MOVE THE MOUSE", kCyan, 0);
        img.text(f.gothic, 15, 104, y + 20, "to steer your paddle", text, 0);
        y += 52;
        img.text(f.gothicBold, 17, 104, y, "LEFT BUTTON or SPACE", kCyan, 0);
        img.text(f.gothic, 15, 104, y + 20, p.mode == 3 ? "to serve, and to swing the paddle" : "to serve", text, 0);
        y += 52;
        if (p.mode == 1) {
            img.text(f.gothicBold, 17, 104, y, "HOLD THE RIGHT BUTTON", kOrange, 0);
            img.text(f.gothic, 15, 104, y + 20, "to slide the camera", text, 0);
        } else if (p.mode == 2) {
            img.text(f.gothicBold, 17, 104, y, "THE CAMERA", kOrange, 0);
            img.text(f.gothic, 15, 104, y + 20, "slides automatically", text, 0);
        } else if (p.mode == 3) {
            // The caps start 18 above the baseline, so with y = 152 their labels stand at 155,
            // close to the 154 of the text beside them. A pitch of 34 leaves gaps of 4 between the
            // 30 wide caps.
            KeyCap(img, f, 104, y - 18, 30, "W");
            KeyCap(img, f, 138, y - 18, 30, "A");
            KeyCap(img, f, 172, y - 18, 30, "S");
            KeyCap(img, f, 206, y - 18, 30, "D");
            img.text(f.gothic, 15, 246, y + 2, "or arrows: turn", text, 0);
            img.text(f.gothic, 15, 104, y + 30, "X or End straightens the paddle", text, 0);
        }
        Save(img, dir + "/" + p.name);
    }
}

void Trophies(const std::string& dir)
{
    struct T { const char* name; uint32_t base; uint32_t light; };
    const T trophies[] = {{"trophy-gold.png", 0xd4a017, 0xfff2a0}, {"trophy-silver.png", 0x9aa4b0, 0xf4f8ff}, {"trophy-bronze.png", 0xa0582a, 0xffc79a}};
    for (const T& t : trophies) {
        Image img(60, 50);
        Color base = Color::Hex(t.base), light = Color::Hex(t.light);
        img.roundRectGradient(18, 4, 42, 26, 10, light, base);          // cup
        // The handles are centred at 16 and 44, mirrored about the middle at x = 30, and overlap
        // the cup's sides so that they look attached.
        img.ring(16, 13, 6, 3, base);                                    // handles
        img.ring(44, 13, 6, 3, base);
        img.roundRect(27, 25, 33, 36, 2, base);                          // stem
        img.roundRectGradient(19, 36, 41, 46, 3, light, base * 0.7f);   // foot
        img.glow(26, 10, 8, Color(1, 1, 1, 0.5f));
        Save(img, dir + "/" + t.name);
    }
}

// A paddle's face: the 4:3 paddle uses the upper three quarters of the square.
void PaddleTexture(const std::string& path, const Color& c)
{
    Image img(256, 256);
    // The face ends at 188, which leaves the same margin of 4 below it, up to 192, as at the top.
    // Its middle is y = 96, where the centre dot goes.
    img.roundRectGradient(4, 4, 252, 188, 18, c.WithAlpha(0.42f), c.WithAlpha(0.22f));
    for (int i = 1; i < 6; ++i) {
        // Five upright lines split the 248 wide face into six columns of about 41.3. The 184 high
        // face needs only three level lines for four rows of 46, hence the test on i.
        img.line(4 + i * 41.3f, 10, 4 + i * 41.3f, 182, 1.0f, c.WithAlpha(0.25f), true);
        if (i < 4)
            img.line(10, 4 + i * 46.0f, 246, 4 + i * 46.0f, 1.0f, c.WithAlpha(0.25f), true);
    }
    img.roundRectStroke(4, 4, 252, 188, 18, 7, Mix(c, kWhite, 0.35f));
    img.roundRectStroke(14, 14, 242, 178, 10, 2, c.WithAlpha(0.8f));
    img.circle(128, 96, 8, Mix(c, kWhite, 0.6f).WithAlpha(0.8f));
    Save(img, path);
}

// Only the two paddle faces go to the art directory; the other pictures here go to models. Both
// directories are plain strings, so the compiler would not notice if a caller swapped them.
void SceneTextures(const std::string& models, const std::string& art, const FontFiles& f)
{
    PaddleTexture(art + "/paddle.png", kCyan);
    PaddleTexture(art + "/paddle-opp.png", kOrange);

    // Lower wall of the round courts: brushed metal plates with seams.
    auto wall = [&](const std::string& name, int seed, const Color& tint) {
        Image img(256, 256);
        img.verticalGradient(Mix(tint, kWhite, 0.15f), tint * 0.6f);
        // The grain comes before seams and rivets, which therefore stay sharp.
        img.noise(seed, 0.06f);
        for (int i = 0; i <= 4; ++i) {
            img.line(0, i * 64.0f, 256, i * 64.0f, 2, Color(0, 0, 0, 0.5f));
            img.line(0, i * 64.0f + 2, 256, i * 64.0f + 2, 1, Color(1, 1, 1, 0.15f));
        }
        for (int i = 0; i <= 2; ++i)
            img.line(i * 128.0f, 0, i * 128.0f, 256, 2, Color(0, 0, 0, 0.5f));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 2; ++x) {
                // Each 128 x 64 plate gets two rivets in opposite corners, 8 in from its edges:
                // the first plate has them at 8, 8 and 120, 56.
                img.circle(x * 128 + 8.0f, y * 64 + 8.0f, 2.5f, Color(0.8f, 0.85f, 0.9f, 0.8f));
                img.circle(x * 128 + 120.0f, y * 64 + 56.0f, 2.5f, Color(0.8f, 0.85f, 0.9f, 0.8f));
            }
        Save(img, models + "/" + name);
    };
    wall("tube_texture.png", 3, Color::Hex(0x2a3d5c));
    wall("hex_texture.png", 4, Color::Hex(0x33304f));
    wall("box_wall.png", 5, Color::Hex(0x1e3350));

    auto edge = [&](const std::string& name, const Color& c) {
        Image img(128, 32);
        img.verticalGradient(Mix(c, kWhite, 0.5f), c * 0.5f);
        img.line(0, 3, 128, 3, 2, Color(1, 1, 1, 0.8f));
        // Eight slanted marks at a pitch of 16 fill the width of 128 exactly, so the pattern
        // carries on across a repeat.
        for (int i = 0; i < 8; ++i)
            img.line(i * 16.0f + 4, 12, i * 16.0f + 12, 24, 3, Color(0, 0, 0, 0.35f));
        Save(img, models + "/" + name);
    };
    edge("tube_end.png", Color::Hex(0x5a7fa8));
    edge("hex_end.png", Color::Hex(0x6d5fa8));

    {
        Image img(512, 128);
        img.text(f.frontier, 86, 256, 96, "KORVANA", kCyan.WithAlpha(0.9f), 1);
        img.line(40, 112, 472, 112, 3, kCyan.WithAlpha(0.6f), true);
        Save(img, models + "/tube_logo.png");
    }
    {
        // Shadow ring: dark band, soft at both edges.
        Image img(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Adding a half samples the middle of the pixel row, which keeps the band
                // symmetrical from top to bottom.
                float v = (y + 0.5f) / 64.0f;
                float k = std::sin(v * 3.1415927f);
                // Squaring the sine flattens the fade near both edges: alpha is almost 0 in the
                // first row, about 0.39 at y = 16 and 0.75 in the middle. x plays no part, so the
                // band is even along its length.
                img.set(x, y, Color(0.0f, 0.05f, 0.1f, 0.75f * k * k));
            }
        Save(img, models + "/shadow.png");
    }
    auto laser = [&](const std::string& name, const Color& c) {
        Image img(256, 32);
        for (int y = 0; y < 32; ++y) {
            float v = (y + 0.5f) / 32.0f;
            // Two bell curves across the beam: a narrow core that also whitens the colour, and a
            // wider halo that carries the glow outwards. In the middle rows their sum exceeds 1
            // (about 1.43 at y = 15), which is why the alpha is clamped.
            float core = std::exp(-std::pow((v - 0.5f) * 9.0f, 2.0f));
            float halo = std::exp(-std::pow((v - 0.5f) * 3.5f, 2.0f));
            for (int x = 0; x < 256; ++x) {
                // The factor is a full turn over 32 pixels, so 256 pixels hold eight whole pulses
                // and the ends join without a jump. The brightness swings between 0.7 and 1.
                float pulse = 0.85f + 0.15f * std::sin(x * 0.19634954f);
                Color col = Mix(c, kWhite, core * 0.8f);
                img.set(x, y, col.WithAlpha(std::min(1.0f, (core + 0.45f * halo) * pulse)));
            }
        }
        Save(img, models + "/" + name);
    };
    laser("laser_blue.png", Color::Hex(0x2fa8ff));
    laser("laser_red.png", Color::Hex(0xff3a2a));
    auto panel = [&](const std::string& name, const Color& c) {
        Image img(128, 128);
        img.fill(c.WithAlpha(0.25f));
        for (int i = 0; i < 8; ++i)
            img.line(0, i * 16.0f + 8, 128, i * 16.0f + 8, 3, c.WithAlpha(0.55f), true);
        img.roundRectStroke(1, 1, 127, 127, 4, 3, Mix(c, kWhite, 0.4f));
        Save(img, models + "/" + name);
    };
    panel("panel_green.png", Color::Hex(0x30ff70));
    panel("panel_red.png", Color::Hex(0xff3040));

    // Ball skins, equirectangular: u around, v from pole to pole.
    auto ball = [&](const std::string& name, const std::function<Color(float, float)>& shade) {
        Image img(512, 256);
        // shade is called at pixel centres, so u and v stay strictly between 0 and 1. The left and
        // right columns meet on the ball, so a skin must give matching colours at both ends of u.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 512; ++x)
                img.set(x, y, shade((x + 0.5f) / 512.0f, (y + 0.5f) / 256.0f));
        Save(img, models + "/" + name);
    };
    // u enters only through a sine that makes three whole turns, so the waves close around the
    // ball; a fractional count would show a break where the edges meet.
    ball("ball_space.jpg", [](float u, float v) {
        // the "orbisk": a glowing core behind swirling bands
        float band = 0.5f + 0.5f * std::sin(v * 18.0f + std::sin(u * 6.2831853f * 3) * 1.5f);
        Color a = Color::Hex(0x0b1030), b = Color::Hex(0x36e0ff);
        Color c = Mix(a, b, band * band * 0.8f);
        // A bright line around the equator, v = 0.5, that fades fast: its weight in the mix is 0.6
        // at the centre and about 0.22 one thirtieth away.
        float seam = std::exp(-std::pow((v - 0.5f) * 30.0f, 2.0f));
        return Mix(c, Color(1, 1, 1), seam * 0.6f);
    });
    ball("ball_blue.png", [](float u, float v) {
        // t falls from 1 at v = 0 to 0 at v = 1, so the lighter blue is at the first pole.
        float t = 0.5f + 0.5f * std::cos(v * 3.1415927f);
        Color c = Mix(Color::Hex(0x1840c0), Color::Hex(0x5aa0ff), t);
        // Eight thin meridian stripes: u * 8 has a fraction below 0.06 for the first 4 of every 64
        // pixels.
        float stripe = std::fmod(u * 8.0f, 1.0f) < 0.06f ? 0.25f : 0.0f;
        return Mix(c, Color(1, 1, 1), stripe);
    });
    ball("ball_soccer.jpg", [](float u, float v) {
        // pentagon-like patches on a sphere, from a few fixed centres
        const float pi = 3.1415927f;
        // Turns the texture position into a unit vector on the sphere, with v = 0 at +y. Patches
        // measured there keep their shape, while in the picture they stretch towards the poles.
        float th = u * 2 * pi, ph = v * pi;
        float px = std::sin(ph) * std::cos(th), py = std::cos(ph), pz = std::sin(ph) * std::sin(th);
        // The twelve corners of an icosahedron as unit vectors, so that a dot product with the
        // pixel's direction is the cosine of the angle between them.
        static const float centres[12][3] = {{0, 1, 0}, {0, -1, 0}, {0.894f, 0.447f, 0}, {0.276f, 0.447f, 0.851f},
                                             {-0.724f, 0.447f, 0.526f}, {-0.724f, 0.447f, -0.526f}, {0.276f, 0.447f, -0.851f},
                                             {0.724f, -0.447f, 0.526f}, {-0.276f, -0.447f, 0.851f}, {-0.894f, -0.447f, 0},
                                             {-0.276f, -0.447f, -0.851f}, {0.724f, -0.447f, -0.526f}};
        // Starts below -1, the lowest possible cosine, so the first centre always replaces it. The
        // largest cosine belongs to the nearest centre.
        float best = -2;
        for (auto& cc : centres)
            best = std::max(best, px * cc[0] + py * cc[1] + pz * cc[2]);
        // The stricter test has to come first, since whatever passes it would pass the next one
        // too. A cosine of 0.93 is about 21.6 degrees from the centre, and 0.915 about 23.8, which
        // leaves a narrow grey rim.
        if (best > 0.93f)
            return Color(0.08f, 0.08f, 0.1f);
        if (best > 0.915f)
            return Color(0.5f, 0.5f, 0.55f);
        return Color(0.96f, 0.96f, 0.94f);
    });
    ball("ball_melon.jpg", [](float u, float v) {
        // Nine whole turns over u let the stripes close around the ball; the sine of v only makes
        // them waver.
        float stripes = 0.5f + 0.5f * std::sin(u * 6.2831853f * 9 + std::sin(v * 12.0f) * 0.6f);
        Color c = Mix(Color::Hex(0x1f5a18), Color::Hex(0x7cc24a), stripes * stripes);
        // The high power keeps the pole colour to the very ends: at v = 0.9 its share is about
        // 0.07, at v = 0.98 about 0.61.
        float pole = std::pow(std::fabs(v - 0.5f) * 2, 12.0f);
        return Mix(c, Color::Hex(0x9a8a40), pole);
    });
    // Background meshes' materials.
    {
        Image img(256, 256);
        img.fill(Color::Hex(0x0c1426));
        for (int i = 0; i <= 8; ++i) {
            img.line(i * 32.0f, 0, i * 32.0f, 256, 2, kCyan.WithAlpha(0.35f), true);
            img.line(0, i * 32.0f, 256, i * 32.0f, 2, kCyan.WithAlpha(0.35f), true);
        }
        img.noise(77, 0.03f);
        Save(img, models + "/floor_grid.png");
    }
    {
        Image img(256, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Integer division numbers the 32 pixel squares, and an odd sum of column and row
                // is dark: x = 40, y = 10 gives 1 + 0, a dark square, while the corner at 0, 0 is
                // light.
                bool dark = ((x / 32) + (y / 32)) % 2;
                img.set(x, y, dark ? Color::Hex(0x0a0f1c) : Color::Hex(0x8fa6c8));
            }
        img.noise(91, 0.04f);
        Save(img, models + "/chess_board.png");
    }
}

} // namespace

void WritePictures(const std::string& outDir, const FontFiles& fonts)
{
    const std::string art = outDir + "/Art", models = outDir + "/Models";
    // Both directories are requested before any drawing, because Save only writes the file and
    // creates no directory. The calls after that can run in any order, as each picture is drawn on
    // an image of its own with fixed seeds.
    MakeDirs(art);
    MakeDirs(models);
    StartScreen(art, fonts);
    GameBackdrop(art);
    ChallengeBackdrop(art, fonts);
    LobbyBackdrops(art, fonts);
    DialogPanels(art);
    Credits(art, fonts);
    ControlPictures(art, fonts);
    Trophies(art);
    SceneTextures(models, art, fonts);
}

} // namespace assetgen
