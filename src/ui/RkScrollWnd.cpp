/*
 * Lays out rows of text blocks and controls, scrolls them, draws them and passes their events to
 * one handler. A row comes from newRow, is filled with addText and addControl, and joins the list
 * through commit, which calls appendRow; the window owns it from then on and clear deletes it.
 * Element places are relative to their row, and render turns them into screen places using the
 * scroll position. While handleMouse runs a row control, the dialog's callback is swapped for
 * RowEventCallback, and elements removed meanwhile wait in mRetired until the outermost mouse call
 * ends. Committed rows are changed and read under the window's recursive lock.
 */
#include "ui/RkScrollWnd.h"

#include "ui/GuiServices.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Stands between neighbouring controls, and also indents the elements from the window's left edge
// in render, which is why newRow takes it off the row's width.
constexpr int kElementGap = 3;

ScrollWndNotify gScrollWndNotify = nullptr;

void Invariant(bool ok, const char* what)
{
    if (!ok)
        throw std::invalid_argument(what);
}

bool Intersects(int l1, int t1, int r1, int b1, int l2, int t2, int r2, int b2)
{
    // Both comparisons are strict, so rectangles that only share an edge do not intersect: a block
    // from y 0 to 20 and an area starting at y 20 give 20 < 20, which is false.
    return std::max(l1, l2) < std::min(r1, r2) && std::max(t1, t2) < std::min(b1, b2);
}

} // namespace

void SetScrollWndNotify(ScrollWndNotify notify) { gScrollWndNotify = notify; }

// ---------------------------------------------------------------- elements

RkTextElement::RkTextElement(const std::wstring& text, DWORD color, int font)
    : font(font), color(color), mStatic(new CDXUTStatic(nullptr))
{
    mStatic->setLocation(0, 0);
    mStatic->setSize(-1, -1);
    mStatic->setText(text.empty() ? std::wstring(L" \r\n") : text);
}

RkTextElement::~RkTextElement() { delete mStatic; }

void RkTextElement::getSize(int* width, int* height)
{
    *width = mStatic->getWidth();
    *height = mStatic->getHeight();
}

// Needs the static to be attached to a dialog, with its font already set, because the height comes
// from measuring the wrapped text. The rectangle starts 1 high, so a static without elements ends
// up 1 high.
void RkTextElement::fitWidth(int width)
{
    CDXUTDialog* dialog = mStatic->getDialog();
    Invariant(dialog != nullptr, "text element without a dialog");
    RECT rc{0, 0, width, 1};
    const std::wstring text = mStatic->getText();
    if (mStatic->getElementCount() > 0)
        dialog->calcTextRect(text.c_str(), mStatic->getElement(0), &rc);
    mStatic->setSize(width, rc.bottom - rc.top);
}

RkControlElement::RkControlElement(CDXUTControl* control, int id) : mControl(control)
{
    Invariant(control != nullptr, "control element without a control");
    control->setID(id);
}

RkControlElement::~RkControlElement()
{
    // mCounted is tested first because a retired element may outlive its row; retire clears the
    // flag, so the row pointer is not read then. An element that was never added to a row leaves
    // the count alone too.
    if (mCounted && row && row->window)
        row->window->onControlElementRemoved();
    delete mControl;
}

void RkControlElement::getSize(int* width, int* height)
{
    *width = mControl->getWidth();
    *height = mControl->getHeight();
}

// ---------------------------------------------------------------- rows

RkWndItem::~RkWndItem()
{
    // For a row that was never committed this also lowers the window's control count, so such a
    // row has to be deleted while its window still exists.
    for (RkWndElement* e : elements)
        delete e;
}

void RkWndItem::newLine()
{
    // Does nothing at the start of a line, so repeated calls add no blank lines. Otherwise the
    // next line starts at height, the bottom of everything placed so far.
    if (cursorX != 0) {
        cursorX = 0;
        lineTop = height;
    }
}

void RkWndItem::attach(RkWndElement* element, CDXUTControl* control)
{
    Invariant(window && window->getDialog() && window->getDialog()->getManager(), "row without a window");
    Invariant(control != nullptr, "element without its control");
    HRESULT hr = window->getDialog()->initControl(control);
    Invariant(SUCCEEDED(hr), "element control refused");
    element->row = this;
    // RowEventCallback reads this pointer back to tell the handler which row an event came from.
    control->setUserData(reinterpret_cast<uintptr_t>(this));
}

// Text starts on a line of its own and leaves the cursor at the start of the next. After a line of
// controls 24 high, a text 40 high gets y 24, and both height and lineTop become 64.
void RkWndItem::addText(RkTextElement* element)
{
    Invariant(element != nullptr && window != nullptr, "no text element or window");
    std::lock_guard<std::recursive_mutex> lock(window->lock());
    CDXUTControl* s = element->getControl();
    attach(element, s);
    s->setTextColor(element->color);
    // The font has to be chosen before fitWidth, since the measured height depends on it.
    s->setFont(static_cast<UINT>(element->font < 0 ? window->getDefaultFont() : element->font));
    element->fitWidth(width);
    newLine();
    element->x = cursorX;
    element->y = lineTop;
    elements.push_back(element);
    int w = 0, h = 0;
    element->getSize(&w, &h);
    height += h;
    lineTop = height;
}

// Places controls left to right and wraps when one does not fit. In a row 277 wide, controls 130
// wide go to x 0 and x 133; for the third, 266 + 130 + 3 is not below 277, so it starts a new line
// at x 0.
void RkWndItem::addControl(RkControlElement* element)
{
    Invariant(element != nullptr && window != nullptr, "no control element or window");
    std::lock_guard<std::recursive_mutex> lock(window->lock());
    int w = 0, h = 0;
    element->getSize(&w, &h);
    // Whatever passes this test fits on an empty line, so a single newLine below is enough.
    Invariant(w + kElementGap < width, "control wider than its row");
    attach(element, element->getControl());
    if (cursorX + w + kElementGap >= width)
        newLine();
    element->x = cursorX;
    element->y = lineTop;
    elements.push_back(element);
    // The tallest control of a line decides where the next line starts.
    height = std::max(height, element->y + h);
    cursorX = element->x + w + kElementGap;
    element->mCounted = true;
    window->onControlElementAdded();
}

// Marks the start of a line as the upper edge of the area that replaceWithText will take over. The
// mark stays set after a replacement, so replaceWithText can run again on the same row, but a
// second beginReplace throws.
void RkWndItem::beginReplace()
{
    Invariant(replaceX == kUnset && replaceY == kUnset, "replace mark already set");
    newLine();
    replaceX = cursorX;
    replaceY = lineTop;
}

void RkWndItem::replaceWithText(RkTextElement* element)
{
    GuiRequestFrame();
    if (replaceX == kUnset || replaceY == kUnset) {
        // Ownership passes to the row even when there is no mark, so the element is deleted rather
        // than handed back.
        delete element;
        return;
    }
    Invariant(element != nullptr && window != nullptr, "no text element or window");
    std::lock_guard<std::recursive_mutex> lock(window->lock());
    for (auto it = elements.begin(); it != elements.end();) {
        int w = 0, h = 0;
        (*it)->getSize(&w, &h);
        // The area runs from the mark to the row's right and bottom edges; elements that end
        // exactly at the mark stay.
        if (Intersects((*it)->x, (*it)->y, (*it)->x + w, (*it)->y + h, replaceX, replaceY, width, height)) {
            window->retire(*it);
            it = elements.erase(it);
        } else {
            ++it;
        }
    }
    cursorX = replaceX;
    lineTop = replaceY;
    CDXUTControl* s = element->getControl();
    attach(element, s);
    s->setTextColor(element->color);
    s->setFont(static_cast<UINT>(window->getDefaultFont()));
    element->x = replaceX;
    element->y = replaceY;
    element->fitWidth(width);
    elements.push_back(element);
    // A full cursor makes whatever is added next begin a new line at the row's bottom instead of
    // beside the text.
    cursorX = width;
    lineTop = height;
}

void RkWndItem::commit()
{
    GuiRequestFrame();
    Invariant(width > 0 && height > 0, "empty row committed");
    window->appendRow(this);
}

// ---------------------------------------------------------------- window

RkScrollWnd::RkScrollWnd(CDXUTDialog* dialog) : CDXUTControl(dialog)
{
    Invariant(dialog != nullptr, "scroll window without a dialog");
    m_type = ControlType::ScrollWnd;
    m_bEnabled = true;
    // Until a place and a size are set, render throws on these values.
    m_x = m_y = -1;
    m_width = m_height = -1;
    // The dialog initialises the bar but is not given it with addControl: this window draws it,
    // offers it the mouse and deletes it. It has to exist before clear, which resets its range.
    mScrollBar = new CDXUTScrollBar(dialog);
    dialog->addControl(this);
    dialog->initControl(mScrollBar);
    mDefaultFont = 0;
    clear();
}

RkScrollWnd::~RkScrollWnd()
{
    // The window goes with its dialog, often while its screen is being destroyed: the list
    // hook is not told.
    mDestroying = true;
    // Runs before deleteRetired because it may add to the retired list, and before the bar is
    // deleted because it uses the bar.
    clear();
    deleteRetired();
    delete mScrollBar;
    mScrollBar = nullptr;
    mHovered = nullptr;
    mRowEventHandler = nullptr;
}

void RkScrollWnd::setSize(int width, int height)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    CDXUTControl::setSize(width, height);
    // newRow subtracts the bar's width, so rows made before a resize keep their old width.
    mScrollBar->setSize(std::min(width, 20), height);
    mScrollBar->setPageSize(height);
    mScrollBar->clampPosition();
    mScrollBar->updateThumbRect();
}

RkWndItem* RkScrollWnd::newRow(uintptr_t data, uintptr_t data2, int32_t value)
{
    RkWndItem* row = new RkWndItem();
    row->data = data;
    row->data2 = data2;
    row->value = value;
    row->window = this;
    row->x = 0;
    // The place is fixed here and not at commit, so each row should be committed before the next
    // one is created.
    row->y = mContentHeight;
    // A window 300 wide with a bar of 20 gives rows of 277. Without a size set first the width is
    // negative, and commit throws.
    row->width = m_width - mScrollBar->getWidth() - kElementGap;
    return row;
}

void RkScrollWnd::appendRow(RkWndItem* row)
{
    GuiRequestFrame();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mContentHeight += row->height;
    mRows.push_back(row);
    mScrollBar->setTrackRange(0, mContentHeight + 1);
    // A new row scrolls the list to its end, unless the user is dragging the thumb.
    if (!mScrollBar->isDragging()) {
        mScrollBar->setTrackPos(mContentHeight);
        mScrollBar->updateThumbRect();
    }
}

void RkScrollWnd::clear()
{
    GuiRequestFrame();
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (RkWndItem* row : mRows) {
        // Elements go while their row is still alive, because a counted control reaches the window
        // through it. The vector is then emptied so that the row's destructor does not delete them
        // again.
        for (RkWndElement* e : row->elements)
            retire(e);
        row->elements.clear();
        delete row;
    }
    mRows.clear();
    mNextRowX = 0;
    mContentHeight = 0;
    mScrollBar->setTrackRange(0, 1);
    if (!mScrollBar->isDragging()) {
        mScrollBar->setTrackPos(0);
        mScrollBar->updateThumbRect();
    }
    // A row still being built is not in mRows, so clearing while it holds controls throws here.
    Invariant(mControlElementCount == 0, "control elements left after clear");
}

RkWndItem* RkScrollWnd::findRowByValue(int32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Searches from the newest row, so with duplicate values the last one added wins.
    for (auto it = mRows.rbegin(); it != mRows.rend(); ++it)
        if ((*it)->value == value)
            return *it;
    return nullptr;
}

size_t RkScrollWnd::getRowCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mRows.size();
}

RkWndItem* RkScrollWnd::getRow(size_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return index < mRows.size() ? mRows[index] : nullptr;
}

void RkScrollWnd::onControlElementAdded()
{
    // The hook hears only of the step from 0 to 1 here and from 1 to 0 below, not of each control.
    if (++mControlElementCount == 1 && gScrollWndNotify && !mDestroying)
        gScrollWndNotify(this, kScrollWndControlsNotify);
}

void RkScrollWnd::onControlElementRemoved()
{
    --mControlElementCount;
    Invariant(mControlElementCount >= 0, "control element count below zero");
    if (mControlElementCount == 0 && gScrollWndNotify && !mDestroying)
        gScrollWndNotify(this, kScrollWndControlsNotify);
}

void RkScrollWnd::retire(RkWndElement* element)
{
    if (mMouseDepth == 0) {
        delete element;
        return;
    }
    // The control may be the one whose click is being handled: it must outlive that call.
    if (auto* c = dynamic_cast<RkControlElement*>(element)) {
        if (c->mCounted) {
            // The count falls now, not at deletion; clearing the flag keeps the destructor from
            // lowering it twice.
            c->mCounted = false;
            onControlElementRemoved();
        }
    }
    if (CDXUTControl* control = element->getControl())
        control->setVisible(false);
    mRetired.push_back(element);
}

void RkScrollWnd::deleteRetired()
{
    std::vector<RkWndElement*> retired;
    {
        std::lock_guard<std::recursive_mutex> lock(mLock);
        // Swapping under the lock leaves the destructors to run on a private list.
        retired.swap(mRetired);
    }
    for (RkWndElement* e : retired)
        delete e;
}

void RkScrollWnd::render(float elapsed)
{
    Invariant(m_x >= 0 && m_y >= 0 && m_width > 0 && m_height > 0, "scroll window drawn without place or size");
    if (!m_bVisible)
        return;
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const int scroll = mScrollBar->getTrackPos();
    const int top = m_y;
    const int bottom = m_y + m_height;
    for (RkWndItem* row : mRows) {
        for (RkWndElement* e : row->elements) {
            CDXUTControl* c = e->getControl();
            // With the window at y 100, a row at 60, an element at 20 and a scroll of 50, the
            // element is drawn at y 130.
            const int cy = m_y + row->y + e->y - scroll;
            c->setLocation(m_x + row->x + e->x + kElementGap, cy);
            // Rows cut by either edge are not drawn at all.
            const bool visible = cy >= top && cy + c->getHeight() < bottom;
            // hitTest reads this flag, so an element that was not drawn gets no mouse messages.
            c->setVisible(visible);
            if (visible)
                c->render(elapsed);
        }
    }
    if (mScrollBarShown) {
        mScrollBar->setLocation(m_x + m_width - mScrollBar->getWidth(), m_y);
        mScrollBar->render(elapsed);
    }
}

RkWndElement* RkScrollWnd::hitTest(POINT pt)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    for (RkWndItem* row : mRows)
        for (RkWndElement* e : row->elements) {
            CDXUTControl* c = e->getControl();
            if (c && c->containsPoint(pt) && c->getEnabled() && c->getVisible())
                return e;
        }
    return nullptr;
}

bool RkScrollWnd::handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    if (message == WM_LBUTTONDOWN && !m_bHasFocus)
        CDXUTDialog::requestFocus(this);
    if (mScrollBar->handleMouse(message, pt, wParam, lParam))
        return true;

    // Row changes made by a handler below retire elements instead of deleting them.
    ++mMouseDepth;
    RkWndElement* hit = hitTest(pt);
    // The pointer becomes null if the control is deleted during the handling, which the hover code
    // below relies on.
    TNL::SafePtr<CDXUTControl> hitControl = hit ? hit->getControl() : nullptr;
    bool handled = false;
    if (hit && m_pDialog) {
        mSavedCallback = m_pDialog->getCallback(&mSavedContext);
        // Restored from locals because a nested handleMouse call overwrites the members.
        GuiEventCallback savedCallback = mSavedCallback;
        void* savedContext = mSavedContext;
        m_pDialog->setCallback(&RowEventCallback, this);
        if (!dynamic_cast<RkTextElement*>(hit))
            handled = hitControl->handleMouse(message, pt, wParam, lParam);
        m_pDialog->setCallback(savedCallback, savedContext);
    }
    --mMouseDepth;
    // Only the outermost call deletes, since an outer one may still be inside a retired control.
    if (mMouseDepth == 0)
        deleteRetired();
    if (handled)
        return true;

    if (message == WM_MOVE || message == WM_SIZE) {
        if (CDXUTControl* h = mHovered)
            h->onMouseLeave();
        mHovered = nullptr;
    }
    if (message == WM_MOUSEMOVE) {
        // Text blocks get no mouse messages above, but they can still become the hovered control.
        CDXUTControl* target = hitControl;
        if (!target && mScrollBar->containsPoint(pt))
            target = mScrollBar;
        if (target != mHovered) {
            if (CDXUTControl* old = mHovered)
                old->onMouseLeave();
            mHovered = target;
            if (target)
                target->onMouseEnter();
        }
    }
    return false;
}

void RkScrollWnd::onMouseLeave()
{
    CDXUTControl::onMouseLeave();
    if (CDXUTControl* h = mHovered)
        h->onMouseLeave();
    mHovered = nullptr;
}

void RowEventCallback(UINT event, int controlId, CDXUTControl* control, void* context)
{
    Invariant(context != nullptr, "row event without a window");
    auto* window = static_cast<RkScrollWnd*>(context);
    if (event == GuiEvent::MouseEnter || event == GuiEvent::MouseLeave)
        return;
    // The local pointer keeps the handler referenced during the call, even if the call sets
    // another one on the window.
    const RkPtr<RkScrollWnd::RowEventHandler> handler = window->getRowEventHandler();
    if (handler)
        handler->invoke(event, control ? reinterpret_cast<RkWndItem*>(control->getUserData()) : nullptr, controlId);
}
