#pragma once

// A scrolling list control: rows (RkWndItem) of wrapped text blocks and controls laid out
// like words in a paragraph, with the window's own scroll bar. Events of the controls in
// the rows go to one handler as (event code, row, control id).
//
// Threads: rows are built and changed on the main thread; the window may be drawn by the
// render thread. Committed rows are changed and drawn under the window's lock.

#include "framework/RefCounter.h"
#include "framework/RkDelegate.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class RkScrollWnd;
class RkWndItem;

// The code sent to the list hook when a window's first control element arrives and when
// its last one goes.
constexpr UINT kScrollWndControlsNotify = 0x801;

class RkWndElement {
public:
    virtual ~RkWndElement() = default;
    virtual void getSize(int* width, int* height) = 0;
    virtual CDXUTControl* getControl() = 0;

    RkWndItem* row = nullptr;
    int x = -1;
    int y = -1;
};

// A block of text, wrapped to the row's width; it always takes whole lines.
class RkTextElement : public RkWndElement {
public:
    // An empty text becomes one blank line. A negative font uses the window's default.
    RkTextElement(const std::wstring& text, DWORD color, int font = -1);
    ~RkTextElement() override;
    void getSize(int* width, int* height) override;
    CDXUTControl* getControl() override { return mStatic; }
    // The static becomes that wide and as high as its text wrapped to that width.
    void fitWidth(int width);

    int font;
    DWORD color;

private:
    CDXUTStatic* mStatic;
};

// Any control (a button, say), placed beside the previous one when it fits.
class RkControlElement : public RkWndElement {
public:
    RkControlElement(CDXUTControl* control, int id);
    ~RkControlElement() override;
    void getSize(int* width, int* height) override;
    CDXUTControl* getControl() override { return mControl; }

private:
    friend class RkWndItem;
    friend class RkScrollWnd;
    CDXUTControl* mControl;
    bool mCounted = false; // counted in its window's control element count
};

class RkWndItem {
public:
    ~RkWndItem();
    RkWndItem(const RkWndItem&) = delete;
    RkWndItem& operator=(const RkWndItem&) = delete;

    // Each takes ownership of the element.
    void addText(RkTextElement* element);
    void addControl(RkControlElement* element);
    void beginReplace();
    void replaceWithText(RkTextElement* element);
    void commit();

    static constexpr int kUnset = INT32_MIN;

    uintptr_t data = 0;
    uintptr_t data2 = 0;
    int32_t value = 0;
    RkScrollWnd* window = nullptr;
    std::vector<RkWndElement*> elements;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int replaceX = kUnset;
    int replaceY = kUnset;
    int cursorX = 0;
    int lineTop = 0;

private:
    friend class RkScrollWnd;
    RkWndItem() = default;
    void attach(RkWndElement* element, CDXUTControl* control);
    void newLine();
};

class RkScrollWnd : public CDXUTControl {
public:
    using RowEventHandler = RkDelegate3<UINT, RkWndItem*, int>;

    explicit RkScrollWnd(CDXUTDialog* dialog);
    ~RkScrollWnd() override;

    void render(float elapsed) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    bool canHaveFocus() override { return m_bVisible && m_bEnabled; }
    void onMouseLeave() override;
    void setSize(int width, int height) override;
    void setFont(UINT fontSlot) override { mDefaultFont = static_cast<int>(fontSlot); }

    // A new empty row of this window, shown once committed (the caller deletes it otherwise).
    RkWndItem* newRow(uintptr_t data = 0, uintptr_t data2 = 0, int32_t value = 0);
    void appendRow(RkWndItem* row);
    void clear();
    RkWndItem* findRowByValue(int32_t value);

    void onControlElementAdded();
    void onControlElementRemoved();

    void setRowEventHandler(const RkPtr<RowEventHandler>& handler) { mRowEventHandler = handler; }
    const RkPtr<RowEventHandler>& getRowEventHandler() const { return mRowEventHandler; }

    CDXUTScrollBar* getScrollBar() { return mScrollBar; }
    void setScrollBarShown(bool shown) { mScrollBarShown = shown; }
    int getDefaultFont() const { return mDefaultFont; }
    int getContentHeight() const { return mContentHeight; }
    int getControlElementCount() const { return mControlElementCount; }
    size_t getRowCount() const;
    RkWndItem* getRow(size_t index) const;
    CDXUTControl* getHoveredControl() const { return mHovered; }
    int getScrollPos() const { return mScrollBar->getTrackPos(); }

    // The window's lock: held while committed rows change and while the window draws.
    std::recursive_mutex& lock() { return mLock; }

private:
    friend class RkWndItem;
    // Deletes the element, or while a row control is handling the mouse, takes it out of
    // sight and deletes it once that control is done with it.
    void retire(RkWndElement* element);
    void deleteRetired();
    RkWndElement* hitTest(POINT pt);

    RkPtr<RowEventHandler> mRowEventHandler;
    int mControlElementCount = 0;
    bool mScrollBarShown = true;
    CDXUTScrollBar* mScrollBar = nullptr;
    int mNextRowX = 0;
    int mContentHeight = 0;
    int mDefaultFont = 0;
    std::vector<RkWndItem*> mRows;
    GuiEventCallback mSavedCallback = nullptr;
    void* mSavedContext = nullptr;
    TNL::SafePtr<CDXUTControl> mHovered;

    mutable std::recursive_mutex mLock;
    int mMouseDepth = 0;
    bool mDestroying = false;
    std::vector<RkWndElement*> mRetired;
};

// The dialog callback while a row control handles the mouse: events other than mouse
// enter and leave go to the window's row event handler.
void RowEventCallback(UINT event, int controlId, CDXUTControl* control, void* context);

// The list hook (the lobby screen's), told of kScrollWndControlsNotify.
using ScrollWndNotify = void (*)(RkScrollWnd* window, UINT code);
void SetScrollWndNotify(ScrollWndNotify notify);
