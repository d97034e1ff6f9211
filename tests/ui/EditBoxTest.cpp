// Edit box and text buffer: typing in every input mode, limits, selection,
// clipboard, caret placement and scrolling, and drawing.
// The recording device's 20-pixel font advances every character 10 pixels.

#include "GuiTestSupport.h"

#include <stdexcept>

namespace {

// Drives an edit box inside a dialog with simulated keys, mouse, clipboard and clock, and checks
// its text, caret, selection, sent events and recorded drawing calls. SetUp leaves an empty,
// focused box and an empty event list, so a test counts only what it causes itself. Modifier keys
// are state in world.keysDown: they stay held until erased, so tests insert and erase them around
// key presses. Drawing tests clear the device's calls just before rendering a frame. The
// TextBufferTest cases at the end skip the dialog and check the storage rules directly.
class EditTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        dialog->enableKeyboardInput(true);
        // Text area from x = 109, 182 pixels wide: 18 characters.
        dialog->addEditBox(3, L"", 100, 100, 200, 40, false, &edit);
        // Typed keys reach the box through the focus. Clearing the events afterwards keeps those
        // of the setup out of the counts.
        CDXUTDialog::requestFocus(edit);
        events.clear();
    }
    CDXUTEditBox* edit = nullptr;
};

// Enter is reported as EditBoxString and not as a change, so the change count stays at the five
// typed letters.
TEST_F(EditTest, TypingInsertsAndReportsEachChange)
{
    type(L"hello");
    EXPECT_EQ(L"hello", edit->getTextString());
    EXPECT_EQ(5, edit->getCaret());
    EXPECT_EQ(5, countEvents(GuiEvent::EditBoxChange));
    EXPECT_TRUE(character(13));
    EXPECT_EQ(1, countEvents(GuiEvent::EditBoxString));
    EXPECT_EQ(L"hello", edit->getTextString());  // Enter leaves the text
    // Other control characters are swallowed without a change.
    EXPECT_TRUE(character(2));
    EXPECT_TRUE(character(27 - 1));
    EXPECT_EQ(5, countEvents(GuiEvent::EditBoxChange));
}

// Typing drops what the mode does not allow: Name loses the space and the '!' of "ab c!_9" and
// keeps five of seven characters. Pasting substitutes such characters instead, see
// PasteIsFilteredByInputMode.
TEST_F(EditTest, InputModesFilterTypedCharacters)
{
    struct Case {
        EditInputMode mode;
        std::wstring typed;
        std::wstring kept;
    } cases[] = {
        {EditInputMode::Name, L"ab c!_9", L"abc_9"},
        {EditInputMode::Integer, L"1a2-3.", L"123"},
        {EditInputMode::Text, L"a b!\u00e9", L"a b!\u00e9"},
    };
    for (const Case& c : cases) {
        edit->clearText();
        edit->setLimits(20, c.mode);
        // Cleared after the reset of text and limits, so the count below covers typed characters
        // only.
        events.clear();
        type(c.typed);
        EXPECT_EQ(c.kept, edit->getTextString());
        // A rejected character sends no change.
        EXPECT_EQ(static_cast<int>(c.kept.size()), countEvents(GuiEvent::EditBoxChange));
    }
}

// The length is checked beside the string because a stored NUL would make it 4. The single change
// event belongs to the 'c'.
TEST_F(EditTest, NulCharacterIsRejectedInTextMode)
{
    type(L"ab");
    events.clear();
    character(0);
    type(L"c");
    EXPECT_EQ(3, edit->getTextLength());
    EXPECT_EQ(L"abc", edit->getTextString());
    EXPECT_EQ(1, countEvents(GuiEvent::EditBoxChange));
}

// Two kinds of refusal differ in their events: 'm' is valid in Name mode but finds the box full
// and still reports a change, while a space fails the mode filter first and reports none.
TEST_F(EditTest, CharacterRefusedAtTheLimitChangesNothingButStillReportsAChange)
{
    edit->setLimits(12, EditInputMode::Name);
    type(L"abcdefghijkl");
    events.clear();
    character(L'm');
    EXPECT_EQ(L"abcdefghijkl", edit->getTextString());
    EXPECT_EQ(12, edit->getCaret());
    EXPECT_EQ(12, edit->getSelStart());
    EXPECT_EQ(1, countEvents(GuiEvent::EditBoxChange));
    // A character the mode rejects still reports nothing, also at the limit.
    character(L' ');
    EXPECT_EQ(1, countEvents(GuiEvent::EditBoxChange));
    // With a selection the new character replaces it, also at the limit.
    keyDown(VK_HOME);
    // Home and Shift+Right select just the 'a'. Replacing it leaves the length at 12, so 'Z' is
    // accepted.
    world.keysDown.insert(VK_SHIFT);
    keyDown(VK_RIGHT);
    world.keysDown.erase(VK_SHIFT);
    character(L'Z');
    EXPECT_EQ(L"Zbcdefghijkl", edit->getTextString());
    EXPECT_EQ(2, countEvents(GuiEvent::EditBoxChange));
}

// A text over the limit is refused as a whole, not cut to fit, but the caret still moves to the
// end of the old text.
TEST_F(EditTest, SetTextTooLongKeepsOldTextWithCaretAtItsEnd)
{
    edit->setLimits(5, EditInputMode::Text);
    edit->setText(L"abc");
    // Moves the caret off the end, so that its jump from 1 to 3 on the refused text can be seen.
    edit->placeCaret(1);
    edit->setText(L"abcdefgh");
    EXPECT_EQ(L"abc", edit->getTextString());
    EXPECT_EQ(3, edit->getCaret());
    // With true as second argument the new text is selected, from 0 to the caret at 3.
    edit->setText(L"xyz", true);
    EXPECT_EQ(0, edit->getSelStart());
    EXPECT_EQ(3, edit->getCaret());
}

TEST_F(EditTest, BackspaceDeleteAndOverwrite)
{
    type(L"abcd");
    character(8);
    EXPECT_EQ(L"abc", edit->getTextString());
    keyDown(VK_HOME);
    character(8);  // nothing left of the caret
    EXPECT_EQ(L"abc", edit->getTextString());
    events.clear();
    EXPECT_TRUE(keyDown(VK_DELETE));
    EXPECT_EQ(L"bc", edit->getTextString());
    EXPECT_EQ(1, countEvents(GuiEvent::EditBoxChange));
    keyDown(VK_END);
    // The event count stays at 1, so a Delete that removes nothing reports no change.
    keyDown(VK_DELETE);  // nothing at the end
    EXPECT_EQ(1, countEvents(GuiEvent::EditBoxChange));
    // Insert toggles overwrite; the key goes on to the dialog.
    keyDown(VK_HOME);
    EXPECT_FALSE(keyDown(VK_INSERT));
    EXPECT_FALSE(edit->getInsertMode());
    // In overwrite mode X and Y replace "bc"; Z finds no character under the caret and is
    // appended.
    type(L"XYZ");
    EXPECT_EQ(L"XYZ", edit->getTextString());
}

// The words start at 0, 4 and 9 and the text ends at 14. The double space at 7 and 8 makes the
// jumps between 4 and 9 cross more than one blank.
TEST_F(EditTest, SelectionWithShiftCtrlAAndWordJumps)
{
    type(L"one two  three");
    world.keysDown.insert(VK_CONTROL);
    keyDown(VK_LEFT);
    EXPECT_EQ(9, edit->getCaret());
    keyDown(VK_LEFT);
    EXPECT_EQ(4, edit->getCaret());
    keyDown(VK_RIGHT);
    EXPECT_EQ(9, edit->getCaret());
    world.keysDown.erase(VK_CONTROL);
    EXPECT_EQ(9, edit->getSelStart());  // without Shift the selection follows

    world.keysDown.insert(VK_SHIFT);
    keyDown(VK_END);
    world.keysDown.erase(VK_SHIFT);
    EXPECT_EQ(9, edit->getSelStart());
    EXPECT_EQ(14, edit->getCaret());
    // Ctrl+A with a selection present does nothing.
    character(1);
    EXPECT_EQ(9, edit->getSelStart());
    // Left without Shift drops the selection, after which Ctrl+A (code 1) selects everything.
    keyDown(VK_LEFT);
    character(1);
    EXPECT_EQ(0, edit->getSelStart());
    EXPECT_EQ(14, edit->getCaret());
    character(8);
    EXPECT_EQ(L"", edit->getTextString());
}

// Up and Down return true but leave the focus where it is, so the dialog does not use them to move
// between controls. Tab moves on to the button, the only other control.
TEST_F(EditTest, UpDownAreSwallowedTabAndEscapeAreNot)
{
    CDXUTButton* other = nullptr;
    dialog->addButton(9, L"next", 0, 0, 50, 20, 0, false, &other);
    EXPECT_TRUE(keyDown(VK_DOWN));
    EXPECT_TRUE(keyDown(VK_UP));
    EXPECT_EQ(edit, CDXUTDialog::getFocusedControl());
    // Asked of the box directly, since its own answer is wanted and not the dialog's.
    EXPECT_FALSE(edit->handleKeyboard(WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_TRUE(keyDown(VK_TAB));
    EXPECT_EQ(other, CDXUTDialog::getFocusedControl());
}

// Control codes stand for the shortcuts: 1 is Ctrl+A, 3 Ctrl+C, 22 Ctrl+V and 24 Ctrl+X.
TEST_F(EditTest, CopyCutPaste)
{
    type(L"hello world");
    character(1);  // all
    character(3);
    EXPECT_EQ(L"hello world", world.clipboard);
    world.clipboard = L"X";
    // Copying kept the whole text selected, so the paste replaces all of it with "X".
    character(22);
    EXPECT_EQ(L"X", edit->getTextString());
    type(L"yz");
    keyDown(VK_HOME);
    world.keysDown.insert(VK_SHIFT);
    keyDown(VK_RIGHT);
    world.keysDown.erase(VK_SHIFT);
    character(24);
    EXPECT_EQ(L"X", world.clipboard);
    EXPECT_EQ(L"yz", edit->getTextString());
    // Shift+Insert pastes, Ctrl+Insert copies.
    world.keysDown.insert(VK_SHIFT);
    // The cut left the caret at 0, so the pasted X lands in front of "yz".
    keyDown(VK_INSERT);
    world.keysDown.erase(VK_SHIFT);
    EXPECT_EQ(L"Xyz", edit->getTextString());
}

// Pasting keeps the length and substitutes what the mode does not allow: a space becomes '_' in
// Name mode, and the 'x' of "12x4" becomes '0' in Integer mode. Text mode changes nothing here.
TEST_F(EditTest, PasteIsFilteredByInputMode)
{
    struct Case {
        EditInputMode mode;
        std::wstring clip;
        std::wstring result;
    } cases[] = {
        {EditInputMode::Name, L"two words", L"two_words"},
        {EditInputMode::Integer, L"12x4", L"1204"},
        {EditInputMode::Text, L"any thing!", L"any thing!"},
    };
    for (const Case& c : cases) {
        edit->clearText();
        edit->setLimits(20, c.mode);
        world.clipboard = c.clip;
        character(22);
        EXPECT_EQ(c.result, edit->getTextString());
        EXPECT_EQ(c.clip, world.clipboard);  // the clipboard itself stays
    }
}

// The size has to be settled before the selection is deleted. Six characters exceed the limit of
// five even with all of "abcd" replaced, so text, selection and event count stay as they were.
TEST_F(EditTest, PasteThatDoesNotFitLeavesTextAndSelection)
{
    edit->setLimits(5, EditInputMode::Text);
    type(L"abcd");
    character(1);
    world.clipboard = L"123456";
    events.clear();
    character(22);
    EXPECT_EQ(L"abcd", edit->getTextString());
    EXPECT_EQ(0, edit->getSelStart());
    EXPECT_EQ(4, edit->getCaret());
    EXPECT_EQ(0, countEvents(GuiEvent::EditBoxChange));
    // Replacing the selection with something that fits works.
    world.clipboard = L"12345";
    edit->setLimits(6, EditInputMode::Text);
    character(22);
    EXPECT_EQ(L"12345", edit->getTextString());
}

// All text is selected first, so a paste that deleted the selection before it had the clipboard's
// data would show up as an empty box.
TEST_F(EditTest, ClipboardThatCannotOpenChangesNothing)
{
    type(L"abc");
    character(1);
    world.clipboardWorks = false;
    character(22);
    EXPECT_EQ(L"abc", edit->getTextString());
    EXPECT_EQ(0, edit->getSelStart());
}

// Neither copy nor cut may put the hidden text on the clipboard, and both drawing and caret
// placement work on the asterisks.
TEST_F(EditTest, PasswordModeMasksDrawingCaretAndClipboard)
{
    edit->setPasswordMode(true);
    type(L"iiiWWW");
    character(1);
    character(3);
    EXPECT_FALSE(world.clipboardSet);
    character(24);  // cut still deletes
    EXPECT_EQ(L"", edit->getTextString());
    EXPECT_FALSE(world.clipboardSet);

    type(L"secret");
    world.absTime = 1000.0;
    // Restarts the blink at the time just set, so the frame catches the caret in its visible
    // phase.
    edit->resetCaretBlink();
    device.clearCalls();
    render(0.001f);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(L"******", texts[0].text);
    // The caret stands where the sixth asterisk ends.
    auto fills = device.callsOf(gfx::RecordedCall::Kind::FillRect);
    // With no selection the caret is the only filled rectangle. Six asterisks of 10 pixels end at
    // 109 + 60, and the bar starts one pixel before that.
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(109 + 60 - 1, fills[0].rect.left);
    EXPECT_EQ(0xff000000u, fills[0].color);
}

TEST_F(EditTest, ClickPlacesCaretAtNearestEdgeAndDoubleClickSelectsAll)
{
    type(L"abcdef");
    // Offset 22 is nearer to the edge at 20 and gives 2, offset 27 is nearer to 30 and gives 3. A
    // click beyond the last character gives 6, and one in the border left of the text gives 0.
    struct Case {
        int x;
        int caret;
    } cases[] = {{109 + 22, 2}, {109 + 27, 3}, {109 + 200 - 20, 6}, {101, 0}};
    for (const Case& c : cases) {
        click(c.x, 120);
        EXPECT_EQ(c.caret, edit->getCaret()) << c.x;
        EXPECT_EQ(c.caret, edit->getSelStart()) << c.x;
    }
    mouse(WM_LBUTTONDBLCLK, 120, 120, MK_LBUTTON);
    mouse(WM_LBUTTONUP, 120, 120);
    EXPECT_EQ(0, edit->getSelStart());
    EXPECT_EQ(6, edit->getCaret());
}

// The press at offset 10 anchors the selection at 1, and the move to offset 40 takes the caret to
// 4.
TEST_F(EditTest, DragExtendsTheSelection)
{
    type(L"abcdef");
    mouse(WM_LBUTTONDOWN, 109 + 10, 120, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, 109 + 40, 120, MK_LBUTTON);
    mouse(WM_LBUTTONUP, 109 + 40, 120);
    EXPECT_EQ(1, edit->getSelStart());
    EXPECT_EQ(4, edit->getCaret());
    // Offset 60 would give caret 6 if the button release had not ended the drag.
    mouse(WM_MOUSEMOVE, 109 + 60, 120);  // no longer dragging
    EXPECT_EQ(4, edit->getCaret());
}

// With the caret at 26 and room for 18 characters, the first visible one is 26 - 18 = 8, the 'i'.
TEST_F(EditTest, CaretScrollsTheTextToStayVisible)
{
    type(L"abcdefghijklmnopqrstuvwxyz");  // 26 characters, 18 fit
    EXPECT_EQ(26, edit->getCaret());
    EXPECT_EQ(8, edit->getFirstVisible());
    keyDown(VK_HOME);
    EXPECT_EQ(0, edit->getFirstVisible());
    keyDown(VK_END);
    EXPECT_EQ(8, edit->getFirstVisible());
    device.clearCalls();
    render(0.001f);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(L"ijklmnopqrstuvwxyz", texts[0].text);
}

// Right sets the start at 1 and two Shift+Right take the caret to 3, which selects "bc". The fill
// therefore runs from 109 + 10 to 109 + 30.
TEST_F(EditTest, SelectionIsFilledAndRedrawnInItsColours)
{
    type(L"abcdef");
    keyDown(VK_HOME);
    keyDown(VK_RIGHT);
    world.keysDown.insert(VK_SHIFT);
    keyDown(VK_RIGHT);
    keyDown(VK_RIGHT);
    world.keysDown.erase(VK_SHIFT);
    device.clearCalls();
    render(0.001f);
    auto fills = device.callsOf(gfx::RecordedCall::Kind::FillRect);
    // A lower bound, because the caret is drawn as a filled rectangle too.
    ASSERT_GE(fills.size(), 1u);
    EXPECT_EQ(0xff28325cu, fills[0].color);
    EXPECT_EQ(119, fills[0].rect.left);
    EXPECT_EQ(139, fills[0].rect.right);
    auto texts = device.callsOf(gfx::RecordedCall::Kind::Text);
    // The text is drawn first in its normal colour, then the selected part again on top in the
    // selection's colour.
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ(0xff101010u, texts[0].color);
    EXPECT_EQ(L"bc", texts[1].text);
    EXPECT_EQ(0xffffffffu, texts[1].color);
}

TEST_F(EditTest, CaretBlinksAndOverwriteDrawsABlock)
{
    type(L"ab");
    keyDown(VK_HOME);
    world.absTime = 2000.0;
    edit->resetCaretBlink();
    // Nothing is selected, so the filled rectangles of a frame are the caret alone: 1 when shown,
    // 0 when hidden.
    auto caretDraws = [&] {
        device.clearCalls();
        render(0.001f);
        return device.count(gfx::RecordedCall::Kind::FillRect);
    };
    EXPECT_EQ(1, caretDraws());
    // Each step of 0.6 seconds flips the caret: shown at 0, hidden at 0.6, shown again at 1.2.
    world.absTime += 0.6;
    EXPECT_EQ(0, caretDraws());
    world.absTime += 0.6;
    EXPECT_EQ(1, caretDraws());
    keyDown(VK_INSERT);
    edit->resetCaretBlink();
    device.clearCalls();
    render(0.001f);
    auto fills = device.callsOf(gfx::RecordedCall::Kind::FillRect);
    ASSERT_EQ(1u, fills.size());
    // The block starts one pixel left of the text, like the bar, and ends where the 'a' does, at
    // 109 + 10.
    EXPECT_EQ(108, fills[0].rect.left);
    EXPECT_EQ(119, fills[0].rect.right);
    // Without the focus there is no caret.
    CDXUTDialog::clearFocus();
    EXPECT_EQ(0, caretDraws());
}

// The box does not start in Integer mode, so both accessors throw until setLimits selects it. An
// empty box then reads as 0.
TEST_F(EditTest, IntegerAccessorsOnlyInIntegerMode)
{
    EXPECT_THROW(edit->getInt(), std::invalid_argument);
    EXPECT_THROW(edit->setInt(3), std::invalid_argument);
    edit->setLimits(3, EditInputMode::Integer);
    edit->setInt(250);
    EXPECT_EQ(250, edit->getInt());
    EXPECT_EQ(3, edit->getCaret());
    edit->clearText();
    EXPECT_EQ(0, edit->getInt());
}

TEST_F(EditTest, SelectAllOnFocus)
{
    edit->setSelectAllOnFocus(true);
    edit->setText(L"name");
    // SetUp has already focused the box, so the focus must go away before requesting it can count
    // as gaining it. Until then the selection start sits with the caret at 4.
    CDXUTDialog::clearFocus();
    EXPECT_EQ(4, edit->getSelStart());
    CDXUTDialog::requestFocus(edit);
    EXPECT_EQ(0, edit->getSelStart());
    EXPECT_EQ(4, edit->getCaret());
}

// The handlers are called directly, and the point lies inside the box, so false comes from the
// disabled state and not from missing focus or a click beside it.
TEST_F(EditTest, DisabledBoxIgnoresEverything)
{
    edit->setEnabled(false);
    EXPECT_FALSE(edit->msgProc(WM_CHAR, L'a', 0));
    EXPECT_FALSE(edit->handleKeyboard(WM_KEYDOWN, VK_HOME, 0));
    EXPECT_FALSE(edit->handleMouse(WM_LBUTTONDOWN, POINT{120, 120}, 0, 0));
    EXPECT_EQ(L"", edit->getTextString());
}

// The maximum counts the terminator: 6 leaves five characters. An insertion goes in whole or not
// at all, so "abc" refuses "xyz" but takes "xy" and is then full.
TEST(TextBufferTest, LimitsAreAllOrNothing)
{
    TextBuffer buffer;
    buffer.setMaxSize(6);  // five characters
    EXPECT_TRUE(buffer.setText(L"abc"));
    EXPECT_FALSE(buffer.insertString(1, L"xyz"));
    EXPECT_EQ(L"abc", buffer.getText());
    EXPECT_TRUE(buffer.insertString(1, L"xy"));
    EXPECT_EQ(L"axybc", buffer.getText());
    EXPECT_FALSE(buffer.insertChar(0, L'q'));
    EXPECT_FALSE(buffer.insertChar(9, L'q'));
    EXPECT_FALSE(buffer.setText(L"123456"));
    EXPECT_EQ(L"axybc", buffer.getText());
    // Five characters have the indices 0 to 4, so 5 is already past the last one.
    EXPECT_FALSE(buffer.removeChar(5));
    EXPECT_TRUE(buffer.removeChar(0));
    EXPECT_EQ(L"xybc", buffer.getText());
}

// -1 lets the buffer choose its growth: 256 from nothing, otherwise twice the present size, as
// from 2000 to 4000. A request for 1000 gets double, 2000. Doubling 40000 would pass the ceiling
// and is cut to 0xffff, after which further growth fails.
TEST(TextBufferTest, CapacityGrowsByDoublingUpToTheCeiling)
{
    TextBuffer buffer(0);
    EXPECT_EQ(0, buffer.getBufferSize());
    EXPECT_TRUE(buffer.setBufferSize(-1));
    EXPECT_EQ(256, buffer.getBufferSize());
    EXPECT_TRUE(buffer.setBufferSize(1000));
    EXPECT_EQ(2000, buffer.getBufferSize());
    EXPECT_TRUE(buffer.setBufferSize(-1));
    EXPECT_EQ(4000, buffer.getBufferSize());
    EXPECT_TRUE(buffer.setBufferSize(40000));
    EXPECT_EQ(0xffff, buffer.getBufferSize());
    EXPECT_FALSE(buffer.setBufferSize(-1));
}

TEST(TextBufferTest, MeasuringWithoutAFontFails)
{
    TextBuffer buffer;
    buffer.setText(L"abc");
    // Starts at -1 to show that the failing call still sets the output to 0.
    int x = -1;
    EXPECT_EQ(E_FAIL, buffer.cpToX(1, false, &x));
    EXPECT_EQ(0, x);
}

} // namespace
