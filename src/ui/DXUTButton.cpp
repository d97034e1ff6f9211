/*
 * Turns mouse and key input into clicks and toggles for push buttons, check boxes and radio
 * buttons, and draws all three. A press only sets m_bPressed, and the matching release does the
 * work: it sends the dialog an event or flips the checked state first. The check box builds on the
 * button and the radio button on the check box; both hand a mouse press to the button's code and
 * replace the release. Mouse presses take the capture, which the release must give back. Without a
 * dialog the input flags still change, but no event goes out and nothing is drawn.
 */
#include "ui/DXUTControls.h"
#include "ui/DXUTControlHelpers.h"
#include "ui/GuiServices.h"

#include <algorithm>
#include <cmath>

namespace {

using gui_detail::InRect;
using gui_detail::PickControlState;

// The lowest index that plays nothing: 13 still sounds, while 14 and above are dropped, as are
// negative ones.
constexpr int kSilentEffect = 14;
// How long a picture being left counts as fading, in the unit of the elapsed time given to render.
constexpr float kImageFade = 0.2f;

// The range check comes first, so a button can carry a silent index as its sound. The service
// callback may be unset, and then nothing plays.
void playEffect(int effect)
{
    if (effect < 0 || effect >= kSilentEffect)
        return;
    auto& s = GuiGetServices();
    if (s.playEffect)
        s.playEffect(effect);
}

// Works on a copy, so the caller's rectangle stays where it is.
RECT offsetRect(RECT r, int dx, int dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

} // namespace

// ===========================================================================
// CDXUTButton
// ===========================================================================

CDXUTButton::CDXUTButton(CDXUTDialog* dialog) : CDXUTStatic(dialog)
{
    m_type = ControlType::Button;
}

// Changes only the Normal colour of each element; the colours for hover, press and the other
// states stay as set.
void CDXUTButton::setTextureColor(DWORD color)
{
    for (auto& e : m_elements)
        e->textureColor.states[static_cast<int>(ControlState::Normal)] = color;
}

bool CDXUTButton::containsPoint(POINT pt)
{
    return InRect(m_rcBoundingBox, pt);
}

// The hover sound does not depend on a dialog, but the event does. The sound comes after the
// event, so it uses the m_hoverSound that stands once the handler has run.
void CDXUTButton::onMouseEnter()
{
    m_bMouseOver = true;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::MouseEnter, true, this);
    playEffect(m_hoverSound);
}

// Counts as a click by the player but never passes through the pressed state and plays no click
// sound. Focus moves only in a dialog that takes keyboard input.
void CDXUTButton::onHotkey()
{
    if (m_pDialog && m_pDialog->getKeyboardInput())
        CDXUTDialog::requestFocus(this);
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ButtonClicked, true, this);
}

// Enter and Space act on release. Key repeat merely sets m_bPressed again, so a held key still
// gives one click. A key-up without an earlier key-down here, for instance when focus arrived
// while the key was held, is consumed without a click.
bool CDXUTButton::handleKeyboard(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    if (wParam != VK_RETURN && wParam != VK_SPACE)
        return false;
    if (message == WM_KEYDOWN) {
        m_bPressed = true;
        return true;
    }
    if (message == WM_KEYUP) {
        if (m_bPressed) {
            m_bPressed = false;
            playEffect(m_clickSound);
            if (m_pDialog)
                m_pDialog->sendEvent(GuiEvent::ButtonClicked, true, this);
        }
        return true;
    }
    return false;
}

bool CDXUTButton::handleMouse(UINT message, POINT pt, WPARAM, LPARAM)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (containsPoint(pt)) {
            m_bPressed = true;
            // The capture brings the release here even when the mouse has left the button by then;
            // without it m_bPressed could stay set.
            GuiSetCapture();
            if (!m_bHasFocus)
                CDXUTDialog::requestFocus(this);
            return true;
        }
        return false;
    case WM_LBUTTONUP:
        if (m_bPressed) {
            // The press, the capture and, in a dialog without keyboard input, the focus are given
            // up before the event goes out, so a handler that opens another dialog starts from a
            // settled state. Releasing outside the button does all this too but sends no click,
            // which lets the player back out by dragging away.
            m_bPressed = false;
            GuiReleaseCapture();
            if (m_pDialog && !m_pDialog->getKeyboardInput())
                CDXUTDialog::clearFocus();
            if (containsPoint(pt)) {
                playEffect(m_clickSound);
                if (m_pDialog)
                    m_pDialog->sendEvent(GuiEvent::ButtonClicked, true, this);
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The four sets are indexed as drawImageStates reads them: 0 normal, 1 mouse over, 2 pressed, 3
// disabled. Elements set earlier are discarded.
void CDXUTButton::setImageStates(UINT font0, DWORD color0, UINT font1, DWORD color1, UINT font2, DWORD color2,
                                 UINT font3, DWORD color3, int textureSlot, const RECT& rc0, const RECT& rc1,
                                 const RECT& rc2, const RECT& rc3)
{
    m_imageStates = true;
    m_elements.clear();
    const UINT fonts[4] = {font0, font1, font2, font3};
    const DWORD colors[4] = {color0, color1, color2, color3};
    const RECT* rects[4] = {&rc0, &rc1, &rc2, &rc3};
    for (int i = 0; i < 4; ++i) {
        DrawElement e;
        e.setTexture(textureSlot, rects[i]);
        e.setFont(static_cast<int>(fonts[i]), colors[i], DT_CENTER | DT_VCENTER);
        e.fontColor.current = ColorFromArgb(colors[i]);
        // Far beyond kImageFade, so that no picture counts as just left at the first drawing.
        e.fadeTime = 9999.0f;
        setElement(static_cast<UINT>(i), &e);
    }
}

// Cross-fades two pictures: the one being left lies underneath at full opacity, and the current
// one is drawn over it with growing opacity. Each picture's fadeTime is the time since it was last
// current. With 0.05 gone of 0.2, the ratio 0.25 to the power 0.4 gives an opacity of about 0.57,
// so the new picture appears quickly and then settles.
void CDXUTButton::drawImageStates(float elapsed, const RECT& rc)
{
    // Disabled wins over pressed, and pressed over mouse over.
    int current = !m_bEnabled ? 3 : m_bPressed ? 2 : m_bMouseOver ? 1 : 0;
    int leaving = -1;
    float opacity = 1.0f;
    for (int i = 0; i < 4 && i < static_cast<int>(m_elements.size()); ++i) {
        DrawElement* e = m_elements[static_cast<size_t>(i)].get();
        if (i == current) {
            // Held at zero while current, so the count starts when the picture is left.
            e->fadeTime = 0.0f;
            continue;
        }
        e->fadeTime += elapsed;
        // After quick changes several pictures can be inside the fade time. The highest index then
        // wins, as it overwrites both leaving and opacity.
        if (e->fadeTime < kImageFade) {
            GuiRequestFrame();  // the picture left behind is still fading out
            leaving = i;
            opacity = std::min(1.0f, std::pow(e->fadeTime / kImageFade, 0.4f));
        }
    }
    // With fewer than four elements the current picture may not exist; nothing is drawn then.
    if (current >= static_cast<int>(m_elements.size()))
        return;
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    if (leaving >= 0) {
        DrawElement* e = m_elements[static_cast<size_t>(leaving)].get();
        // Full opacity is needed here: if both pictures were translucent, the background would
        // shine through in the middle of the fade.
        e->textureColor.current = BlendColorF{1, 1, 1, 1};
        e->fontColor.current.a = 1.0f;
        m_pDialog->drawSprite(e, rc);
        m_pDialog->drawText(m_strText.c_str(), e, rc, false);
    }
    DrawElement* e = m_elements[static_cast<size_t>(current)].get();
    e->textureColor.current = BlendColorF{1, 1, 1, opacity};
    e->fontColor.current.a = opacity;
    m_pDialog->drawSprite(e, rc);
    m_pDialog->drawText(m_strText.c_str(), e, rc, false);
}

void CDXUTButton::render(float elapsed)
{
    if (!m_pDialog)
        return;
    // Only the drawing shifts, down and right when pressed, up and left under the mouse. The hit
    // test keeps using m_rcBoundingBox, so the button does not slip away from the pointer at its
    // edge.
    int dx = 0, dy = 0;
    if (m_offsetOnPress) {
        if (m_bPressed) {
            dx = 1;
            dy = 2;
        } else if (m_bMouseOver) {
            dx = -1;
            dy = -2;
        }
    }
    // A hidden button still gets past this while its pressed or mouse-over flag is set, so its
    // colours go on blending.
    if (!m_bVisible && !m_bPressed && !m_bMouseOver)
        return;
    RECT rc = offsetRect(m_rcBoundingBox, dx, dy);

    if (m_imageStates) {
        // The pictures have no hidden look to fade to, so a hidden button shows none.
        if (m_bVisible)
            drawImageStates(elapsed, rc);
        return;
    }

    ControlState state = PickControlState(m_bVisible, m_bEnabled, m_bPressed, m_bMouseOver, m_bHasFocus);
    float rate = state == ControlState::Pressed ? 0.0f : 0.8f;

    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    // At most two elements are drawn as layers over the same rectangle, each with the text in its
    // own font colour.
    for (size_t i = 0; i < 2 && i < m_elements.size(); ++i) {
        DrawElement* e = m_elements[i].get();
        e->textureColor.blend(state, elapsed, rate);
        e->fontColor.blend(state, elapsed, rate);
        m_pDialog->drawSprite(e, rc);
        m_pDialog->drawText(m_strText.c_str(), e, rc, false);
    }
}

// ===========================================================================
// CDXUTCheckBox
// ===========================================================================

CDXUTCheckBox::CDXUTCheckBox(CDXUTDialog* dialog) : CDXUTButton(dialog)
{
    m_type = ControlType::CheckBox;
}

// Sends the event even when the value does not change. A handler that calls back into this without
// comparing first would recurse.
void CDXUTCheckBox::setCheckedInternal(bool checked, bool byUser)
{
    GuiRequestFrame();
    m_bChecked = checked;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::CheckBoxChanged, byUser, this);
}

// Flips the state as a player's action, without a pressed phase.
void CDXUTCheckBox::onHotkey()
{
    if (m_pDialog && m_pDialog->getKeyboardInput())
        CDXUTDialog::requestFocus(this);
    setCheckedInternal(!m_bChecked, true);
}

// The box and the text each react, but the gap between them does not.
bool CDXUTCheckBox::containsPoint(POINT pt)
{
    return InRect(m_rcButton, pt) || InRect(m_rcText, pt);
}

// Both rectangles are cut from m_rcBoundingBox, so the base call has to come first. The box is a
// square as high as the control, and the text starts 1.25 box widths from the left: with a height
// of 20 the box spans 0 to 20 and the text begins at 25.
void CDXUTCheckBox::updateRects()
{
    CDXUTButton::updateRects();
    m_rcButton = m_rcBoundingBox;
    m_rcButton.right = m_rcButton.left + (m_rcButton.bottom - m_rcButton.top);
    m_rcText = m_rcBoundingBox;
    m_rcText.left += static_cast<int>(1.25f * static_cast<float>(m_rcButton.right - m_rcButton.left));
}

// Only Space toggles. Enter is refused, unlike on a plain button, and stays available to whoever
// handles the key next.
bool CDXUTCheckBox::handleKeyboard(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible || wParam != VK_SPACE)
        return false;
    if (message == WM_KEYDOWN) {
        m_bPressed = true;
        return true;
    }
    if (message == WM_KEYUP) {
        if (m_bPressed) {
            m_bPressed = false;
            setCheckedInternal(!m_bChecked, true);
        }
        return true;
    }
    return false;
}

bool CDXUTCheckBox::handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A press starts as on a plain button; only the release differs.
        return CDXUTButton::handleMouse(message, pt, wParam, lParam);
    case WM_LBUTTONUP:
        // Unlike the plain button's release, this one plays no click sound and leaves the focus
        // alone.
        if (m_bPressed) {
            // The release ends the press wherever it happens; only inside it toggles.
            m_bPressed = false;
            GuiReleaseCapture();
            if (containsPoint(pt))
                setCheckedInternal(!m_bChecked, true);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void CDXUTCheckBox::render(float elapsed)
{
    if (!m_pDialog)
        return;
    ControlState state = PickControlState(m_bVisible, m_bEnabled, m_bPressed, m_bMouseOver, m_bHasFocus);
    float rate = state == ControlState::Pressed ? 0.0f : 0.8f;

    // Element 0 is the box with its text and element 1 the check mark; with fewer, nothing is
    // drawn.
    if (m_elements.size() < 2)
        return;
    DrawElement* box = m_elements[0].get();
    box->textureColor.blend(state, elapsed, rate);
    box->fontColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(box, m_rcButton);
    {
        std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
        m_pDialog->drawText(m_strText.c_str(), box, m_rcText, true);
    }
    // The mark is drawn in either state. Unchecked, it blends towards Hidden, so it fades out
    // instead of vanishing.
    DrawElement* mark = m_elements[1].get();
    mark->textureColor.blend(m_bChecked ? state : ControlState::Hidden, elapsed, rate);
    m_pDialog->drawSprite(mark, m_rcButton);
}

// ===========================================================================
// CDXUTRadioButton
// ===========================================================================

CDXUTRadioButton::CDXUTRadioButton(CDXUTDialog* dialog) : CDXUTCheckBox(dialog)
{
    m_type = ControlType::RadioButton;
}

// The group is cleared before m_bChecked is set, because this button belongs to the group and
// would otherwise lose its own mark. Unchecking, or passing clearGroup as false, leaves the others
// as they are.
void CDXUTRadioButton::setCheckedInternal(bool checked, bool clearGroup, bool byUser)
{
    GuiRequestFrame();
    if (checked && clearGroup && m_pDialog)
        m_pDialog->clearRadioButtonGroup(m_nButtonGroup);
    m_bChecked = checked;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::RadioButtonChanged, byUser, this);
}

// Sets the state rather than flipping it, so the hotkey of a checked button keeps it checked and
// sends the event again.
void CDXUTRadioButton::onHotkey()
{
    if (m_pDialog && m_pDialog->getKeyboardInput())
        CDXUTDialog::requestFocus(this);
    setCheckedInternal(true, true, true);
}

// A release by the player, by key or mouse: the group is cleared first, then this one flips.
void CDXUTRadioButton::toggleByUser()
{
    if (m_pDialog)
        m_pDialog->clearRadioButtonGroup(m_nButtonGroup);
    // The clearing has just switched this button off along with its group, so the flip turns it
    // on, even if it was on before. Without a dialog nothing is cleared and this is a plain
    // toggle.
    m_bChecked = !m_bChecked;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::RadioButtonChanged, true, this);
}

// Space marks the press on key-down, and only the release reaches toggleByUser, so holding the key
// changes the group once.
bool CDXUTRadioButton::handleKeyboard(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible || wParam != VK_SPACE)
        return false;
    if (message == WM_KEYDOWN) {
        m_bPressed = true;
        return true;
    }
    if (message == WM_KEYUP) {
        if (m_bPressed) {
            m_bPressed = false;
            toggleByUser();
        }
        return true;
    }
    return false;
}

bool CDXUTRadioButton::handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // A press starts as on a plain button; only the release differs.
        return CDXUTButton::handleMouse(message, pt, wParam, lParam);
    case WM_LBUTTONUP:
        if (m_bPressed) {
            m_bPressed = false;
            GuiReleaseCapture();
            // A release outside never reaches toggleByUser, where the clearing happens, so the
            // group keeps its earlier choice.
            if (containsPoint(pt))
                toggleByUser();
            return true;
        }
        return false;
    default:
        return false;
    }
}
