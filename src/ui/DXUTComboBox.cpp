/*
 * Runs a drop-down list with its own scroll bar: it keeps the items, lays out and draws the list,
 * and turns input into a selection. Two indices carry the state: m_iSelected is the chosen item
 * and m_iFocused the highlighted one, with -1 for none. The player's input reports changes to the
 * dialog with the user flag set, while the setters called from code send it cleared. Drawing
 * records each item's rectangle and visibility, and the mouse code tests against those, so hits
 * refer to the last drawing. m_openedSelection keeps the selection from when the list opened, so
 * that closing it can tell whether anything changed.
 */
#include "ui/DXUTControls.h"
#include "ui/DXUTControlHelpers.h"
#include "ui/GuiServices.h"

#include <algorithm>
#include <cassert>

namespace {

using gui_detail::InRect;
using gui_detail::PickControlState;

// The first drawing of any combo box sets its scroll page from the font.
bool sComboFirstRender = true;

// Longer texts are cut when added: of 300 characters the first 255 are kept. A later search with
// the full text then finds nothing.
constexpr size_t kMaxItemText = 255;

} // namespace

// The flag is shared, so only the next combo box to be drawn uses it up; the others get their page
// size in updateRects.
void CDXUTComboBox::resetFirstRender()
{
    sComboFirstRender = true;
}

CDXUTComboBox::CDXUTComboBox(CDXUTDialog* dialog) : CDXUTButton(dialog), m_ScrollBar(dialog, false)
{
    m_type = ControlType::ComboBox;
}

CDXUTComboBox::~CDXUTComboBox()
{
    removeAllItems();
}

// The scroll bar is a member of this control, so its setup is passed to the dialog from here;
// without a dialog that fails.
HRESULT CDXUTComboBox::onInit()
{
    return m_pDialog ? m_pDialog->initControl(&m_ScrollBar) : E_FAIL;
}

// Zero means no height is known, whether the dialog, the element, the font slot or the font node
// is lacking. Callers must check for it before dividing.
int CDXUTComboBox::fontHeight(UINT element)
{
    if (!m_pDialog || element >= m_elements.size())
        return 0;
    int slot = m_elements[element]->iFont;
    FontNode* node = slot < 0 ? nullptr : m_pDialog->getFontNode(static_cast<UINT>(slot));
    return node ? node->height : 0;
}

// Element 0 draws the chosen text and element 2 the list. The highlighted item, element 3, keeps
// its own colour.
void CDXUTComboBox::setTextColor(DWORD color)
{
    for (size_t i : {0u, 2u})
        setFontColor(i, ControlState::Normal, color);
}

// Example with a control of 200 by 24 at the origin, a font height of 16 and three items: the
// button is the square from 176 to 200, and the text takes the rest. The list starts at 21, nine
// tenths of the height rounded down, so it slightly overlaps the box. Its height of 58 ends it at
// 79, and the text area from 26 to 79 holds 53 / 16 = 3 items.
void CDXUTComboBox::updateRects()
{
    CDXUTButton::updateRects();
    m_rcButton = m_rcBoundingBox;
    m_rcButton.left = m_rcButton.right - (m_rcButton.bottom - m_rcButton.top);
    m_rcText = m_rcBoundingBox;
    m_rcText.right = m_rcButton.left;

    m_rcDropdown = m_rcText;
    int shift = static_cast<int>(0.9f * static_cast<float>(m_rcText.bottom - m_rcText.top));
    m_rcDropdown.top += shift;
    m_rcDropdown.bottom = m_rcDropdown.top + m_nDropHeight;

    m_rcDropdownText = m_rcDropdown;
    m_rcDropdownText.left += 7;
    m_rcDropdownText.top += 5;
    m_rcDropdownText.bottom = m_rcDropdown.top + m_nDropHeight;

    m_ScrollBar.setLocation(m_rcDropdown.right, m_rcDropdown.top + 2);
    m_ScrollBar.setSize(m_nSBWidth, (m_rcDropdown.bottom - m_rcDropdown.top) - 2);
    int height = fontHeight(2);
    // Before the font is known the page size is left alone, which also avoids a division by zero.
    // showItem comes after setPageSize because what is in view depends on the page.
    if (height > 0) {
        m_ScrollBar.setPageSize((m_rcDropdownText.bottom - m_rcDropdownText.top) / height);
        m_ScrollBar.showItem(m_iSelected);
    }
}

void CDXUTComboBox::setScrollBarWidth(int width)
{
    m_nSBWidth = width;
    updateRects();
}

// Lasts only until the next addItem, which works the height out anew from the item count. Call it
// after the items are in.
void CDXUTComboBox::setDropHeight(UINT height)
{
    m_nDropHeight = static_cast<int>(height);
    updateRects();
}

// Adds at the end and makes the list tall enough for all items: four items at font height 16 give
// 4 * 16 + 10 = 74. A null text is refused, and running out of memory becomes an error code with
// the list unchanged.
HRESULT CDXUTComboBox::addItem(const wchar_t* text, uintptr_t data)
{
    GuiRequestFrame();
    if (!text)
        return E_INVALIDARG;
    std::unique_ptr<DXUTComboBoxItem> item;
    try {
        item = std::make_unique<DXUTComboBoxItem>();
        item->strText = text;
        if (item->strText.size() > kMaxItemText)
            item->strText.resize(kMaxItemText);
        item->pData = data;
        m_items.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_ScrollBar.setTrackRange(0, static_cast<int>(m_items.size()));
    m_nDropHeight = fontHeight(2) * static_cast<int>(m_items.size()) + 10;
    updateRects();
    // The first item selects itself, so a filled list starts with a choice. The dialog hears of it
    // as a change not made by the player, already during filling.
    if (m_items.size() == 1) {
        m_iSelected = 0;
        m_iFocused = 0;
        if (m_pDialog)
            m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, false, this);
    }
    return S_OK;
}

void CDXUTComboBox::removeItem(UINT index)
{
    GuiRequestFrame();
    // Stops a debug build on a bad index; with asserts off, the check below ignores the call.
    assert(index < m_items.size() && "combo item index out of range");
    if (index >= m_items.size())
        return;
    m_items.erase(m_items.begin() + index);
    m_ScrollBar.setTrackRange(0, static_cast<int>(m_items.size()));
    // Both indices are pulled back to the new last item: with three items and index 2 selected,
    // removing one leaves 1. Removing the only item gives -1, meaning none. No event is sent, so
    // the caller must tell others itself.
    int last = static_cast<int>(m_items.size()) - 1;
    if (m_iSelected > last)
        m_iSelected = last;
    // The highlighted item must stay a real one, or Enter would select past the end.
    if (m_iFocused > last)
        m_iFocused = last;
}

// Drops the items with their texts, but pData is a plain number here and whatever it may refer to
// is not released. No event is sent.
void CDXUTComboBox::removeAllItems()
{
    GuiRequestFrame();
    m_items.clear();
    m_ScrollBar.setTrackRange(0, 1);
    m_iSelected = -1;
    m_iFocused = -1;
}

bool CDXUTComboBox::containsItem(const wchar_t* text, UINT start)
{
    return findItem(text, start) != -1;
}

// Matches the whole text, case included, and returns the first hit from start on. To step through
// duplicates, go on from the last hit plus one; a start beyond the end gives -1.
int CDXUTComboBox::findItem(const wchar_t* text, UINT start)
{
    if (!text)
        return -1;
    for (size_t i = start; i < m_items.size(); ++i)
        if (m_items[i]->strText == text)
            return static_cast<int>(i);
    return -1;
}

// Zero is returned for an unknown text but can also be an item's real data; findItem tells the two
// apart.
uintptr_t CDXUTComboBox::getItemData(const wchar_t* text)
{
    int index = findItem(text, 0);
    return index < 0 ? 0 : m_items[static_cast<size_t>(index)]->pData;
}

uintptr_t CDXUTComboBox::getItemData(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return 0;
    return m_items[static_cast<size_t>(index)]->pData;
}

// A bad index gives the literal word "invalid", not an empty text, so do not test the result for
// emptiness.
std::wstring CDXUTComboBox::getItemText(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return L"invalid";
    return m_items[static_cast<size_t>(index)]->strText;
}

DXUTComboBoxItem* CDXUTComboBox::getItem(UINT index)
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

uintptr_t CDXUTComboBox::getSelectedData()
{
    DXUTComboBoxItem* item = getSelectedItem();
    return item ? item->pData : 0;
}

// The range check also covers -1, so an empty list or one without a choice gives null.
DXUTComboBoxItem* CDXUTComboBox::getSelectedItem()
{
    if (m_iSelected < 0 || m_iSelected >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(m_iSelected)].get();
}

// An index past the end picks the last item: 9 in a list of four selects 3. The event is sent even
// if the selection stays the same or the list is empty.
HRESULT CDXUTComboBox::setSelectedByIndex(UINT index)
{
    GuiRequestFrame();
    if (m_items.empty())
        m_iSelected = -1;
    else
        m_iSelected = static_cast<int>(std::min<size_t>(index, m_items.size() - 1));
    m_iFocused = m_iSelected;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, false, this);
    return S_OK;
}

// An unknown text leaves the selection untouched and sends nothing.
HRESULT CDXUTComboBox::setSelectedByText(const wchar_t* text)
{
    if (!text)
        return E_INVALIDARG;
    int index = findItem(text, 0);
    if (index < 0)
        return E_FAIL;
    m_iSelected = m_iFocused = index;
    GuiRequestFrame();
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, false, this);
    return S_OK;
}

// When several items share the data, the first one is selected.
HRESULT CDXUTComboBox::setSelectedByData(uintptr_t data)
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->pData == data) {
            m_iSelected = m_iFocused = static_cast<int>(i);
            GuiRequestFrame();
            if (m_pDialog)
                m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, false, this);
            return S_OK;
        }
    }
    return E_FAIL;
}

void CDXUTComboBox::closeAndNotify(bool sendAlways)
{
    // Cleared before anything else: callers may drop the focus next, and onFocusOut would
    // otherwise find the list open and report a second time.
    m_bOpened = false;
    // Arrows move the selection silently while the list is open, so compare with
    // the selection the list opened with.
    if ((sendAlways || m_iSelected != m_openedSelection) && m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
}

// Losing the focus keeps a selection made with the arrows and reports it if it differs from the
// one at opening. An item merely highlighted by the mouse is not taken over.
void CDXUTComboBox::onFocusOut()
{
    CDXUTButton::onFocusOut();
    if (m_bOpened)
        closeAndNotify(false);
}

// Steps to the next item and wraps round, so three items go 0, 1, 2, 0. It does nothing while the
// list is open or no item is selected.
void CDXUTComboBox::onHotkey()
{
    if (m_bOpened || m_iSelected == -1)
        return;
    if (m_pDialog && m_pDialog->getKeyboardInput())
        CDXUTDialog::requestFocus(this);
    m_iSelected++;
    if (m_iSelected >= static_cast<int>(m_items.size()))
        m_iSelected = 0;
    m_iFocused = m_iSelected;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
}

bool CDXUTComboBox::handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    // The scroll bar gets the first say, and a key it uses goes no further.
    if (m_ScrollBar.handleKeyboard(message, wParam, lParam))
        return true;
    if (message != WM_KEYDOWN)
        return false;
    bool keyboardInput = m_pDialog && m_pDialog->getKeyboardInput();
    switch (wParam) {
    case VK_RETURN:
        // With the list closed, Enter is not consumed and stays available to others.
        if (!m_bOpened)
            return false;
        // The mouse moves only the highlight, so Enter must take it over before the list closes.
        m_iSelected = m_iFocused;
        closeAndNotify(false);
        if (!keyboardInput)
            CDXUTDialog::clearFocus();
        return true;

    case VK_F4:
        // Key repeat would open and close the list over and over, so repeats are swallowed.
        if (lParam & KF_REPEAT_BIT)
            return true;
        m_bOpened = !m_bOpened;
        if (m_bOpened) {
            m_openedSelection = m_iSelected;
        } else {
            closeAndNotify(true);
            if (!keyboardInput)
                CDXUTDialog::clearFocus();
        }
        return true;

    case VK_LEFT:
    case VK_UP:
        // With the list closed each step is reported at once; with it open the report waits for
        // the closing. At the first item the key is still consumed but changes nothing.
        if (m_iFocused > 0) {
            m_iFocused--;
            m_iSelected = m_iFocused;
            if (!m_bOpened && m_pDialog)
                m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
        }
        return true;

    case VK_RIGHT:
    case VK_DOWN:
        if (m_iFocused + 1 < static_cast<int>(m_items.size())) {
            m_iFocused++;
            m_iSelected = m_iFocused;
            if (!m_bOpened && m_pDialog)
                m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
        }
        return true;

    default:
        return false;
    }
}

bool CDXUTComboBox::handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    if (m_ScrollBar.handleMouse(message, pt, wParam, lParam))
        return true;
    bool keyboardInput = m_pDialog && m_pDialog->getKeyboardInput();

    switch (message) {
    case WM_MOUSEMOVE:
        // Hovering moves only m_iFocused, so the selection stays until a click or Enter confirms
        // it.
        if (m_bOpened && InRect(m_rcDropdown, pt)) {
            for (size_t i = 0; i < m_items.size(); ++i) {
                DXUTComboBoxItem* item = m_items[i].get();
                if (item->bVisible && InRect(item->rcActive, pt))
                    m_iFocused = static_cast<int>(i);
            }
            return true;
        }
        return false;

    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (containsPoint(pt)) {
            m_bPressed = true;
            GuiSetCapture();
            if (!m_bHasFocus) {
                CDXUTDialog::requestFocus(this);
                // Asking for focus may be refused, so the flag is read again. The press then
                // counts, but the list stays shut, as no focus loss could close it later.
                if (!m_bHasFocus)
                    return true;
            }
            if (!m_bOpened) {
                m_bOpened = true;
                m_openedSelection = m_iSelected;
            } else {
                m_bOpened = false;
                if (!keyboardInput)
                    CDXUTDialog::clearFocus();
            }
            return true;
        }
        if (m_bOpened && InRect(m_rcDropdown, pt)) {
            // Starts at the scroll position, because items above it are not laid out by render and
            // hold old rectangles. A hit is reported even if that item was already selected. A
            // click on the list's margin hits no item, is consumed and leaves the list open.
            for (int i = m_ScrollBar.getTrackPos(); i < static_cast<int>(m_items.size()); ++i) {
                DXUTComboBoxItem* item = m_items[static_cast<size_t>(i)].get();
                if (item->bVisible && InRect(item->rcActive, pt)) {
                    m_iFocused = m_iSelected = i;
                    if (m_pDialog)
                        m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
                    m_bOpened = false;
                    if (!keyboardInput)
                        CDXUTDialog::clearFocus();
                    break;
                }
            }
            return true;
        }
        // A click elsewhere puts the highlight back on the selection and closes the list. The
        // result is false so that the control under the mouse can still have the click.
        if (m_bOpened) {
            m_iFocused = m_iSelected;
            if (m_pDialog)
                m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
            m_bOpened = false;
        }
        m_bPressed = false;
        if (!keyboardInput)
            CDXUTDialog::clearFocus();
        return false;

    case WM_LBUTTONUP:
        // The release ends the press and the capture wherever it happens.
        if (m_bPressed) {
            m_bPressed = false;
            GuiReleaseCapture();
            return containsPoint(pt);
        }
        return false;

    case WM_MOUSEWHEEL: {
        // Whole notches only: a delta of 240 is 2, and 60 is 0. Turning up is positive while the
        // track counts downwards, hence the minus: one notch down at three lines a notch scrolls
        // by +3. A closed list moves one item however many notches arrive.
        int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (m_bOpened) {
            m_ScrollBar.scroll(-notches * GuiGetServices().wheelScrollLines);
        } else if (notches > 0) {
            if (m_iFocused > 0) {
                m_iFocused--;
                m_iSelected = m_iFocused;
                if (m_pDialog)
                    m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
            }
        } else if (notches < 0) {
            // A partial notch (a fine-grained wheel) moves nothing.
            if (m_iFocused + 1 < static_cast<int>(m_items.size())) {
                m_iFocused++;
                m_iSelected = m_iFocused;
                if (m_pDialog)
                    m_pDialog->sendEvent(GuiEvent::ComboBoxSelectionChanged, true, this);
            }
        }
        return true;
    }

    default:
        return false;
    }
}

void CDXUTComboBox::render(float elapsed)
{
    // Four elements are needed: 0 the text box, 1 the button, 2 the list, 3 the highlight.
    if (!m_pDialog || m_elements.size() < 4)
        return;
    int fontH = fontHeight(2);
    if (sComboFirstRender) {
        int textHeight = m_rcDropdownText.bottom - m_rcDropdownText.top;
        // Without a font height each pixel counts as a line, which avoids dividing by zero.
        m_ScrollBar.setPageSize(fontH > 0 ? textHeight / fontH : textHeight);
        sComboFirstRender = false;
    }

    if (m_bOpened)
        m_ScrollBar.render(elapsed);

    DrawElement* drop = m_elements[2].get();
    // A closed list is still drawn while it blends towards Hidden, so its background fades out.
    drop->textureColor.blend(m_bOpened ? ControlState::Normal : ControlState::Hidden, elapsed, 0.7f);
    drop->fontColor.blend(m_bOpened ? ControlState::Normal : ControlState::Hidden, elapsed, 0.7f);
    m_pDialog->drawSprite(drop, m_rcDropdown);

    DrawElement* highlight = m_elements[3].get();
    // Takes over the list's current colour so that the highlight bar fades together with it.
    highlight->textureColor.current = drop->textureColor.current;
    highlight->fontColor.current = ColorFromArgb(highlight->fontColor.states[static_cast<int>(ControlState::Normal)]);

    int top = m_rcDropdownText.top;
    // The layout also runs while the list is closed, so the rectangles are ready for the first
    // click after opening. In a text area from 26 to 79 with height 16, items start at 26, 42 and
    // 58; a fourth would end at 90 and is marked invisible. The loop goes on so that all later
    // items are marked as well.
    for (int i = m_ScrollBar.getTrackPos(); i < static_cast<int>(m_items.size()); ++i) {
        DXUTComboBoxItem* item = m_items[static_cast<size_t>(i)].get();
        if (top + fontH > m_rcDropdownText.bottom) {
            item->bVisible = false;
            continue;
        }
        item->rcActive = RECT{m_rcDropdownText.left, top, m_rcDropdownText.right, top + fontH};
        top += fontH;
        item->bVisible = true;
        if (!m_bOpened)
            continue;
        if (i == m_iFocused) {
            // The bar covers the full list width and reaches two pixels above and below the text.
            RECT rc{m_rcDropdown.left, item->rcActive.top - 2, m_rcDropdown.right, item->rcActive.bottom + 2};
            m_pDialog->drawSprite(highlight, rc);
            m_pDialog->drawText(item->strText.c_str(), highlight, item->rcActive);
        } else {
            m_pDialog->drawText(item->strText.c_str(), drop, item->rcActive);
        }
    }

    int dx = 0, dy = 0;
    float rate = 0.8f;
    ControlState state = PickControlState(m_bVisible, m_bEnabled, m_bPressed, m_bMouseOver, m_bHasFocus);
    if (state == ControlState::Pressed) {
        dx = 1;
        dy = 2;
        rate = 0.0f;
    } else if (state == ControlState::MouseOver) {
        dx = -1;
        dy = -2;
    }

    DrawElement* button = m_elements[1].get();
    button->textureColor.blend(state, elapsed, rate);
    // Only the button shifts with press and hover; the text box stays in place.
    RECT rcButton{m_rcButton.left + dx, m_rcButton.top + dy, m_rcButton.right + dx, m_rcButton.bottom + dy};
    m_pDialog->drawSprite(button, rcButton);

    // An open list makes the text box look pressed. The button is already drawn by now and keeps
    // its own state, and the rate chosen above still applies.
    if (m_bOpened)
        state = ControlState::Pressed;
    DrawElement* main = m_elements[0].get();
    main->textureColor.blend(state, elapsed, rate);
    main->fontColor.blend(state, elapsed, rate);
    m_pDialog->drawSprite(main, m_rcText);
    if (DXUTComboBoxItem* selected = getSelectedItem())
        m_pDialog->drawText(selected->strText.c_str(), main, m_rcText, false);
}
