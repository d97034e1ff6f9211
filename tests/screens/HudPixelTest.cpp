// The match HUD on the offscreen GL context: in a running match against the computer the
// emblem, the point markers of both sides and the power meter reach the pixels, drawn from
// the game's own GUI texture. The frames are kept as pictures in the test home.

#include "GLScreenSupport.h"

#include "match/Paddle.h"
#include "ui/DXUTControls.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace gametest;

namespace {

struct Box {
    int x, y, w, h;
};

// Pixels of the box that the HUD changed, and the mean colour it put there.
struct Change {
    int changed = 0;
    int area = 0;
    float r = 0, g = 0, b = 0;
};

Change Compare(const gfx::Image& with, const gfx::Image& without, const Box& box)
{
    Change c;
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x) {
            const gfx::D3DCOLOR a = with.at(UINT(x), UINT(y)), b = without.at(UINT(x), UINT(y));
            ++c.area;
            const int d = std::abs(int(gfx::ColorR(a)) - int(gfx::ColorR(b))) +
                          std::abs(int(gfx::ColorG(a)) - int(gfx::ColorG(b))) +
                          std::abs(int(gfx::ColorB(a)) - int(gfx::ColorB(b)));
            if (d > 24) {
                ++c.changed;
                c.r += float(gfx::ColorR(a));
                c.g += float(gfx::ColorG(a));
                c.b += float(gfx::ColorB(a));
            }
        }
    if (c.changed) {
        c.r /= float(c.changed);
        c.g /= float(c.changed);
        c.b /= float(c.changed);
    }
    return c;
}

class HudPixels : public GLMatch {};

// Relative luminance of a pixel, and the contrast of two luminances (1 to 21).
double Luminance(float r, float g, float b)
{
    auto lin = [](float v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// A label's contrast with its button: the pixels the label changes most (the cores of its
// strokes) as drawn, against the same pixels without the label.
struct LabelContrast {
    int inked = 0;
    double contrast = 1.0;
};
LabelContrast MeasureLabel(const gfx::Image& with, const gfx::Image& without, const Box& box)
{
    struct Px {
        int diff;
        gfx::D3DCOLOR a, b;
    };
    std::vector<Px> px;
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x) {
            const gfx::D3DCOLOR a = with.at(UINT(x), UINT(y)), b = without.at(UINT(x), UINT(y));
            const int d = std::abs(int(gfx::ColorR(a)) - int(gfx::ColorR(b))) +
                          std::abs(int(gfx::ColorG(a)) - int(gfx::ColorG(b))) +
                          std::abs(int(gfx::ColorB(a)) - int(gfx::ColorB(b)));
            if (d > 0)
                px.push_back({d, a, b});
        }
    LabelContrast out;
    out.inked = int(px.size());
    if (px.empty())
        return out;
    std::sort(px.begin(), px.end(), [](const Px& l, const Px& r) { return l.diff > r.diff; });
    px.resize(std::max<std::size_t>(1, px.size() / 3));
    float fr = 0, fg = 0, fb = 0, br = 0, bg = 0, bb = 0;
    for (const Px& p : px) {
        fr += float(gfx::ColorR(p.a));
        fg += float(gfx::ColorG(p.a));
        fb += float(gfx::ColorB(p.a));
        br += float(gfx::ColorR(p.b));
        bg += float(gfx::ColorG(p.b));
        bb += float(gfx::ColorB(p.b));
    }
    const float n = float(px.size());
    out.contrast = Contrast(Luminance(fr / n, fg / n, fb / n), Luminance(br / n, bg / n, bb / n));
    return out;
}

// The game-over panel's "Submit Score" reads on its button whether it can be pressed or
// not (after "you gave up!" it cannot, and its grey label once vanished into the button).
TEST_F(HudPixels, TheSubmitButtonsLabelReadsEnabledOrNot)
{
    CDXUTDialog& over = gScrnGame.gameOverDialog;
    over.setVisible(true);
    over.setBackgroundImage(L"Art\\bgGameOver.png");
    CDXUTButton* submit = over.getButton(kOverSubmitId);
    ASSERT_NE(submit, nullptr);
    const POINT at = over.getLocation();
    const Box box{at.x + submit->getX(), at.y + submit->getY(), submit->getWidth(), submit->getHeight()};
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        over.setControlEnabled(kOverSubmitId, enabled);
        submit->setText(L"Submit Score");
        for (int i = 0; i < 30; ++i)
            frame(); // the button's pictures cross-fade
        const gfx::Image with = frame();
        submit->setText(L"");
        const gfx::Image without = frame();
        submit->setText(L"Submit Score");
        if (!enabled)
            gfx::WritePng(std::string(KORVANA_TEST_HOME) + "/submit-disabled.png", with);
        const LabelContrast label = MeasureLabel(with, without, box);
        EXPECT_GT(label.inked, box.w * box.h / 20) << "the label is drawn";
        EXPECT_GE(label.contrast, 2.5);
    }
}

TEST_F(HudPixels, EmblemMarkersAndPowerMeterAreDrawnInAMatch)
{
    for (int i = 0; i < 240; ++i)
        gGame.stepOnce();
    ASSERT_TRUE(gScrnGame.snapshotValid);
    gScrnGame.hideBanner();

    // Three points to two, the swing meter at 60 %.
    record.senderData.points = 3;
    record.senderData.opponentPoints = 2;
    gScrnGame.showPowerMeter(true);
    gMyPaddle.swingMeter = 0.6f;
    // Frames show what the last step handed over: hand these over as a step does.
    gScrnGame.takeFrameValues(gScrnGame.lockSnapshot().frame);
    gScrnGame.unlockSnapshot(true);

    for (int i = 0; i < 30; ++i)
        frame();  // the HUD's statics fade in from their hidden look
    const gfx::Image with = frame();
    gScrnGame.hudDialog.setVisible(false);
    const gfx::Image without = frame();
    gScrnGame.hudDialog.setVisible(true);
    const std::string home = KORVANA_TEST_HOME;
    gfx::WritePng(home + "/hud-match.png", with);

    const Change emblem = Compare(with, without, {477, 0, 69, 51});
    EXPECT_GT(emblem.changed, emblem.area / 3) << "the emblem";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Change mine = Compare(with, without, {250 + 48 * i + 12, 12, 24, 24});
        EXPECT_GT(mine.changed, mine.area / 2) << "a point of mine";
        EXPECT_GT(mine.b, mine.r) << "my markers are in the player's cold colour";
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Change theirs = Compare(with, without, {582 + 48 * i + 12, 12, 24, 24});
        EXPECT_GT(theirs.changed, theirs.area / 2) << "a point of the opponent";
        EXPECT_GT(theirs.r, theirs.b) << "the opponent's markers are in its warm colour";
    }
    // Points not scored: no marker.
    EXPECT_EQ(Compare(with, without, {250 + 48 * 3 + 12, 12, 24, 24}).changed, 0);
    EXPECT_EQ(Compare(with, without, {582 + 48 * 2 + 12, 12, 24, 24}).changed, 0);

    // The meter: the lit charge in its lower 60 %, the empty tube above.
    const Change lit = Compare(with, without, {990, 200 + 180 - 100, 18, 90});
    const Change empty = Compare(with, without, {990, 215, 18, 40});
    EXPECT_GT(lit.changed, lit.area * 2 / 3) << "the meter's fill";
    EXPECT_GT(empty.changed, empty.area / 3) << "the meter's background";
    EXPECT_GT(lit.r + lit.g + lit.b, 2.0f * (empty.r + empty.g + empty.b)) << "the charge is brighter than the tube";

    // The match ends 5 to 3: the results panel writes its sentence in the LCD face.
    record.senderData.points = 5;
    record.senderData.opponentPoints = 3;
    record.receiverData.points = 3;
    record.senderData.state = PlayerGameState::Finished;
    record.receiverData.state = PlayerGameState::Finished;
    drawnmatch::Quiet().server = true;
    drawnmatch::Quiet().quietMusic = true;
    gScrnGame.showGameOver();
    ASSERT_TRUE(gScrnGame.resultsDialog.getVisible());
    EXPECT_EQ(gScrnGame.resultsDialog.getStatic(kResultTextId)->getText(), L"You defeated ++AI Zorbit++ 5 to 3!");
    for (int i = 0; i < 30; ++i)
        frame();
    const gfx::Image results = frame();
    gfx::WritePng(home + "/results-panel.png", results);
    int bright = 0;
    for (UINT y = 254; y < 304; ++y)
        for (UINT x = 332; x < 692; ++x) {
            const gfx::D3DCOLOR c = results.at(x, y);
            bright += gfx::ColorR(c) > 180 && gfx::ColorG(c) > 180 && gfx::ColorB(c) > 180;
        }
    EXPECT_GT(bright, 200) << "the result sentence";

}

}  // namespace
