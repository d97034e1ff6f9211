/*
 * Declares the controls a dialog can hold, as a class tree: the button extends static text, the
 * check box and combo box extend the button, the radio button extends the check box and the
 * spinner extends the scroll bar. A dialog drives them through virtual methods for input, focus,
 * hit tests, layout and drawing. The combo box and list box each embed a scroll bar as a plain
 * member and own their items through unique pointers. Check box, radio button and slider send
 * changes from program code through a setter whose byUser flag is false.
 */
#pragma once

// The toolkit's controls: push button, check box, radio button, combo box, list box,
// slider, scroll bar, spinner and progress bar.

#include "ui/DXUTDialog.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
class CDXUTButton : public CDXUTStatic {
public:
    explicit CDXUTButton(CDXUTDialog* dialog = nullptr);

    void render(float elapsed) override;
    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    // The dialog asks this before it hands over the focus on request or by Tab, so a hidden or
    // greyed button is passed over.
    bool canHaveFocus() override { return m_bVisible && m_bEnabled; }
    void onMouseEnter() override;
    void onHotkey() override;
    bool containsPoint(POINT pt) override;
    virtual void setTextureColor(DWORD color);

    // Effect indices of the sound manager; 14 or more is silent.
    void setSounds(int hover, int click) { m_hoverSound = hover; m_clickSound = click; }
    int getHoverSound() const { return m_hoverSound; }
    int getClickSound() const { return m_clickSound; }
    // Four pictures (Normal, MouseOver, Pressed, Disabled) that cross-fade in 0.2 s.
    void setImageStates(UINT font0, DWORD color0, UINT font1, DWORD color1, UINT font2, DWORD color2, UINT font3,
                        DWORD color3, int textureSlot, const RECT& rc0, const RECT& rc1, const RECT& rc2,
                        const RECT& rc3);
    bool hasImageStates() const { return m_imageStates; }
    void setOffsetOnPress(bool offset) { m_offsetOnPress = offset; }
    bool isPressed() const { return m_bPressed; }

protected:
    void drawImageStates(float elapsed, const RECT& rc);

    bool m_offsetOnPress = true;
    bool m_bPressed = false;
    bool m_imageStates = false;
    // A new button therefore has both a hover and a click sound; setSounds(14, 14) silences them.
    int m_hoverSound = 3;
    int m_clickSound = 4;
};

// ---------------------------------------------------------------------------
class CDXUTCheckBox : public CDXUTButton {
public:
    explicit CDXUTCheckBox(CDXUTDialog* dialog = nullptr);

    void render(float elapsed) override;
    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void onHotkey() override;
    bool containsPoint(POINT pt) override;
    // Runs from both setLocation and setSize, so an override must cope with a call in which the
    // position is new and the size still old.
    void updateRects() override;
    // setChecked comes here with byUser false, which marks a change made by code. The call is
    // virtual, so an override also changes what setChecked does.
    virtual void setCheckedInternal(bool checked, bool byUser);

    bool getChecked() const { return m_bChecked; }
    void setChecked(bool checked) { setCheckedInternal(checked, false); }
    // Refers to the live rectangle rather than a copy: it follows later layout changes and must
    // not be kept longer than the control.
    const RECT& getButtonRect() const { return m_rcButton; }
    const RECT& getTextRect() const { return m_rcText; }

protected:
    bool m_bChecked = false;
    RECT m_rcButton{};
    RECT m_rcText{};
};

// ---------------------------------------------------------------------------
class CDXUTRadioButton : public CDXUTCheckBox {
public:
    explicit CDXUTRadioButton(CDXUTDialog* dialog = nullptr);

    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void onHotkey() override;
    using CDXUTCheckBox::setCheckedInternal;
    // This overload would hide the two-argument one, hence the using line above it. Code that
    // holds a CDXUTCheckBox reference still reaches the two-argument form and cannot say anything
    // about the group.
    virtual void setCheckedInternal(bool checked, bool clearGroup, bool byUser);

    // Hides the check box's setChecked. Clearing the group is the default;
    // CDXUTDialog::clearRadioButtonGroup passes false for clearGroup, as otherwise each button it
    // clears would ask for the group to be cleared again.
    void setChecked(bool checked, bool clearGroup = true) { setCheckedInternal(checked, clearGroup, false); }
    UINT getButtonGroup() const { return m_nButtonGroup; }
    // Stores the number and leaves the checked state alone, so set the group before checking the
    // button.
    void setButtonGroup(UINT group) { m_nButtonGroup = group; }

protected:
    void toggleByUser();

    UINT m_nButtonGroup = 0;
};

// ---------------------------------------------------------------------------
class CDXUTScrollBar : public CDXUTControl {
public:
    CDXUTScrollBar(CDXUTDialog* dialog = nullptr, bool proportionalThumb = false);

    void render(float elapsed) override;
    bool msgProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Reports keys as not handled, which lets the dialog go on to hotkeys and focus movement.
    bool handleKeyboard(UINT, WPARAM, LPARAM) override { return false; }
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void updateRects() override;
    // This method and the next two are virtual because the spinner replaces them: it keeps the
    // bar's arrows and state but steps its value and lays out its parts in its own way.
    virtual void scroll(int delta);
    virtual int arrowSize();
    virtual void updateThumbRect();

    void setTrackRange(int start, int end);
    int getTrackPos() const { return m_nPosition; }
    void setTrackPos(int position);
    int getPageSize() const { return m_nPageSize; }
    void setPageSize(int size);
    int getTrackStart() const { return m_nStart; }
    int getTrackEnd() const { return m_nEnd; }
    void clampPosition();
    void showItem(int index);
    void setAutoHide(bool hide) { m_hideWhenIdle = hide; }
    bool isThumbShown() const { return m_bShowThumb; }
    bool isDragging() const { return m_bDrag; }
    int getArrowState() const { return m_arrow; }
    int getHoveredPart() const { return m_hovered; }
    const RECT& getUpRect() const { return m_rcUpButton; }
    const RECT& getDownRect() const { return m_rcDownButton; }
    const RECT& getTrackRect() const { return m_rcTrack; }
    const RECT& getThumbRect() const { return m_rcThumb; }

protected:
    // Stored in the plain int m_arrow and returned by getArrowState, so the numbers reach callers
    // although the enum is protected: 1 and 2 for a click on the up or down arrow, 3 and 4 for the
    // same arrows held.
    enum ArrowState { Clear = 0, ClickedUp = 1, ClickedDown = 2, HeldUp = 3, HeldDown = 4 };

    bool m_bShowThumb = true;
    bool m_bDrag = false;
    RECT m_rcUpButton{};
    RECT m_rcDownButton{};
    RECT m_rcTrack{};
    RECT m_rcThumb{};
    // A new bar stands at 0 in a range of 0 to 1 with a page of 1, until setTrackRange and
    // setPageSize describe the real content.
    int m_nPosition = 0;
    int m_nPageSize = 1;
    int m_nStart = 0;
    int m_nEnd = 1;
    POINT m_LastMouse{};
    int m_arrow = Clear;
    int m_hovered = 0;
    double m_dArrowTS = 0.0;
    bool m_hideWhenIdle = true;
    bool m_proportionalThumb = false;
};

// The spinner: two arrows that step a value; the up arrow raises it.
class CDXUTScrollButton : public CDXUTScrollBar {
public:
    explicit CDXUTScrollButton(CDXUTDialog* dialog = nullptr);

    void scroll(int delta) override;
    int arrowSize() override;
    void updateThumbRect() override;

    void setRange(int minimum, int maximum);
    void setValue(int value);
    int getValue() const;

protected:
    int m_minValue = 0;
};

// ---------------------------------------------------------------------------
struct DXUTComboBoxItem {
    std::wstring strText;
    // Opaque value of the caller, wide enough to hold a pointer. The struct has no destructor that
    // frees it, so whoever stores a pointer here remains its owner.
    uintptr_t pData = 0;
    RECT rcActive{};
    bool bVisible = false;
};

// Adds a drop-down of items, a scroll bar and more rectangles to the button. m_iSelected and
// m_iFocused are separate indices into m_items, so the entry under focus can differ from the
// chosen one; both start at -1 for none.
class CDXUTComboBox : public CDXUTButton {
public:
    explicit CDXUTComboBox(CDXUTDialog* dialog = nullptr);
    ~CDXUTComboBox() override;

    // The dialog calls this from initControl after it has copied the default elements in, so an
    // override can rely on them. The id and bounds given to addComboBox arrive later.
    HRESULT onInit() override;
    void render(float elapsed) override;
    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    bool canHaveFocus() override { return m_bVisible && m_bEnabled; }
    void onFocusOut() override;
    void onHotkey() override;
    void setTextColor(DWORD color) override;
    void updateRects() override;

    HRESULT addItem(const wchar_t* text, uintptr_t data);
    void removeAllItems();
    void removeItem(UINT index);
    bool containsItem(const wchar_t* text, UINT start = 0);
    int findItem(const wchar_t* text, UINT start = 0);
    uintptr_t getItemData(const wchar_t* text);
    // Lookup by position. getItemData(0) picks this overload, since 0 is an exact match for int
    // and would need a conversion to become a text pointer.
    uintptr_t getItemData(int index);
    std::wstring getItemText(int index);
    void setDropHeight(UINT height);
    int getScrollBarWidth() const { return m_nSBWidth; }
    void setScrollBarWidth(int width);
    uintptr_t getSelectedData();
    DXUTComboBoxItem* getSelectedItem();
    // Signed, as -1 means no selection. Test for that before comparing with getNumItems, which is
    // unsigned: there -1 would turn into a huge number.
    int getSelectedIndex() const { return m_iSelected; }
    int getFocusedIndex() const { return m_iFocused; }
    UINT getNumItems() const { return static_cast<UINT>(m_items.size()); }
    DXUTComboBoxItem* getItem(UINT index);
    HRESULT setSelectedByIndex(UINT index);
    HRESULT setSelectedByText(const wchar_t* text);
    HRESULT setSelectedByData(uintptr_t data);
    bool isOpened() const { return m_bOpened; }
    UINT getDropHeight() const { return m_nDropHeight; }
    // The bar is a member of the combo box. Do not delete it or pass it to addControl, because a
    // dialog deletes the controls in its list.
    CDXUTScrollBar& getScrollBar() { return m_ScrollBar; }
    const RECT& getDropdownRect() const { return m_rcDropdown; }
    const RECT& getDropdownTextRect() const { return m_rcDropdownText; }
    const RECT& getButtonRect() const { return m_rcButton; }
    const RECT& getTextRect() const { return m_rcText; }
    // Every combo box sets its scroll page from the font once per program run.
    static void resetFirstRender();

protected:
    void closeAndNotify(bool sendEvent);
    int fontHeight(UINT element);

    int m_iSelected = -1;
    int m_iFocused = -1;
    int m_nDropHeight = 100;
    CDXUTScrollBar m_ScrollBar;
    int m_nSBWidth = 16;
    bool m_bOpened = false;
    int m_openedSelection = -1;  // the selection when the drop-down opened
    RECT m_rcText{};
    RECT m_rcButton{};
    RECT m_rcDropdown{};
    RECT m_rcDropdownText{};
    // Each item has its own allocation, so a pointer to one stays good while the vector grows and
    // ends when that item is removed.
    std::vector<std::unique_ptr<DXUTComboBoxItem>> m_items;
};

// ---------------------------------------------------------------------------
struct DXUTListBoxItem {
    std::wstring strText;
    uintptr_t pData = 0;
};

// Holds a single selected index, so one entry at most is chosen; -1 stands for none. The items are
// owned here, and a pointer from getItem or getSelectedItem ends with its item.
class CDXUTListBox : public CDXUTControl {
public:
    explicit CDXUTListBox(CDXUTDialog* dialog = nullptr);
    ~CDXUTListBox() override;

    HRESULT onInit() override;
    void render(float elapsed) override;
    // Declines raw messages, so the dialog goes on to pass them as keyboard or mouse input to the
    // two handlers below.
    bool msgProc(UINT, WPARAM, LPARAM) override { return false; }
    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    bool canHaveFocus() override { return m_bVisible && m_bEnabled; }
    void setTextColor(DWORD color) override;
    void updateRects() override;

    HRESULT addItem(const wchar_t* text, uintptr_t data);
    HRESULT insertItem(int index, const wchar_t* text, uintptr_t data);
    void removeItem(int index);
    void removeAllItems();
    void selectItem(int index);
    DXUTListBoxItem* getItem(int index);
    DXUTListBoxItem* getSelectedItem();
    int getSelectedIndex() const { return m_nSelected; }
    int getSize() const { return static_cast<int>(m_items.size()); }
    void setBackgroundColor(DWORD color);
    void setCenteredText(bool centered);
    int getScrollBarWidth() const { return m_nSBWidth; }
    void setScrollBarWidth(int width);
    void setBorder(int border, int margin);
    CDXUTScrollBar& getScrollBar() { return m_ScrollBar; }
    const RECT& getTextRect() const { return m_rcText; }
    const RECT& getSelectionRect() const { return m_rcSelection; }
    int getTextHeight() const { return m_nTextHeight; }

protected:
    int fontHeight();

    CDXUTScrollBar m_ScrollBar;
    RECT m_rcText{};
    RECT m_rcSelection{};
    int m_nSBWidth = 16;
    int m_nBorder = 6;
    int m_nMargin = 5;
    int m_nTextHeight = 0;
    int m_nSelected = -1;
    std::vector<std::unique_ptr<DXUTListBoxItem>> m_items;
    bool m_pageSet = false;
};

// ---------------------------------------------------------------------------
class CDXUTSlider : public CDXUTControl {
public:
    explicit CDXUTSlider(CDXUTDialog* dialog = nullptr);

    bool containsPoint(POINT pt) override;
    bool canHaveFocus() override { return m_bVisible && m_bEnabled; }
    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void updateRects() override;
    void render(float elapsed) override;

    // Goes in with byUser false, so that setValueInternal can tell a change made by code from a
    // drag or a key press.
    void setValue(int value) { setValueInternal(value, false); }
    int getValue() const { return m_nValue; }
    void getRange(int& min, int& max) const { min = m_nMin; max = m_nMax; }
    void setRange(int min, int max);
    const RECT& getThumbRect() const { return m_rcButton; }

protected:
    void setValueInternal(int value, bool byUser);
    int valueFromPos(int x);

    // A new slider stands in the middle, at 50 of 0 to 100. CDXUTDialog::addSlider replaces the
    // range first and the value after it.
    int m_nValue = 50;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nDragX = 0;
    int m_nDragOffset = 0;
    int m_nButtonX = 0;
    bool m_bPressed = false;
    RECT m_rcButton{};
};

// ---------------------------------------------------------------------------
class CDXUTProgressBar : public CDXUTStatic {
public:
    explicit CDXUTProgressBar(CDXUTDialog* dialog = nullptr);

    void render(float elapsed) override;
    // Claims no point, so the dialog's hit test passes over the bar to a control behind it, and
    // the bar gets no hover or click from there.
    bool containsPoint(POINT) override { return false; }

    void setRange(int minimum, int maximum);
    void setValue(int value);
    int getValue() const { return m_value; }
    int getMin() const { return m_min; }
    int getMax() const { return m_max; }
    void setImages(int bgTextureSlot, const RECT& bgRect, int fillTextureSlot, const RECT& fillRect);
    void setHorizontal(bool horizontal) { m_horizontal = horizontal; }
    bool getHorizontal() const { return m_horizontal; }
    // The filled fraction, 0..1; 0 when the range is empty.
    float fraction() const;

protected:
    bool m_horizontal = false;
    int m_value = 0;
    int m_min = 0;
    // The range starts as 0 to 9 with the value at 0, so a new bar is empty until setValue moves
    // it.
    int m_max = 9;
};
