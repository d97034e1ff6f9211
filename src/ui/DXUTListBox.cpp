/*
 * Implements a scrolling list of text rows and a horizontal slider, both of which draw through
 * their dialog and report changes to it with sendEvent. In the list, m_items and m_nSelected have
 * to move together, and inserting or removing an item also updates the track range of the embedded
 * scroll bar. Input goes to the scroll bar first; what it leaves is turned into a row index and
 * ends in selectItem. Clicks depend on the row height that render stores. In the slider, keys,
 * clicks, drags and the wheel all meet in setValueInternal, which clamps the value, moves the
 * thumb and sends the event.
 */
#include "ui/DXUTControls.h"
#include "ui/DXUTControlHelpers.h"
#include "ui/GuiServices.h"

#include <algorithm>
#include <cmath>

namespace {

using gui_detail::InRect;
using gui_detail::PickControlState;

// Longest item text in wchar_t units; insertItem cuts longer text to this and still succeeds.
constexpr size_t kMaxItemText = 255;

} // namespace

// ===========================================================================
// CDXUTListBox
// ===========================================================================

CDXUTListBox::CDXUTListBox(CDXUTDialog* dialog) : CDXUTControl(dialog), m_ScrollBar(dialog, false)
{
    m_type = ControlType::ListBox;
}

CDXUTListBox::~CDXUTListBox()
{
    removeAllItems();
}

// The scroll bar is a member rather than a control added to the dialog by the caller, so the list
// has it initialised here.
HRESULT CDXUTListBox::onInit()
{
    return m_pDialog ? m_pDialog->initControl(&m_ScrollBar) : E_FAIL;
}

// Row height in pixels, taken from the font of element 0. It is 0 without a dialog, an element or
// a font node, and callers must test for that before dividing by it.
int CDXUTListBox::fontHeight()
{
    if (!m_pDialog || m_elements.empty())
        return 0;
    int slot = m_elements[0]->iFont;
    FontNode* node = slot < 0 ? nullptr : m_pDialog->getFontNode(static_cast<UINT>(slot));
    return node ? node->height : 0;
}

void CDXUTListBox::setTextColor(DWORD color)
{
    setFontColor(0, ControlState::Normal, color);
}

// Changes only the target colour; the colour on screen moves to it through the blend in render.
void CDXUTListBox::setBackgroundColor(DWORD color)
{
    if (!m_elements.empty())
        m_elements[0]->textureColor.states[static_cast<int>(ControlState::Normal)] = color;
}

void CDXUTListBox::setCenteredText(bool centered)
{
    // Element 0 draws plain rows and element 1 the selected one, so both change together;
    // otherwise a row would shift sideways when selected.
    for (size_t i = 0; i < 2 && i < m_elements.size(); ++i) {
        if (centered)
            m_elements[i]->dwTextFormat |= DT_CENTER;
        else
            m_elements[i]->dwTextFormat &= ~DT_CENTER;
    }
}

void CDXUTListBox::setScrollBarWidth(int width)
{
    m_nSBWidth = width;
    updateRects();
}

void CDXUTListBox::setBorder(int border, int margin)
{
    m_nBorder = border;
    m_nMargin = margin;
    updateRects();
}

// Derives the selection and text areas from the bounding box. With a box 200 wide at x 0, a bar of
// 16, a border of 6 and a margin of 5, the selection spans 6 to 178 and the text 11 to 173. The
// margin is horizontal only, so both areas share the same top and bottom.
void CDXUTListBox::updateRects()
{
    CDXUTControl::updateRects();
    m_rcSelection = m_rcBoundingBox;
    m_rcSelection.right -= m_nSBWidth;
    m_rcSelection.left += m_nBorder;
    m_rcSelection.top += m_nBorder;
    m_rcSelection.right -= m_nBorder;
    m_rcSelection.bottom -= m_nBorder;
    m_rcText = m_rcSelection;
    m_rcText.left += m_nMargin;
    m_rcText.right -= m_nMargin;

    m_ScrollBar.setLocation(m_rcBoundingBox.right - m_nSBWidth, m_rcBoundingBox.top);
    m_ScrollBar.setSize(m_nSBWidth, m_height);
    // Without a known font height the page size is left alone here, and the first render that has
    // items sets it. The page counts whole rows: a text area 110 high with 20 pixel rows gives 5.
    int height = fontHeight();
    if (height > 0) {
        m_ScrollBar.setPageSize((m_rcText.bottom - m_rcText.top) / height);
        m_ScrollBar.showItem(m_nSelected);
    }
}

HRESULT CDXUTListBox::addItem(const wchar_t* text, uintptr_t data)
{
    return insertItem(static_cast<int>(m_items.size()), text, data);
}

// Accepts an index from 0 to the item count, where the count itself appends. The list owns the new
// item; data is stored as given and is not released by the list.
HRESULT CDXUTListBox::insertItem(int index, const wchar_t* text, uintptr_t data)
{
    GuiRequestFrame();
    if (!text || index < 0 || index > static_cast<int>(m_items.size()))
        return E_INVALIDARG;
    try {
        auto item = std::make_unique<DXUTListBoxItem>();
        item->strText = text;
        if (item->strText.size() > kMaxItemText)
            item->strText.resize(kMaxItemText);
        item->pData = data;
        m_items.insert(m_items.begin() + index, std::move(item));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Reached only after the insert has succeeded, so a failed allocation leaves the range and the
    // selection as they were.
    m_ScrollBar.setTrackRange(0, static_cast<int>(m_items.size()));
    // Keeps the same item selected: with item 2 selected, an insert at 1 or 2 moves the selection
    // to 3, while one at 3 leaves it.
    if (m_nSelected >= 0 && m_nSelected >= index)
        m_nSelected++;
    return S_OK;
}

void CDXUTListBox::removeItem(int index)
{
    GuiRequestFrame();
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    // Settled before the erase, while index still names the item that is going. Removing the
    // selected item leaves nothing selected; no neighbour takes its place.
    if (index == m_nSelected)
        m_nSelected = -1;
    else if (index < m_nSelected)
        m_nSelected--;  // the same item stays selected
    m_items.erase(m_items.begin() + index);
    m_ScrollBar.setTrackRange(0, static_cast<int>(m_items.size()));
    // Sent for every successful removal, even when the selected item did not change, so a handler
    // must cope with getSelectedItem returning null.
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ListBoxSelection, true, this);
}

// Unlike removeItem this sends no event. The destructor relies on it too.
void CDXUTListBox::removeAllItems()
{
    GuiRequestFrame();
    m_items.clear();
    m_ScrollBar.setTrackRange(0, 1);
    m_nSelected = -1;
}

// The list keeps ownership: the pointer dies with removeItem, removeAllItems or the list itself.
DXUTListBoxItem* CDXUTListBox::getItem(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

DXUTListBoxItem* CDXUTListBox::getSelectedItem()
{
    return getItem(m_nSelected);
}

// An index out of range clears the selection. The event goes out even when the index is already
// selected, so a handler that calls back into selectItem without a condition would recurse.
void CDXUTListBox::selectItem(int index)
{
    GuiRequestFrame();
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        index = -1;
    if (index != m_nSelected) {
        m_nSelected = index;
        if (index >= 0) {
            // Scrolls by the least amount that brings the row into view. With the track at 0 and a
            // page of 5, selecting 7 sets the track to 3, which shows rows 3 to 7.
            int pos = m_ScrollBar.getTrackPos();
            int page = m_ScrollBar.getPageSize();
            if (index < pos)
                m_ScrollBar.setTrackPos(index);
            else if (index >= pos + page)
                m_ScrollBar.setTrackPos(index - page + 1);
        }
    }
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ListBoxSelection, true, this);
}

bool CDXUTListBox::handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    if (m_ScrollBar.handleKeyboard(message, wParam, lParam))
        return true;
    if (message != WM_KEYDOWN)
        return false;
    int count = static_cast<int>(m_items.size());
    int page = m_ScrollBar.getPageSize();
    int target;
    switch (wParam) {
    // Space reports the same event as a double click. It is sent whatever the selection is,
    // including none.
    case VK_SPACE:
        if (m_pDialog)
            m_pDialog->sendEvent(GuiEvent::ListBoxItemDblClk, true, this);
        return true;
    case VK_UP:
        target = m_nSelected - 1;
        break;
    case VK_DOWN:
        target = m_nSelected + 1;
        break;
    case VK_PRIOR:
        target = m_nSelected - page - 1;
        break;
    case VK_NEXT:
        target = m_nSelected + page - 1;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = count - 1;
        break;
    default:
        return false;
    }
    // An empty list still swallows the navigation keys, but returns before selectItem would send
    // an event.
    if (count == 0)
        return true;
    // The clamp also covers the case of no selection, where m_nSelected is -1: Up gives -2 and
    // Down gives 0, and both end at item 0.
    target = std::max(0, std::min(target, count - 1));
    selectItem(target);
    return true;
}

bool CDXUTListBox::handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    // Comes before the scroll bar sees the message, so that a press on the bar also gives the list
    // the focus.
    if (message == WM_LBUTTONDOWN && !m_bHasFocus)
        CDXUTDialog::requestFocus(this);
    if (m_ScrollBar.handleMouse(message, pt, wParam, lParam))
        return true;

    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (m_items.empty() || !InRect(m_rcSelection, pt))
            return false;
        // The height comes from render. Until it is positive the click is swallowed, which also
        // keeps the division below from dividing by zero.
        if (m_nTextHeight <= 0)
            return true;
        // With the text top at 10, rows 20 high and the track at 3, a click at y 55 gives 45 / 20
        // = 2, so item 5.
        int index = (pt.y - m_rcText.top) / m_nTextHeight + m_ScrollBar.getTrackPos();
        int pos = m_ScrollBar.getTrackPos();
        // The test against the top is needed because integer division cuts toward zero: a point
        // just above the text would otherwise count as the first visible row. The page test
        // rejects the strip under the last whole row.
        if (pt.y >= m_rcText.top && index >= pos && index < pos + m_ScrollBar.getPageSize() &&
            index < static_cast<int>(m_items.size())) {
            GuiSetCapture();
            if (message == WM_LBUTTONDBLCLK) {
                if (m_pDialog)
                    m_pDialog->sendEvent(GuiEvent::ListBoxItemDblClk, true, this);
            } else {
                selectItem(index);
            }
        }
        return true;
    }
    case WM_LBUTTONUP:
        GuiReleaseCapture();
        return false;
    case WM_MOUSEWHEEL: {
        int lines = GuiGetServices().wheelScrollLines;
        // The negative divisor turns a wheel step away from the user into an upward scroll: a
        // delta of 120 with 3 lines gives -3. A delta smaller than one full notch divides to 0 and
        // does not scroll.
        m_ScrollBar.scroll(GET_WHEEL_DELTA_WPARAM(wParam) / -WHEEL_DELTA * lines);
        return true;
    }
    default:
        return false;
    }
}

void CDXUTListBox::render(float elapsed)
{
    if (!m_bVisible || !m_pDialog || m_elements.size() < 2)
        return;
    DrawElement* element = m_elements[0].get();
    DrawElement* selected = m_elements[1].get();
    element->textureColor.blend(ControlState::Normal, elapsed, 0.7f);
    element->fontColor.blend(ControlState::Normal, elapsed, 0.7f);
    selected->textureColor.blend(ControlState::Normal, elapsed, 0.7f);
    selected->fontColor.blend(ControlState::Normal, elapsed, 0.7f);
    m_pDialog->drawSprite(element, m_rcBoundingBox);

    // An empty list shows its background only; the scroll bar is not drawn and the stored row
    // height is not refreshed.
    if (m_items.empty())
        return;
    m_nTextHeight = fontHeight();
    // Done once, for a list laid out before its font was known; later size changes go through
    // updateRects.
    if (!m_pageSet) {
        int height = m_rcText.bottom - m_rcText.top;
        m_ScrollBar.setPageSize(m_nTextHeight > 0 ? height / m_nTextHeight : height);
        m_pageSet = true;
    }
    if (m_nTextHeight > 0) {
        RECT row{m_rcText.left, m_rcText.top, m_rcText.right, m_rcText.top + m_nTextHeight};
        for (int i = m_ScrollBar.getTrackPos(); i < static_cast<int>(m_items.size()); ++i) {
            // Only whole rows are drawn, which matches the page size used for hit tests.
            if (row.bottom > m_rcText.bottom)
                break;
            DXUTListBoxItem* item = m_items[static_cast<size_t>(i)].get();
            if (i == m_nSelected) {
                RECT bar{m_rcSelection.left, row.top, m_rcSelection.right, row.bottom};
                m_pDialog->drawSprite(selected, bar);
                m_pDialog->drawText(item->strText.c_str(), selected, row);
            } else {
                m_pDialog->drawText(item->strText.c_str(), element, row);
            }
            row.top += m_nTextHeight;
            row.bottom += m_nTextHeight;
        }
    }
    m_ScrollBar.render(elapsed);
}

// ===========================================================================
// CDXUTSlider
// ===========================================================================

CDXUTSlider::CDXUTSlider(CDXUTDialog* dialog) : CDXUTControl(dialog)
{
    m_type = ControlType::Slider;
}

// The thumb is centred on the value, so at either end half of it lies outside the bounding box and
// must still take the mouse.
bool CDXUTSlider::containsPoint(POINT pt)
{
    return InRect(m_rcBoundingBox, pt) || InRect(m_rcButton, pt);
}

// The thumb is a square as high as the box. For a box 100 by 20 at x 0 and a range of 0 to 200,
// the value 50 puts its centre at 25 and its edges at 15 and 35.
void CDXUTSlider::updateRects()
{
    CDXUTControl::updateRects();
    m_rcButton = m_rcBoundingBox;
    m_rcButton.right = m_rcButton.left + (m_rcButton.bottom - m_rcButton.top);
    int width = m_rcBoundingBox.right - m_rcBoundingBox.left;
    int range = m_nMax - m_nMin;
    m_nButtonX = range > 0 ? static_cast<int>(static_cast<float>(m_nValue - m_nMin) * width / range) : 0;
    int half = (m_rcButton.right - m_rcButton.left) / 2;
    m_rcButton.left += m_nButtonX - half;
    m_rcButton.right += m_nButtonX - half;
}

// The inverse of the layout in updateRects: in a box 100 wide with a range of 0 to 200, x 25 gives
// 50. The result may lie outside the range when the mouse does; setValueInternal clamps it.
int CDXUTSlider::valueFromPos(int x)
{
    int width = m_rcBoundingBox.right - m_rcBoundingBox.left;
    if (width <= 0)
        return m_nMin;
    float v = static_cast<float>(x - m_rcBoundingBox.left) * static_cast<float>(m_nMax - m_nMin) /
              static_cast<float>(width);
    return static_cast<int>(std::lround(v)) + m_nMin;
}

void CDXUTSlider::setRange(int min, int max)
{
    m_nMin = min;
    m_nMax = max;
    setValueInternal(m_nValue, false);
}

// An unchanged value returns early, with no layout and no event, so holding a key at the end of
// the range stays silent.
void CDXUTSlider::setValueInternal(int value, bool byUser)
{
    value = std::max(m_nMin, std::min(value, m_nMax));
    if (value == m_nValue)
        return;
    m_nValue = value;
    updateRects();
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::SliderValueChanged, byUser, this);
}

bool CDXUTSlider::handleKeyboard(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible || message != WM_KEYDOWN)
        return false;
    // Page step: a tenth of the range but at least 10, so 30 for 0 to 300 and 10 for 0 to 50.
    int step = std::max(10, (m_nMax - m_nMin) / 10);
    switch (wParam) {
    case VK_HOME:
        setValueInternal(m_nMin, true);
        return true;
    case VK_END:
        setValueInternal(m_nMax, true);
        return true;
    case VK_LEFT:
    case VK_DOWN:
        setValueInternal(m_nValue - 1, true);
        return true;
    case VK_RIGHT:
    case VK_UP:
        setValueInternal(m_nValue + 1, true);
        return true;
    case VK_NEXT:
        setValueInternal(m_nValue - step, true);
        return true;
    case VK_PRIOR:
        setValueInternal(m_nValue + step, true);
        return true;
    default:
        return false;
    }
}

bool CDXUTSlider::handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (InRect(m_rcButton, pt)) {
            m_bPressed = true;
            GuiSetCapture();
            m_nDragX = pt.x;
            // Distance from the grab point to the thumb's centre, added back on each move so the
            // thumb does not jump. With the centre at 25, a grab at 30 gives -5, and a move to 40
            // puts the centre at 35.
            m_nDragOffset = m_rcBoundingBox.left + m_nButtonX - m_nDragX;
            if (!m_bHasFocus)
                CDXUTDialog::requestFocus(this);
            return true;
        }
        // A press beside the thumb moves the value one step toward the pointer. It also starts a
        // drag with no offset, so the next move brings the thumb's centre under the pointer.
        if (InRect(m_rcBoundingBox, pt)) {
            m_nDragX = pt.x;
            m_nDragOffset = 0;
            m_bPressed = true;
            GuiSetCapture();
            if (!m_bHasFocus)
                CDXUTDialog::requestFocus(this);
            int thumbX = m_rcBoundingBox.left + m_nButtonX;
            if (pt.x > thumbX)
                setValueInternal(m_nValue + 1, true);
            else if (pt.x < thumbX)
                setValueInternal(m_nValue - 1, true);
            return true;
        }
        return false;
    case WM_LBUTTONUP:
        if (m_bPressed) {
            m_bPressed = false;
            GuiReleaseCapture();
            // Sent at the end of every press, even if the value never changed, so listeners get a
            // final notice.
            if (m_pDialog)
                m_pDialog->sendEvent(GuiEvent::SliderValueChanged, true, this);
            return true;
        }
        return false;
    case WM_MOUSEMOVE:
        if (m_bPressed) {
            setValueInternal(valueFromPos(pt.x + m_nDragOffset), true);
            return true;
        }
        return false;
    case WM_MOUSEWHEEL: {
        int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        setValueInternal(m_nValue - notches, true);
        return true;
    }
    default:
        return false;
    }
}

void CDXUTSlider::render(float elapsed)
{
    if (!m_pDialog || m_elements.size() < 2)
        return;
    ControlState state = PickControlState(m_bVisible, m_bEnabled, m_bPressed, m_bMouseOver, m_bHasFocus);
    // A rate of 0 makes the blend factor 1 for any positive elapsed time, so the pressed colour
    // appears at once while other states fade.
    float rate = state == ControlState::Pressed ? 0.0f : 0.8f;
    DrawElement* track = m_elements[0].get();
    track->textureColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(track, m_rcBoundingBox);
    DrawElement* thumb = m_elements[1].get();
    thumb->textureColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(thumb, m_rcButton);
}
