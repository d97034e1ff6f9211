// Dialog: message routing, focus, hover, keyboard navigation, events and control management.

#include "GuiTestSupport.h"

#include <stdexcept>

namespace {

// Uses the common fixture unchanged: a visible dialog that is not registered and takes no keyboard
// input until a test enables it. Focus is shared by all dialogs, which is why several tests clear
// it or check it through the class.
class DialogTest : public GuiTest {};

TEST_F(DialogTest, NewDialogIsHiddenAndUsesNothing)
{
    ProbeDialog fresh;
    fresh.Init(&manager, false);
    EXPECT_FALSE(fresh.getVisible());
    CDXUTButton* b = nullptr;
    ASSERT_EQ(S_OK, fresh.addButton(1, L"OK", 10, 10, 100, 40, 0, false, &b));
    // Keyboard input is enabled so that being hidden is the only reason left for refusing Tab. The
    // press below is inside the button for the same reason.
    fresh.enableKeyboardInput(true);
    EXPECT_FALSE(fresh.msgProc(nullptr, WM_KEYDOWN, VK_TAB, 0));
    fresh.msgProc(nullptr, WM_LBUTTONDOWN, 0, MAKELPARAM(20, 20));
    EXPECT_FALSE(b->isPressed());
    device.clearCalls();
    EXPECT_EQ(S_OK, fresh.onRender(0.016f));
    EXPECT_EQ(0, device.count(gfx::RecordedCall::Kind::SpriteDraw));
}

TEST_F(DialogTest, FactoriesSetIdsBoundsAndDefaultElements)
{
    CDXUTButton* b = nullptr;
    CDXUTEditBox* e = nullptr;
    CDXUTListBox* l = nullptr;
    ASSERT_EQ(S_OK, dialog->addButton(7, L"Go", 10, 20, 100, 40, 'G', true, &b));
    ASSERT_EQ(S_OK, dialog->addEditBox(8, L"abc", 10, 80, 200, 40, false, &e));
    ASSERT_EQ(S_OK, dialog->addListBox(9, 300, 20, 200, 200, 0, &l));
    EXPECT_EQ(7, b->getID());
    EXPECT_EQ(UINT('G'), b->getHotkey());
    EXPECT_TRUE(b->getIsDefault());
    EXPECT_EQ((RECT{10, 20, 110, 60}).right, b->getBoundingBox().right);
    EXPECT_EQ(2u, b->getElementCount());
    EXPECT_EQ(9u, e->getElementCount());
    EXPECT_EQ(L"abc", e->getTextString());
    // The index is the place in the order of adding, so the list box, added third, has 2.
    EXPECT_EQ(0u, b->getIndex());
    EXPECT_EQ(2u, l->getIndex());
    EXPECT_EQ(b, dialog->getControlById(7));
    // The id exists but belongs to a button, and a lookup with the wrong type finds nothing.
    EXPECT_EQ(nullptr, dialog->getControl(7, ControlType::Static));
    EXPECT_EQ(b, dialog->getButton(7));
    EXPECT_EQ(nullptr, dialog->getControlById(99));
    // The embedded scroll bar is prepared but kept out of the list.
    EXPECT_TRUE(l->getScrollBar().isSubControl());
    EXPECT_EQ(4u, l->getScrollBar().getElementCount());
    EXPECT_EQ(3u, dialog->getControlCount());
}

TEST_F(DialogTest, ControlOfAnotherDialogIsRefused)
{
    CDXUTDialog other;
    other.Init(&manager, false);
    CDXUTButton* b = nullptr;
    ASSERT_EQ(S_OK, other.addButton(1, L"x", 0, 0, 10, 10, 0, false, &b));
    // A control bound to another dialog throws, while null only returns an error. Neither may
    // leave an entry behind in the list.
    EXPECT_THROW(dialog->addControl(b), std::invalid_argument);
    EXPECT_EQ(E_INVALIDARG, dialog->addControl(nullptr));
    EXPECT_EQ(0u, dialog->getControlCount());
}

TEST_F(DialogTest, ClickFocusesButtonAndReleaseWithoutKeyboardInputDropsIt)
{
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"OK", 100, 100, 100, 40, 0, false, &b);
    mouse(WM_LBUTTONDOWN, 150, 120, MK_LBUTTON);
    EXPECT_EQ(b, CDXUTDialog::getFocusedControl());
    EXPECT_TRUE(b->isPressed());
    // The press gave the button the focus. As this dialog takes no keyboard input, the release has
    // to give it up again, or keys would go to a control that should not get them.
    mouse(WM_LBUTTONUP, 150, 120);
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_EQ(std::vector<int>{4}, world.effects);  // the click sound
}

TEST_F(DialogTest, MouseMessagesAreNeverUsedByTheDialog)
{
    dialog->addButton(1, L"OK", 100, 100, 100, 40);
    // The button acts on the press, but the result stays false, so a caller cannot tell from it
    // whether a control was hit. The caption is the exception: it returns true.
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 150, 120, MK_LBUTTON));
    EXPECT_FALSE(mouse(WM_LBUTTONUP, 150, 120));
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
}

TEST_F(DialogTest, PointIsDialogRelativeAndCaptionShiftsControls)
{
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"OK", 10, 10, 50, 20, 0, false, &b);
    dialog->setLocation(200, 100);
    // The button's own (10, 10) is added to the dialog's location, so it covers 210 to 260 across
    // and 110 to 130 down.
    click(215, 115);
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    dialog->enableCaption(true);  // controls now sit 18 pixels lower
    click(215, 133);  // inside the moved button (128..148)
    EXPECT_EQ(2, countEvents(GuiEvent::ButtonClicked));
    // This point would still have hit the button at its old place, so it shows that the controls
    // have really moved.
    click(215, 127);  // above the moved button
    EXPECT_EQ(2, countEvents(GuiEvent::ButtonClicked));
}

TEST_F(DialogTest, CaptionPressAndReleaseTogglesMinimized)
{
    dialog->setLocation(100, 100);
    dialog->setSize(300, 200);
    dialog->enableCaption(true);
    // The caption covers rows 100 to 118 and, unlike the controls, uses up its mouse messages.
    EXPECT_TRUE(mouse(WM_LBUTTONDOWN, 150, 105));
    EXPECT_TRUE(mouse(WM_LBUTTONUP, 150, 105));
    EXPECT_TRUE(dialog->getMinimized());
    // A minimized dialog gives its controls nothing.
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"OK", 0, 0, 100, 40, 0, false, &b);
    // With the caption's 18 pixels the button would cover rows 118 to 158, so this click would hit
    // it if the dialog were open.
    click(150, 130);
    EXPECT_EQ(0, countEvents(GuiEvent::ButtonClicked));
    // The caption's bottom edge is outside it.
    EXPECT_FALSE(mouse(WM_LBUTTONDOWN, 150, 118));
}

TEST_F(DialogTest, PressOnEmptyAreaClearsOnlyThisDialogsFocus)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"OK", 0, 0, 100, 40, 0, false, &b);
    CDXUTDialog::requestFocus(b);
    ProbeDialog other;
    other.Init(&manager, false);
    other.setVisible(true);
    other.setSize(1024, 768);
    // The last argument selects the dialog that gets the message. This one does not own the
    // focused control, so its empty area must not take the focus away.
    mouse(WM_LBUTTONDOWN, 500, 500, MK_LBUTTON, &other);
    EXPECT_EQ(b, CDXUTDialog::getFocusedControl());
    mouse(WM_LBUTTONDOWN, 500, 500, MK_LBUTTON);
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
    EXPECT_FALSE(b->hasFocus());
}

TEST_F(DialogTest, DisabledControlHoversButPressActsAsEmptyArea)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton* a = nullptr;
    CDXUTButton* off = nullptr;
    dialog->addButton(1, L"A", 0, 0, 100, 40, 0, false, &a);
    dialog->addButton(2, L"B", 200, 0, 100, 40, 0, false, &off);
    off->setEnabled(false);
    CDXUTDialog::requestFocus(a);
    mouse(WM_MOUSEMOVE, 250, 20);
    mouse(WM_MOUSEMOVE, 500, 500);
    // A disabled control still reports the mouse entering and leaving. Only the press ignores it,
    // and then clears the focus from the other button.
    EXPECT_EQ((std::vector<UINT>{GuiEvent::MouseEnter, GuiEvent::MouseLeave}), eventCodes());
    EXPECT_EQ(off, events[0].control);
    mouse(WM_LBUTTONDOWN, 250, 20, MK_LBUTTON);
    EXPECT_FALSE(off->isPressed());
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
}

TEST_F(DialogTest, StaticNeverTakesTheMouse)
{
    dialog->addStatic(1, L"label", 0, 0, 200, 40);
    mouse(WM_MOUSEMOVE, 50, 20);
    EXPECT_TRUE(events.empty());
    // The static is passed over when the control under the mouse is looked up, so it can cover
    // others without blocking them.
    EXPECT_EQ(nullptr, dialog->getMouseOverControl());
}

TEST_F(DialogTest, SizeMessageEndsHover)
{
    dialog->addButton(1, L"A", 0, 0, 100, 40);
    mouse(WM_MOUSEMOVE, 50, 20);
    ASSERT_NE(nullptr, dialog->getMouseOverControl());
    // After a change of size the control may no longer be under the mouse, so the hover ends with
    // a proper leave event.
    dialog->msgProc(nullptr, WM_SIZE, 0, 0);
    EXPECT_EQ(nullptr, dialog->getMouseOverControl());
    EXPECT_EQ(GuiEvent::MouseLeave, events.back().event);
}

TEST_F(DialogTest, DestroyedHoveredAndFocusedControlLeavesNoPointer)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"A", 0, 0, 100, 40, 0, false, &b);
    mouse(WM_MOUSEMOVE, 50, 20);
    CDXUTDialog::requestFocus(b);
    // The button is both hovered and focused here. Both pointers have to be cleared on removal, or
    // the messages below would reach a deleted object.
    dialog->removeControl(1);
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
    EXPECT_EQ(nullptr, dialog->getMouseOverControl());
    // Later messages find nothing to reach.
    mouse(WM_MOUSEMOVE, 60, 20);
    keyDown(VK_RETURN);
    EXPECT_EQ(0u, dialog->getControlCount());
}

TEST_F(DialogTest, RemovalRenumbersFocusOrder)
{
    dialog->addButton(1, L"A", 0, 0, 10, 10);
    dialog->addButton(2, L"B", 0, 20, 10, 10);
    dialog->addButton(3, L"C", 0, 40, 10, 10);
    dialog->removeControl(dialog->getControlById(1));
    // The indexes close the gap, from 1 and 2 to 0 and 1, so they keep matching the places in the
    // list.
    EXPECT_EQ(0u, dialog->getControlById(2)->getIndex());
    EXPECT_EQ(1u, dialog->getControlById(3)->getIndex());
}

TEST_F(DialogTest, NonUserEventsReachTheDerivedDialogButNotTheCallback)
{
    CDXUTComboBox* combo = nullptr;
    dialog->addComboBox(5, 0, 0, 200, 30, 0, false, &combo);
    combo->addItem(L"one", 1);
    combo->addItem(L"two", 2);
    // Adding the first item has already sent an event to the derived dialog, so the record is
    // emptied before the one under test.
    dialog->seen.clear();
    combo->setSelectedByIndex(1);
    ASSERT_EQ(1u, dialog->seen.size());
    EXPECT_EQ(GuiEvent::ComboBoxSelectionChanged, dialog->seen[0].event);
    // seen is filled by the derived dialog and events by the callback. A selection made by code
    // reaches the first alone until non-user events are enabled.
    EXPECT_TRUE(events.empty());
    dialog->enableNonUserEvents(true);
    combo->setSelectedByIndex(0);
    EXPECT_EQ(1u, events.size());
}

TEST_F(DialogTest, HotkeyClicksButtonButNotWhileEditBoxHasFocus)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton* b = nullptr;
    CDXUTEditBox* e = nullptr;
    dialog->addButton(1, L"Go", 0, 0, 100, 40, 'G', false, &b);
    dialog->addEditBox(2, L"", 0, 100, 200, 40, false, &e);
    EXPECT_TRUE(keyDown('G'));
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_TRUE(world.effects.empty());  // a hotkey click is silent
    EXPECT_EQ(b, CDXUTDialog::getFocusedControl());
    // In an edit box G is a letter to type, so the button's hotkey has to stay quiet while the box
    // has the focus.
    CDXUTDialog::requestFocus(e);
    keyDown('G');
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
}

TEST_F(DialogTest, HotkeyOfHiddenOrDisabledButtonDoesNothing)
{
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"Go", 0, 0, 100, 40, 'G', false, &b);
    b->setVisible(false);
    EXPECT_FALSE(keyDown('G'));
    // Made visible again, so that the second half tests the disabled state by itself.
    b->setVisible(true);
    b->setEnabled(false);
    EXPECT_FALSE(keyDown('G'));
    EXPECT_EQ(0, countEvents(GuiEvent::ButtonClicked));
}

// Keyboard navigation in a dialog that is not registered (the game's case).
TEST_F(DialogTest, TabCyclesWithinUnregisteredDialog)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton *a = nullptr, *b = nullptr, *c = nullptr;
    dialog->addButton(1, L"A", 0, 0, 10, 10, 0, false, &a);
    dialog->addStatic(2, L"s", 0, 20, 10, 10);
    dialog->addButton(3, L"B", 0, 40, 10, 10, 0, false, &b);
    dialog->addButton(4, L"C", 0, 60, 10, 10, 0, false, &c);
    c->setEnabled(false);

    // No focus: Tab is used and changes nothing; arrows do not start the focus.
    EXPECT_TRUE(keyDown(VK_TAB));
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
    EXPECT_FALSE(keyDown(VK_DOWN));
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());

    CDXUTDialog::requestFocus(a);
    // Each step starts from the focus the previous one left, beginning at A. Only A and B can take
    // it, so every step goes from one to the other.
    struct Step {
        UINT key;
        bool shift;
        CDXUTControl* expected;
    } steps[] = {
        {VK_TAB, false, b},   // skips the static
        {VK_TAB, false, a},   // skips the disabled one and wraps
        {VK_TAB, true, b},    // Shift+Tab goes back, wrapping
        {VK_UP, false, a},
        {VK_RIGHT, false, b},
        {VK_LEFT, false, a},
    };
    // Shift is not part of the key message; the dialog asks for its state. The fake set of held
    // keys must therefore be right before each key is sent.
    for (const Step& s : steps) {
        if (s.shift)
            world.keysDown.insert(VK_SHIFT);
        else
            world.keysDown.erase(VK_SHIFT);
        EXPECT_TRUE(keyDown(s.key));
        EXPECT_EQ(s.expected, CDXUTDialog::getFocusedControl()) << "key " << s.key;
    }
}

TEST_F(DialogTest, TabWithoutKeyboardInputIsNotUsed)
{
    CDXUTButton* a = nullptr;
    dialog->addButton(1, L"A", 0, 0, 10, 10, 0, false, &a);
    // Keyboard input is off by default, so the key is left for the rest of the program.
    EXPECT_FALSE(keyDown(VK_TAB));
}

TEST_F(DialogTest, TabRunsThroughRegisteredDialogsAndEndsWithoutFocus)
{
    CDXUTDialog first, second;
    for (CDXUTDialog* d : {&first, &second}) {
        // The second argument registers the dialog. Registered dialogs form one tab chain in the
        // order they were registered, and that changes how Tab starts and ends.
        d->Init(&manager, true);
        d->setVisible(true);
        d->enableKeyboardInput(true);
    }
    CDXUTButton *a = nullptr, *b = nullptr, *c = nullptr;
    first.addButton(1, L"A", 0, 0, 10, 10, 0, false, &a);
    second.addButton(2, L"B", 0, 0, 10, 10, 0, false, &b);
    second.addButton(3, L"C", 0, 20, 10, 10, 0, false, &c);

    // Without a focus, Tab starts at the first control of the first dialog. An unregistered dialog
    // does nothing in that case.
    EXPECT_TRUE(keyDown(VK_TAB, 0, &first));
    EXPECT_EQ(a, CDXUTDialog::getFocusedControl());
    EXPECT_TRUE(keyDown(VK_TAB, 0, &first));
    EXPECT_EQ(b, CDXUTDialog::getFocusedControl());
    // The dialog that does not hold the focus does not use the key.
    EXPECT_FALSE(keyDown(VK_TAB, 0, &first));
    EXPECT_TRUE(keyDown(VK_TAB, 0, &second));
    EXPECT_EQ(c, CDXUTDialog::getFocusedControl());
    EXPECT_TRUE(keyDown(VK_TAB, 0, &second));
    // After the last control the focus is given up instead of wrapping to the first, so Tab can
    // leave the dialogs altogether.
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
    // Shift+Tab from no focus starts at the last control of the last dialog.
    world.keysDown.insert(VK_SHIFT);
    EXPECT_TRUE(keyDown(VK_TAB, 0, &second));
    EXPECT_EQ(c, CDXUTDialog::getFocusedControl());
    // The focus is shared and would outlive these local dialogs, so it is cleared before their
    // controls go.
    CDXUTDialog::clearFocus();
    first.removeAllControls();
    second.removeAllControls();
}

TEST_F(DialogTest, FocusedControlGetsKeysFirst)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton *a = nullptr, *b = nullptr;
    dialog->addButton(1, L"A", 0, 0, 10, 10, 0, false, &a);
    dialog->addButton(2, L"B", 0, 20, 10, 10, 'B', false, &b);
    CDXUTDialog::requestFocus(a);
    EXPECT_TRUE(keyDown(VK_SPACE));
    EXPECT_TRUE(keyUp(VK_SPACE));
    // Checked after both press and release, so the pair has to give exactly one click, and from
    // the focused button.
    ASSERT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_EQ(a, events.back().control);
}

TEST_F(DialogTest, ActivationMovesFocusFlagOfFocusedControl)
{
    dialog->enableKeyboardInput(true);
    CDXUTEditBox* e = nullptr;
    dialog->addEditBox(1, L"", 0, 0, 100, 40, false, &e);
    CDXUTDialog::requestFocus(e);
    // Zero means the application is being deactivated. The control loses its focus flag, but the
    // dialog still knows which one to give it back to when 1 arrives.
    dialog->msgProc(nullptr, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(e->hasFocus());
    dialog->msgProc(nullptr, WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(e->hasFocus());
}

TEST_F(DialogTest, FocusDefaultControlAndRefresh)
{
    CDXUTButton *a = nullptr, *b = nullptr;
    dialog->addButton(1, L"A", 0, 0, 10, 10, 0, false, &a);
    dialog->addButton(2, L"B", 0, 20, 10, 10, 0, true, &b);
    dialog->focusDefaultControl();
    EXPECT_EQ(b, CDXUTDialog::getFocusedControl());
    EXPECT_TRUE(b->hasFocus());
    mouse(WM_MOUSEMOVE, 5, 5);
    // Refresh drops both focus and hover. With keyboard input off nothing takes their place; with
    // it on, as in the second call, the default button gets the focus again.
    dialog->refresh();
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());
    EXPECT_EQ(nullptr, dialog->getMouseOverControl());
    EXPECT_FALSE(a->isMouseOver());
    dialog->enableKeyboardInput(true);
    dialog->refresh();
    EXPECT_EQ(b, CDXUTDialog::getFocusedControl());
}

TEST_F(DialogTest, RadioPagesFollowTheCheckedButtonAndTheLaterOneDecides)
{
    CDXUTRadioButton *tab1 = nullptr, *tab2 = nullptr, *tab3 = nullptr;
    CDXUTStatic *page1 = nullptr, *page2 = nullptr;
    dialog->addRadioButton(1, 0, L"one", 0, 0, 50, 20, true, 0, false, &tab1);
    dialog->addRadioButton(2, 0, L"two", 60, 0, 50, 20, false, 0, false, &tab2);
    dialog->addRadioButton(3, 1, L"also one", 120, 0, 50, 20, false, 0, false, &tab3);
    dialog->addStatic(10, L"first page", 0, 40, 100, 20, false, &page1);
    dialog->addStatic(11, L"second page", 0, 40, 100, 20, false, &page2);
    // The user data ties a radio button to its page: controls with the same number belong
    // together.
    tab1->setUserData(1);
    tab3->setUserData(1);
    page1->setUserData(1);
    tab2->setUserData(2);
    page2->setUserData(2);
    dialog->updateRadioPages();
    // tab3 (unchecked) comes after tab1 in the list and shares its page.
    EXPECT_FALSE(page1->getVisible());
    EXPECT_FALSE(page2->getVisible());
    // tab3 is in group 1 and tab2 in group 0, so both can be checked at once and both pages are
    // shown.
    tab3->setChecked(true);
    tab2->setChecked(true);
    dialog->updateRadioPages();
    EXPECT_TRUE(page1->getVisible());
    EXPECT_TRUE(page2->getVisible());
    EXPECT_TRUE(tab1->getVisible());  // radio buttons themselves are left alone
}

TEST_F(DialogTest, ClearStaticTextsAndEnableById)
{
    CDXUTStatic* s = nullptr;
    CDXUTButton* b = nullptr;
    dialog->addStatic(1, L"hello", 0, 0, 10, 10, false, &s);
    dialog->addButton(2, L"keep", 0, 0, 10, 10, 0, false, &b);
    dialog->clearStaticTexts();
    EXPECT_EQ(L"", s->getText());
    EXPECT_EQ(L"keep", b->getText());
    dialog->setControlEnabled(2, false);
    EXPECT_FALSE(dialog->getControlEnabled(2));
    // An unknown id is ignored by the setter and read as disabled by the getter, so callers need
    // not check first.
    dialog->setControlEnabled(99, false);
    EXPECT_FALSE(dialog->getControlEnabled(99));
}

TEST_F(DialogTest, ControlSetFontNeedsTheSlot)
{
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"A", 0, 0, 10, 10, 0, false, &b);
    // Slot 3 has no font yet, so the control refuses it. Once the dialog has one there, the same
    // call succeeds.
    EXPECT_THROW(b->setFont(3), std::invalid_argument);
    dialog->setFont(3, L"Arial", 14, 700);
    b->setFont(3);
    EXPECT_EQ(3, b->getElement(0)->iFont);
    EXPECT_EQ(14, dialog->getFontNode(3)->height);
    EXPECT_EQ(nullptr, dialog->getFontNode(2));  // the gap is unset
}

TEST_F(DialogTest, FocusedControlIsDrawnLast)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton *a = nullptr, *b = nullptr;
    dialog->addButton(1, L"first", 0, 0, 100, 40, 0, false, &a);
    dialog->addButton(2, L"second", 0, 50, 100, 40, 0, false, &b);
    CDXUTDialog::requestFocus(a);
    device.clearCalls();
    render(1.0f);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    ASSERT_FALSE(texts.empty());
    // The first button was added first but comes out last, so that the focused control is not
    // covered by its neighbours.
    EXPECT_EQ(L"first", texts.back().text);
}

TEST_F(DialogTest, FocusedSubControlIsLeftToItsOwner)
{
    dialog->enableKeyboardInput(true);
    CDXUTButton row(dialog.get());
    // initControl prepares the control without adding it to the list, which makes it part of
    // another one. The dialog must not draw it even when it has the focus, or its owner's drawing
    // would be doubled.
    ASSERT_EQ(S_OK, dialog->initControl(&row));
    EXPECT_TRUE(row.isSubControl());
    row.setText(L"row");
    row.setBounds(0, 0, 100, 20);
    CDXUTDialog::requestFocus(&row);
    device.clearCalls();
    render(1.0f);
    EXPECT_EQ(0, device.count(gfx::RecordedCall::Kind::Text));
    // The button is a local variable, so the shared focus must let go of it before the test
    // returns.
    CDXUTDialog::clearFocus();
}

TEST_F(DialogTest, CaptionDrawnWithMinimizedSuffix)
{
    dialog->setLocation(10, 10);
    dialog->setSize(300, 200);
    dialog->enableCaption(true);
    dialog->setCaptionText(L"Options");
    dialog->setMinimized(true);
    device.clearCalls();
    render();
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    ASSERT_EQ(2u, texts.size());  // shadow, then text
    EXPECT_EQ(L"Options (Minimized)", texts[1].text);
    // The text is set in 5 pixels from the dialog's left edge, 10 + 5. The caption is still drawn
    // while the dialog is minimized.
    EXPECT_EQ(15, texts[1].rect.left);
    EXPECT_EQ(10, texts[1].rect.top);
    EXPECT_EQ(0xff000000u, texts[0].color);
}

TEST_F(DialogTest, BackgroundImageOrGradient)
{
    dialog->setLocation(10, 20);
    dialog->setSize(100, 50);
    device.clearCalls();
    render();
    EXPECT_EQ(0, device.count(gfx::RecordedCall::Kind::GradientRect));
    dialog->setBackgroundColors(0x80ff0000);
    device.clearCalls();
    render();
    auto grads = device.callsOf(gfx::RecordedCall::Kind::GradientRect);
    ASSERT_EQ(1u, grads.size());
    EXPECT_EQ(110, grads[0].rect.right);
    dialog->setBackgroundImage(L"Art\\bgPopup.png");
    device.clearCalls();
    render();
    EXPECT_EQ(0, device.count(gfx::RecordedCall::Kind::GradientRect));
    auto quads = device.callsOf(gfx::RecordedCall::Kind::DrawPrimitiveUP);
    // The image takes the place of the gradient although the colours are still set: one textured
    // quad and no gradient.
    ASSERT_EQ(1u, quads.size());
    EXPECT_NE(nullptr, quads[0].state.texture);
    EXPECT_EQ(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1, quads[0].fvf);
}

TEST_F(DialogTest, RenderWithoutDeviceHooksFails)
{
    CDXUTDialogResourceManager bare;
    CDXUTDialog d;
    d.Init(&bare, false);
    d.setVisible(true);
#ifdef NDEBUG
    // Compiled only where NDEBUG is defined; in other builds the test ends after its setup. The
    // manager was never given a device, so drawing has to fail with an error code.
    EXPECT_EQ(E_FAIL, d.onRender(0.016f));
#endif
}

TEST_F(DialogTest, RefreshTimeRefreshesBeforeNextFrame)
{
    CDXUTButton* b = nullptr;
    dialog->addButton(1, L"A", 0, 0, 100, 40, 0, false, &b);
    mouse(WM_MOUSEMOVE, 5, 5);
    ASSERT_TRUE(b->isMouseOver());
    // Shared by all dialogs. A time later than the dialog's last refresh makes it refresh at the
    // start of the next frame, which ends the hover.
    CDXUTDialog::setRefreshTime(50.0);
    render();
    EXPECT_FALSE(b->isMouseOver());
    // Put back to zero because the value is static and would otherwise reach the tests that
    // follow.
    CDXUTDialog::setRefreshTime(0.0);
}

} // namespace
