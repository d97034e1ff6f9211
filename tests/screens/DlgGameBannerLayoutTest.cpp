// The game banner laid out with the real fonts on the offscreen GL context.

#include "GLDialogFixture.h"

#include "screens/DlgGameBanner.h"
#include "ui/DXUTControls.h"

#include <algorithm>

namespace {

using GameBannerLayoutTest = scrtest::GLDialogTest<DlgGameBanner>;

// The lowest row of the frame that differs from the other frame inside the area; -1 if none.
int LowestChangedRow(const gfx::Image& a, const gfx::Image& b, int x0, int y0, int x1, int y1)
{
    int lowest = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.at(UINT(x), UINT(y)) != b.at(UINT(x), UINT(y)))
                lowest = std::max(lowest, y);
    return lowest;
}

// The start timer's box is as tall as its face's cell, so a count such as "-28" is drawn
// whole: its lowest inked row is where the face puts it, not the box's edge ("-28" cut off
// at the bottom read "-7A").
TEST_F(GameBannerLayoutTest, TheStartTimerIsDrawnWhole)
{
    dialog.setVisible(true);
    CDXUTStatic* timer = dialog.getStatic(DlgGameBanner::kTimer);
    ASSERT_NE(timer, nullptr);
    FontNode* node = dialog.getFontNode(UINT(timer->getElement(0)->iFont));
    ASSERT_TRUE(node && node->font);
    EXPECT_GE(timer->getHeight(), node->font->metrics().height);

    const POINT at = dialog.getLocation();
    RECT box{at.x + timer->getX(), at.y + timer->getY(), at.x + timer->getX() + timer->getWidth(),
             at.y + timer->getY() + timer->getHeight()};
    timer->setText(L"");
    const gfx::Image empty = frame();
    timer->setText(L"-28");
    const gfx::Image drawn = frame();
    // The same text unclipped, in the same place, over the empty frame.
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    timer->setText(L"");
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    RECT free = box;
    node->font->drawText(nullptr, L"-28", -1, &free, gfx::DT_CENTER | gfx::DT_NOCLIP, 0xffffffff);
    gfx::Image unclipped;
    ASSERT_EQ(S_OK, gl->readPixels(&unclipped));

    const int below = int(box.top) + node->font->metrics().height;
    const int inBox = LowestChangedRow(drawn, empty, box.left, box.top, box.right, below);
    const int whole = LowestChangedRow(unclipped, empty, box.left, box.top, box.right, below);
    ASSERT_GE(whole, int(box.top));
    EXPECT_EQ(inBox, whole) << "the timer's box ends at " << box.bottom;
}

}  // namespace
