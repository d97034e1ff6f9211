// Push buttons, check boxes and radio buttons.

#include "GuiTestSupport.h"

#include <cmath>

namespace {

// The button spans x 100 to 200 and y 100 to 140, so the tests use (150, 120) as a point inside
// and (10, 10) or (500, 500) as points outside.
class ButtonTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        dialog->addButton(1, L"OK", 100, 100, 100, 40, 0, false, &button);
    }
    CDXUTButton* button = nullptr;
};

TEST_F(ButtonTest, EnterOnFocusedButtonClicksOnceWithSound)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(button);
    EXPECT_TRUE(keyDown(VK_RETURN));
    // Key down only presses the button; the click and its sound come with the key up.
    EXPECT_TRUE(button->isPressed());
    EXPECT_TRUE(keyUp(VK_RETURN));
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_EQ(std::vector<int>{4}, world.effects);
    // A key release without a press is used but clicks nothing.
    EXPECT_TRUE(keyUp(VK_SPACE));
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_FALSE(keyDown(VK_ESCAPE));
}

TEST_F(ButtonTest, PressOutsideThenReleaseInsideSendsNothing)
{
    // The press lands beside the button, so the later release finds it unpressed and must not
    // count as a click.
    mouse(WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, 150, 120);
    mouse(WM_LBUTTONUP, 150, 120);
    EXPECT_EQ(0, countEvents(GuiEvent::ButtonClicked));
}

TEST_F(ButtonTest, ReleaseOutsideCancelsTheClickAndReleasesCapture)
{
    dialog->enableKeyboardInput(true);
    mouse(WM_LBUTTONDOWN, 150, 120, MK_LBUTTON);
    EXPECT_EQ(1, world.captures);
    // The pressed, focused button gets the release first, wherever it is.
    mouse(WM_LBUTTONUP, 500, 500);
    EXPECT_FALSE(button->isPressed());
    // Only a lower bound, as the test does not fix how many times capture may be released.
    EXPECT_GE(world.releases, 1);
    EXPECT_EQ(0, countEvents(GuiEvent::ButtonClicked));
    // A cancelled click still leaves the focus where the press put it.
    EXPECT_EQ(button, CDXUTDialog::getFocusedControl());
}

TEST_F(ButtonTest, SilentClickAndHoverSound)
{
    // Sound 14 is silent: hover and click leave the list of effects empty, though the click event
    // is still sent.
    button->setSounds(14, 14);
    mouse(WM_MOUSEMOVE, 150, 120);
    click(150, 120);
    EXPECT_TRUE(world.effects.empty());
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    button->setSounds(3, 6);
    // The mouse has to leave first, because the hover sound belongs to entering the button. The
    // record then shows 3 for the hover and 6 for the click.
    mouse(WM_MOUSEMOVE, 500, 500);
    mouse(WM_MOUSEMOVE, 150, 120);
    click(150, 120);
    EXPECT_EQ((std::vector<int>{3, 6}), world.effects);
}

TEST_F(ButtonTest, DisabledOrHiddenButtonIgnoresKeysAndMouse)
{
    button->setEnabled(false);
    // Calls the button directly, past the dialog's own choice of receiver, so the refusal is
    // proved to be the button's.
    EXPECT_FALSE(button->handleKeyboard(WM_KEYDOWN, VK_RETURN, 0));
    EXPECT_FALSE(button->handleMouse(WM_LBUTTONDOWN, POINT{150, 120}, 0, 0));
    button->setEnabled(true);
    button->setVisible(false);
    EXPECT_FALSE(button->handleKeyboard(WM_KEYDOWN, VK_SPACE, 0));
    EXPECT_FALSE(button->canHaveFocus());
}

TEST_F(ButtonTest, PlainDrawingOffsetsPressedAndHoveredFaces)
{
    // dx and dy are the expected shift of the face from the button's corner at (100, 100).
    struct Case {
        const char* what;
        bool press, hover;
        int dx, dy;
    } cases[] = {
        {"normal", false, false, 0, 0},
        {"hovered", false, true, -1, -2},
        {"pressed", true, true, 1, 2},
    };
    for (const Case& c : cases) {
        // Moves the mouse away so that no hover is left over from the row before.
        mouse(WM_MOUSEMOVE, 500, 500);
        if (c.hover)
            mouse(WM_MOUSEMOVE, 150, 120);
        if (c.press)
            mouse(WM_LBUTTONDOWN, 150, 120, MK_LBUTTON);
        // Forgets earlier drawing, so that sprites[0] is the button's face in the state just set
        // up.
        device.clearCalls();
        render(1.0f);
        auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
        ASSERT_FALSE(sprites.empty()) << c.what;
        // The sprite is placed at the top-left divided by the scale; undo it.
        const auto& s = sprites[0];
        float x = s.position.x * s.transform.m[0][0];
        float y = s.position.y * s.transform.m[1][1];
        // Hovered must give 100 - 1 = 99 and 100 - 2 = 98, pressed 101 and 102. The tolerance
        // absorbs the rounding of dividing and multiplying by the scale.
        EXPECT_NEAR(100 + c.dx, x, 0.01) << c.what;
        EXPECT_NEAR(100 + c.dy, y, 0.01) << c.what;
        // The same part of the texture is used in all three states; only its place on the screen
        // changes.
        EXPECT_EQ(0, s.source.left) << c.what;
        EXPECT_EQ(136, s.source.right) << c.what;
        // Lets go of the button, so that no press or capture carries over.
        if (c.press)
            mouse(WM_LBUTTONUP, 150, 120);
    }
}

TEST_F(ButtonTest, PressedStateSnapsColours)
{
    mouse(WM_LBUTTONDOWN, 150, 120, MK_LBUTTON);
    // The time step is tiny on purpose: a gradual blend would still be far from the pressed
    // colour.
    render(0.001f);
    // Pressed blends at rate 0: element 0 is its pressed colour at once.
    EXPECT_EQ(0xe6ffffffu, ArgbFromColor(button->getElement(0)->textureColor.current));
}

TEST_F(ButtonTest, ImageStatesCrossFadeAndDisabledAlwaysShowsItsPicture)
{
    // The four pictures lie side by side, 10 wide, so the left edge of a drawn sprite tells which
    // one it is: 0 is normal, 10 hovered, 30 disabled.
    RECT r0{0, 0, 10, 10}, r1{10, 0, 20, 10}, r2{20, 0, 30, 10}, r3{30, 0, 40, 10};
    button->setImageStates(0, 0xffffffff, 0, 0xff000000, 0, 0xffffffff, 0, 0x80808080, 1, r0, r1, r2, r3);
    EXPECT_TRUE(button->hasImageStates());
    ASSERT_EQ(4u, button->getElementCount());
    EXPECT_FLOAT_EQ(9999.0f, button->getElement(1)->fadeTime);

    render(0.5f);  // settle on Normal
    mouse(WM_MOUSEMOVE, 150, 120);
    device.clearCalls();
    render(0.04f);
    auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    // Both pictures are drawn during the fade, the old one first and the new one over it.
    ASSERT_EQ(2u, sprites.size());
    EXPECT_EQ(0, sprites[0].source.left);   // Normal, being left, at full opacity
    EXPECT_EQ(0xffffffffu, sprites[0].color);
    EXPECT_EQ(10, sprites[1].source.left);  // MouseOver fading in
    // The fade has run 0.04 of 0.2, a share of 0.2. Raised to the power 0.4 that gives about
    // 0.525, an alpha byte near 134.
    double expected = std::pow(0.04 / 0.2, 0.4);  // about 0.53
    EXPECT_NEAR(expected, ((sprites[1].color >> 24) & 0xff) / 255.0, 0.01);

    button->setEnabled(false);
    device.clearCalls();
    render(1.0f);
    sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    ASSERT_FALSE(sprites.empty());
    // The last sprite lies on top. The mouse is still over the button, so this also shows that
    // disabled wins over hovered.
    EXPECT_EQ(30, sprites.back().source.left);
}

TEST_F(ButtonTest, HiddenImageButtonUnderTheMouseDrawsNothing)
{
    RECT r{0, 0, 10, 10};
    button->setImageStates(0, 0xffffffff, 0, 0xffffffff, 0, 0xffffffff, 0, 0xffffffff, 1, r, r, r, r);
    // Hovered before it is hidden, so that a hover state exists which drawing must ignore.
    mouse(WM_MOUSEMOVE, 150, 120);
    button->setVisible(false);
    device.clearCalls();
    render(1.0f);
    EXPECT_EQ(0, device.count(gfx::RecordedCall::Kind::SpriteDraw));
}

class CheckBoxTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Changes made by code, such as setChecked(), send events only with this switched on. The
        // clear below then removes what building the box has sent.
        dialog->enableNonUserEvents(true);
        dialog->addCheckBox(2, L"Sound", 100, 100, 200, 20, false, 0, false, &box);
        events.clear();
    }
    CDXUTCheckBox* box = nullptr;
};

TEST_F(CheckBoxTest, RectanglesSplitBoxAndText)
{
    // The box is 20 wide, like the control's height, so it ends at 100 + 20 = 120. The text starts
    // at 100 + 1.25 x 20 = 125, which leaves a gap from 120 to 125.
    EXPECT_EQ(120, box->getButtonRect().right);
    EXPECT_EQ(125, box->getTextRect().left);  // 1.25 x the box width
}

TEST_F(CheckBoxTest, ClickOnTextTogglesAndReleaseClearsPressed)
{
    // x = 250 lies in the text, well right of the box, and still toggles it.
    click(250, 110);
    EXPECT_TRUE(box->getChecked());
    EXPECT_FALSE(box->isPressed());
    EXPECT_EQ(1, countEvents(GuiEvent::CheckBoxChanged));
    EXPECT_TRUE(world.effects.empty());  // no click sound
    // The gap between box and text is not part of it.
    click(122, 110);
    EXPECT_TRUE(box->getChecked());
    // Press inside, release outside: no toggle, but no longer pressed.
    mouse(WM_LBUTTONDOWN, 110, 110, MK_LBUTTON);
    mouse(WM_LBUTTONUP, 600, 600);
    EXPECT_TRUE(box->getChecked());
    EXPECT_FALSE(box->isPressed());
}

TEST_F(CheckBoxTest, SpaceTogglesEnterDoesNot)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(box);
    // Enter clicks a push button but is no toggle key for a check box.
    press(VK_RETURN);
    EXPECT_FALSE(box->getChecked());
    press(VK_SPACE);
    EXPECT_TRUE(box->getChecked());
}

TEST_F(CheckBoxTest, SettingTheSameValueStillSendsTheEvent)
{
    // The box is unchecked from the start, so neither call changes anything, yet both are
    // reported, and as not coming from the user.
    box->setChecked(false);
    box->setChecked(false);
    EXPECT_EQ(2, countEvents(GuiEvent::CheckBoxChanged));
    EXPECT_FALSE(dialog->seenByUser.back());
}

TEST_F(CheckBoxTest, CheckMarkFadesToHiddenWhenUnchecked)
{
    // A long step lets the fade finish. The shift by 24 leaves the alpha of element 1, the check
    // mark: 0 is hidden, 0xff fully drawn.
    render(10.0f);
    EXPECT_EQ(0u, ArgbFromColor(box->getElement(1)->textureColor.current) >> 24);
    box->setChecked(true);
    render(10.0f);
    EXPECT_EQ(0xffu, ArgbFromColor(box->getElement(1)->textureColor.current) >> 24);
}

// Buttons a and b share group 5, while other sits alone in group 6; a and other start checked. The
// rows begin at y 0, 30 and 60 and are 20 high.
class RadioTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        dialog->enableNonUserEvents(true);
        dialog->addRadioButton(1, 5, L"a", 0, 0, 100, 20, true, 0, false, &a);
        dialog->addRadioButton(2, 5, L"b", 0, 30, 100, 20, false, 0, false, &b);
        dialog->addRadioButton(3, 6, L"other group", 0, 60, 100, 20, true, 0, false, &other);
        // Both records are emptied together, so that their entries keep matching by index.
        events.clear();
        dialog->seenByUser.clear();
    }
    CDXUTRadioButton *a = nullptr, *b = nullptr, *other = nullptr;
};

TEST_F(RadioTest, ClickClearsOnlyItsGroup)
{
    click(50, 40);
    EXPECT_FALSE(a->getChecked());
    EXPECT_TRUE(b->getChecked());
    EXPECT_TRUE(other->getChecked());
    EXPECT_FALSE(b->isPressed());
}

TEST_F(RadioTest, ClickingTheCheckedButtonKeepsItCheckedAndSendsEachClearing)
{
    // y = 10 hits a, which is already checked. The click first clears the whole group, a included,
    // and then checks a again.
    click(50, 10);
    EXPECT_TRUE(a->getChecked());
    // Two clearings (a and b, not by user), then the user's own event.
    ASSERT_EQ(3, countEvents(GuiEvent::RadioButtonChanged));
    EXPECT_EQ((std::vector<bool>{false, false, true}), dialog->seenByUser);
    EXPECT_EQ(a, events.back().control);
}

TEST_F(RadioTest, SpaceSelectsFocusedRadio)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(b);
    // Space does the same as a click on b, including the clearing of a.
    press(VK_SPACE);
    EXPECT_TRUE(b->getChecked());
    EXPECT_FALSE(a->getChecked());
}

TEST_F(RadioTest, HotkeyChecksWithGroupClearing)
{
    // The hotkey works on key down alone, with no focus set beforehand.
    b->setHotkey('B');
    keyDown('B');
    EXPECT_TRUE(b->getChecked());
    EXPECT_FALSE(a->getChecked());
}

} // namespace
