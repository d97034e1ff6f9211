/*
 * Implements a vertical scroll bar, a spinner built on it and a progress bar. The scroll bar holds
 * a half-open range, a page size and a position; its setters clamp the position and then derive
 * the thumb rectangle from it, while a drag works backwards from thumb pixels to a position. Mouse
 * presses record the arrow state and a time, and render uses them to repeat the step while the
 * arrow is held. The spinner reads the same position upside down as a value and hides the thumb.
 * The progress bar is separate and stretches two pictures, cutting the second to the filled
 * fraction.
 */
#include "ui/DXUTControls.h"
#include "kit/Shell.h"
#include "ui/DXUTControlHelpers.h"
#include "ui/GuiServices.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

namespace {

using gui_detail::InRect;

// Grab offset of the thumb being dragged; only one can be dragged at a time.
int sThumbOffsetY = 0;

// Waits measured on the appTime clock: a longer one before the first repeat of a held arrow, then
// a short one between further repeats.
constexpr double kArrowFirstRepeat = 0.33;
constexpr double kArrowRepeat = 0.05;

// Without a clock the time stays 0, so no wait ever elapses and a held arrow scrolls once per
// press.
double now()
{
    auto& s = GuiGetServices();
    return s.appTime ? s.appTime() : 0.0;
}

int roundHalfAway(float v)
{
    return static_cast<int>(v < 0 ? v - 0.5f : v + 0.5f);
}

} // namespace

// ===========================================================================
// CDXUTScrollBar
// ===========================================================================

CDXUTScrollBar::CDXUTScrollBar(CDXUTDialog* dialog, bool proportionalThumb)
    : CDXUTControl(dialog), m_proportionalThumb(proportionalThumb)
{
    m_type = ControlType::ScrollBar;
}

// Arrow buttons are square, as high as the bar is wide.
int CDXUTScrollBar::arrowSize()
{
    return m_width;
}

// The buttons are placed first because the track is what remains between them, and the thumb is
// then computed from the track.
void CDXUTScrollBar::updateRects()
{
    CDXUTControl::updateRects();
    int arrow = arrowSize();
    m_rcUpButton = RECT{m_rcBoundingBox.left, m_rcBoundingBox.top, m_rcBoundingBox.right, m_rcBoundingBox.top + arrow};
    m_rcDownButton =
        RECT{m_rcBoundingBox.left, m_rcBoundingBox.bottom - arrow, m_rcBoundingBox.right, m_rcBoundingBox.bottom};
    m_rcTrack = RECT{m_rcUpButton.left, m_rcUpButton.bottom, m_rcDownButton.right, m_rcDownButton.top};
    m_rcThumb.left = m_rcUpButton.left;
    m_rcThumb.right = m_rcUpButton.right;
    updateThumbRect();
}

// Places the thumb in proportion to the position. With a range of 0 to 20, a page of 5, a track
// from 16 to 184 and a square thumb of 16, position 5 gives 16 + 5 * 152 / 15 = 66, the fraction
// being dropped. A proportional thumb would be 168 * 5 / 20 = 42 high, and never less than 8.
void CDXUTScrollBar::updateThumbRect()
{
    if (m_nEnd - m_nStart > m_nPageSize) {
        int trackHeight = m_rcTrack.bottom - m_rcTrack.top;
        int thumbHeight = m_proportionalThumb
                              ? std::max(trackHeight * m_nPageSize / (m_nEnd - m_nStart), 8)
                              : m_rcThumb.right - m_rcThumb.left;
        // The last valid position relative to the start. The condition above makes it at least 1,
        // so the division cannot be by zero.
        int maxPosition = m_nEnd - m_nStart - m_nPageSize;
        m_rcThumb.top = m_rcTrack.top + (m_nPosition - m_nStart) * (trackHeight - thumbHeight) / maxPosition;
        m_rcThumb.bottom = m_rcThumb.top + thumbHeight;
        m_bShowThumb = true;
    } else {
        // Everything fits on one page: the thumb collapses to no height and is not offered for
        // dragging.
        m_rcThumb.bottom = m_rcThumb.top;
        m_bShowThumb = false;
    }
}

void CDXUTScrollBar::scroll(int delta)
{
    m_nPosition += delta;
    clampPosition();
    updateThumbRect();
}

// Moves the position as little as possible to bring the index into the page. An index outside the
// list is first pulled to its nearest end, so -1 shows row 0.
void CDXUTScrollBar::showItem(int index)
{
    index = std::max(0, std::min(index, m_nEnd - 1));
    if (m_nPosition > index)
        m_nPosition = index;
    else if (m_nPosition + m_nPageSize <= index)
        m_nPosition = index - m_nPageSize + 1;
    updateThumbRect();
}

// The end is exclusive: a list of 20 rows passes 0 and 20.
void CDXUTScrollBar::setTrackRange(int start, int end)
{
    m_nStart = start;
    m_nEnd = end;
    clampPosition();
    updateThumbRect();
}

void CDXUTScrollBar::setTrackPos(int position)
{
    m_nPosition = position;
    clampPosition();
    updateThumbRect();
}

void CDXUTScrollBar::setPageSize(int size)
{
    m_nPageSize = size;
    clampPosition();
    updateThumbRect();
}

// Keeps the page inside the range. For 0 to 20 with a page of 5 the position ends at 15; when the
// page covers the whole range it is the start. The setters call this before updateThumbRect, which
// relies on the result.
void CDXUTScrollBar::clampPosition()
{
    if (m_nPosition < m_nStart || m_nEnd - m_nStart <= m_nPageSize)
        m_nPosition = m_nStart;
    else if (m_nPosition + m_nPageSize > m_nEnd)
        m_nPosition = m_nEnd - m_nPageSize;
}

bool CDXUTScrollBar::msgProc(UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_CAPTURECHANGED) {
        // The parameter is the window gaining the capture. If that is another window, the button
        // release may never arrive here, so the drag ends now.
        if (reinterpret_cast<HWND>(lParam) != ShellGetWindow())
            m_bDrag = false;
    }
    return false;
}

bool CDXUTScrollBar::handleMouse(UINT message, POINT pt, WPARAM, LPARAM)
{
    // Remembered for render, which repeats a held arrow only while the cursor is over it.
    m_LastMouse = pt;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (InRect(m_rcUpButton, pt)) {
            GuiSetCapture();
            scroll(-1);
            // The first step is taken at once; the state and time recorded here let render take
            // over the repeats.
            m_arrow = ClickedUp;
            m_dArrowTS = now();
            return true;
        }
        if (InRect(m_rcDownButton, pt)) {
            GuiSetCapture();
            scroll(1);
            m_arrow = ClickedDown;
            m_dArrowTS = now();
            return true;
        }
        if (m_bShowThumb) {
            if (InRect(m_rcThumb, pt)) {
                GuiSetCapture();
                m_bDrag = true;
                // Keeps the grabbed spot of the thumb under the cursor during the drag.
                sThumbOffsetY = pt.y - m_rcThumb.top;
                return true;
            }
            if (pt.x >= m_rcThumb.left && pt.x < m_rcThumb.right) {
                GuiSetCapture();
                // Jumps a page less one row, so one row stays visible for orientation: with a page
                // of 5, position 0 goes to 4 and the former last row becomes the first.
                if (pt.y >= m_rcTrack.top && pt.y < m_rcThumb.top)
                    scroll(-(m_nPageSize - 1));
                else if (pt.y >= m_rcThumb.bottom && pt.y < m_rcTrack.bottom)
                    scroll(m_nPageSize - 1);
                return true;
            }
        }
        return false;

    case WM_LBUTTONUP:
        // Ends a drag and a held arrow together, then redraws the thumb from the position.
        // Returning false lets the owning control see the release too.
        m_bDrag = false;
        GuiReleaseCapture();
        updateThumbRect();
        m_arrow = Clear;
        return false;

    case WM_MOUSEMOVE:
        if (m_bDrag) {
            int height = m_rcThumb.bottom - m_rcThumb.top;
            m_rcThumb.top = pt.y - sThumbOffsetY;
            m_rcThumb.bottom = m_rcThumb.top + height;
            // Holding the thumb inside the track keeps the computed position within the range
            // however far the cursor goes.
            if (m_rcThumb.top < m_rcTrack.top) {
                m_rcThumb.top = m_rcTrack.top;
                m_rcThumb.bottom = m_rcThumb.top + height;
            } else if (m_rcThumb.bottom > m_rcTrack.bottom) {
                m_rcThumb.bottom = m_rcTrack.bottom;
                m_rcThumb.top = m_rcThumb.bottom - height;
            }
            int maxFirst = m_nEnd - m_nStart - m_nPageSize;
            int maxThumb = (m_rcTrack.bottom - m_rcTrack.top) - height;
            // Both are divisors below; a thumb that fills the track or a range without spare rows
            // gives nothing to convert.
            if (maxThumb > 0 && maxFirst > 0) {
                // Integer steps, with half a row of rounding so the last row is reached.
                int position =
                    m_nStart + (m_rcThumb.top - m_rcTrack.top + maxThumb / (2 * maxFirst)) * maxFirst / maxThumb;
                // Passed as a difference because scroll takes a delta; it also replaces the pixel
                // position set above with the exact one for the row.
                scroll(position - m_nPosition);
            }
            return true;
        }
        if (InRect(m_rcUpButton, pt))
            m_hovered = 1;
        else if (InRect(m_rcDownButton, pt))
            m_hovered = 2;
        else if (InRect(m_rcThumb, pt))
            m_hovered = 3;
        else
            m_hovered = 0;
        return false;

    default:
        return false;
    }
}

void CDXUTScrollBar::render(float elapsed)
{
    // Repeats run from render because a held button sends no further messages. At most one step is
    // taken per frame, and leaving the arrow pauses the repeat without clearing its state.
    if (m_arrow != Clear) {
        double t = now();
        if (InRect(m_rcUpButton, m_LastMouse)) {
            if (m_arrow == ClickedUp && t - m_dArrowTS > kArrowFirstRepeat) {
                scroll(-1);
                m_arrow = HeldUp;
                m_dArrowTS = t;
            } else if (m_arrow == HeldUp && t - m_dArrowTS > kArrowRepeat) {
                scroll(-1);
                m_dArrowTS = t;
            }
        } else if (InRect(m_rcDownButton, m_LastMouse)) {
            if (m_arrow == ClickedDown && t - m_dArrowTS > kArrowFirstRepeat) {
                scroll(1);
                m_arrow = HeldDown;
                m_dArrowTS = t;
            } else if (m_arrow == HeldDown && t - m_dArrowTS > kArrowRepeat) {
                scroll(1);
                m_dArrowTS = t;
            }
        }
    }

    // Stands after the repeat code, so a held arrow still scrolls when nothing is drawn. The four
    // elements are track, up arrow, down arrow and thumb, in that order.
    if (!m_bVisible || (m_hideWhenIdle && !m_bShowThumb) || !m_pDialog || m_elements.size() < 4)
        return;

    float rate = 0.8f;
    ControlState state = ControlState::Normal;
    if (!m_bEnabled || !m_bShowThumb)
        state = ControlState::Disabled;
    else if (m_bMouseOver)
        state = ControlState::MouseOver;
    else if (m_bHasFocus)
        state = ControlState::Focus;
    DrawElement* track = m_elements[0].get();
    track->textureColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(track, m_rcTrack);

    // Up arrow.
    if (!m_bEnabled || m_nPosition == m_nStart)
        state = ControlState::Disabled;
    else if (m_arrow == ClickedUp || m_arrow == HeldUp) {
        state = ControlState::Pressed;
        rate = 0.0f;
    } else if (m_bMouseOver && m_hovered == 1)
        state = ControlState::MouseOver;
    else
        state = ControlState::Normal;
    DrawElement* up = m_elements[1].get();
    up->textureColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(up, m_rcUpButton);

    // Down arrow.
    if (!m_bEnabled || m_nPosition + m_nPageSize >= m_nEnd)
        state = ControlState::Disabled;
    else if (m_arrow == ClickedDown || m_arrow == HeldDown) {
        state = ControlState::Pressed;
        rate = 0.0f;
    } else if (m_bMouseOver && m_hovered == 2)
        state = ControlState::MouseOver;
    else
        state = ControlState::Normal;
    DrawElement* down = m_elements[2].get();
    down->textureColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(down, m_rcDownButton);

    if (m_bShowThumb) {
        if (!m_bEnabled)
            state = ControlState::Disabled;
        else if (m_bDrag) {
            state = ControlState::Pressed;
            rate = 0.0f;
        } else if (m_bMouseOver && m_hovered == 3)
            state = ControlState::MouseOver;
        else
            state = ControlState::Normal;
        DrawElement* thumb = m_elements[3].get();
        thumb->textureColor.blend(state, elapsed, rate);
        m_pDialog->drawSprite(thumb, m_rcThumb);
    }
}

// ===========================================================================
// CDXUTScrollButton
// ===========================================================================

CDXUTScrollButton::CDXUTScrollButton(CDXUTDialog* dialog) : CDXUTScrollBar(dialog, false)
{
    m_bShowThumb = false;
    // The spinner never shows a thumb, so hiding while idle would hide it for good.
    m_hideWhenIdle = false;
}

// The two arrows share the full height of the spinner and leave no track, apart from one pixel
// when the height is odd.
int CDXUTScrollButton::arrowSize()
{
    return m_height / 2;
}

// The base version shows the thumb whenever the range exceeds the page, so the flag is cleared
// again after it.
void CDXUTScrollButton::updateThumbRect()
{
    CDXUTScrollBar::updateThumbRect();
    m_bShowThumb = false;
}

// Compares the position around the clamped step, so pressing an arrow at the end of the range
// raises no event.
void CDXUTScrollButton::scroll(int delta)
{
    int before = m_nPosition;
    CDXUTScrollBar::scroll(delta);
    if (m_nPosition != before && m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ButtonClicked, true, this);
}

// Rejects a reversed range before changing anything. The range change keeps the position, not the
// value, so set the value afterwards.
void CDXUTScrollButton::setRange(int minimum, int maximum)
{
    if (maximum < minimum)
        throw std::invalid_argument("spinner maximum below its minimum");
    m_minValue = minimum;
    setTrackRange(0, maximum - minimum + 1);
}

// Position 0 stands for the maximum, so stepping up lowers the position and raises the value. For
// 5 to 10 the end is 6, and with a page of 1 the value 7 is stored as 5 + 6 - 7 - 1 = 3; getValue
// turns 3 back into 7. This path raises no event.
void CDXUTScrollButton::setValue(int value)
{
    setTrackPos(m_minValue + m_nEnd - value - 1);
}

int CDXUTScrollButton::getValue() const
{
    return m_minValue + m_nEnd - m_nPosition - 1;
}

// ===========================================================================
// CDXUTProgressBar
// ===========================================================================

CDXUTProgressBar::CDXUTProgressBar(CDXUTDialog* dialog) : CDXUTStatic(dialog)
{
    m_type = ControlType::ProgressBar;
    m_width = 100;
    m_height = 20;
}

// Reversed limits assert in debug builds and are swapped in release builds.
void CDXUTProgressBar::setRange(int minimum, int maximum)
{
    assert(minimum <= maximum && "min <= max");
    if (minimum > maximum)
        std::swap(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
}

// Clamps against the current range, so the range must be set first.
void CDXUTProgressBar::setValue(int value)
{
    assert(value >= m_min && value <= m_max && "val >= m_min && val <= m_max");
    m_value = std::max(m_min, std::min(value, m_max));
}

// Element 0 is the background and element 1 the fill; render relies on this order.
void CDXUTProgressBar::setImages(int bgTextureSlot, const RECT& bgRect, int fillTextureSlot, const RECT& fillRect)
{
    DrawElement bg;
    bg.setTexture(bgTextureSlot, &bgRect, 0xffffffff);
    setElement(0, &bg);
    DrawElement fill;
    fill.setTexture(fillTextureSlot, &fillRect, 0xffffffff);
    setElement(1, &fill);
}

float CDXUTProgressBar::fraction() const
{
    // An empty range has nothing to fill; never divide by it.
    if (m_max <= m_min)
        return 0.0f;
    return static_cast<float>(m_value - m_min) / static_cast<float>(m_max - m_min);
}

void CDXUTProgressBar::render(float)
{
    if (!m_bVisible || !m_pDialog)
        return;
    POINT origin = m_pDialog->getLocation();
    // Screen rectangle for the transformed sprites, with the dialog's origin added by hand.
    RECT rc{m_x + origin.x, m_y + origin.y, m_x + origin.x + m_width, m_y + origin.y + m_height};

    // A missing element or a negative texture slot on either picture falls back to a plain
    // rectangle.
    bool textured = m_elements.size() >= 2 && m_elements[0]->iTexture >= 0 && m_elements[1]->iTexture >= 0;
    if (!textured) {
        RECT local{m_x, m_y, m_x + m_width, m_y + m_height};
        // drawRect adds the caption offset; the bar is placed without it.
        if (m_pDialog->getCaptionEnabled()) {
            local.top -= m_pDialog->getCaptionHeight();
            local.bottom -= m_pDialog->getCaptionHeight();
        }
        m_pDialog->drawRect(local, 0x80ffffff);
        return;
    }

    float f = fraction();
    for (int i = 0; i < 2; ++i) {
        DrawElement* e = m_elements[static_cast<size_t>(i)].get();
        RECT src = e->rcTexture;
        float picW = static_cast<float>(src.right - src.left);
        float picH = static_cast<float>(src.bottom - src.top);
        if (picW <= 0 || picH <= 0)
            continue;
        float part = i == 0 ? 1.0f : f;
        if (m_horizontal) {
            RECT dst = rc;
            if (i == 1) {
                // Picture and target are cut by the same fraction, so the fill is uncovered
                // instead of squeezed. At 0.3, a picture 64 wide on a bar 100 wide draws its first
                // 19 columns over 30 pixels.
                src.right = src.left + roundHalfAway(picW * part);
                dst.right = dst.left + roundHalfAway(static_cast<float>(m_width) * part);
            }
            float sw = static_cast<float>(src.right - src.left);
            // At a fraction near zero no columns remain, and the scale below would divide by zero.
            if (sw <= 0)
                continue;
            float sx = static_cast<float>(dst.right - dst.left) / sw;
            float sy = static_cast<float>(dst.bottom - dst.top) / picH;
            gfx::Matrix m = gfx::MatrixScaling(sx, sy, 1.0f) *
                            gfx::MatrixTranslation(static_cast<float>(dst.left), static_cast<float>(dst.top), 0.0f);
            m_pDialog->drawSpriteTransformed(e->iTexture, src, m, 0xffffffff);
        } else {
            // Turned a quarter turn counter-clockwise about its top-left corner, which sits
            // at the bottom-left of the bar: the picture's width runs upward.
            int dstHeight = m_height;
            if (i == 1) {
                src.right = src.left + roundHalfAway(picW * part);
                dstHeight = roundHalfAway(static_cast<float>(m_height) * part);
            }
            float sw = static_cast<float>(src.right - src.left);
            if (sw <= 0 || dstHeight <= 0)
                continue;
            float sx = static_cast<float>(dstHeight) / sw;
            float sy = static_cast<float>(m_width) / picH;
            gfx::Matrix turn;  // (x, y) -> (y, -x)
            turn.m[0][0] = 0;
            turn.m[0][1] = -1;
            turn.m[1][0] = 1;
            turn.m[1][1] = 0;
            // The order matters: scale in the picture's own axes, turn, then move to the bottom
            // left. On a bar 100 high at half fill, the cut end of the picture lands at 50, turns
            // to -50 and so sits 50 above the bottom.
            gfx::Matrix m = gfx::MatrixScaling(sx, sy, 1.0f) * turn *
                            gfx::MatrixTranslation(static_cast<float>(rc.left), static_cast<float>(rc.bottom), 0.0f);
            m_pDialog->drawSpriteTransformed(e->iTexture, src, m, 0xffffffff);
        }
    }
}
