/*
 * Ties controls, dialogs and their owner together through shared look, event and focus paths. A
 * control keeps its look in a list of elements and changes simple values through changeLook, which
 * asks for a frame just when a value differs. Events climb from a control to sendEvent of its
 * dialog and on to the single callback stored there. Controls, font and texture slots and default
 * elements are kept per dialog, while the focus and the refresh time are static and so shared
 * between dialogs. Registered dialogs are also linked to one another in a ring.
 */
#pragma once

// The GUI toolkit's container and control base: CDXUTDialog routes window messages
// to its controls, keeps the program-wide keyboard focus and its own hover, passes
// the controls' events to its owner and draws itself every frame. CDXUTControl is
// the base of every control, CDXUTStatic the text label (and base of the buttons
// and the progress bar).

#include "kit/Messages.h"
#include "netlib/Object.h"
#include "platform/WinTypes.h"
#include "ui/DXUTElement.h"
#include "ui/GuiServices.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDXUTDialog;
class CDXUTControl;
class CDXUTStatic;
class CDXUTButton;
class CDXUTCheckBox;
class CDXUTRadioButton;
class CDXUTComboBox;
class CDXUTSlider;
class CDXUTEditBox;
class CDXUTListBox;
class CDXUTDialogResourceManager;
class RkScreen;

// Event codes that controls raise and dialogs pass on.
namespace GuiEvent {
constexpr UINT MouseEnter = 1;
constexpr UINT MouseLeave = 2;
constexpr UINT ButtonClicked = 0x101;
constexpr UINT ComboBoxSelectionChanged = 0x201;
constexpr UINT RadioButtonChanged = 0x301;
constexpr UINT CheckBoxChanged = 0x401;
constexpr UINT SliderValueChanged = 0x501;
// CDXUTEditBox raises EditBoxString on Enter and EditBoxChange after typed edits. Its setText and
// setInt raise neither, so an owner may set the text from inside its callback without being called
// again.
constexpr UINT EditBoxString = 0x601;
constexpr UINT EditBoxChange = 0x602;
constexpr UINT ListBoxItemDblClk = 0x701;
constexpr UINT ListBoxSelection = 0x702;
} // namespace GuiEvent

// A control stores its own value in m_type from its constructor, and getControl takes one next to
// the id, so that a lookup names the kind of control it expects.
enum class ControlType : int32_t {
    Button = 0,
    Static = 1,
    CheckBox = 2,
    RadioButton = 3,
    ComboBox = 4,
    Slider = 5,
    EditBox = 6,
    ImeEditBox = 7,
    ListBox = 8,
    ScrollBar = 9,
    ScrollWnd = 10,
    ProgressBar = 11,
};

// Called in the window's thread for every event a dialog passes on.
using GuiEventCallback = void (*)(UINT event, int controlId, CDXUTControl* control, void* context);

// Guards the texts of statics: the main thread replaces them while the render
// thread may be drawing them. Recursive, as a critical section is.
extern std::recursive_mutex gGuiTextLock;

// ---------------------------------------------------------------------------
class CDXUTControl : public TNL::Object {
public:
    // The dialog may be null, so a control has to test m_pDialog before it sends an event or
    // draws, as CDXUTEditBox does.
    explicit CDXUTControl(CDXUTDialog* dialog = nullptr);
    ~CDXUTControl() override;
    // Elements are held by unique_ptr and dialogs refer to a control by its address, so a copy
    // could neither share the look nor take the place in the dialog.
    CDXUTControl(const CDXUTControl&) = delete;
    CDXUTControl& operator=(const CDXUTControl&) = delete;

    virtual HRESULT onInit() { return S_OK; }
    virtual void refresh();
    virtual void render(float elapsed) { (void)elapsed; }
    // The three handlers return whether the control used the message up. CDXUTEditBox shows the
    // split: characters arrive in msgProc, key presses in handleKeyboard, and clicks and drags in
    // handleMouse.
    virtual bool msgProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam);
    virtual bool canHaveFocus() { return false; }
    // An override must call this version too, as CDXUTEditBox does. Without it m_bHasFocus stays
    // false and, in the edit box, the caret is never drawn.
    virtual void onFocusIn() { m_bHasFocus = true; }
    virtual void onFocusOut() { m_bHasFocus = false; }
    virtual void onMouseEnter();
    virtual void onMouseLeave();
    virtual void onHotkey() {}
    virtual bool containsPoint(POINT pt);
    // A change of look asks for a frame (menus are drawn only when their picture changed).
    virtual void setEnabled(bool enabled) { changeLook(&m_bEnabled, enabled); }
    virtual bool getEnabled() { return m_bEnabled; }
    virtual void setVisible(bool visible) { changeLook(&m_bVisible, visible); }
    virtual bool getVisible() { return m_bVisible; }
    virtual void setLocation(int x, int y);
    virtual void setSize(int width, int height);
    virtual void setTextColor(DWORD color);
    virtual void setHighlightTextColor(DWORD color);
    virtual void setFont(UINT fontSlot);
    // An override calls the base version first and then derives its own rectangles from
    // m_rcBoundingBox, as the edit box does for its text and frame pieces.
    virtual void updateRects();

    HRESULT setElement(UINT index, const DrawElement* element);
    DrawElement* getElement(UINT index);
    UINT getElementCount() const { return static_cast<UINT>(m_elements.size()); }
    void setTextFormat(DWORD format);
    void setBounds(int x, int y, int width, int height);

    int getID() const { return m_id; }
    void setID(int id) { m_id = id; }
    ControlType getType() const { return m_type; }
    UINT getHotkey() const { return m_nHotkey; }
    void setHotkey(UINT key) { m_nHotkey = key; }
    uintptr_t getUserData() const { return m_userData; }
    void setUserData(uintptr_t data) { m_userData = data; }
    bool getIsDefault() const { return m_bIsDefault; }
    void setIsDefault(bool isDefault) { m_bIsDefault = isDefault; }
    bool isSubControl() const { return m_bSubControl; }
    void setSubControl(bool sub) { m_bSubControl = sub; }
    bool hasFocus() const { return m_bHasFocus; }
    bool isMouseOver() const { return m_bMouseOver; }
    int getX() const { return m_x; }
    int getY() const { return m_y; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    const RECT& getBoundingBox() const { return m_rcBoundingBox; }
    CDXUTDialog* getDialog() const { return m_pDialog; }
    UINT getIndex() const { return m_index; }

protected:
    // Gives the dialog access to protected state such as m_index, which has a public getter but no
    // setter.
    friend class CDXUTDialog;

    // Field and Value are separate parameters because the field can be a std::atomic<bool> while
    // the value is a plain bool; a single parameter could not be deduced for setVisible. Setting a
    // value the field already has asks for no frame, so callers may repeat a setter every frame
    // without causing a redraw.
    template <class Field, class Value>
    void changeLook(Field* field, Value value)
    {
        if (*field != value)
            GuiRequestFrame();
        *field = value;
    }
    // One state's text colour of an element, when the control has it.
    void setFontColor(size_t element, ControlState state, DWORD color)
    {
        // A control with fewer elements ignores the colour. An entry that does exist is used
        // without a null test, so m_elements must hold no empty pointers.
        if (element < m_elements.size())
            changeLook(&m_elements[element]->fontColor.states[static_cast<int>(state)], color);
    }

    std::atomic<bool> m_bVisible{true};  // the frame shows and hides some statics itself
    bool m_bMouseOver = false;
    std::atomic<bool> m_bHasFocus{false};  // written by focus changes, read by the frame
    bool m_bIsDefault = false;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CDXUTDialog* m_pDialog = nullptr;
    UINT m_index = 0;
    // The position in the list decides what an element is for. In the edit box, element 0 is the
    // centre piece and also supplies the text font, and 1 to 8 are the frame. The elements sit
    // behind pointers, so their addresses stay the same when the list grows.
    std::vector<std::unique_ptr<DrawElement>> m_elements;
    bool m_bSubControl = false;
    int m_id = 0;
    // Button is just the starting value. A derived constructor replaces it, as CDXUTEditBox does
    // with EditBox.
    ControlType m_type = ControlType::Button;
    UINT m_nHotkey = 0;
    uintptr_t m_userData = 0;
    // The edit box turns messages away while this or m_bVisible is false, but it still draws
    // itself when disabled, with the Disabled colours.
    bool m_bEnabled = true;
    RECT m_rcBoundingBox{};
};

// ---------------------------------------------------------------------------
class CDXUTStatic : public CDXUTControl {
public:
    explicit CDXUTStatic(CDXUTDialog* dialog = nullptr);
    ~CDXUTStatic() override;

    void render(float elapsed) override;
    // A label is never hit by the mouse. A class derived from it that wants clicks has to override
    // this again.
    bool containsPoint(POINT) override { return false; }

    // Shows the text; with seconds > 0 the control shows itself and hides after
    // that many seconds of drawn frames. Ends any count-up.
    HRESULT setText(const wchar_t* text, float seconds = 0.0f);
    // Passes a bare pointer without a length, so text behind an embedded NUL is lost.
    HRESULT setText(const std::wstring& text, float seconds = 0.0f) { return setText(text.c_str(), seconds); }
    // Returns a copy, not a reference, since another thread may be replacing the text under
    // gGuiTextLock. A caller can keep the result without holding the lock.
    std::wstring getText() const;
    HRESULT getTextCopy(wchar_t* dest, UINT count) const;

    // Counts from start to target (rate units per second; 0 = automatic, < 0 = at once)
    // after delay seconds, then shows finalText when it is not empty.
    void startCountUp(int start, int target, float rate, float delay, const wchar_t* finalText);
    bool isCounting() const { return m_counting; }
    int getCountValue() const { return m_countValue; }

    void setBackground(const wchar_t* file);
    void setBackgroundRegion(const wchar_t* file, int left, int top, int right, int bottom);
    void enableScrollingBackground(int extent);
    void setScrollTiming(float period, float delay);
    int getScrollOffset() const { return m_scrollOffset; }
    void setShadow(bool shadow) { m_shadow = shadow; }
    void setDimBackground(bool dim) { m_dimBackground = dim; }
    int getBackgroundTexture() const { return m_bgTexture; }

protected:
    bool m_shadow = false;
    bool m_scrollEnable = false;
    int m_scrollOffset = -1;
    float m_scrollPeriod = 0.0f;
    float m_scrollClock = 0.0f;
    int m_scrollExtent = 0;
    float m_timedTextTime = 0.0f;
    bool m_counting = false;
    int m_countStart = 0, m_countTarget = 0, m_countValue = 0;
    std::wstring m_finalText;
    float m_countDuration = 0.0f, m_countClock = 0.0f, m_countDelay = 0.0f;
    std::wstring m_strText;
    bool m_dimBackground = false;
    int m_bgTexture = -1;
    std::unique_ptr<RECT> m_bgTextureSrc;
};

// ---------------------------------------------------------------------------
class CDXUTDialog {
public:
    CDXUTDialog();
    ~CDXUTDialog();  // not virtual: a derived dialog is destroyed through its own type
    // Ring neighbours and controls hold the address of this very dialog, so a copy would have
    // controls that point back to another dialog and would be missing from the ring.
    CDXUTDialog(const CDXUTDialog&) = delete;
    CDXUTDialog& operator=(const CDXUTDialog&) = delete;

    // A control passes itself along, so the receiver can ask it for its id or value. The edit box
    // sets byUser to true for what is typed, deleted or entered.
    virtual void sendEvent(UINT event, bool byUser, CDXUTControl* control);
    virtual void setVisible(bool visible)
    {
        // The comparison keeps a repeated call with the same value from asking for a frame.
        if (m_bVisible != visible)
            GuiRequestFrame();
        m_bVisible = visible;
    }

    // ---- creation and resources ----
    void Init(CDXUTDialogResourceManager* manager, bool registerDialog = true);
    // Fonts and textures are addressed by slot, a number private to the dialog. An element's iFont
    // is such a slot: the edit box hands it to getFontNode before it measures text, so the same
    // number can mean different fonts in two dialogs.
    HRESULT setFont(UINT slot, const wchar_t* face, LONG height, LONG weight);
    HRESULT setTexture(UINT slot, const wchar_t* file);
    HRESULT setBackgroundImage(const wchar_t* path);
    FontNode* getFontNode(UINT slot);
    TextureNode* getTextureNode(UINT slot);
    int getFontIndex(UINT slot) const;
    int getTextureIndex(UINT slot) const;
    CDXUTDialogResourceManager* getManager() const { return m_pManager; }

    void setBackgroundColors(DWORD all) { setBackgroundColors(all, all, all, all); }
    void setBackgroundColors(DWORD topLeft, DWORD topRight, DWORD bottomLeft, DWORD bottomRight);
    // This and the other inline setters here that just store a value ask for no frame, unlike
    // setVisible. A caller that moves a dialog on an otherwise still screen has to call
    // GuiRequestFrame itself.
    void setLocation(int x, int y) { m_x = x; m_y = y; }
    void setSize(int width, int height) { m_width = width; m_height = height; }
    POINT getLocation() const { return POINT{m_x, m_y}; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    void setCaptionText(const wchar_t* text);
    // Refers to the live string, so its content changes with the caption. Copy it to keep it.
    const std::wstring& getCaptionText() const { return m_captionText; }
    void enableCaption(bool enable) { m_bCaption = enable; }
    bool getCaptionEnabled() const { return m_bCaption; }
    int getCaptionHeight() const { return m_nCaptionHeight; }
    void setCaptionHeight(int height) { m_nCaptionHeight = height; }
    void setMinimized(bool minimized) { m_bMinimized = minimized; }
    bool getMinimized() const { return m_bMinimized; }
    void enableKeyboardInput(bool enable) { m_bKeyboardInput = enable; }
    bool getKeyboardInput() const { return m_bKeyboardInput; }
    void enableMouseInput(bool enable) { m_bMouseInput = enable; }
    bool getMouseInput() const { return m_bMouseInput; }
    void enableNonUserEvents(bool enable) { m_bNonUserEvents = enable; }
    bool getNonUserEvents() const { return m_bNonUserEvents; }
    bool getVisible() const { return m_bVisible; }
    int getPopupGroup() const { return m_popupGroup; }
    void setPopupGroup(int group) { m_popupGroup = group; }
    RkScreen* getOwnerScreen() const { return m_ownerScreen; }
    void setOwnerScreen(RkScreen* screen) { m_ownerScreen = screen; }

    // ---- controls ----
    HRESULT initControl(CDXUTControl* control);
    HRESULT addControl(CDXUTControl* control);
    // In this and the other add functions the last argument is an optional output for the new
    // control. Leave it null when the id is enough to find the control later.
    HRESULT addStatic(int id, const wchar_t* text, int x, int y, int width, int height, bool isDefault = false,
                      CDXUTStatic** created = nullptr);
    HRESULT addButton(int id, const wchar_t* text, int x, int y, int width, int height, UINT hotkey = 0,
                      bool isDefault = false, CDXUTButton** created = nullptr);
    HRESULT addCheckBox(int id, const wchar_t* text, int x, int y, int width, int height, bool checked = false,
                        UINT hotkey = 0, bool isDefault = false, CDXUTCheckBox** created = nullptr);
    HRESULT addRadioButton(int id, UINT group, const wchar_t* text, int x, int y, int width, int height,
                           bool checked = false, UINT hotkey = 0, bool isDefault = false,
                           CDXUTRadioButton** created = nullptr);
    HRESULT addComboBox(int id, int x, int y, int width, int height, UINT hotkey = 0, bool isDefault = false,
                        CDXUTComboBox** created = nullptr);
    HRESULT addSlider(int id, int x, int y, int width, int height, int min = 0, int max = 100, int value = 50,
                      bool isDefault = false, CDXUTSlider** created = nullptr);
    HRESULT addEditBox(int id, const wchar_t* text, int x, int y, int width, int height, bool isDefault = false,
                       CDXUTEditBox** created = nullptr);
    HRESULT addListBox(int id, int x, int y, int width, int height, DWORD style = 0,
                       CDXUTListBox** created = nullptr);

    CDXUTControl* getControlById(int id);
    CDXUTControl* getControl(int id, ControlType type);
    CDXUTStatic* getStatic(int id);
    CDXUTButton* getButton(int id);
    CDXUTCheckBox* getCheckBox(int id);
    CDXUTRadioButton* getRadioButton(int id);
    CDXUTComboBox* getComboBox(int id);
    CDXUTSlider* getSlider(int id);
    CDXUTEditBox* getEditBox(int id);
    CDXUTListBox* getListBox(int id);
    CDXUTControl* getControlAtPoint(POINT pt, bool includeDisabled = false);
    UINT getControlCount() const { return static_cast<UINT>(m_controls.size()); }
    CDXUTControl* getControlByIndex(UINT index) const;
    void setControlEnabled(int id, bool enabled);
    bool getControlEnabled(int id);
    void removeControl(int id);
    void removeControl(CDXUTControl* control);
    void removeAllControls();
    void clearStaticTexts();
    void clearComboBox(int id);
    void onMouseUp();
    void clearRadioButtonGroup(UINT group);
    void updateRadioPages();

    // ---- events ----
    void setCallback(GuiEventCallback callback, void* context = nullptr);
    GuiEventCallback getCallback(void** context = nullptr) const;

    // ---- focus (program-wide) ----
    static void requestFocus(CDXUTControl* control);
    static void clearFocus();
    static CDXUTControl* getFocusedControl();
    void focusDefaultControl();
    void refresh();
    // The program-wide refresh time; dialogs refreshed before it refresh before their next frame.
    static void setRefreshTime(double time);
    static double getRefreshTime();

    // ---- messages and frames ----
    bool msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT onRender(float elapsed);
    CDXUTControl* getMouseOverControl() const { return m_pControlMouseOver; }

    // ---- default elements ----
    HRESULT setDefaultElement(ControlType type, UINT index, const DrawElement* element);
    DrawElement* getDefaultElement(ControlType type, UINT index);
    void initDefaultElements();
    const DrawElement& getCaptionElement() const { return m_capElement; }

    // ---- drawing primitives (dialog coordinates) ----
    HRESULT drawRect(const RECT& rect, DWORD color);
    HRESULT drawSprite(DrawElement* element, const RECT& rect);
    HRESULT drawTexture(int textureIndex, const RECT& rect, const RECT* source);
    // A part of a dialog texture through the sprite with its own transform (window pixels);
    // the progress bar turns its pictures this way.
    HRESULT drawSpriteTransformed(int textureSlot, const RECT& source, const gfx::Matrix& transform, DWORD color);
    // With the default count of -1 the text runs to its NUL. The edit box passes a positive count
    // to redraw just the selected characters, for example 3 for positions 4 to 6.
    HRESULT drawText(const wchar_t* text, DrawElement* element, const RECT& rect, bool shadow = false,
                     int count = -1);
    HRESULT calcTextRect(const wchar_t* text, DrawElement* element, RECT* rect, int count = -1);

    // Focus ring of registered dialogs.
    CDXUTDialog* getNextDialog() const { return m_pNextDialog; }
    CDXUTDialog* getPrevDialog() const { return m_pPrevDialog; }
    // Null means the dialog itself, so a dialog on its own forms a ring of one and the links stay
    // non-null. A walk therefore ends on returning to its starting dialog, not on a null pointer.
    void setNextDialog(CDXUTDialog* dialog) { m_pNextDialog = dialog ? dialog : this; }
    void setPrevDialog(CDXUTDialog* dialog) { m_pPrevDialog = dialog ? dialog : this; }

    // The offset that dialog coordinates get on screen.
    POINT screenOffset() const;

protected:
    friend class CDXUTDialogResourceManager;

    // Type and index together are the key under which a default element is stored, the same pair
    // that setDefaultElement and getDefaultElement take.
    struct ElementHolder {
        ControlType type;
        UINT index;
        DrawElement element;
    };

    void onMouseMove(POINT pt);
    bool onCycleFocus(bool forward);
    static CDXUTControl* getNextControl(CDXUTControl* control);
    static CDXUTControl* getPrevControl(CDXUTControl* control);
    bool focusedHere() const;

    bool m_bNonUserEvents = false;
    // Keyboard input is off and mouse input on until the owner says otherwise, so a dialog with
    // edit boxes needs enableKeyboardInput(true).
    bool m_bKeyboardInput = false;
    bool m_bMouseInput = true;
    int m_popupGroup = -1;
    RkScreen* m_ownerScreen = nullptr;
    // Compared with the program-wide refresh time. If that is 12.5 and this is 10.0, the dialog is
    // due for a refresh. Starting at 0.0 makes a new dialog older than a positive refresh time.
    double m_fTimeLastRefresh = 0.0;
    // A SafePtr turns null when its object is destroyed, so deleting the hovered control leaves no
    // dangling pointer here. It works because CDXUTControl is a TNL::Object.
    TNL::SafePtr<CDXUTControl> m_pControlMouseOver;
    // Dialogs start hidden while controls start visible, so a single setVisible(true) on the
    // dialog is enough to show a newly filled one.
    bool m_bVisible = false;
    bool m_bCaption = false;
    bool m_bMinimized = false;
    bool m_bDrag = false;
    std::wstring m_captionText;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    int m_nCaptionHeight = 18;
    DWORD m_colorTopLeft = 0, m_colorTopRight = 0, m_colorBottomLeft = 0, m_colorBottomRight = 0;
    // Starts out null, so code that needs the device tests getManager() first, as the edit box
    // does when it draws a selection.
    CDXUTDialogResourceManager* m_pManager = nullptr;
    GuiEventCallback m_pCallbackEvent = nullptr;
    void* m_pCallbackEventUserContext = nullptr;
    std::vector<int> m_textures;
    std::vector<int> m_fonts;
    // Plain pointers: erasing an entry or clearing the vector destroys no control. The position in
    // this list is what getControlByIndex takes.
    std::vector<CDXUTControl*> m_controls;
    // Each holder is allocated on its own, so a pointer to a stored element survives growth of the
    // vector.
    std::vector<std::unique_ptr<ElementHolder>> m_defaultElements;
    DrawElement m_capElement;
    // Unlike the fields above, the two links have no initial value here, so a constructor must set
    // them before the ring is walked.
    CDXUTDialog* m_pNextDialog;
    CDXUTDialog* m_pPrevDialog;
    // Whether the manager lists this dialog: only then may the destructor reach the
    // manager, which may be gone before a dialog with static lifetime is.
    bool m_registered = false;
};

// Controls that take the mouse capture through the window.
void GuiSetCapture();
// Pairs with GuiSetCapture. The edit box captures on a press and releases on button up, so that a
// selection drag goes on outside the window.
void GuiReleaseCapture();
