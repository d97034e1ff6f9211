/*
 * Drives the recording device and the font layout through their public calls and reads the outcome
 * back in two ways: getters for the current state, and the call log through calls(), callsOf() and
 * count(). Tests that need a device build their own, so logs and states do not leak from one test
 * into the next. Fonts are created from that device, which is why text drawn through a font
 * appears in the same log.
 */
#include "gfx/RecordingDevice.h"
#include "gfx/TextLayout.h"

#include <gtest/gtest.h>

using namespace gfx;
using Kind = RecordedCall::Kind;

namespace {

// EXPECT is used because gtest's ASSERT macros cannot return from a non-void function. A failed
// creation is reported, but the caller still receives whatever pointer createFont left.
FontPtr MakeFont(Device& d, int height)
{
    FontPtr f;
    EXPECT_EQ(d.createFont(FontDesc{L"Arial", height, FW_NORMAL, false}, &f), S_OK);
    return f;
}

} // namespace

TEST(Color, PackingAndFloatRounding)
{
    // Alpha sits in the top byte. The RGBA macro differs from ARGB only in argument order, so both
    // lines must give the same value, while XRGB fills alpha with 0xff.
    EXPECT_EQ(D3DCOLOR_ARGB(0x80, 0x40, 0x20, 0x10), 0x80402010u);
    EXPECT_EQ(D3DCOLOR_RGBA(0x40, 0x20, 0x10, 0x80), 0x80402010u);
    EXPECT_EQ(D3DCOLOR_XRGB(1, 2, 3), 0xff010203u);
    // Channels are clamped to 0..1 and then rounded to the nearest byte: 0.5 * 255 = 127.5 gives
    // 128, and 0.999 * 255 = 254.745 gives 255. Plain truncation would give 127 and 254.
    struct Case { float v; unsigned byte; } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 128}, {1.0f / 255, 1}, {0.999f, 255}, {1.0f, 255}, {7.0f, 255}};
    for (const Case& c : cases) EXPECT_EQ(ChannelToByte(c.v), c.byte) << c.v;
    // Unpacking to floats and packing again must lose nothing: 0x80 becomes 128/255 and has to
    // come back as 128, not 127.
    ColorValue v(0xc8808080u);
    EXPECT_EQ(v.toD3DCOLOR(), 0xc8808080u);
}

TEST(RecordingDevice, DefaultsAreDirect3DDefaults)
{
    RecordingDevice d;
    EXPECT_EQ(d.getRenderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(d.getRenderState(RenderState::CullMode), DWORD(CULL_CCW));
    EXPECT_EQ(d.getRenderState(RenderState::Lighting), 1u);
    EXPECT_EQ(d.getRenderState(RenderState::AlphaBlendEnable), 0u);
    // Stage 0 multiplies colour but takes alpha from its first argument alone, and stage 1 is off,
    // so an untouched device uses one texture stage.
    EXPECT_EQ(d.getTextureStageState(0, TextureStageState::ColorOp), DWORD(TOP_MODULATE));
    EXPECT_EQ(d.getTextureStageState(0, TextureStageState::AlphaOp), DWORD(TOP_SELECTARG1));
    EXPECT_EQ(d.getTextureStageState(1, TextureStageState::ColorOp), DWORD(TOP_DISABLE));
    EXPECT_EQ(d.getViewport().Width, 1024u);
    EXPECT_EQ(d.getViewport().Height, 768u);
}

TEST(RecordingDevice, StateBlockRestoresEverythingCaptured)
{
    RecordingDevice d;
    TexturePtr tex;
    ASSERT_EQ(d.createTexture(4, 4, Format::A8R8G8B8, 0, &tex), S_OK);
    StateBlockPtr block;
    // Creation already takes the snapshot. No capture() precedes the first apply(), yet that
    // apply() has to bring back the defaults.
    ASSERT_EQ(d.createStateBlock(&block), S_OK);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, BLEND_BLENDFACTOR);
    d.setTextureStageState(0, TextureStageState::ColorOp, TOP_ADD);
    d.setTexture(0, tex);
    d.setTransform(TransformType::World, MatrixTranslation(1, 2, 3));
    d.lightEnable(1, true);
    block->apply();
    EXPECT_EQ(d.getRenderState(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(d.getRenderState(RenderState::SrcBlend), DWORD(BLEND_ONE));
    EXPECT_EQ(d.getTextureStageState(0, TextureStageState::ColorOp), DWORD(TOP_MODULATE));
    // No texture was bound when the block was made, so applying it must unbind this one. Null is a
    // captured value like the others.
    EXPECT_EQ(d.getTexture(0), nullptr);
    EXPECT_EQ(d.getTransform(TransformType::World), MatrixIdentity());
    EXPECT_FALSE(d.isLightEnabled(1));
    // Capture again takes the new state.
    d.setRenderState(RenderState::ZEnable, 0);
    block->capture();
    // Set to 1 so that the 0 read after apply() can only come from the second capture; the first
    // snapshot held 1.
    d.setRenderState(RenderState::ZEnable, 1);
    block->apply();
    EXPECT_EQ(d.getRenderState(RenderState::ZEnable), 0u);
}

TEST(RecordingDevice, RecordsFrameCalls)
{
    RecordingDevice d;
    d.beginScene();
    d.clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0x00003f3f, 1.0f);
    d.endScene();
    EXPECT_EQ(d.present(1024, 768), S_OK);
    // A rejected present leaves no trace in the log: five calls were made up to here, but only
    // four are recorded.
    EXPECT_EQ(d.present(0, 768), E_INVALIDARG);
    ASSERT_EQ(d.calls().size(), 4u);
    EXPECT_EQ(d.calls()[0].kind, Kind::BeginScene);
    EXPECT_EQ(d.calls()[1].color, 0x00003f3fu);
    EXPECT_EQ(d.calls()[1].flags, CLEAR_TARGET | CLEAR_ZBUFFER);
    EXPECT_EQ(d.calls()[3].kind, Kind::Present);
    // Switched on after the log has been checked. It affects clear() as well as draws.
    d.failDraws(true);
    EXPECT_EQ(d.clear(CLEAR_TARGET, 0, 1.0f), E_FAIL);
}

TEST(RecordingDevice, RejectsOutOfRangeIndices)
{
    RecordingDevice d;
    // kMaxLights is a count, so it is the first index past the end. A refused call reports
    // E_INVALIDARG.
    EXPECT_EQ(d.setLight(kMaxLights, Light{}), E_INVALIDARG);
    EXPECT_EQ(d.lightEnable(-1, true), E_INVALIDARG);
    EXPECT_EQ(d.setTextureStageState(2, TextureStageState::ColorOp, TOP_ADD), E_INVALIDARG);
    EXPECT_EQ(d.setRenderState(RenderState::Count, 1), E_INVALIDARG);
}

TEST(RecordingDevice, SpriteRecordsDrawsWithTransformAndRestoresState)
{
    RecordingDevice d;
    SpritePtr sprite;
    ASSERT_EQ(d.createSprite(&sprite), S_OK);
    TexturePtr tex;
    ASSERT_EQ(d.createTextureFromFile("Art/skin.dds", &tex), S_OK);
    EXPECT_EQ(sprite->draw(tex, nullptr, nullptr, nullptr, 0xffffffff), E_FAIL); // outside a batch

    ASSERT_EQ(sprite->begin(SPRITE_ALPHABLEND), S_OK);
    // begin() changes the device states at once, without waiting for the first draw.
    EXPECT_EQ(d.getRenderState(RenderState::CullMode), DWORD(CULL_NONE));
    EXPECT_EQ(d.getRenderState(RenderState::AlphaBlendEnable), 1u);
    sprite->setTransform(MatrixScaling(2, 3, 1));
    // RECT holds edges, not sizes: this is a 2 x 2 area from (1, 2) up to, but not including, (3,
    // 4).
    RECT src{1, 2, 3, 4};
    Vec3 pos(10, 20, 0);
    ASSERT_EQ(sprite->draw(tex, &src, nullptr, &pos, 0x80ff0000), S_OK);
    ASSERT_EQ(sprite->end(), S_OK);
    EXPECT_EQ(d.getRenderState(RenderState::CullMode), DWORD(CULL_CCW));
    EXPECT_EQ(d.getRenderState(RenderState::AlphaBlendEnable), 0u);

    auto draws = d.callsOf(Kind::SpriteDraw);
    // One entry only: the draw refused before begin() was not logged.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].textureName, "Art/skin.dds");
    EXPECT_TRUE(draws[0].hasSource);
    EXPECT_EQ(draws[0].source.right, 3);
    EXPECT_EQ(draws[0].position, pos);
    EXPECT_EQ(draws[0].color, 0x80ff0000u);
    // Position and transform are logged separately and unmultiplied, so a scaled sprite still
    // reports (10, 20, 0).
    EXPECT_EQ(draws[0].transform, MatrixScaling(2, 3, 1));

    // Without saving, the sprite's states stay.
    sprite->begin(SPRITE_DONOTSAVESTATE);
    // Culling was back at CULL_CCW before this batch, so CULL_NONE afterwards shows that begin()
    // set it and end() left it alone.
    sprite->end();
    EXPECT_EQ(d.getRenderState(RenderState::CullMode), DWORD(CULL_NONE));
}

TEST(RecordingDevice, TextureFilesReportSizesAndFailures)
{
    RecordingDevice d;
    // Sizes and failures are registered by file name and must be in place before the load. A name
    // with neither loads with the default width of 256.
    d.setFileSize("a.png", 300, 200);
    d.failFile("missing.png");
    TexturePtr t;
    ImageInfo info;
    ASSERT_EQ(d.createTextureFromFile("a.png", &t, &info), S_OK);
    EXPECT_EQ(info.width, 300u);
    EXPECT_EQ(t->height(), 200u);
    EXPECT_EQ(d.createTextureFromFile("missing.png", &t), E_FAIL);
    // The pointer still held the texture of a.png. A failed load clears it instead of leaving the
    // old one.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(d.createTextureFromFile("", &t), E_FAIL);
    ASSERT_EQ(d.createTextureFromFile("other.png", &t), S_OK);
    EXPECT_EQ(t->width(), 256u);
}

TEST(RecordingDevice, FillRectKeepsStageAndFvfOfCaller)
{
    RecordingDevice d;
    // A vertex format left behind by fillRect() would make the caller's next draw read its
    // vertices in the wrong layout.
    d.setFVF(FVF_XYZ | FVF_NORMAL);
    ASSERT_EQ(d.fillRect(RECT{1, 2, 3, 4}, 0x80404040), S_OK);
    auto fills = d.callsOf(Kind::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, 0x80404040u);
    EXPECT_EQ(d.getFVF(), FVF_XYZ | FVF_NORMAL);
}

// Fixed-width rule: height 20 -> 10 px per character, 20 px per line.
struct LayoutCase {
    const wchar_t* text;
    DWORD format;
    // Measuring uses the left and top edges and, for wrapping, the width. The bottom edge is
    // ignored, hence the heights of 1 in the table.
    RECT rect;
    RECT expect; // DT_CALCRECT's answer
    int lines;
};

TEST(TextLayout, CalcRectTable)
{
    RecordingDevice d;
    FontPtr f = MakeFont(d, 20);
    // With wrapping at 50 px, "aa bb" is 5 * 10 = 50 and just fits, so "cc" starts line two. At 40
    // px each word gets its own line and the widest is 20. The space at a wrap adds no width. With
    // tabs expanded, "a" ends at 10, the tab jumps to 8 * 10 = 80 and "b" ends at 90.
    const LayoutCase cases[] = {
        {L"abc", DT_LEFT, {0, 0, 100, 1}, {0, 0, 30, 20}, 1},
        {L"abc", DT_LEFT | DT_SINGLELINE, {5, 5, 6, 6}, {5, 5, 35, 25}, 1},
        {L"", DT_LEFT, {0, 0, 100, 100}, {0, 0, 0, 0}, 0},
        {L"a\r\nbb\nccc", DT_LEFT, {0, 0, 100, 1}, {0, 0, 30, 60}, 3},
        {L" \r\n", DT_LEFT, {0, 0, 100, 1}, {0, 0, 10, 20}, 1},       // trailing break adds no line
        {L"a\r\n\r\nb", DT_LEFT, {0, 0, 100, 1}, {0, 0, 10, 60}, 3},   // empty middle line counts
        {L"aa bb cc", DT_WORDBREAK, {0, 0, 50, 1}, {0, 0, 50, 40}, 2}, // "aa bb" / "cc"
        {L"aa bb cc", DT_WORDBREAK, {0, 0, 40, 1}, {0, 0, 20, 60}, 3},
        {L"abcdefgh ij", DT_WORDBREAK, {0, 0, 30, 1}, {0, 0, 80, 40}, 2}, // a long word stays whole
        {L"aa bb cc", DT_WORDBREAK | DT_SINGLELINE, {0, 0, 30, 1}, {0, 0, 80, 20}, 1},
        {L"a\nb", DT_SINGLELINE, {0, 0, 30, 1}, {0, 0, 20, 20}, 1},
        {L"a\tb", DT_EXPANDTABS, {0, 0, 300, 1}, {0, 0, 90, 20}, 1}, // tab stops every 8 spaces
        {L"a\tb", DT_LEFT, {0, 0, 300, 1}, {0, 0, 30, 20}, 1},       // else a tab is one space
    };
    for (const LayoutCase& c : cases) {
        // DT_CALCRECT writes its answer into the rectangle, so the table's input is copied.
        // layout() below needs it unchanged.
        RECT r = c.rect;
        int h = f->drawText(nullptr, c.text, -1, &r, c.format | DT_CALCRECT, 0xffffffff);
        EXPECT_EQ(r.left, c.expect.left) << "text #" << (&c - cases);
        EXPECT_EQ(r.right, c.expect.right) << "text #" << (&c - cases);
        EXPECT_EQ(r.bottom, c.expect.bottom) << "text #" << (&c - cases);
        EXPECT_EQ(h, c.expect.bottom - c.expect.top) << "text #" << (&c - cases);
        EXPECT_EQ(int(f->layout(c.text, -1, c.rect, c.format).size()), c.lines) << "text #" << (&c - cases);
    }
    EXPECT_EQ(d.count(Kind::Text), 0); // measuring draws nothing
}

TEST(TextLayout, AlignmentPlacesLines)
{
    RecordingDevice d;
    FontPtr f = MakeFont(d, 20);
    RECT rect{100, 100, 200, 200}; // 100 x 100
    // "abc" measures 30 x 20, leaving 70 px across and 80 px down. Centring adds half of that (100
    // + 35 = 135, 100 + 40 = 140), and right or bottom adds all of it (170, 180).
    struct Case { DWORD format; int x, y; } cases[] = {
        {DT_LEFT | DT_TOP, 100, 100},
        {DT_CENTER, 135, 100},
        {DT_RIGHT, 170, 100},
        {DT_CENTER | DT_VCENTER, 135, 140},
        {DT_RIGHT | DT_BOTTOM, 170, 180},
    };
    for (const Case& c : cases) {
        auto lines = f->layout(L"abc", -1, rect, c.format);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].x, c.x) << c.format;
        EXPECT_EQ(lines[0].y, c.y) << c.format;
    }
    // A wrapped block is centred as a whole.
    auto lines = f->layout(L"aaaa bbbbbb", -1, rect, DT_WORDBREAK | DT_VCENTER | DT_CENTER);
    ASSERT_EQ(lines.size(), 2u);
    // The 11 characters need 110 px, so they wrap into a block 40 px high that starts at 100 +
    // (100 - 40) / 2 = 130. Horizontally each line is centred by its own width: 100 + (100 - 40) /
    // 2 = 130 for "aaaa".
    EXPECT_EQ(lines[0].y, 130);
    EXPECT_EQ(lines[1].y, 150);
    EXPECT_EQ(lines[0].x, 130);
}

TEST(TextLayout, CountLimitsTextAndCaretsMatchDrawing)
{
    RecordingDevice d;
    FontPtr f = MakeFont(d, 16); // 8 px per character
    RECT r{0, 0, 1000, 100};
    f->drawText(nullptr, L"hello world", 5, &r, DT_LEFT, 0xff000000);
    auto texts = d.callsOf(Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, L"hello");
    // The logged result is the extent of the drawn text, 5 * 8 = 40, not the width of the
    // rectangle passed in.
    EXPECT_EQ(texts[0].result.right, 40);
    auto xs = f->caretPositions(L"abc", -1);
    // One caret before each character and one after the last, so n characters give n + 1 positions
    // and empty text still gives one.
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_EQ(xs[0], 0);
    EXPECT_EQ(xs[3], 24);
    EXPECT_TRUE(f->caretPositions(L"", -1) == std::vector<int>{0});
}
