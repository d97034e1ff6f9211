// Scroll bar arithmetic, arrow repeat, spinner values and the progress bar.

#include "GuiTestSupport.h"

#include <stdexcept>

namespace {

// Tests for bars placed directly in the dialog. Several send messages straight to the control and
// so leave out the dialog's routing.
class ScrollBarTest : public GuiTest {
protected:
    // A free-standing bar 20 wide and 140 high: arrows of 20, a 100-pixel track.
    CDXUTScrollBar* makeBar(bool proportional)
    {
        // The bar is handed to the dialog and the tests do not delete it. With the bounds below,
        // the arrows cover rows 0 to 20 and 120 to 140, and the track lies between them.
        auto* bar = new CDXUTScrollBar(dialog.get(), proportional);
        EXPECT_EQ(S_OK, dialog->addControl(bar));
        bar->setBounds(0, 0, 20, 140);
        return bar;
    }
};

TEST_F(ScrollBarTest, ThumbSizeAndHiding)
{
    CDXUTScrollBar* bar = makeBar(true);
    bar->setTrackRange(0, 40);
    bar->setPageSize(8);
    EXPECT_TRUE(bar->isThumbShown());
    // A proportional thumb takes the visible share of the track: 100 x 8 / 40 = 20 pixels.
    EXPECT_EQ(20, bar->getThumbRect().bottom - bar->getThumbRect().top);

    CDXUTScrollBar* plain = makeBar(false);
    plain->setTrackRange(0, 40);
    plain->setPageSize(8);
    EXPECT_EQ(20, plain->getThumbRect().bottom - plain->getThumbRect().top);  // as high as wide
    plain->setSize(10, 140);
    EXPECT_EQ(10, plain->getThumbRect().bottom - plain->getThumbRect().top);

    // Everything fits: no thumb and, hiding while idle, nothing drawn.
    CDXUTScrollBar* idle = makeBar(true);
    idle->setTrackRange(0, 5);
    idle->setPageSize(8);
    EXPECT_FALSE(idle->isThumbShown());
    // The other two bars would draw sprites of their own, so they are hidden and the count below
    // speaks only for the idle bar.
    bar->setVisible(false);
    plain->setVisible(false);
    device.clearCalls();
    render();
    EXPECT_EQ(0, device.count(gfx::RecordedCall::Kind::SpriteDraw));
    idle->setAutoHide(false);
    // The long frame gives the blended colours time to arrive at their disabled values before they
    // are read.
    render(1.0f);
    // Both arrows are drawn disabled.
    EXPECT_EQ(0x64ffffffu, ArgbFromColor(idle->getElement(1)->textureColor.current));
    EXPECT_EQ(0x64ffffffu, ArgbFromColor(idle->getElement(2)->textureColor.current));
}

TEST_F(ScrollBarTest, PositionClampingAndShowItem)
{
    CDXUTScrollBar* bar = makeBar(false);
    bar->setTrackRange(0, 20);
    bar->setPageSize(8);
    // The last position is the range minus the page, 20 - 8 = 12, so that the final page is always
    // full. A request for 15 ends there.
    struct Case {
        int set, expected;
    } positions[] = {{-5, 0}, {5, 5}, {15, 12}, {12, 12}};
    for (const auto& c : positions) {
        bar->setTrackPos(c.set);
        EXPECT_EQ(c.expected, bar->getTrackPos()) << c.set;
    }
    bar->setTrackPos(0);
    bar->showItem(10);
    // Item 10 must become the last visible row: 10 - 8 + 1 = 3. Item 1 then lies above the page
    // and becomes its first row.
    EXPECT_EQ(3, bar->getTrackPos());
    bar->showItem(1);
    EXPECT_EQ(1, bar->getTrackPos());
    bar->showItem(99);
    EXPECT_EQ(12, bar->getTrackPos());
}

TEST_F(ScrollBarTest, HoldingTheDownArrowRepeats)
{
    CDXUTScrollBar* bar = makeBar(false);
    bar->setTrackRange(0, 100);
    bar->setPageSize(8);
    mouse(WM_LBUTTONDOWN, 10, 130, MK_LBUTTON);  // the down arrow
    // The press itself moves one row at once; the repeats come later, from rendering.
    EXPECT_EQ(1, bar->getTrackPos());
    // The advances add up. Nothing happens at 0.30 s, the first repeat comes by 0.34, none at
    // 0.38, the next by 0.40 and another by 0.46. The first wait is therefore much longer than the
    // gaps between repeats.
    struct Step {
        double advance;
        int expected;
    } steps[] = {{0.30, 1}, {0.04, 2}, {0.04, 2}, {0.02, 3}, {0.06, 4}};
    for (const auto& s : steps) {
        // The repeat follows the application clock and is carried out while a frame is drawn, so
        // both the clock and a render are needed.
        world.appTime += s.advance;
        render();
        EXPECT_EQ(s.expected, bar->getTrackPos()) << "after " << s.advance;
    }
    // Off the arrow the repeat pauses.
    bar->handleMouse(WM_MOUSEMOVE, POINT{10, 60}, 0, 0);
    // A whole second would be enough for many repeats, but with the mouse on the track the
    // position has to hold at 4.
    world.appTime += 1.0;
    render();
    EXPECT_EQ(4, bar->getTrackPos());
    mouse(WM_LBUTTONUP, 10, 60);
    EXPECT_EQ(0, bar->getArrowState());
}

TEST_F(ScrollBarTest, DraggingTheThumbToTheBottomReachesTheLastRow)
{
    CDXUTScrollBar* bar = makeBar(true);
    bar->setTrackRange(0, 40);
    bar->setPageSize(8);
    // A copy, because the thumb moves during the drag and the later points are measured from where
    // it started.
    RECT thumb = bar->getThumbRect();
    EXPECT_TRUE(bar->handleMouse(WM_LBUTTONDOWN, POINT{10, thumb.top + 5}, 0, 0));
    EXPECT_TRUE(bar->isDragging());
    // Far below the bar. The position stops at 40 - 8 = 32 and the thumb rests exactly on the
    // track's lower end.
    bar->handleMouse(WM_MOUSEMOVE, POINT{10, 500}, 0, 0);
    EXPECT_EQ(32, bar->getTrackPos());
    EXPECT_EQ(bar->getTrackRect().bottom, bar->getThumbRect().bottom);
    // The press was 5 pixels below the thumb's top, and the drag keeps that distance. Adding 5
    // here makes the thumb travel exactly 40 pixels.
    bar->handleMouse(WM_MOUSEMOVE, POINT{10, thumb.top + 5 + 40}, 0, 0);
    // 40 pixels of the 80 the thumb can travel, with half a row of rounding.
    EXPECT_EQ((40 + 80 / 64) * 32 / 80, bar->getTrackPos());
    bar->handleMouse(WM_LBUTTONUP, POINT{10, 0}, 0, 0);
    EXPECT_FALSE(bar->isDragging());
}

TEST_F(ScrollBarTest, TrackPressPagesTowardThePoint)
{
    CDXUTScrollBar* bar = makeBar(true);
    bar->setTrackRange(0, 40);
    bar->setPageSize(8);
    EXPECT_TRUE(bar->handleMouse(WM_LBUTTONDOWN, POINT{10, 100}, 0, 0));
    // The thumb covers rows 20 to 40, so a press at 100 is below it and pages down. A step is one
    // row less than the page, 8 - 1 = 7, which keeps one row in view.
    EXPECT_EQ(7, bar->getTrackPos());
    EXPECT_TRUE(bar->handleMouse(WM_LBUTTONDOWN, POINT{10, 21}, 0, 0));
    EXPECT_EQ(0, bar->getTrackPos());
    // The bar is only 20 pixels wide, so a press at x = 50 is not its own and must be left for
    // others.
    EXPECT_FALSE(bar->handleMouse(WM_LBUTTONDOWN, POINT{50, 100}, 0, 0));
}

TEST_F(ScrollBarTest, LostCaptureEndsTheDrag)
{
    CDXUTScrollBar* bar = makeBar(true);
    bar->setTrackRange(0, 40);
    bar->setPageSize(8);
    bar->handleMouse(WM_LBUTTONDOWN, POINT{10, bar->getThumbRect().top + 1}, 0, 0);
    ASSERT_TRUE(bar->isDragging());
    int other = 0;
    EXPECT_FALSE(bar->msgProc(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(&other)));
    EXPECT_FALSE(bar->isDragging());
}

TEST_F(ScrollBarTest, SpinnerValuesAndEvents)
{
    auto* spin = new CDXUTScrollButton(dialog.get());
    ASSERT_EQ(S_OK, dialog->addControl(spin));
    spin->setID(201);
    spin->setBounds(0, 0, 20, 40);  // two arrows of 20, no track
    spin->setRange(0, 10);
    spin->setValue(3);
    // The spinner keeps its value upside down in the scroll position, 10 - 3 = 7. That is how the
    // up arrow, which lowers the position, raises the value.
    EXPECT_EQ(7, spin->getTrackPos());
    EXPECT_EQ(3, spin->getValue());
    click(10, 5);  // up arrow
    EXPECT_EQ(4, spin->getValue());
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_EQ(201, events.back().id);
    spin->setValue(10);
    // At the maximum a click changes nothing, and so it sends no event either.
    click(10, 5);
    EXPECT_EQ(10, spin->getValue());
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    click(10, 30);  // down arrow
    EXPECT_EQ(9, spin->getValue());
    spin->setValue(-4);
    EXPECT_EQ(0, spin->getValue());

    // A range that does not start at zero checks that the minimum is taken into account when
    // converting between position and value.
    spin->setRange(10, 13);
    spin->setValue(12);
    EXPECT_EQ(12, spin->getValue());
    EXPECT_THROW(spin->setRange(5, 4), std::invalid_argument);
}

TEST_F(ScrollBarTest, SpinnerIsDrawn)
{
    auto* spin = new CDXUTScrollButton(dialog.get());
    ASSERT_EQ(S_OK, dialog->addControl(spin));
    spin->setBounds(0, 0, 20, 40);
    spin->setRange(0, 10);
    device.clearCalls();
    render();
    // The two arrows (the track between them is empty); never a thumb.
    auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    // An ASSERT, because both elements are read next.
    ASSERT_EQ(2u, sprites.size());
    EXPECT_EQ(192, sprites[0].source.top);
    EXPECT_EQ(223, sprites[1].source.top);
}

// Holds an upright progress bar, 20 by 200 pixels at (100, 100), running from 0 to 100. Without
// images it draws a plain box; with them the background is drawn first and the filled part second.
class ProgressTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        bar = new CDXUTProgressBar(dialog.get());
        ASSERT_EQ(S_OK, dialog->addControl(bar));
        bar->setBounds(100, 100, 20, 200);
        bar->setRange(0, 100);
    }
    CDXUTProgressBar* bar = nullptr;
};

TEST_F(ProgressTest, WithoutImagesFillsAWhiteBox)
{
    device.clearCalls();
    render();
    auto fills = device.callsOf(gfx::RecordedCall::Kind::FillRect);
    ASSERT_EQ(1u, fills.size());
    EXPECT_EQ(0x80ffffffu, fills[0].color);
    EXPECT_EQ(100, fills[0].rect.left);
    // The bounds hold a height, so the bottom edge is 100 + 200.
    EXPECT_EQ(300, fills[0].rect.bottom);
}

TEST_F(ProgressTest, UprightBarAtHalfFillsTheLowerHalf)
{
    bar->setImages(1, RECT{0, 0, 121, 36}, 1, RECT{0, 38, 121, 74});
    bar->setValue(50);
    device.clearCalls();
    render();
    auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    ASSERT_EQ(2u, sprites.size());
    const auto& fill = sprites[1];
    // The picture lies on its side: its width runs along the bar, so the value cuts the width. 121
    // x 0.5 = 60.5 becomes 61.
    EXPECT_EQ(61, fill.source.right - fill.source.left);  // 121 x 0.5 rounded
    // Map the fill picture's corners through the recorded transform.
    auto map = [&](float x, float y) {
        return gfx::Vec3TransformCoord(gfx::Vec3(x, y, 0), fill.transform);
    };
    gfx::Vec3 topLeft = map(0, 0);
    // The 61 cut columns have to cover exactly 100 pixels. Scaling by the full picture, 200 / 121,
    // would give 100.8 and miss the tolerance, so the scale must come from the rounded cut.
    gfx::Vec3 farEnd = map(61, 36);
    EXPECT_NEAR(100, topLeft.x, 0.01);
    EXPECT_NEAR(300, topLeft.y, 0.01);  // the picture starts at the bar's bottom
    EXPECT_NEAR(120, farEnd.x, 0.01);
    EXPECT_NEAR(200, farEnd.y, 0.01);   // and grows up to the middle
}

TEST_F(ProgressTest, HorizontalFillIsCutFromTheLeft)
{
    bar->setBounds(100, 100, 200, 20);
    bar->setHorizontal(true);
    bar->setImages(1, RECT{0, 0, 100, 10}, 1, RECT{0, 20, 100, 30});
    bar->setValue(25);
    device.clearCalls();
    render();
    auto sprites = device.callsOf(gfx::RecordedCall::Kind::SpriteDraw);
    ASSERT_EQ(2u, sprites.size());
    EXPECT_EQ(25, sprites[1].source.right);
    // The 25 columns kept cover a quarter of 200 pixels, so the right end lands at 100 + 50 and
    // the bottom at 100 + 20.
    gfx::Vec3 end = gfx::Vec3TransformCoord(gfx::Vec3(25, 10, 0), sprites[1].transform);
    EXPECT_NEAR(150, end.x, 0.01);
    EXPECT_NEAR(120, end.y, 0.01);
}

TEST_F(ProgressTest, EmptyRangeDrawsWithoutDividingByZero)
{
    bar->setImages(1, RECT{0, 0, 121, 36}, 1, RECT{0, 38, 121, 74});
    // Minimum and maximum are equal, so the share filled would be 0 / 0. It is taken as 0 and the
    // fill is left out.
    bar->setRange(5, 5);
    bar->setValue(5);
    EXPECT_EQ(0.0f, bar->fraction());
    device.clearCalls();
    render();
    EXPECT_EQ(1, device.count(gfx::RecordedCall::Kind::SpriteDraw));  // the background only
}

} // namespace
