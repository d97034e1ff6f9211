/*
 * Draws lines through TextLineWriter onto a recording device and checks the text calls that arrive
 * there. The fixture makes the font and sprite, and each test builds its own writer with a line
 * height. The device's record then shows position, colour, flags, sprite and text.
 */
#include "kit/TextLineWriter.h"

#include "gfx/RecordingDevice.h"

#include <gtest/gtest.h>

namespace {

using Kind = gfx::RecordedCall::Kind;

struct WriterFixture : ::testing::Test {
    gfx::RecordingDevice device;
    gfx::FontPtr font;
    gfx::SpritePtr sprite;
    void SetUp() override
    {
        gfx::FontDesc desc;
        desc.face = L"Arial";
        desc.height = 15;
        desc.weight = gfx::FW_BOLD;
        ASSERT_EQ(device.createFont(desc, &font), S_OK);
        ASSERT_EQ(device.createSprite(&sprite), S_OK);
    }
};

TEST_F(WriterFixture, LinesGoDownByTheLineHeightInTheColour)
{
    TextLineWriter w(font.get(), sprite.get(), 15);
    w.begin();
    w.setInsertionPos(800, 748);
    w.setForegroundColor(gfx::ColorValue(1, 1, 0, 0.7f));
    EXPECT_EQ(w.drawTextLine(L"first"), S_OK);
    EXPECT_EQ(w.drawFormattedTextLine(L"send %4.1fKB/s, %ls %d", 2.25, L"rtt", 40), S_OK);
    w.end();
    const auto texts = device.callsOf(Kind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, L"first");
    EXPECT_EQ(texts[0].rect.left, 800);
    EXPECT_EQ(texts[0].rect.top, 748);
    // Each line moves the position down by the height given: 748 + 15 = 763, and 778 after the
    // second.
    EXPECT_EQ(texts[1].rect.top, 763);
    // 2.25 lies exactly between 2.2 and 2.3 and rounds to the even digit; width 4 adds the second
    // space.
    EXPECT_EQ(texts[1].text, L"send  2.2KB/s, rtt 40");
    EXPECT_EQ(texts[0].sprite, sprite.get());
    EXPECT_EQ(texts[0].color, gfx::ColorValue(1, 1, 0, 0.7f).toD3DCOLOR());
    EXPECT_NE(texts[0].flags & gfx::DT_NOCLIP, 0u);
    EXPECT_EQ(device.count(Kind::SpriteBegin), 1);
    EXPECT_EQ(device.count(Kind::SpriteEnd), 1);
    EXPECT_EQ(w.insertionPos().y, 778);
}

// A line that is too long is cut and still reports S_OK. The writer also draws here without a
// sprite and without begin().
TEST_F(WriterFixture, FormattedLinesAreCutAt511Characters)
{
    TextLineWriter w(font.get(), nullptr, 10);
    const std::wstring longText(600, L'x');
    EXPECT_EQ(w.drawFormattedTextLine(L"%ls", longText.c_str()), S_OK);
    const auto texts = device.callsOf(Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.size(), 511u);
    EXPECT_EQ(texts[0].sprite, nullptr);
}

TEST_F(WriterFixture, RectangleFormsKeepTheirFlags)
{
    TextLineWriter w(font.get(), sprite.get(), 20);
    RECT r{10, 20, 210, 60};
    w.drawTextLine(r, gfx::DT_CENTER | gfx::DT_VCENTER, L"mid");
    const auto texts = device.callsOf(Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    // An exact match, so DT_NOCLIP, which plain lines get, must not be added here.
    EXPECT_EQ(texts[0].flags, gfx::DT_CENTER | gfx::DT_VCENTER);
    EXPECT_EQ(texts[0].rect.right, 210);
    TextLineWriter none(nullptr, nullptr, 20);
    EXPECT_EQ(none.drawTextLine(L"x"), E_INVALIDARG);
}

}  // namespace
