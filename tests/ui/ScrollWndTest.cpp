// Scrolling list: row layout, replacing, scrolling, drawing, mouse and row events, with the
// recording device's fixed-width text (font slot 0 is 20 px: 10 px a character, 20 a line).

#include "gfx/RecordingDevice.h"
#include "ui/DXUTControls.h"
#include "ui/GuiServices.h"
#include "ui/RkScrollWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// One call of the row handler. The row pointer is kept for comparing: a handler may clear the
// window, so it should not be followed later.
struct RowEvent {
    UINT event;
    RkWndItem* row;
    int id;
};

struct DialogEvent {
    UINT event;
    int id;
};

void RecordDialogEvent(UINT event, int id, CDXUTControl*, void* context)
{
    // The context is the address of the fixture's dialogEvents, as handed to setCallback in SetUp;
    // both places must agree on its type because the cast cannot check it.
    static_cast<std::vector<DialogEvent>*>(context)->push_back({event, id});
}

// The hook receives no context argument, so its calls are collected in a global, which SetUp
// empties before installing the hook.
std::vector<std::pair<RkScrollWnd*, UINT>> gNotified;
void RecordNotify(RkScrollWnd* w, UINT code) { gNotified.push_back({w, code}); }

// A control that still uses itself after its click has been handled, as a real control may.
class TouchyButton : public CDXUTButton {
public:
    using CDXUTButton::CDXUTButton;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override
    {
        bool handled = CDXUTButton::handleMouse(message, pt, wParam, lParam);
        // This write to a member comes after the click has run the row handler. If replacing or
        // clearing the row destroyed the button during the click, this line would touch freed
        // memory.
        ++calls;
        return handled;
    }
    int calls = 0;
};

class ScrollWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiServices s;
        s.playEffect = [](int) {};
        s.playMusic = [](int, bool, bool) {};
        s.setCapture = [] {};
        s.releaseCapture = [] {};
        GuiSetServices(s);
        // The manager gets its device and reset before the dialog is tied to it, so controls can
        // measure and draw text from the start.
        ASSERT_EQ(S_OK, manager.onCreateDevice(&device));
        ASSERT_EQ(S_OK, manager.onResetDevice());
        dialog.Init(&manager, false);
        dialog.setVisible(true);
        dialog.setSize(1024, 768);
        dialog.setCallback(&RecordDialogEvent, &dialogEvents);
        wnd = new RkScrollWnd(&dialog); // the dialog owns it
        wnd->setLocation(100, 50);
        wnd->setSize(173, 200); // rows 173 - 20 - 3 = 150 wide
        wnd->setRowEventHandler(MakeDelegate3(this, &ScrollWndTest::onRowEvent));
        gNotified.clear();
        SetScrollWndNotify(&RecordNotify);
    }
    void TearDown() override
    {
        SetScrollWndNotify(nullptr);
        CDXUTDialog::clearFocus();
        GuiResetServices();
    }

    void onRowEvent(UINT event, RkWndItem* row, int id)
    {
        // The event is stored before the test's own hook runs, so it is counted even when the hook
        // replaces or clears the row.
        rowEvents.push_back({event, row, id});
        if (onRow)
            onRow(row);
    }

    CDXUTButton* button(int w, int h)
    {
        auto* b = new CDXUTButton(&dialog);
        b->setSize(w, h);
        return b;
    }
    RkWndItem* buttonRow(std::vector<int> widths, int32_t value = 0, int id0 = 1)
    {
        // The row comes back uncommitted: the caller either commits it or keeps it in a
        // unique_ptr. Ids count up from id0, so widths {60, 60} with id0 11 give controls 11 and
        // 12, each 40 high.
        RkWndItem* row = wnd->newRow(0, 0, value);
        for (int w : widths)
            row->addControl(new RkControlElement(button(w, 40), id0++));
        return row;
    }
    bool mouse(UINT message, int x, int y, WPARAM w = 0) { return dialog.msgProc(nullptr, message, w, MAKELPARAM(x, y)); }
    void click(int x, int y)
    {
        mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        mouse(WM_LBUTTONUP, x, y);
    }

    gfx::RecordingDevice device;
    CDXUTDialogResourceManager manager;
    CDXUTDialog dialog;
    RkScrollWnd* wnd = nullptr;
    std::vector<RowEvent> rowEvents;
    std::vector<DialogEvent> dialogEvents;
    std::function<void(RkWndItem*)> onRow;
};

TEST_F(ScrollWndTest, ControlsFlowAlongTheLineAndWrap)
{
    // Neighbours on a line are 3 px apart, and a control needs its width plus 3 within the 150.
    // Three 40s sit at 0, 43 and 86; a fourth would start at 129 and end at 169, so it wraps to y
    // 40. Two 100s need 203 and wrap as well.
    struct Case {
        std::vector<int> widths;
        std::vector<std::pair<int, int>> at; // x, y of each
        int height;
    } cases[] = {
        {{100, 100}, {{0, 0}, {0, 40}}, 80},
        {{40, 40, 40}, {{0, 0}, {43, 0}, {86, 0}}, 40},
        {{40, 40, 40, 40}, {{0, 0}, {43, 0}, {86, 0}, {0, 40}}, 80},
        {{146}, {{0, 0}}, 40}, // 146 + 3 < 150: fits alone
    };
    for (const Case& c : cases) {
        // The row is not committed, so the test owns it and deletes it at the end of each pass.
        std::unique_ptr<RkWndItem> row(buttonRow(c.widths));
        ASSERT_EQ(row->elements.size(), c.at.size());
        for (size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_EQ(row->elements[i]->x, c.at[i].first) << c.widths.size() << " #" << i;
            EXPECT_EQ(row->elements[i]->y, c.at[i].second) << c.widths.size() << " #" << i;
        }
        EXPECT_EQ(row->height, c.height);
        EXPECT_EQ(row->width, 150);
    }
    // Deleting the unused rows uncounted their controls.
    EXPECT_EQ(wnd->getControlElementCount(), 0);

    std::unique_ptr<RkWndItem> row(wnd->newRow());
    // 147 + 3 is exactly 150, which is already too wide even for an empty line, while 146 still
    // fits.
    auto* tooWide = new RkControlElement(button(147, 40), 1);
    EXPECT_THROW(row->addControl(tooWide), std::invalid_argument);
    // The refused element stays with the caller, so addControl has to throw before it takes
    // ownership.
    delete tooWide;
    EXPECT_THROW(RkControlElement(nullptr, 1), std::invalid_argument);
}

TEST_F(ScrollWndTest, TextTakesWholeLinesAndWraps)
{
    std::unique_ptr<RkWndItem> row(buttonRow({40}));
    auto* text = new RkTextElement(L"aaaa bbbb cccc dddd", 0xFF00FF00);
    row->addText(text);
    EXPECT_EQ(text->x, 0);
    EXPECT_EQ(text->y, 40); // below the button's line
    int w = 0, h = 0;
    text->getSize(&w, &h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 40); // 19 characters of 10 px in 150 px: two lines
    EXPECT_EQ(row->height, 80);
    EXPECT_EQ(row->lineTop, 80);
    // The next control starts below the text.
    auto* after = new RkControlElement(button(40, 30), 9);
    row->addControl(after);
    EXPECT_EQ(after->x, 0);
    EXPECT_EQ(after->y, 80);
    EXPECT_EQ(text->getControl()->getUserData(), reinterpret_cast<uintptr_t>(row.get()));
    EXPECT_EQ(after->getControl()->getID(), 9);

    // Empty text is stored as a space and a line break, which gives a row holding nothing but a
    // blank line some height.
    auto* blank = new RkTextElement(L"", 0xFFFFFFFF);
    EXPECT_EQ(static_cast<CDXUTStatic*>(blank->getControl())->getText(), L" \r\n");
    std::unique_ptr<RkWndItem> other(wnd->newRow());
    other->addText(blank);
    EXPECT_GT(other->height, 0);
    EXPECT_LE(other->height, 20); // one blank line
}

TEST_F(ScrollWndTest, ReplacingFromTheMark)
{
    std::unique_ptr<RkWndItem> row(wnd->newRow());
    // Without a mark set by beginReplace there is nothing to replace, and the text is not appended
    // either.
    row->replaceWithText(new RkTextElement(L"nothing marked", 0));
    EXPECT_TRUE(row->elements.empty());

    row->addText(new RkTextElement(L"Invite from Ann", 0));
    row->beginReplace();
    EXPECT_THROW(row->beginReplace(), std::invalid_argument);
    row->addControl(new RkControlElement(button(60, 40), 1));
    row->addControl(new RkControlElement(button(60, 40), 2));
    EXPECT_EQ(wnd->getControlElementCount(), 2);
    // 20 for the line of text plus 40 for the buttons: 60. The replacement text needs just 20, yet
    // the height stays 60, so the rows below do not have to move.
    const int height = row->height;

    row->replaceWithText(new RkTextElement(L"you accepted", 0));
    ASSERT_EQ(row->elements.size(), 2u);
    EXPECT_EQ(wnd->getControlElementCount(), 0);
    EXPECT_EQ(row->elements[1]->x, 0);
    EXPECT_EQ(row->elements[1]->y, 20);
    EXPECT_EQ(row->height, height); // not recomputed
    // With the cursor at the row's full width, a further control no longer fits on this line and
    // has to wrap.
    EXPECT_EQ(row->cursorX, row->width);

    // The mark outlives a replacement: the second call removes "you accepted" and puts "expired"
    // in its place, and the text before the mark stays.
    row->replaceWithText(new RkTextElement(L"expired", 0));
    ASSERT_EQ(row->elements.size(), 2u);
    EXPECT_EQ(static_cast<CDXUTStatic*>(row->elements[1]->getControl())->getText(), L"expired");
    EXPECT_EQ(static_cast<CDXUTStatic*>(row->elements[0]->getControl())->getText(), L"Invite from Ann");
}

TEST_F(ScrollWndTest, NotifiesOnFirstAndLastControl)
{
    // The hook fires when the control count leaves zero and when it returns to zero. The second
    // button and the second row do not change that, so the next call comes from clear().
    RkWndItem* r1 = buttonRow({40, 40});
    EXPECT_EQ(gNotified.size(), 1u);
    r1->commit();
    buttonRow({40})->commit();
    EXPECT_EQ(gNotified.size(), 1u);
    wnd->clear();
    ASSERT_EQ(gNotified.size(), 2u);
    EXPECT_EQ(gNotified[1].first, wnd);
    EXPECT_EQ(gNotified[1].second, kScrollWndControlsNotify);
    EXPECT_EQ(wnd->getRowCount(), 0u);
    EXPECT_EQ(wnd->getContentHeight(), 0);
    // The track ends one past the content height, so an empty list gives 1; six rows of 40 would
    // give 241.
    EXPECT_EQ(wnd->getScrollBar()->getTrackEnd(), 1);

    // A window destroyed with its dialog does not call the hook.
    buttonRow({40})->commit();
    // The count rises from zero again, which is the third call.
    EXPECT_EQ(gNotified.size(), 3u);
    dialog.removeAllControls();
    EXPECT_EQ(gNotified.size(), 3u);
}

TEST_F(ScrollWndTest, RowsCommitFindAndRefuseEmpty)
{
    RkWndItem* a = buttonRow({40}, 7);
    a->commit();
    // Both rows carry the value 7, and the lookup returns the one committed last.
    RkWndItem* b = buttonRow({40}, 7);
    b->commit();
    EXPECT_EQ(b->y, 40);
    EXPECT_EQ(wnd->findRowByValue(7), b);
    EXPECT_EQ(wnd->findRowByValue(8), nullptr);
    // An empty row is refused and still belongs to the unique_ptr, so commit has to throw before
    // the window takes the row over.
    std::unique_ptr<RkWndItem> empty(wnd->newRow());
    EXPECT_THROW(empty->commit(), std::invalid_argument);
}

TEST_F(ScrollWndTest, ViewFollowsTheEndUnlessTheThumbIsDragged)
{
    for (int i = 0; i < 6; ++i)
        buttonRow({40}, i)->commit();
    EXPECT_EQ(wnd->getContentHeight(), 240);
    // Content of 240 gives a track end of 241; less the 200 px view, the last position is 41.
    EXPECT_EQ(wnd->getScrollPos(), 241 - 200);

    device.clearCalls();
    wnd->render(0.016f);
    // Scrolled by 41: rows 0 and 1 are cut by the top edge, 2 to 5 are whole.
    std::vector<bool> shown;
    // A control whose row is cut by the edge is hidden whole. Row 1 covers 40 to 80 and loses its
    // first pixel at scroll 41, while row 5 ends at 240 - 41 = 199, inside the view of 200.
    for (size_t i = 0; i < wnd->getRowCount(); ++i)
        shown.push_back(wnd->getRow(i)->elements[0]->getControl()->getVisible());
    EXPECT_EQ(shown, (std::vector<bool>{false, false, true, true, true, true}));
    EXPECT_EQ(wnd->getRow(2)->elements[0]->getControl()->getY(), 50 + 80 - 41);
    EXPECT_EQ(wnd->getRow(2)->elements[0]->getControl()->getX(), 100 + 3);
    EXPECT_EQ(wnd->getScrollBar()->getX(), 100 + 173 - 20);

    // Grab the thumb: new rows no longer move the view.
    const RECT thumb = wnd->getScrollBar()->getThumbRect();
    ASSERT_LT(thumb.top, thumb.bottom);
    mouse(WM_LBUTTONDOWN, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2, MK_LBUTTON);
    ASSERT_TRUE(wnd->getScrollBar()->isDragging());
    // Read after the press, so the check below concerns the new row alone and not any movement
    // caused by grabbing the thumb.
    const int held = wnd->getScrollPos();
    buttonRow({40})->commit();
    EXPECT_EQ(wnd->getScrollPos(), held);
    mouse(WM_LBUTTONUP, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    // Once the thumb is released, the next commit jumps to the end again: eight rows make 320, the
    // track end is 321 and the position 121.
    buttonRow({40})->commit();
    EXPECT_EQ(wnd->getScrollPos(), 321 - 200);
}

TEST_F(ScrollWndTest, DrawingNeedsAPlaceAndSize)
{
    // A window without a place and size refuses to draw; once both are given, the same window
    // draws even though it has no rows.
    RkScrollWnd* unplaced = new RkScrollWnd(&dialog);
    EXPECT_THROW(unplaced->render(0.016f), std::invalid_argument);
    unplaced->setLocation(0, 0);
    unplaced->setSize(100, 100);
    EXPECT_NO_THROW(unplaced->render(0.016f));
}

TEST_F(ScrollWndTest, RowControlClicksGoToTheRowHandler)
{
    RkWndItem* row = buttonRow({60, 60}, 3, 11);
    row->commit();
    wnd->render(0.016f); // places the controls: row at the window's top (100 + 3, 50)
    // Kept to compare after the click: handling a row control's event must leave the dialog with
    // the callback it had.
    GuiEventCallback before = dialog.getCallback();
    dialogEvents.clear();
    // The window's left edge at 100, the 3 px margin, then 63 for the first button and its gap; 10
    // more lands inside the second button.
    click(100 + 3 + 63 + 10, 50 + 10); // the second button
    ASSERT_EQ(rowEvents.size(), 1u);
    EXPECT_EQ(rowEvents[0].event, GuiEvent::ButtonClicked);
    EXPECT_EQ(rowEvents[0].row, row);
    EXPECT_EQ(rowEvents[0].id, 12);
    // Other events may still reach the dialog, but the click itself must go to the row handler and
    // not to both.
    for (const DialogEvent& e : dialogEvents)
        EXPECT_NE(e.event, GuiEvent::ButtonClicked);
    EXPECT_EQ(dialog.getCallback(), before);

    // Enter and leave never reach the row handler.
    RowEventCallback(GuiEvent::MouseEnter, 12, row->elements[1]->getControl(), wnd);
    RowEventCallback(GuiEvent::MouseLeave, 12, row->elements[1]->getControl(), wnd);
    EXPECT_EQ(rowEvents.size(), 1u);
    // The context has to be the scroll window; a null one is refused with an exception.
    EXPECT_THROW(RowEventCallback(GuiEvent::ButtonClicked, 12, nullptr, nullptr), std::invalid_argument);
}

TEST_F(ScrollWndTest, AButtonMayReplaceOrClearItsOwnRowWhenClicked)
{
    RkWndItem* row = wnd->newRow(0, 0, 1);
    row->addText(new RkTextElement(L"Ann invites you", 0));
    // The mark is set after the text, so a replacement takes away both buttons and keeps the
    // invitation.
    row->beginReplace();
    auto* accept = new TouchyButton(&dialog);
    accept->setSize(60, 30);
    row->addControl(new RkControlElement(accept, 21));
    row->addControl(new RkControlElement(button(60, 30), 22));
    row->commit();
    wnd->render(0.016f);
    // The handler runs while the clicked button is still inside its own handleMouse, so the button
    // may leave the row now but must stay alive until that call returns.
    onRow = [](RkWndItem* r) { r->replaceWithText(new RkTextElement(L"you accepted", 0)); };
    // The invitation's 15 characters fill one 20 px line, so the buttons start at y 50 + 20; 10
    // more is inside Accept.
    click(100 + 3 + 10, 50 + 20 + 10); // Accept
    ASSERT_EQ(rowEvents.size(), 1u);
    EXPECT_EQ(rowEvents[0].id, 21);
    ASSERT_EQ(row->elements.size(), 2u);
    // The buttons stop counting as soon as they are replaced.
    EXPECT_EQ(wnd->getControlElementCount(), 0);
    wnd->render(0.016f);
    click(100 + 3 + 10, 50 + 20 + 10); // where the button was: nothing
    EXPECT_EQ(rowEvents.size(), 1u);

    RkWndItem* second = buttonRow({60}, 2, 31);
    second->commit();
    wnd->render(0.016f);
    // The y is read from the control after drawing, because render is what places it in the
    // window.
    const int y = second->elements[0]->getControl()->getY();
    // A harder case than replacing: the handler clears the window, and with it the row and button
    // whose click is still being handled.
    onRow = [this](RkWndItem*) { wnd->clear(); };
    click(100 + 3 + 10, y + 10);
    EXPECT_EQ(rowEvents.size(), 2u);
    EXPECT_EQ(wnd->getRowCount(), 0u);
    EXPECT_EQ(wnd->getControlElementCount(), 0);
}

TEST_F(ScrollWndTest, HoverFollowsTheMouseAndEndsOnMoveOrSize)
{
    RkWndItem* row = buttonRow({60}, 0, 5);
    row->commit();
    wnd->render(0.016f);
    CDXUTControl* b = row->elements[0]->getControl();
    mouse(WM_MOUSEMOVE, 100 + 3 + 10, 50 + 10);
    EXPECT_EQ(wnd->getHoveredControl(), b);
    EXPECT_TRUE(b->isMouseOver());
    // x 260 lies in the bar, which covers the window's last 20 px, from 253 to 273. Moving there
    // must end the button's hover before the bar takes it.
    mouse(WM_MOUSEMOVE, 100 + 160, 50 + 100); // over the scroll bar
    EXPECT_FALSE(b->isMouseOver());
    EXPECT_EQ(wnd->getHoveredControl(), wnd->getScrollBar());
    mouse(WM_MOUSEMOVE, 100 + 3 + 10, 50 + 10);
    // A size message ends the hover without any mouse movement, since the controls may no longer
    // be under the pointer.
    wnd->handleMouse(WM_SIZE, POINT{0, 0}, 0, 0);
    EXPECT_EQ(wnd->getHoveredControl(), nullptr);
    EXPECT_FALSE(b->isMouseOver());
    mouse(WM_MOUSEMOVE, 100 + 3 + 10, 50 + 10);
    wnd->onMouseLeave();
    EXPECT_EQ(wnd->getHoveredControl(), nullptr);
    EXPECT_FALSE(b->isMouseOver());
}

TEST_F(ScrollWndTest, RowsMayBeAddedWhileAnotherThreadDraws)
{
    // The drawing thread sees the rows and the content height only as a whole: under the
    // window's lock the rows always add up to the height and lie one below the other.
    std::atomic<bool> stop{false};
    // Both threads use these, so they are atomic: torn counts mismatches, and looks shows that the
    // drawing thread really made checks.
    std::atomic<int> torn{0}, looks{0};
    std::thread renderer([&] {
        while (!stop) {
            wnd->render(0.016f);
            // Held over the whole walk and the height comparison. Without it a commit could land
            // between them, and the sum would differ although the window itself was consistent.
            std::lock_guard<std::recursive_mutex> lock(wnd->lock());
            int sum = 0;
            for (size_t i = 0; i < wnd->getRowCount(); ++i) {
                const RkWndItem* row = wnd->getRow(i);
                if (row->y != sum)
                    ++torn;
                sum += row->height;
            }
            if (sum != wnd->getContentHeight())
                ++torn;
            ++looks;
        }
    });
    // Runs at least 300 commits, and longer if the drawing thread started late, so that at least
    // 50 checks overlap with the changes. Four 40 px buttons wrap onto two lines, making each row
    // 80 high.
    for (int i = 0; i < 300 || looks < 50; ++i) {
        buttonRow({40, 40, 40, 40}, i)->commit();
        // Clearing after each 50 rows lets the drawing thread also meet rows being removed, and
        // keeps the list short.
        if (i % 50 == 49)
            wnd->clear();
    }
    // The renderer must be told to stop before the join, or the join would wait forever.
    stop = true;
    renderer.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
