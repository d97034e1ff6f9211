#include "ui/DXUTDialog.h"

#include "ui/DXUTControls.h"
#include "ui/DXUTControlHelpers.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <stdexcept>

namespace {

// The one focused control of the program, and the time that asks dialogs to refresh.
TNL::SafePtr<CDXUTControl> sFocus;

// The frame reads the focused control on the drawing thread (the render thread during a
// match); the main thread changes it under the toolkit's lock and the frame reads it so.
void SetFocusPointer(CDXUTControl* control)
{
    // The mutex is recursive, so code that already holds it on this thread may still change the
    // focus.
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    sFocus = control;
}
double sRefreshTime = 0.0;

// Bounds the search in onCycleFocus. With no focus and no control willing to take it, a single
// dialog would otherwise be walked round and round without end.
constexpr int kMaxCycleSteps = 65535;

} // namespace

// The capture functions go through hooks in the services; with no hook installed they do nothing.
void GuiSetCapture()
{
    auto& s = GuiGetServices();
    if (s.setCapture)
        s.setCapture();
}

void GuiReleaseCapture()
{
    auto& s = GuiGetServices();
    if (s.releaseCapture)
        s.releaseCapture();
}

// ===========================================================================
// CDXUTDialog
// ===========================================================================

CDXUTDialog::CDXUTDialog() : m_pNextDialog(this), m_pPrevDialog(this) {}

// Leaves the manager before the controls are deleted, so the manager no longer lists a dialog that
// is being taken apart.
CDXUTDialog::~CDXUTDialog()
{
    if (m_pManager && m_registered)
        m_pManager->unregisterDialog(this);
    removeAllControls();
}

void CDXUTDialog::Init(CDXUTDialogResourceManager* manager, bool registerDialog)
{
    m_pManager = manager;
    if (registerDialog && manager)
        manager->registerDialog(this);
    // Needs m_pManager from above, since setTexture refuses to work without it. Slots 0 and 1 are
    // taken here; setBackgroundImage uses slot 2.
    setTexture(0, L"Art\\texDXUT_0.dds");
    setTexture(1, L"Art\\texDXUT_1.png");
    initDefaultElements();
}

// Maps a slot of this dialog to a font index of the manager. The slot is overwritten even when the
// manager fails, so after E_OUTOFMEMORY it holds a negative index and counts as empty.
HRESULT CDXUTDialog::setFont(UINT slot, const wchar_t* face, LONG height, LONG weight)
{
    assert(m_pManager && "Init the dialog first");
    if (!m_pManager || !face)
        return E_INVALIDARG;
    // Skipped slots become -1: setting slot 3 first leaves 0, 1 and 2 empty, and getFontIndex
    // reports them so.
    if (m_fonts.size() <= slot)
        m_fonts.resize(slot + 1, -1);
    m_fonts[slot] = m_pManager->addFont(face, height, weight);
    return m_fonts[slot] >= 0 ? S_OK : E_OUTOFMEMORY;
}

// Works as setFont does, with slots that lead to texture indices of the manager.
HRESULT CDXUTDialog::setTexture(UINT slot, const wchar_t* file)
{
    assert(m_pManager && "Init the dialog first");
    if (!m_pManager || !file)
        return E_INVALIDARG;
    if (m_textures.size() <= slot)
        m_textures.resize(slot + 1, -1);
    m_textures[slot] = m_pManager->addTexture(file);
    return m_textures[slot] >= 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDXUTDialog::setBackgroundImage(const wchar_t* path)
{
    return setTexture(2, path);
}

// Returns -1 for a slot that is out of range or was not filled, so callers need a single test for
// both.
int CDXUTDialog::getFontIndex(UINT slot) const
{
    return slot < m_fonts.size() ? m_fonts[slot] : -1;
}

int CDXUTDialog::getTextureIndex(UINT slot) const
{
    return slot < m_textures.size() ? m_textures[slot] : -1;
}

// Resolves slot to manager index to node, and gives null when there is no manager or the slot is
// empty.
FontNode* CDXUTDialog::getFontNode(UINT slot)
{
    if (!m_pManager)
        return nullptr;
    int index = getFontIndex(slot);
    return index < 0 ? nullptr : m_pManager->getFontNode(index);
}

TextureNode* CDXUTDialog::getTextureNode(UINT slot)
{
    if (!m_pManager)
        return nullptr;
    int index = getTextureIndex(slot);
    return index < 0 ? nullptr : m_pManager->getTextureNode(index);
}

void CDXUTDialog::setBackgroundColors(DWORD topLeft, DWORD topRight, DWORD bottomLeft, DWORD bottomRight)
{
    m_colorTopLeft = topLeft;
    m_colorTopRight = topRight;
    m_colorBottomLeft = bottomLeft;
    m_colorBottomRight = bottomRight;
}

// Null clears the caption, and longer text is cut to 255 characters.
void CDXUTDialog::setCaptionText(const wchar_t* text)
{
    m_captionText = text ? text : L"";
    if (m_captionText.size() > 255)
        m_captionText.resize(255);
}

// Where the dialog's own coordinates begin on screen. A dialog at (100, 50) with a caption 18 high
// starts its controls at (100, 68); msgProc subtracts the same amounts from the mouse position.
POINT CDXUTDialog::screenOffset() const
{
    return POINT{m_x, m_y + (m_bCaption ? m_nCaptionHeight : 0)};
}

// ---- controls ----

HRESULT CDXUTDialog::initControl(CDXUTControl* control)
{
    if (!control)
        return E_INVALIDARG;
    // Adopts a control made without a dialog. One that belongs to another dialog is refused by an
    // exception, not by an error code.
    if (!control->m_pDialog)
        control->m_pDialog = this;
    else if (control->m_pDialog != this)
        throw std::invalid_argument("control belongs to another dialog");

    // setElement copies, so a default changed later does not reach controls that were set up
    // earlier.
    for (auto& holder : m_defaultElements) {
        if (holder->type == control->getType()) {
            HRESULT hr = control->setElement(holder->index, &holder->element);
            if (FAILED(hr))
                return hr;
        }
    }
    // Comes after the elements, so onInit can already use and adjust them.
    HRESULT hr = control->onInit();
    if (FAILED(hr))
        return hr;
    // Marks a control set up directly as part of another control; addControl takes the mark off
    // again. focusedHere turns down controls that carry it.
    control->m_bSubControl = true;
    return S_OK;
}

// On success the dialog owns the control and will delete it, so it must come from new. On failure
// the control is not in the list and remains the caller's.
HRESULT CDXUTDialog::addControl(CDXUTControl* control)
{
    HRESULT hr = initControl(control);
    if (FAILED(hr))
        return hr;
    control->m_bSubControl = false;
    // Must equal the position in m_controls, as getNextControl and getPrevControl step from it.
    // Taken before push_back, the size is exactly that position.
    control->m_index = static_cast<UINT>(m_controls.size());
    try {
        m_controls.push_back(control);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Creates a control and hands it to the caller and to the dialog. The caller's
// pointer is written also when the dialog refuses the control; it then owns it.
template <class T> static HRESULT createAndAdd(CDXUTDialog* dialog, T** created, T** out)
{
    T* control = new (std::nothrow) T(dialog);
    // Written before addControl runs, so the caller can still reach a control that was refused.
    if (created)
        *created = control;
    *out = control;
    if (!control)
        return E_OUTOFMEMORY;
    return dialog->addControl(control);
}

// The control joins the dialog first and is set up afterwards, so its onInit runs before the id,
// text and bounds given here are in place. The other add functions follow the same order.
HRESULT CDXUTDialog::addStatic(int id, const wchar_t* text, int x, int y, int width, int height, bool isDefault,
                               CDXUTStatic** created)
{
    CDXUTStatic* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setText(text, 0.0f);
    c->setBounds(x, y, width, height);
    c->m_bIsDefault = isDefault;
    return S_OK;
}

// A hotkey of 0 means none, as msgProc skips controls with that value.
HRESULT CDXUTDialog::addButton(int id, const wchar_t* text, int x, int y, int width, int height, UINT hotkey,
                               bool isDefault, CDXUTButton** created)
{
    CDXUTButton* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setText(text, 0.0f);
    c->setBounds(x, y, width, height);
    c->setHotkey(hotkey);
    c->m_bIsDefault = isDefault;
    return S_OK;
}

HRESULT CDXUTDialog::addCheckBox(int id, const wchar_t* text, int x, int y, int width, int height, bool checked,
                                 UINT hotkey, bool isDefault, CDXUTCheckBox** created)
{
    CDXUTCheckBox* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setText(text, 0.0f);
    c->setBounds(x, y, width, height);
    c->setHotkey(hotkey);
    c->m_bIsDefault = isDefault;
    c->setChecked(checked);
    return S_OK;
}

HRESULT CDXUTDialog::addRadioButton(int id, UINT group, const wchar_t* text, int x, int y, int width, int height,
                                    bool checked, UINT hotkey, bool isDefault, CDXUTRadioButton** created)
{
    CDXUTRadioButton* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setText(text, 0.0f);
    // Set before setChecked below, which asks for the group to be cleared and so needs the right
    // number.
    c->setButtonGroup(group);
    c->setBounds(x, y, width, height);
    c->setHotkey(hotkey);
    c->m_bIsDefault = isDefault;
    c->setChecked(checked, true);
    return S_OK;
}

HRESULT CDXUTDialog::addComboBox(int id, int x, int y, int width, int height, UINT hotkey, bool isDefault,
                                 CDXUTComboBox** created)
{
    CDXUTComboBox* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setBounds(x, y, width, height);
    c->setHotkey(hotkey);
    c->m_bIsDefault = isDefault;
    return S_OK;
}

HRESULT CDXUTDialog::addSlider(int id, int x, int y, int width, int height, int min, int max, int value,
                               bool isDefault, CDXUTSlider** created)
{
    CDXUTSlider* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setBounds(x, y, width, height);
    c->m_bIsDefault = isDefault;
    // Range before value, so that setValue meets the caller's limits and not the default 0 to 100.
    // The closing updateRects lays out the thumb again, as setBounds ran with the old range and
    // value.
    c->setRange(min, max);
    c->setValue(value);
    c->updateRects();
    return S_OK;
}

HRESULT CDXUTDialog::addEditBox(int id, const wchar_t* text, int x, int y, int width, int height, bool isDefault,
                                CDXUTEditBox** created)
{
    CDXUTEditBox* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setBounds(x, y, width, height);
    c->m_bIsDefault = isDefault;
    // Null text leaves the edit box with the content it was created with.
    if (text)
        c->setText(text, false);
    return S_OK;
}

HRESULT CDXUTDialog::addListBox(int id, int x, int y, int width, int height, DWORD style, CDXUTListBox** created)
{
    (void)style;
    CDXUTListBox* c;
    HRESULT hr = createAndAdd(this, created, &c);
    if (FAILED(hr))
        return hr;
    c->setID(id);
    c->setBounds(x, y, width, height);
    return S_OK;
}

// Returns the first match in the order of adding, so with a duplicate id the later control cannot
// be reached this way.
CDXUTControl* CDXUTDialog::getControlById(int id)
{
    for (CDXUTControl* c : m_controls)
        if (c->getID() == id)
            return c;
    return nullptr;
}

// Both id and type must match, so controls of different types may share an id.
CDXUTControl* CDXUTDialog::getControl(int id, ControlType type)
{
    for (CDXUTControl* c : m_controls)
        if (c->getID() == id && c->getType() == type)
            return c;
    return nullptr;
}

// The typed getters cast without a runtime check and rely on the type tag compared in getControl.
// The tag must be the exact one: getStatic does not return a button, although its class derives
// from CDXUTStatic.
CDXUTStatic* CDXUTDialog::getStatic(int id) { return static_cast<CDXUTStatic*>(getControl(id, ControlType::Static)); }
CDXUTButton* CDXUTDialog::getButton(int id) { return static_cast<CDXUTButton*>(getControl(id, ControlType::Button)); }
CDXUTCheckBox* CDXUTDialog::getCheckBox(int id)
{
    return static_cast<CDXUTCheckBox*>(getControl(id, ControlType::CheckBox));
}
CDXUTRadioButton* CDXUTDialog::getRadioButton(int id)
{
    return static_cast<CDXUTRadioButton*>(getControl(id, ControlType::RadioButton));
}
CDXUTComboBox* CDXUTDialog::getComboBox(int id)
{
    return static_cast<CDXUTComboBox*>(getControl(id, ControlType::ComboBox));
}
CDXUTSlider* CDXUTDialog::getSlider(int id) { return static_cast<CDXUTSlider*>(getControl(id, ControlType::Slider)); }
CDXUTEditBox* CDXUTDialog::getEditBox(int id)
{
    return static_cast<CDXUTEditBox*>(getControl(id, ControlType::EditBox));
}
CDXUTListBox* CDXUTDialog::getListBox(int id)
{
    return static_cast<CDXUTListBox*>(getControl(id, ControlType::ListBox));
}

CDXUTControl* CDXUTDialog::getControlByIndex(UINT index) const
{
    return index < m_controls.size() ? m_controls[index] : nullptr;
}

// Takes a point in dialog coordinates. Where controls overlap, the one added first wins. Disabled
// controls are left out by default, so a click goes through them; onMouseMove includes them for
// hovering.
CDXUTControl* CDXUTDialog::getControlAtPoint(POINT pt, bool includeDisabled)
{
    for (CDXUTControl* c : m_controls) {
        if (c->getVisible() && (includeDisabled || c->getEnabled()) && c->containsPoint(pt))
            return c;
    }
    return nullptr;
}

void CDXUTDialog::setControlEnabled(int id, bool enabled)
{
    if (CDXUTControl* c = getControlById(id))
        c->setEnabled(enabled);
}

// An unknown id answers false, the same as a disabled control.
bool CDXUTDialog::getControlEnabled(int id)
{
    CDXUTControl* c = getControlById(id);
    return c ? c->getEnabled() : false;
}

void CDXUTDialog::removeControl(int id)
{
    if (CDXUTControl* c = getControlById(id))
        removeControl(c);
}

// Takes the control out of the list and deletes it, so pointers to it are void afterwards. A
// control that is not in this dialog's list is left alone.
void CDXUTDialog::removeControl(CDXUTControl* control)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it == m_controls.end())
        return;
    // Done while the control still exists, since clearFocus calls onFocusOut on the focused one.
    // The focus is dropped whichever control holds it, even one in another dialog.
    clearFocus();
    if (m_pControlMouseOver == control)
        m_pControlMouseOver = nullptr;
    it = m_controls.erase(it);
    // Closes the gap in the indices: removing number 1 of four controls turns 2 and 3 into 1 and
    // 2. Stepping the focus depends on it.
    for (; it != m_controls.end(); ++it)
        (*it)->m_index = static_cast<UINT>(it - m_controls.begin());
    delete control;
}

// Drops the focus and hover pointers if they lead into this dialog, but sends no onFocusOut or
// onMouseLeave, unlike removal of a single control, which reports the loss of focus.
void CDXUTDialog::removeAllControls()
{
    if (sFocus && sFocus->m_pDialog == this)
        SetFocusPointer(nullptr);
    if (m_pControlMouseOver && m_pControlMouseOver->m_pDialog == this)
        m_pControlMouseOver = nullptr;
    // The list is emptied before the first delete, so code reached from a control's destructor
    // finds no half-deleted list in the dialog.
    std::vector<CDXUTControl*> controls;
    controls.swap(m_controls);
    for (CDXUTControl* c : controls)
        delete c;
}

void CDXUTDialog::clearStaticTexts()
{
    for (CDXUTControl* c : m_controls)
        if (c->getType() == ControlType::Static)
            static_cast<CDXUTStatic*>(c)->setText(L"", 0.0f);
}

void CDXUTDialog::clearComboBox(int id)
{
    if (CDXUTComboBox* c = getComboBox(id))
        c->removeAllItems();
}

// Forgets the hovered control without telling it. The next onMouseMove over the same control
// therefore counts as entering it anew.
void CDXUTDialog::onMouseUp()
{
    m_pControlMouseOver = nullptr;
}

// Unchecks the whole group within this dialog, so a button that is to be checked must be set
// afterwards. Passing false for clearGroup keeps setChecked from asking for the group to be
// cleared again.
void CDXUTDialog::clearRadioButtonGroup(UINT group)
{
    for (CDXUTControl* c : m_controls) {
        if (c->getType() == ControlType::RadioButton) {
            auto* radio = static_cast<CDXUTRadioButton*>(c);
            if (radio->getButtonGroup() == group)
                radio->setChecked(false, false);
        }
    }
}

// Treats radio buttons as page tabs, tied to their controls by equal user data. If the radio with
// data 2 is checked and the one with data 3 is not, controls with data 2 show and those with 3
// hide. Should two radios share a value, the later one decides.
void CDXUTDialog::updateRadioPages()
{
    for (CDXUTControl* r : m_controls) {
        if (r->getType() != ControlType::RadioButton)
            continue;
        bool checked = static_cast<CDXUTRadioButton*>(r)->getChecked();
        for (CDXUTControl* c : m_controls) {
            if (c != r && c->getType() != ControlType::RadioButton && c->getUserData() == r->getUserData())
                c->setVisible(checked);
        }
    }
}

// ---- events ----

void CDXUTDialog::setCallback(GuiEventCallback callback, void* context)
{
    assert(m_pManager && "Init the dialog first");
    m_pCallbackEvent = callback;
    m_pCallbackEventUserContext = context;
}

GuiEventCallback CDXUTDialog::getCallback(void** context) const
{
    if (context)
        *context = m_pCallbackEventUserContext;
    return m_pCallbackEvent;
}

// Events not caused by the user are dropped unless m_bNonUserEvents is set. Without a control the
// callback receives id 0 and a null pointer.
void CDXUTDialog::sendEvent(UINT event, bool byUser, CDXUTControl* control)
{
    if (!m_pCallbackEvent)
        return;
    if (!byUser && !m_bNonUserEvents)
        return;
    m_pCallbackEvent(event, control ? control->getID() : 0, control, m_pCallbackEventUserContext);
}

// ---- focus ----

CDXUTControl* CDXUTDialog::getFocusedControl()
{
    std::lock_guard<std::recursive_mutex> lock(gGuiTextLock);
    return sFocus;
}

void CDXUTDialog::requestFocus(CDXUTControl* control)
{
    if (!control || sFocus == control || !control->canHaveFocus())
        return;
    if (sFocus)
        sFocus->onFocusOut();
    control->onFocusIn();
    SetFocusPointer(control);
    GuiRequestFrame();  // the focus shows (a caret, a frame)
}

void CDXUTDialog::clearFocus()
{
    if (sFocus) {
        CDXUTControl* old = sFocus;
        SetFocusPointer(nullptr);
        old->onFocusOut();
        GuiRequestFrame();
    }
    GuiReleaseCapture();
}

void CDXUTDialog::focusDefaultControl()
{
    for (CDXUTControl* c : m_controls) {
        if (c->m_bIsDefault && c->getVisible()) {
            clearFocus();
            SetFocusPointer(c);
            c->onFocusIn();
            GuiRequestFrame();
            return;
        }
    }
}

// Resets input state. The focused control is told to let go even if it belongs to another dialog,
// since the pointer is shared.
void CDXUTDialog::refresh()
{
    if (sFocus)
        sFocus->onFocusOut();
    if (m_pControlMouseOver)
        m_pControlMouseOver->onMouseLeave();
    SetFocusPointer(nullptr);
    m_pControlMouseOver = nullptr;
    for (CDXUTControl* c : m_controls)
        c->refresh();
    // Has to come last, because refresh on each control clears its m_bHasFocus and would undo a
    // focus given earlier.
    if (m_bKeyboardInput)
        focusDefaultControl();
}

void CDXUTDialog::setRefreshTime(double time)
{
    sRefreshTime = time;
}

double CDXUTDialog::getRefreshTime()
{
    return sRefreshTime;
}

// True for an enabled control of this dialog that is not part of another control. msgProc uses it
// to decide who sees a message first.
bool CDXUTDialog::focusedHere() const
{
    return sFocus && sFocus->m_pDialog == this && !sFocus->m_bSubControl && sFocus->getEnabled();
}

// ---- messages ----

bool CDXUTDialog::msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)window;
    if (!m_bVisible)
        return false;

    if (m_bCaption) {
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Compared in screen coordinates, as the offset is taken off further down. The caption
            // lies at the top of the dialog and the controls begin below it.
            if (pt.x >= m_x && pt.x < m_x + m_width && pt.y >= m_y && pt.y < m_y + m_nCaptionHeight) {
                m_bDrag = true;
                GuiSetCapture();
                return true;
            }
        } else if (message == WM_LBUTTONUP && m_bDrag) {
            // A release over the caption that took the press flips the minimized state, so a plain
            // click collapses the dialog and the next one restores it.
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (pt.x >= m_x && pt.x < m_x + m_width && pt.y >= m_y && pt.y < m_y + m_nCaptionHeight) {
                GuiReleaseCapture();
                m_bDrag = false;
                m_bMinimized = !m_bMinimized;
                return true;
            }
        }
    }

    // Stands after the caption code, otherwise a minimized dialog could not be clicked open again.
    if (m_bMinimized)
        return false;

    if (focusedHere()) {
        if (sFocus->msgProc(message, wParam, lParam))
            return true;
    }

    switch (message) {
    case WM_SIZE:
    case WM_MOVE:
        // In dialog coordinates this lies left of and above controls placed at 0 or more, so the
        // hover on such a control ends.
        onMouseMove(POINT{-1, -1});
        return false;

    case WM_ACTIVATEAPP:
        // wParam tells whether the application gains or loses activation. sFocus itself is kept,
        // so the same control gets the focus back on return.
        if (sFocus && sFocus->m_pDialog == this && sFocus->getEnabled()) {
            if (wParam)
                sFocus->onFocusIn();
            else
                sFocus->onFocusOut();
        }
        return false;

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        if (sFocus && sFocus->m_pDialog == this && sFocus->getEnabled()) {
            if (sFocus->handleKeyboard(message, wParam, lParam))
                return true;
        }
        // Key releases and Alt combinations end here; hotkeys and focus movement react to a plain
        // key press.
        if (message != WM_KEYDOWN)
            return false;
        // Hotkeys are for visible, enabled controls only; a hidden or greyed button
        // must not click.
        if (!sFocus || (sFocus->getType() != ControlType::EditBox && sFocus->getType() != ControlType::ImeEditBox)) {
            // Skipped while an edit box has the focus, where a letter is text to type. If two
            // controls share a hotkey, the one added first gets it.
            for (CDXUTControl* c : m_controls) {
                if (c->getHotkey() != 0 && c->getHotkey() == wParam && c->getVisible() && c->getEnabled()) {
                    c->onHotkey();
                    return true;
                }
            }
        }
        // Switches off the arrows and Tab alone, as the focused control and the hotkeys have had
        // their turn by now.
        if (!m_bKeyboardInput)
            return false;
        switch (wParam) {
        case VK_RIGHT:
        case VK_DOWN:
            // Arrows move an existing focus but do not start one. Tab can do both, since
            // onCycleFocus picks a starting control when nothing is focused.
            if (sFocus)
                return onCycleFocus(true);
            break;
        case VK_LEFT:
        case VK_UP:
            if (sFocus)
                return onCycleFocus(false);
            break;
        case VK_TAB: {
            auto& s = GuiGetServices();
            // Without the key hook, Shift counts as not pressed and Tab moves forward.
            bool shift = s.isKeyDown && s.isKeyDown(VK_SHIFT);
            return onCycleFocus(!shift);
        }
        default:
            break;
        }
        return false;
    }

    case WM_CAPTURECHANGED:
        // lParam names the window that gains the capture; if it is another one, the caption drag
        // is over.
        if (reinterpret_cast<HWND>(lParam) != window)
            m_bDrag = false;
        return false;

    default:
        break;
    }

    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        if (!m_bMouseInput)
            return false;
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Converts to dialog coordinates. With the dialog at (100, 50) and a caption 18 high, a
        // mouse at (130, 90) becomes (30, 22).
        pt.x -= m_x;
        pt.y -= m_y;
        if (m_bCaption)
            pt.y -= m_nCaptionHeight;

        // The focused control comes before the hit test, so it can follow a drag beyond its own
        // rectangle. The result is false even when a control took the mouse message, so the caller
        // cannot learn that from it.
        if (focusedHere()) {
            if (sFocus->handleMouse(message, pt, wParam, lParam))
                return false;
        }
        CDXUTControl* control = getControlAtPoint(pt);
        if (control && control->getEnabled()) {
            if (control->handleMouse(message, pt, wParam, lParam))
                return false;
        } else if (message == WM_LBUTTONDOWN && sFocus && sFocus->m_pDialog == this) {
            // A press where no enabled control lies, which includes a press on a disabled one,
            // takes the focus away from this dialog.
            CDXUTControl* old = sFocus;
            SetFocusPointer(nullptr);
            old->onFocusOut();
            return false;
        }
        if (message == WM_MOUSEMOVE)
            onMouseMove(pt);
        return false;
    }
    return false;
}

// Sends leave to the old control before enter to the new one, and nothing while the mouse stays on
// the same one. Disabled controls take part as well.
void CDXUTDialog::onMouseMove(POINT pt)
{
    CDXUTControl* control = getControlAtPoint(pt, true);
    if (control == m_pControlMouseOver)
        return;
    if (m_pControlMouseOver)
        m_pControlMouseOver->onMouseLeave();
    m_pControlMouseOver = control;
    if (control)
        control->onMouseEnter();
}

// Steps through the dialogs as one ring and skips empty ones. In a ring of one dialog with three
// controls, the step from index 2 gives 3, which is past the end, and wraps to 0.
CDXUTControl* CDXUTDialog::getNextControl(CDXUTControl* control)
{
    CDXUTDialog* dialog = control->m_pDialog;
    UINT index = control->m_index + 1;
    // Past the end: the first control of the next dialog of the ring that has controls.
    while (index >= dialog->m_controls.size()) {
        dialog = dialog->m_pNextDialog;
        index = 0;
        if (dialog == control->m_pDialog && dialog->m_controls.empty())
            return control;
    }
    return dialog->m_controls[index];
}

CDXUTControl* CDXUTDialog::getPrevControl(CDXUTControl* control)
{
    CDXUTDialog* dialog = control->m_pDialog;
    // Signed, so that stepping back from index 0 gives -1 and not a huge number. An empty dialog
    // also yields -1, which keeps the loop going to the one before it.
    int index = static_cast<int>(control->m_index) - 1;
    while (index < 0) {
        dialog = dialog->m_pPrevDialog;
        index = static_cast<int>(dialog->m_controls.size()) - 1;
        if (dialog == control->m_pDialog && dialog->m_controls.empty())
            return control;
    }
    return dialog->m_controls[static_cast<size_t>(index)];
}

// Moves the focus to the next or previous control that accepts it, across dialogs. True means the
// key is dealt with, even if no control took the focus; false leaves it to the dialog that holds
// the focus.
bool CDXUTDialog::onCycleFocus(bool forward)
{
    CDXUTControl* control = nullptr;
    CDXUTDialog* dialog = nullptr;
    CDXUTDialog* lastDialog = nullptr;
    const std::vector<CDXUTDialog*> empty;
    const auto& dialogs = m_pManager ? m_pManager->getDialogs() : empty;

    // With nothing focused, Tab starts at the first control of the first dialog that has some, and
    // Shift+Tab at the last control of the last. That dialog need not be this one.
    if (!sFocus) {
        if (forward) {
            for (CDXUTDialog* d : dialogs) {
                if (!d->m_controls.empty()) {
                    dialog = d;
                    control = d->m_controls.front();
                    break;
                }
            }
        } else {
            for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
                if (!(*it)->m_controls.empty()) {
                    dialog = *it;
                    control = dialog->m_controls.back();
                    break;
                }
            }
        }
        if (!dialog || !control)
            return true;
    } else if (sFocus->m_pDialog != this) {
        return false;
    } else {
        lastDialog = sFocus->m_pDialog;
        control = forward ? getNextControl(sFocus) : getPrevControl(sFocus);
        dialog = control->m_pDialog;
    }

    auto indexOf = [&](const CDXUTDialog* d) {
        return m_pManager ? m_pManager->dialogIndex(d) : -1;
    };

    for (int i = 0; i < kMaxCycleSteps; ++i) {
        int lastIndex = indexOf(lastDialog);
        int index = indexOf(dialog);
        // The step went past the end of the dialog list. Going forward from dialog 1 to dialog 0
        // gives index 0 below 1, so the focus is released and the next Tab starts afresh. Within a
        // single dialog both indices are equal and the walk simply wraps.
        if ((!forward && lastIndex >= 0 && index >= 0 && index > lastIndex) ||
            (forward && lastIndex >= 0 && index >= 0 && index < lastIndex)) {
            if (sFocus) {
                CDXUTControl* old = sFocus;
                SetFocusPointer(nullptr);
                old->onFocusOut();
            }
            return true;
        }
        // Back at the start: no other control accepts the focus, so it stays.
        if (control == sFocus)
            return true;
        if (control->m_pDialog->m_bKeyboardInput && control->canHaveFocus()) {
            if (sFocus)
                sFocus->onFocusOut();
            SetFocusPointer(control);
            control->onFocusIn();
            return true;
        }
        lastDialog = dialog;
        control = forward ? getNextControl(control) : getPrevControl(control);
        dialog = control->m_pDialog;
    }
    return false;
}

// ---- default elements ----

HRESULT CDXUTDialog::setDefaultElement(ControlType type, UINT index, const DrawElement* element)
{
    if (!element)
        return E_INVALIDARG;
    // One entry exists per pair of type and index, so setting it again replaces the look in place.
    for (auto& holder : m_defaultElements) {
        if (holder->type == type && holder->index == index) {
            holder->element = *element;
            return S_OK;
        }
    }
    // Held by pointer so that an address from getDefaultElement stays good when the vector grows.
    auto holder = std::unique_ptr<ElementHolder>(new (std::nothrow) ElementHolder{type, index, *element});
    if (!holder)
        return E_OUTOFMEMORY;
    m_defaultElements.push_back(std::move(holder));
    return S_OK;
}

// The result can be edited in place and then applies to controls added later; existing ones keep
// their copies.
DrawElement* CDXUTDialog::getDefaultElement(ControlType type, UINT index)
{
    for (auto& holder : m_defaultElements)
        if (holder->type == type && holder->index == index)
            return &holder->element;
    return nullptr;
}

// ===========================================================================
// CDXUTControl
// ===========================================================================

CDXUTControl::CDXUTControl(CDXUTDialog* dialog) : m_pDialog(dialog) {}

CDXUTControl::~CDXUTControl() = default;

// Clears the flags silently; the events for lost focus and hover come from the dialog's refresh,
// which runs first.
void CDXUTControl::refresh()
{
    m_bMouseOver = false;
    m_bHasFocus = false;
    for (auto& e : m_elements)
        e->refresh();
}

// False from this and the next two handlers means not handled, so the dialog offers the message to
// the next stage.
bool CDXUTControl::msgProc(UINT, WPARAM, LPARAM)
{
    return false;
}

bool CDXUTControl::handleKeyboard(UINT, WPARAM, LPARAM)
{
    return false;
}

bool CDXUTControl::handleMouse(UINT, POINT, WPARAM, LPARAM)
{
    return false;
}

void CDXUTControl::onMouseEnter()
{
    // Set before the event goes out, so a callback that asks the control finds the new state. The
    // event counts as made by the user and passes the filter in sendEvent.
    m_bMouseOver = true;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::MouseEnter, true, this);
}

void CDXUTControl::onMouseLeave()
{
    m_bMouseOver = false;
    if (m_pDialog)
        m_pDialog->sendEvent(GuiEvent::MouseLeave, true, this);
}

bool CDXUTControl::containsPoint(POINT pt)
{
    return gui_detail::InRect(m_rcBoundingBox, pt);
}

void CDXUTControl::setLocation(int x, int y)
{
    if (x != m_x || y != m_y)  // laid out again in each frame by some; a move is drawn
        GuiRequestFrame();
    m_x = x;
    m_y = y;
    updateRects();
}

void CDXUTControl::setSize(int width, int height)
{
    if (width != m_width || height != m_height)
        GuiRequestFrame();
    m_width = width;
    m_height = height;
    updateRects();
}

void CDXUTControl::setTextColor(DWORD color)
{
    for (size_t i = 0; i < m_elements.size(); ++i)
        setFontColor(i, ControlState::Normal, color);
}

void CDXUTControl::setHighlightTextColor(DWORD color)
{
    for (size_t i = 0; i < m_elements.size(); ++i)
        for (ControlState state : {ControlState::Focus, ControlState::MouseOver, ControlState::Pressed})
            setFontColor(i, state, color);
}

void CDXUTControl::setFont(UINT fontSlot)
{
    // Expects a font slot of the dialog, not an index of the manager, so the dialog must have
    // filled it with setFont beforehand.
    if (!m_pDialog || m_pDialog->getFontIndex(fontSlot) < 0)
        throw std::invalid_argument("the dialog has no font in that slot");
    for (auto& e : m_elements)
        e->iFont = static_cast<int>(fontSlot);
}

void CDXUTControl::updateRects()
{
    m_rcBoundingBox = RECT{m_x, m_y, m_x + m_width, m_y + m_height};
}

HRESULT CDXUTControl::setElement(UINT index, const DrawElement* element)
{
    if (!element)
        return E_INVALIDARG;
    try {
        // Fills the gap with default elements: index 2 on an empty control creates 0, 1 and 2,
        // then the copy goes into 2. Existing elements keep their address.
        while (m_elements.size() < index + 1)
            m_elements.push_back(std::make_unique<DrawElement>());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *m_elements[index] = *element;
    return S_OK;
}

// An index out of range stops a debug build; with asserts compiled out it returns null, so a
// caller that is unsure must test the result.
DrawElement* CDXUTControl::getElement(UINT index)
{
    assert(index < m_elements.size() && "element index out of range");
    return index < m_elements.size() ? m_elements[index].get() : nullptr;
}

void CDXUTControl::setTextFormat(DWORD format)
{
    for (auto& e : m_elements)
        e->dwTextFormat = format;
}

// Lays out twice, the first time with the old size. The second pass has all four values and leaves
// the final rectangles.
void CDXUTControl::setBounds(int x, int y, int width, int height)
{
    setLocation(x, y);
    setSize(width, height);
}
