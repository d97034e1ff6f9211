// Combo box, list box and slider.

#include "GuiTestSupport.h"

#include <cmath>

namespace {

// Holds a dialog with one combo box, 200 by 30 pixels at (100, 100), with five items and the first
// one selected. Non-user events are switched on, so a selection made by code is counted in events
// just like one made by mouse or key. The tests that click or turn the wheel use (150, 115), which
// lies inside the closed box.
class ComboTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        dialog->enableNonUserEvents(true);
        dialog->addComboBox(4, 100, 100, 200, 30, 0, false, &combo);
        // The item data is the address of the literal itself. That stays valid for every test
        // because string literals live as long as the program.
        for (const wchar_t* t : {L"one", L"two", L"three", L"four", L"five"})
            combo->addItem(t, reinterpret_cast<uintptr_t>(t));
        // Adding the first item selected it and reported that, so the recorders are emptied to let
        // a test count its own events from zero.
        events.clear();
        dialog->seenByUser.clear();
        render(1.0f);  // lays out the items
    }
    // Screen point of item i's row in the open drop-down.
    POINT itemPoint(int i)
    {
        // The row rectangle is only as fresh as the last frame drawn, so render before calling
        // this. The item pointer is not checked, so i must be a valid index.
        const RECT& r = combo->getItem(static_cast<UINT>(i))->rcActive;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    CDXUTComboBox* combo = nullptr;
};

TEST_F(ComboTest, DropHeightHoldsEveryItem)
{
    EXPECT_EQ(110u, combo->getDropHeight());  // 20-pixel font x 5 + 10
    for (UINT i = 0; i < 5; ++i)
        EXPECT_TRUE(combo->getItem(i)->bVisible) << i;
    EXPECT_FALSE(combo->getScrollBar().isThumbShown());
}

TEST_F(ComboTest, FirstItemSelectedWithOneNonUserEvent)
{
    CDXUTComboBox* fresh = nullptr;
    dialog->addComboBox(5, 0, 0, 100, 20, 0, false, &fresh);
    // Both recorders are emptied after the box is created, so that what follows counts only the
    // events of the two addItem calls. The first call selects item 0 and reports it as a non-user
    // event; the second finds a selection and stays silent.
    dialog->seen.clear();
    dialog->seenByUser.clear();
    fresh->addItem(L"a", 1);
    fresh->addItem(L"b", 2);
    EXPECT_EQ(0, fresh->getSelectedIndex());
    // An ASSERT, because the next line reads element 0 and must not run on an empty vector.
    ASSERT_EQ(1u, dialog->seen.size());
    EXPECT_FALSE(dialog->seenByUser[0]);
    EXPECT_EQ(E_INVALIDARG, fresh->addItem(nullptr, 0));
}

TEST_F(ComboTest, SelectionSettersAndLookups)
{
    // An index past the end is pulled back to the last item, so 99 becomes 4 with five items. The
    // list box differs: there an index out of range clears the selection.
    combo->setSelectedByIndex(99);
    EXPECT_EQ(4, combo->getSelectedIndex());
    EXPECT_EQ(E_FAIL, combo->setSelectedByText(L"Three"));  // case matters
    EXPECT_EQ(S_OK, combo->setSelectedByText(L"three"));
    EXPECT_EQ(2, combo->getSelectedIndex());
    EXPECT_EQ(E_INVALIDARG, combo->setSelectedByText(nullptr));
    EXPECT_EQ(L"invalid", combo->getItemText(7));
    // The second argument is the index where the search starts. "one" is item 0, so a search from
    // 1 misses it.
    EXPECT_EQ(-1, combo->findItem(L"one", 1));
    EXPECT_TRUE(combo->containsItem(L"five"));
    EXPECT_EQ(0u, combo->getItemData(-1));
    // Two calls changed the selection, 0 to 4 and then 4 to 2. The failed lookups by text left it
    // alone and reported nothing.
    EXPECT_EQ(2, countEvents(GuiEvent::ComboBoxSelectionChanged));
    combo->removeAllItems();
    EXPECT_EQ(-1, combo->getSelectedIndex());
    EXPECT_EQ(0u, combo->getSelectedData());
    // With no items there is nothing to pull the index back to, so the selection stays at -1.
    combo->setSelectedByIndex(3);
    EXPECT_EQ(-1, combo->getSelectedIndex());
}

TEST_F(ComboTest, RemovingTheLastItemsPullsSelectionAndHighlightBack)
{
    combo->setSelectedByIndex(4);
    // Item 4 is both the selected and the last one. Once it is gone, index 4 would point past the
    // end, so the selection and the highlight must both step back to 3.
    combo->removeItem(4);
    EXPECT_EQ(3, combo->getSelectedIndex());
    EXPECT_EQ(3, combo->getFocusedIndex());
}

TEST_F(ComboTest, ClickOpensAndPickingAnItemSelectsIt)
{
    click(150, 115);
    EXPECT_TRUE(combo->isOpened());
    EXPECT_EQ(1, world.captures);
    EXPECT_GE(world.releases, 1);
    // Draws a frame with the list open, so that itemPoint reads the rows where they are now.
    render(1.0f);
    POINT p = itemPoint(3);
    mouse(WM_MOUSEMOVE, p.x, p.y);
    EXPECT_EQ(3, combo->getFocusedIndex());
    // Moving over a row moves only the highlight. The selection follows on the press below, which
    // also closes the list without waiting for the button to come up.
    EXPECT_EQ(0, combo->getSelectedIndex());
    mouse(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
    EXPECT_FALSE(combo->isOpened());
    EXPECT_EQ(3, combo->getSelectedIndex());
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
    EXPECT_EQ(nullptr, CDXUTDialog::getFocusedControl());  // no keyboard input
}

TEST_F(ComboTest, ClickOutsideClosesAndStillReports)
{
    click(150, 115);
    ASSERT_TRUE(combo->isOpened());
    // The point is far from the box and its rows. Closing this way reports a selection change even
    // though item 0 stays selected, so a handler must not take the event as proof of a new value.
    mouse(WM_LBUTTONDOWN, 700, 700, MK_LBUTTON);
    EXPECT_FALSE(combo->isOpened());
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
    EXPECT_EQ(0, combo->getSelectedIndex());
}

TEST_F(ComboTest, ReleaseOutsideEndsPressAndCapture)
{
    dialog->enableKeyboardInput(true);
    mouse(WM_LBUTTONDOWN, 150, 115, MK_LBUTTON);
    ASSERT_TRUE(combo->isPressed());
    // Taken after the press, so that only a capture release caused by the button-up can satisfy
    // the last check.
    int releases = world.releases;
    mouse(WM_LBUTTONUP, 800, 10);
    EXPECT_FALSE(combo->isPressed());
    EXPECT_GT(world.releases, releases);
}

TEST_F(ComboTest, ArrowsWhileOpenThenEnterReportTheChange)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(combo);
    keyDown(VK_F4);
    ASSERT_TRUE(combo->isOpened());
    keyDown(VK_DOWN);
    keyDown(VK_DOWN);
    EXPECT_EQ(0, countEvents(GuiEvent::ComboBoxSelectionChanged));  // silent while open
    EXPECT_TRUE(keyDown(VK_RETURN));
    EXPECT_FALSE(combo->isOpened());
    // Two Down keys from item 0 give 2. The moves were held back while the list was open and are
    // reported as one event when Enter closes it.
    EXPECT_EQ(2, combo->getSelectedIndex());
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
    // Open and close with Enter again without moving: nothing changed, nothing reported.
    keyDown(VK_F4);
    keyDown(VK_RETURN);
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
    // Enter on a closed combo box is not used.
    EXPECT_FALSE(combo->handleKeyboard(WM_KEYDOWN, VK_RETURN, 0));
}

TEST_F(ComboTest, ArrowsWhileClosedReportEachStepAndStopAtTheEnds)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(combo);
    // Item 0 is already the first, so Up has nowhere to go and must not report. Right then acts
    // like Down, and the two keys give two steps and two events.
    keyDown(VK_UP);
    EXPECT_EQ(0, countEvents(GuiEvent::ComboBoxSelectionChanged));
    keyDown(VK_RIGHT);
    keyDown(VK_DOWN);
    EXPECT_EQ(2, combo->getSelectedIndex());
    EXPECT_EQ(2, countEvents(GuiEvent::ComboBoxSelectionChanged));
    // The combo box keeps the arrow keys, so the focus stays.
    EXPECT_EQ(combo, CDXUTDialog::getFocusedControl());
}

TEST_F(ComboTest, F4RepeatIsIgnoredAndClosingReports)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(combo);
    keyDown(VK_F4);
    // A held F4 key sends repeats, and each would toggle the list. The repeat is used up, so that
    // nobody else acts on it, but the list stays open.
    EXPECT_TRUE(keyDown(VK_F4, KF_REPEAT_BIT));
    EXPECT_TRUE(combo->isOpened());
    keyDown(VK_F4);
    EXPECT_FALSE(combo->isOpened());
    // No arrow was pressed, yet closing with F4 reports once. Enter is different: it reports only
    // if the selection moved while the list was open.
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
}

TEST_F(ComboTest, WheelWhileClosedMovesOneItemPerNotchDirection)
{
    CDXUTDialog::requestFocus(combo);
    // The cases run in sequence, each starting from the selection the one before left. A notch is
    // 120, and only the direction counts: -240 is two notches but still moves one item, from 1 to
    // 2.
    struct Case {
        int delta;
        int expected;
    } cases[] = {
        {-120, 1}, {-240, 2}, {120, 1}, {60, 1}, {-60, 1},  // partial notches move nothing
    };
    for (const Case& c : cases) {
        wheel(c.delta, 150, 115);
        EXPECT_EQ(c.expected, combo->getSelectedIndex()) << c.delta;
    }
    // Three of the five turns moved the selection; the two half notches report nothing.
    EXPECT_EQ(3, countEvents(GuiEvent::ComboBoxSelectionChanged));
}

TEST_F(ComboTest, HotkeyWrapsAround)
{
    combo->setHotkey('C');
    // Starts at the last item so that the hotkey has to wrap from 4 to 0, whereas the arrow keys
    // stop at the ends. The event of this call is cleared before the key is sent.
    combo->setSelectedByIndex(4);
    events.clear();
    keyDown('C');
    EXPECT_EQ(0, combo->getSelectedIndex());
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
}

TEST_F(ComboTest, FocusLossClosesTheDropDown)
{
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(combo);
    keyDown(VK_F4);
    ASSERT_TRUE(combo->isOpened());
    keyDown(VK_DOWN);
    // Losing the focus must close the list as a pick would, or the arrow's silent change would
    // never be reported.
    CDXUTDialog::clearFocus();
    EXPECT_FALSE(combo->isOpened());
    // The selection the arrow made while open is reported when the list closes.
    EXPECT_EQ(1, combo->getSelectedIndex());
    EXPECT_EQ(1, countEvents(GuiEvent::ComboBoxSelectionChanged));
}

TEST_F(ComboTest, OpenDropDownDrawsHighlightUnderFocusedItem)
{
    click(150, 115);
    keyDown(VK_DOWN);
    device.clearCalls();
    render(1.0f);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    std::vector<std::wstring> drawn;
    for (const auto& t : texts)
        drawn.push_back(t.text);
    // The items in order, then the box's own text: the selection moved with the arrow.
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two", L"three", L"four", L"five", L"two"}), drawn);
    // The highlight sits under the second row, 2 pixels beyond it on each side.
    const RECT& row = combo->getItem(1)->rcActive;
    bool highlighted = false;
    for (const auto& s : device.callsOf(gfx::RecordedCall::Kind::SpriteDraw)) {
        // The recorded position is not yet scaled, so it is multiplied by the transform's vertical
        // scale to get the screen row. The comparison allows a hundredth of a pixel for float
        // rounding.
        float top = s.position.y * s.transform.m[1][1];
        if (s.source.top == 163 && std::abs(top - (row.top - 2)) < 0.01f)
            highlighted = true;
    }
    EXPECT_TRUE(highlighted);
}

// Holds a list box of twenty items, "item 0" to "item 19", whose data equals their index. With a
// page of 8 the scroll position runs from 0 to 12.
class ListTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // 6 + 8 rows of 20 + 6: a page of 8 items.
        dialog->addListBox(8, 100, 100, 300, 172, 0, &list);
        for (int i = 0; i < 20; ++i)
            list->addItem((L"item " + std::to_wstring(i)).c_str(), static_cast<uintptr_t>(i));
        render(1.0f);
        events.clear();
    }
    CDXUTListBox* list = nullptr;
};

TEST_F(ListTest, KeyboardNavigation)
{
    EXPECT_EQ(8, list->getScrollBar().getPageSize());
    dialog->enableKeyboardInput(true);
    CDXUTDialog::requestFocus(list);
    // The page keys do not move equally far: with a page of 8, Page Down goes from 10 to 17 and
    // Page Up from 10 to 1. Results are held within 0 to 19, so 15 with Page Down stops at 19.
    // From -1, no selection, Down picks the first item.
    struct Case {
        int from;
        UINT key;
        int expected;
    } cases[] = {
        {10, VK_PRIOR, 1}, {10, VK_NEXT, 17}, {10, VK_UP, 9}, {10, VK_DOWN, 11}, {0, VK_UP, 0},
        {19, VK_DOWN, 19}, {10, VK_HOME, 0},  {3, VK_END, 19}, {-1, VK_DOWN, 0}, {15, VK_NEXT, 19},
    };
    for (const Case& c : cases) {
        list->selectItem(c.from);
        // The key counts as used even where the selection cannot move, as with Up at item 0.
        EXPECT_TRUE(keyDown(c.key));
        EXPECT_EQ(c.expected, list->getSelectedIndex()) << "from " << c.from << " key " << c.key;
    }
    // Left and Right belong to the dialog (focus moves).
    EXPECT_FALSE(list->handleKeyboard(WM_KEYDOWN, VK_LEFT, 0));
}

TEST_F(ListTest, SelectionScrollsIntoViewAndAlwaysReports)
{
    list->selectItem(12);
    // The list scrolls just far enough. Item 12 becomes the last row of the page, 12 - 8 + 1 = 5;
    // item 2 then lies above the page and becomes its first row.
    EXPECT_EQ(5, list->getScrollBar().getTrackPos());
    list->selectItem(2);
    EXPECT_EQ(2, list->getScrollBar().getTrackPos());
    list->selectItem(2);
    // Selecting item 2 again still reports, hence three events for three calls. Non-user events
    // are not enabled here, so the list box sends these as user events even when code selects.
    EXPECT_EQ(3, countEvents(GuiEvent::ListBoxSelection));
    list->selectItem(50);
    EXPECT_EQ(-1, list->getSelectedIndex());
}

TEST_F(ListTest, RemovalKeepsTheSameItemSelected)
{
    list->selectItem(5);
    // Removing an item above the selection shifts the rest up, so the index drops from 5 to 4 to
    // stay on the same item.
    list->removeItem(2);
    EXPECT_EQ(4, list->getSelectedIndex());
    EXPECT_EQ(L"item 5", list->getSelectedItem()->strText);
    list->removeItem(10);  // below the selection
    EXPECT_EQ(L"item 5", list->getSelectedItem()->strText);
    list->removeItem(4);  // the selected one
    EXPECT_EQ(-1, list->getSelectedIndex());
    list->removeItem(99);  // out of range: nothing
    EXPECT_EQ(17, list->getSize());
}

TEST_F(ListTest, InsertAtTheSelectionMovesItDown)
{
    list->selectItem(5);
    // An insertion at the selected index pushes that item down, so the index has to follow it from
    // 5 to 6. An insertion below the selection changes nothing.
    list->insertItem(5, L"new", 99);
    EXPECT_EQ(6, list->getSelectedIndex());
    EXPECT_EQ(L"item 5", list->getSelectedItem()->strText);
    list->insertItem(10, L"after", 98);
    EXPECT_EQ(6, list->getSelectedIndex());
    EXPECT_EQ(E_INVALIDARG, list->insertItem(99, L"x", 0));
}

TEST_F(ListTest, ClickSelectsDoubleClickAndSpaceReport)
{
    // Row 3 of the page: text top is 106, rows of 20 pixels.
    click(200, 106 + 3 * 20 + 5);
    EXPECT_EQ(3, list->getSelectedIndex());
    EXPECT_EQ(list, CDXUTDialog::getFocusedControl());
    // Windows sends this message in place of the second button-down, so it is sent directly. Space
    // on the focused list reports the same event.
    mouse(WM_LBUTTONDBLCLK, 200, 106 + 3 * 20 + 5, MK_LBUTTON);
    EXPECT_EQ(1, countEvents(GuiEvent::ListBoxItemDblClk));
    keyDown(VK_SPACE);
    EXPECT_EQ(2, countEvents(GuiEvent::ListBoxItemDblClk));
}

TEST_F(ListTest, WheelScrollsThreeLinesPerNotch)
{
    wheel(-120, 200, 150);
    EXPECT_EQ(3, list->getScrollBar().getTrackPos());
    // Eight notches ask for 24 more lines, 3 + 24 = 27, which is beyond the last position.
    wheel(-240 * 4, 200, 150);
    EXPECT_EQ(12, list->getScrollBar().getTrackPos());  // clamped at 20 - 8
    wheel(120, 200, 150);
    EXPECT_EQ(9, list->getScrollBar().getTrackPos());
}

TEST_F(ListTest, DrawsOnlyTheRowsThatFit)
{
    list->selectItem(1);
    device.clearCalls();
    render(1.0f);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    ASSERT_EQ(8u, texts.size());
    EXPECT_EQ(L"item 0", texts.front().text);
    EXPECT_EQ(L"item 7", texts.back().text);
    EXPECT_EQ(0xffffffffu, texts[1].color);  // the selected row's text
    EXPECT_EQ(0xff000000u, texts[0].color);
}

TEST(SliderTest, KeysClampAndReport)
{
    // Declared first so that it is destroyed last, after the dialog and manager that may still
    // call its services.
    FakeWorld world;
    world.install();
    gfx::RecordingDevice device;
    CDXUTDialogResourceManager manager;
    manager.onCreateDevice(&device);
    ProbeDialog dialog;
    dialog.Init(&manager, false);
    CDXUTSlider* slider = nullptr;
    ASSERT_EQ(S_OK, dialog.addSlider(1, 0, 0, 200, 20, 0, 100, 50, false, &slider));
    // Each key starts from the value the previous one left, beginning at 50. Page Up raises the
    // value by 10, from 51 to 61, and keys at either end leave it there.
    struct Case {
        UINT key;
        int expected;
    } cases[] = {{VK_RIGHT, 51}, {VK_PRIOR, 61}, {VK_END, 100}, {VK_UP, 100}, {VK_HOME, 0}, {VK_LEFT, 0}};
    for (const Case& c : cases) {
        slider->handleKeyboard(WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(c.expected, slider->getValue()) << c.key;
    }
    // The value is 0 at this point, below the new range, and must be raised to the new minimum.
    slider->setRange(10, 20);
    EXPECT_EQ(10, slider->getValue());
    GuiResetServices();
}

} // namespace
