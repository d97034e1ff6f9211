// Static text: timed texts, count-up, backgrounds, and the text drawing rules.

#include "GuiTestSupport.h"

namespace {

// Holds one label, 200 by 30 pixels at (10, 10). Its timers and counting advance with the time
// passed to render, so the tests control time by drawing frames.
class StaticTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        dialog->addStatic(1, L"", 10, 10, 200, 30, false, &label);
    }
    // Frames of 1/30 s until `seconds` have passed.
    void frames(float seconds, float step = 1.0f / 30.0f)
    {
        // The small margin absorbs the rounding of the summed steps. Without it, 1.5 s could take
        // 46 frames of 1/30 s instead of 45.
        for (float t = 0; t < seconds - 1e-4f; t += step)
            render(step);
    }
    CDXUTStatic* label = nullptr;
};

TEST_F(StaticTest, TimedTextShowsThenHidesAfterDrawnFrames)
{
    label->setVisible(false);
    // The label is hidden beforehand to show that a timed text makes it visible by itself.
    label->setText(L"Saved", 2.5f);
    EXPECT_TRUE(label->getVisible());
    frames(2.4f);
    EXPECT_TRUE(label->getVisible());
    // A hidden dialog draws no frames, so the timer stands still.
    dialog->setVisible(false);
    frames(5.0f);
    dialog->setVisible(true);
    EXPECT_TRUE(label->getVisible());
    // Only drawn time counts: 2.4 + 0.2 = 2.6 s passes the limit of 2.5, while the 5 s with the
    // dialog hidden add nothing.
    frames(0.2f);
    EXPECT_FALSE(label->getVisible());
}

TEST_F(StaticTest, NewTextWithoutTimeCancelsTheTimer)
{
    label->setText(L"Saved", 1.0f);
    label->setText(L"Stays", 0.0f);
    // Well past the first text's second, so a timer left running would have hidden the label by
    // now.
    frames(3.0f);
    EXPECT_TRUE(label->getVisible());
}

TEST_F(StaticTest, AutomaticCountUpWaitsCountsAndClicksWhileRising)
{
    // The rate of 0 lets the label choose the duration itself, and 1.5 is the wait before counting
    // starts. During that wait it shows the start value and plays nothing.
    label->startCountUp(0, 250, 0, 1.5f, nullptr);
    frames(1.5f);
    EXPECT_EQ(L"0", label->getText());
    EXPECT_TRUE(world.effects.empty());
    int previous = 0, rising = 0;
    int frameCount = 0;
    // The limit on frames keeps the test from hanging if the count never ends.
    while (label->isCounting() && frameCount < 2000) {
        render(1.0f / 30.0f);
        ++frameCount;
        int value = label->getCountValue();
        EXPECT_LE(value, 250);  // never beyond the target
        // Adds 1 for each frame in which the number grew. The effects are compared with this sum,
        // since a frame plays one click however far the number jumped.
        rising += value > previous;
        previous = value;
    }
    EXPECT_EQ(L"250", label->getText());
    // 250 / 30 = 8.33 s of counting at 30 frames a second.
    EXPECT_NEAR(250, frameCount, 3);
    EXPECT_EQ(rising, static_cast<int>(world.effects.size()));
    for (int e : world.effects)
        EXPECT_EQ(10, e);
}

TEST_F(StaticTest, CountDurationRules)
{
    // For 300 a third of the distance would be 100 s, so the thirtieth is used. Where one rule
    // gives too long a time and the other too short, as for 30, the fixed 3 s apply.
    struct Case {
        int start, target;
        float rate;
        float seconds;
    } cases[] = {
        {0, 6, 0.0f, 2.0f},       // short distance: distance / 3
        {0, 300, 0.0f, 10.0f},    // distance / 30
        {0, 30, 0.0f, 3.0f},      // 30 / 3 = 10 s is too long, 30 / 30 = 1 s too short: 3 s
        {0, 100, 50.0f, 2.0f},    // units per second
        {0, 100, -1.0f, 0.0f},    // at once
    };
    for (const Case& c : cases) {
        label->startCountUp(c.start, c.target, c.rate, 0.0f, nullptr);
        int framesUsed = 0;
        while (label->isCounting() && framesUsed < 1000) {
            render(0.01f);
            ++framesUsed;
        }
        // The last frame only settles the final text.
        EXPECT_NEAR(c.seconds, (framesUsed - 1) * 0.01f, 0.02f) << c.target << " at " << c.rate;
        EXPECT_EQ(std::to_wstring(c.target), label->getText());
    }
}

TEST_F(StaticTest, EqualCountEndsAtOnceSilentlyAndFinalTextReplacesNumber)
{
    label->startCountUp(10, 10, 0, 0, nullptr);
    render();
    EXPECT_FALSE(label->isCounting());
    EXPECT_EQ(L"10", label->getText());
    EXPECT_TRUE(world.effects.empty());
    // Three units take 3 / 3 = 1 s, so two seconds of frames are enough to reach the end, where
    // the given text takes the place of the number.
    label->startCountUp(0, 3, 0, 0, L"Done!");
    frames(2.0f);
    EXPECT_EQ(L"Done!", label->getText());
}

TEST_F(StaticTest, CountingDownShowsTheNumberButPlaysNoCoin)
{
    // The target is below the start, so no frame raises the number and the click sound has to stay
    // out.
    label->startCountUp(20, 5, 0, 0, nullptr);
    frames(1.0f);
    EXPECT_LT(label->getCountValue(), 20);
    frames(10.0f);
    EXPECT_EQ(L"5", label->getText());
    EXPECT_TRUE(world.effects.empty());
}

TEST_F(StaticTest, SetTextStopsCounting)
{
    label->startCountUp(0, 100, 0, 0, nullptr);
    frames(0.5f);
    label->setText(L"Cancelled");
    // More frames follow because a count still running would write its number over the new text.
    frames(1.0f);
    EXPECT_FALSE(label->isCounting());
    EXPECT_EQ(L"Cancelled", label->getText());
}

TEST_F(StaticTest, TextCopyIsCutToTheBuffer)
{
    label->setText(L"abcdef");
    wchar_t buf[4];
    EXPECT_EQ(E_INVALIDARG, label->getTextCopy(nullptr, 4));
    EXPECT_EQ(E_INVALIDARG, label->getTextCopy(buf, 0));
    // Four characters hold three letters and the closing zero, so the copy is shortened and the
    // call still succeeds.
    EXPECT_EQ(S_OK, label->getTextCopy(buf, 4));
    EXPECT_EQ(std::wstring(L"abc"), buf);
}

TEST_F(StaticTest, ShadowOffsetFollowsFontHeight)
{
    struct Case {
        int height, offset;
    } cases[] = {{20, 1}, {30, 2}, {40, 2}, {10, 1}};
    for (const Case& c : cases) {
        // The dialog's slot is filled first, because setFont on a control throws for a slot
        // without a font.
        dialog->setFont(1, L"Tahoma", c.height, 400);
        label->setFont(1);
        label->setShadow(true);
        label->setText(L"hi");
        device.clearCalls();
        render(1.0f);
        auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
        ASSERT_EQ(2u, texts.size()) << c.height;
        // The shadow is drawn first and the text over it. The offsets in the table agree with
        // height / 20, halves rounded up: 30 gives 1.5 and so 2, and 10 gives 1.
        EXPECT_EQ(c.offset, texts[0].rect.left - texts[1].rect.left) << c.height;
        EXPECT_EQ(c.offset, texts[0].rect.top - texts[1].rect.top) << c.height;
        // The alpha byte is masked out, so only black is required.
        EXPECT_EQ(0u, texts[0].color & 0x00ffffff);
    }
}

TEST_F(StaticTest, DimBackgroundAndDisabledColour)
{
    label->setText(L"x");
    label->setDimBackground(true);
    label->setEnabled(false);
    device.clearCalls();
    render(10.0f);
    auto fills = device.callsOf(gfx::RecordedCall::Kind::FillRect);
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(0x80404040u, fills[0].color);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(0xc8c8c8c8u, texts[0].color);
}

TEST_F(StaticTest, ScrollingBackgroundWithoutPeriodStaysStillAndSilent)
{
    label->setBackground(L"Art\\credits.png");
    label->enableScrollingBackground(400);
    frames(1.0f);
    // No period has been set, so there is nothing to divide the elapsed time by. The picture has
    // to stay at its start and the music must not begin.
    EXPECT_EQ(0, label->getScrollOffset());
    EXPECT_TRUE(world.music.empty());
}

TEST_F(StaticTest, ScrollingBackgroundSlidesAndPlaysMusic)
{
    label->setBackground(L"Art\\credits.png");
    label->enableScrollingBackground(400);
    label->setScrollTiming(10.0f, 0.0f);
    device.clearCalls();
    render(5.0f);
    // Halfway: (30 + 400) x 0.5 rounded, minus the height.
    EXPECT_EQ(215 - 30, label->getScrollOffset());
    EXPECT_EQ(std::vector<int>{3}, world.music);
    auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    ASSERT_FALSE(sprites.empty());
    EXPECT_EQ(185, sprites[0].source.top);
    EXPECT_EQ(215, sprites[0].source.bottom);
}

} // namespace
