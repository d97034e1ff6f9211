/*
 * Builds a single-line text input in two layers. TextBuffer stores the characters and converts
 * between character positions and pixels; an edit just marks it, and the next conversion measures
 * the text again. CDXUTEditBox adds caret, selection, scrolling, clipboard and drawing. The
 * selection is the span between m_nSelStart and m_nCaret and is empty when they are equal, so code
 * that calls placeCaret must also decide whether the anchor m_nSelStart follows. Text positions
 * are relative to the start of the text, and updateRects has to supply the text rectangle before
 * scrolling or drawing makes sense.
 */
#include "ui/DXUTEditBox.h"

#include "ui/GuiServices.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <stdexcept>

// One switch for all edit boxes. While it is set, render draws no caret and asks for no blink
// frames.
bool CDXUTEditBox::s_bHideCaret = false;

// Compares plain ASCII ranges and not the locale, so an accented letter is refused on every
// system.
bool IsNameChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

namespace {

constexpr int kMaxBufferSize = 0xffff;

bool isSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x3000 || c == 0xa0;
}

// The range test comes first, so iswpunct is asked about ASCII alone. The underscore counts as
// part of a word, which makes foo_bar one word for Ctrl+arrow.
bool isPunct(wchar_t c)
{
    return c < 0x80 && std::iswpunct(static_cast<wint_t>(c)) && c != L'_';
}

} // namespace

// ===========================================================================
// TextBuffer
// ===========================================================================

TextBuffer::TextBuffer(int initialSize)
{
    if (initialSize > 0)
        setBufferSize(initialSize);
}

// Grows the tracked capacity and never shrinks it. A request of at least twice the present size is
// itself doubled: 11 on an empty buffer gives 22. Otherwise the size doubles: 300 on 256 gives
// 512, and -1 on an empty buffer gives 256. It fails once the cap is reached or when memory runs
// out.
bool TextBuffer::setBufferSize(int requested)
{
    if (m_nBufferSize >= kMaxBufferSize)
        return false;
    int size;
    if (requested > 0 && requested >= 2 * m_nBufferSize)
        size = 2 * requested;
    else
        size = m_nBufferSize > 0 ? 2 * m_nBufferSize : 256;
    size = std::min(size, kMaxBufferSize);
    // m_nBufferSize is set after the reservation has succeeded, so a failed allocation leaves both
    // the text and the recorded size as they were.
    try {
        m_text.reserve(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_nBufferSize = size;
    return true;
}

void TextBuffer::setChar(int index, wchar_t c)
{
    assert(index >= 0 && index < getTextSize());
    // Repeats the assertion's condition because assert disappears when NDEBUG is defined, and the
    // write below would then leave the string.
    if (index < 0 || index >= getTextSize())
        return;
    m_text[static_cast<size_t>(index)] = c;
    m_bAnalyseRequired = true;
}

void TextBuffer::clear()
{
    m_text.clear();
    m_bAnalyseRequired = true;
}

bool TextBuffer::insertChar(int index, wchar_t c)
{
    assert(index >= 0);
    // An index equal to the text size is allowed and appends.
    if (index < 0 || index > getTextSize())
        return false;
    // The maximum counts the closing NUL. With a maximum of 11 a tenth character is accepted (9 +
    // 1 is below 11) and an eleventh is refused.
    if (getTextSize() + 1 >= m_nMaxSize)
        return false;
    if (getTextSize() + 1 >= m_nBufferSize && !setBufferSize(-1))
        return false;
    m_text.insert(m_text.begin() + index, c);
    m_bAnalyseRequired = true;
    return true;
}

// Inserts all of the text or none of it: the checks come before the first change. A negative count
// means that the text is measured up to its NUL.
bool TextBuffer::insertString(int index, const wchar_t* text, int count)
{
    assert(index >= 0 && text);
    if (index < 0 || !text || index > getTextSize())
        return false;
    if (count < 0)
        count = static_cast<int>(std::wcslen(text));
    if (getTextSize() + count >= m_nMaxSize)
        return false;
    if (getTextSize() + count + 1 > m_nBufferSize && !setBufferSize(getTextSize() + count + 1))
        return false;
    m_text.insert(static_cast<size_t>(index), text, static_cast<size_t>(count));
    m_bAnalyseRequired = true;
    return true;
}

// Returns false at the end of the text, which lets the Delete key there pass without a change
// event.
bool TextBuffer::removeChar(int index)
{
    if (m_text.empty() || index < 0 || index >= getTextSize())
        return false;
    m_text.erase(static_cast<size_t>(index), 1);
    m_bAnalyseRequired = true;
    return true;
}

bool TextBuffer::setText(const wchar_t* text)
{
    assert(text);
    if (!text)
        return false;
    int length = static_cast<int>(std::wcslen(text));
    // The same limit as in insertString, with room for the NUL. Text that is too long is refused
    // as a whole and the old text stays.
    if (length + 1 > m_nMaxSize)
        return false;
    while (m_nBufferSize < length + 1) {
        if (!setBufferSize(-1))
            return false;
    }
    m_text.assign(text, static_cast<size_t>(length));
    m_bAnalyseRequired = true;
    return true;
}

// Catches a switch to another node. A new font object inside the same node is noticed later, when
// cpToX and xToCp compare m_analysedFont.
void TextBuffer::setFontNode(FontNode* node)
{
    if (node != m_pFontNode)
        m_bAnalyseRequired = true;
    m_pFontNode = node;
}

void TextBuffer::setMasked(bool masked)
{
    if (masked != m_masked)
        m_bAnalyseRequired = true;
    m_masked = masked;
}

// Fills m_stops with the x of every gap between characters, one more than there are characters: a
// three-letter text has four stops, such as 0, 7, 15 and 20. The other methods index the list on
// that promise.
HRESULT TextBuffer::analyse()
{
    if (!m_pFontNode || !m_pFontNode->font)
        return E_FAIL;
    // The caret never stands on real glyph widths of a masked text.
    std::wstring measured = m_masked ? std::wstring(m_text.size(), L'*') : m_text;
    m_stops = m_pFontNode->font->caretPositions(measured.c_str(), static_cast<int>(measured.size()));
    // If the font returns a different number of stops, zeros of the right count replace them, so
    // lookups stay inside the list.
    if (m_stops.size() != measured.size() + 1)
        m_stops.assign(measured.size() + 1, 0);
    m_analysedFont = m_pFontNode->font.get();
    m_bAnalyseRequired = false;
    return S_OK;
}

// Gives the left edge of a character, or its right edge when trailing is set. With stops 0, 7, 15
// and 20, position 1 gives 7 and trailing 15; position 3, the end, gives 20 either way. Positions
// out of range are clamped, and x is 0 if the text cannot be measured.
HRESULT TextBuffer::cpToX(int cp, bool trailing, int* x)
{
    *x = 0;
    // The node is tested before its font is read; without a node, analyse returns the failure.
    if (m_bAnalyseRequired || !m_pFontNode || m_analysedFont != m_pFontNode->font.get()) {
        HRESULT hr = analyse();
        if (FAILED(hr))
            return hr;
    }
    int n = getTextSize();
    cp = std::max(0, std::min(cp, n));
    if (trailing && cp < n)
        *x = m_stops[static_cast<size_t>(cp) + 1];
    else
        *x = m_stops[static_cast<size_t>(cp)];
    return S_OK;
}

// The reverse of cpToX. With stops 0, 7, 15 and 20, x = 9 lies in the left half of character 1,
// and x = 11 reaches its middle and sets trailing. Points left of the text give 0. Points at or
// past its end give the text size with trailing set, so callers must check before adding one.
HRESULT TextBuffer::xToCp(int x, int* cp, bool* trailing)
{
    *cp = 0;
    *trailing = false;
    if (m_bAnalyseRequired || !m_pFontNode || m_analysedFont != m_pFontNode->font.get()) {
        HRESULT hr = analyse();
        if (FAILED(hr))
            return hr;
    }
    int n = getTextSize();
    if (x < m_stops[0])
        return S_OK;
    if (x >= m_stops[static_cast<size_t>(n)]) {
        *cp = n;
        *trailing = true;
        return S_OK;
    }
    for (int i = 0; i < n; ++i) {
        int left = m_stops[static_cast<size_t>(i)];
        int right = m_stops[static_cast<size_t>(i) + 1];
        // A character of zero width can never satisfy both conditions and is passed over.
        if (x >= left && x < right) {
            *cp = i;
            *trailing = (x - left) * 2 >= (right - left);
            return S_OK;
        }
    }
    return S_OK;
}

// True where a word or a run of punctuation begins. In "foo, bar" these are 0, 3 (the comma) and 5
// (the b); the space at 4 is none. The end of the text is not a stop either.
bool TextBuffer::isWordStop(int index) const
{
    int n = getTextSize();
    if (index <= 0 || index >= n)
        return index == 0 && n > 0;
    wchar_t c = m_text[static_cast<size_t>(index)];
    wchar_t p = m_text[static_cast<size_t>(index) - 1];
    if (isSpace(c))
        return false;
    return isSpace(p) || isPunct(c) != isPunct(p);
}

// Searches leftwards from the character before cp and settles for 0. In "foo bar" position 7 leads
// to 4, and 4 leads to 0.
void TextBuffer::getPriorWordStop(int cp, int* prior)
{
    *prior = 0;
    int n = getTextSize();
    for (int i = std::min(cp, n) - 1; i > 0; --i) {
        if (isWordStop(i) || (!isSpace(m_text[static_cast<size_t>(i)]) && isSpace(m_text[static_cast<size_t>(i) - 1]))) {
            *prior = i;
            return;
        }
    }
}

// Searches rightwards and settles for the end of the text. In "foo bar" position 0 leads to 4, and
// 4 leads to 7.
void TextBuffer::getNextWordStop(int cp, int* next)
{
    int n = getTextSize();
    *next = n;
    for (int i = cp + 1; i < n; ++i) {
        if (isWordStop(i) || (isSpace(m_text[static_cast<size_t>(i) - 1]) && !isSpace(m_text[static_cast<size_t>(i)]))) {
            *next = i;
            return;
        }
    }
}

// ===========================================================================
// CDXUTEditBox
// ===========================================================================

CDXUTEditBox::CDXUTEditBox(CDXUTDialog* dialog) : CDXUTControl(dialog)
{
    m_type = ControlType::EditBox;
    m_dfBlink = GuiGetServices().caretBlinkSeconds;
    m_dfLastBlink = now();
}

CDXUTEditBox::~CDXUTEditBox() = default;

double CDXUTEditBox::now() const
{
    auto& s = GuiGetServices();
    // Without a clock the time stands at 0, so a caret with a positive blink interval stays in its
    // present state.
    return s.absoluteTime ? s.absoluteTime() : 0.0;
}

bool CDXUTEditBox::shiftDown() const
{
    auto& s = GuiGetServices();
    return s.isKeyDown && s.isKeyDown(VK_SHIFT);
}

bool CDXUTEditBox::ctrlDown() const
{
    auto& s = GuiGetServices();
    return s.isKeyDown && s.isKeyDown(VK_CONTROL);
}

// Run before measuring, because the font in the dialog's slot may have changed since. A negative
// slot keeps the node used so far.
void CDXUTEditBox::syncFont()
{
    if (!m_pDialog || m_elements.empty() || m_elements[0]->iFont < 0)
        return;
    m_Buffer.setFontNode(m_pDialog->getFontNode(static_cast<UINT>(m_elements[0]->iFont)));
}

// Filters typed characters. Pasted text has its own replacement rules, and setText and setInt are
// not filtered.
bool CDXUTEditBox::accepts(wchar_t c) const
{
    // A NUL would end the text in the middle of the buffer.
    if (c == 0)
        return false;
    switch (m_inputMode) {
    case EditInputMode::Name:
        return IsNameChar(c);
    case EditInputMode::Integer:
        return c >= L'0' && c <= L'9';
    default:
        return true;
    }
}

// One is added for the closing NUL that TextBuffer counts, so setLimits(10, mode) lets ten
// characters in. Text already present is not shortened.
void CDXUTEditBox::setLimits(int maxLength, EditInputMode mode)
{
    m_Buffer.setMaxSize(maxLength + 1);
    m_inputMode = mode;
}

// The two flags must agree: one makes render draw asterisks and blocks copying, the other makes
// the buffer measure asterisks. Otherwise the caret would drift from what is drawn.
void CDXUTEditBox::setPasswordMode(bool password)
{
    m_passwordMask = password;
    m_Buffer.setMasked(password);
}

void CDXUTEditBox::setText(const wchar_t* text, bool selectAll)
{
    assert(text);
    if (!text)
        return;
    m_Buffer.setText(text);
    GuiRequestFrame();
    // The scroll position of the old text may lie beyond the new one. It is reset first because
    // placeCaret scrolls relative to it.
    m_nFirstVisible = 0;
    placeCaret(m_Buffer.getTextSize());
    m_nSelStart = selectAll ? 0 : m_nCaret;
}

HRESULT CDXUTEditBox::getTextCopy(wchar_t* dest, UINT count) const
{
    if (!dest || count == 0)
        return E_INVALIDARG;
    // Cuts the text to leave room for the NUL: "hello" with a count of 4 becomes "hel". The copy
    // method writes no terminator, so it is added afterwards.
    size_t n = std::min<size_t>(static_cast<size_t>(m_Buffer.getTextSize()), count - 1);
    m_Buffer.getText().copy(dest, n);
    dest[n] = L'\0';
    return S_OK;
}

void CDXUTEditBox::clearText()
{
    m_Buffer.clear();
    m_nFirstVisible = 0;
    placeCaret(0);
    m_nSelStart = 0;
}

// An empty box gives 0, as wcstol finds no digits.
int CDXUTEditBox::getInt() const
{
    if (m_inputMode != EditInputMode::Integer)
        throw std::invalid_argument("getInt on an edit box that is not an integer box");
    return static_cast<int>(std::wcstol(m_Buffer.getBuffer(), nullptr, 10));
}

void CDXUTEditBox::setInt(int value)
{
    if (m_inputMode != EditInputMode::Integer)
        throw std::invalid_argument("setInt on an edit box that is not an integer box");
    m_Buffer.setText(std::to_wstring(value).c_str());
    m_nFirstVisible = 0;
    placeCaret(m_Buffer.getTextSize());
    m_nSelStart = m_nCaret;
}

void CDXUTEditBox::setFillColor(DWORD color)
{
    if (!m_elements.empty())
        m_elements[0]->textureColor.states[static_cast<int>(ControlState::Normal)] = color;
}

void CDXUTEditBox::setDisabledFrameColor(DWORD color)
{
    for (size_t i = 0; i < 9 && i < m_elements.size(); ++i)
        m_elements[i]->textureColor.states[static_cast<int>(ControlState::Disabled)] = color;
}

void CDXUTEditBox::parseFloatArray(float* numbers, int count) const
{
    const std::wstring& text = m_Buffer.getText();
    size_t i = 0;
    int found = 0;
    while (found < count && i < text.size()) {
        while (i < text.size() && text[i] == L' ')
            ++i;
        size_t start = i;
        while (i < text.size() && (text[i] == L'-' || text[i] == L'.' || (text[i] >= L'0' && text[i] <= L'9')))
            ++i;
        if (i == start) {
            ++i;
            continue;
        }
        numbers[found++] = std::wcstof(text.substr(start, i - start).c_str(), nullptr);
    }
}

// Writes four decimals with single spaces between: 1 and 2.5 become "1.0000 2.5000". A null array
// gives an empty text, and the result is cut at 511 characters.
void CDXUTEditBox::setTextFloatArray(const float* numbers, int count)
{
    std::wstring text;
    wchar_t piece[64];
    for (int i = 0; numbers && i < count; ++i) {
        std::swprintf(piece, 64, L"%.4f ", static_cast<double>(numbers[i]));
        text += piece;
    }
    if (!text.empty())
        text.pop_back();
    if (text.size() > 511)
        text.resize(511);
    setText(text.c_str(), false);
}

// Moves the caret and scrolls just far enough to keep it in view. It leaves m_nSelStart alone,
// which is what makes extending a selection possible.
void CDXUTEditBox::placeCaret(int cp)
{
    assert(cp >= 0 && cp <= m_Buffer.getTextSize());
    cp = std::max(0, std::min(cp, m_Buffer.getTextSize()));
    m_nCaret = cp;
    syncFont();

    int x1st = 0, x = 0, x2 = 0;
    m_Buffer.cpToX(m_nFirstVisible, false, &x1st);
    m_Buffer.cpToX(cp, false, &x);
    if (cp == m_Buffer.getTextSize())
        x2 = x;
    else
        m_Buffer.cpToX(cp, true, &x2);

    int width = m_rcText.right - m_rcText.left;
    if (x < x1st) {
        m_nFirstVisible = cp;
    } else if (x2 > x1st + width) {
        // Chooses the view so that the right edge of the caret's character touches the right
        // border. With a width of 100 and x2 = 250 the view should start at 150; if the character
        // found there starts at 145, the next one is taken, or the caret's character would be cut
        // off.
        int xNewLeft = x2 - width;
        int cpNew = 0;
        bool trailing = false;
        m_Buffer.xToCp(xNewLeft, &cpNew, &trailing);
        int xNew = 0;
        m_Buffer.cpToX(cpNew, false, &xNew);
        if (xNew < xNewLeft)
            ++cpNew;
        m_nFirstVisible = std::min(cpNew, m_Buffer.getTextSize());
    }
}

// The caret moves to the front before anything is removed, so it never lies past the shrinking
// text. Removal repeats at one index because the rest moves up: positions 2 to 5 of "abcdef" take
// three removals and leave "abf". The last placeCaret scrolls by the shortened text. Raising the
// event is left to the caller.
void CDXUTEditBox::deleteSelectionText()
{
    int first = std::min(m_nCaret, m_nSelStart);
    int last = std::max(m_nCaret, m_nSelStart);
    placeCaret(first);
    m_nSelStart = m_nCaret;
    for (int i = first; i < last; ++i)
        m_Buffer.removeChar(first);
    placeCaret(first);
}

void CDXUTEditBox::copyToClipboard()
{
    if (m_nCaret == m_nSelStart || m_passwordMask)
        return;
    int first = std::min(m_nCaret, m_nSelStart);
    int last = std::max(m_nCaret, m_nSelStart);
    auto& s = GuiGetServices();
    if (s.setClipboardText)
        s.setClipboardText(m_Buffer.getText().substr(static_cast<size_t>(first), static_cast<size_t>(last - first)));
}

void CDXUTEditBox::pasteFromClipboard()
{
    auto& s = GuiGetServices();
    std::wstring text;
    if (!s.getClipboardText || !s.getClipboardText(&text))
        return;
    // Unsuitable characters are replaced and not dropped, so the length stays the same: "a b"
    // becomes "a_b" in a name box, and "1.5" becomes "105" in an integer box.
    for (wchar_t& c : text) {
        if (m_inputMode == EditInputMode::Name && !IsNameChar(c))
            c = L'_';
        else if (m_inputMode == EditInputMode::Integer && !(c >= L'0' && c <= L'9'))
            c = L'0';
    }
    // A NUL would end the text early; what follows it is not part of the paste.
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos)
        text.resize(nul);

    // Refuse a paste that does not fit before touching the selection.
    int selected = std::abs(m_nCaret - m_nSelStart);
    // Counts the text as if the selection were already gone. With a maximum of 11, 8 characters
    // and 3 of them selected, a paste of 5 fits (10) and one of 6 does not (11).
    if (m_Buffer.getTextSize() - selected + static_cast<int>(text.size()) >= m_Buffer.getMaxSize())
        return;
    deleteSelectionText();
    if (m_Buffer.insertString(m_nCaret, text.c_str(), static_cast<int>(text.size())))
        placeCaret(m_nCaret + static_cast<int>(text.size()));
    m_nSelStart = m_nCaret;
}

// Keeps the caret lit for a full interval after a key or click, so it does not vanish while the
// user is typing.
void CDXUTEditBox::resetCaretBlink()
{
    m_bCaretOn = true;
    m_dfLastBlink = now();
}

bool CDXUTEditBox::msgProc(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    if (message != WM_CHAR)
        return false;

    wchar_t c = static_cast<wchar_t>(wParam);
    auto notify = [this] {
        if (m_pDialog)
            m_pDialog->sendEvent(GuiEvent::EditBoxChange, true, this);
    };
    // WM_CHAR delivers Ctrl with a letter as the letter's place in the alphabet, so A is 1, C is
    // 3, V is 22 and X is 24.
    switch (c) {
    case 1:  // Ctrl+A
        if (m_nSelStart == m_nCaret) {
            m_nSelStart = 0;
            placeCaret(m_Buffer.getTextSize());
        }
        return true;
    case 3:  // Ctrl+C
        copyToClipboard();
        return true;
    case 24:  // Ctrl+X
        copyToClipboard();
        if (m_nSelStart != m_nCaret)
            deleteSelectionText();
        notify();
        return true;
    case 8:  // Backspace
        if (m_nSelStart != m_nCaret) {
            deleteSelectionText();
            notify();
        } else if (m_nCaret > 0) {
            // The caret steps back first and the character now behind it goes: with the caret at 2
            // in "abc", index 1 is removed and "ac" remains.
            placeCaret(m_nCaret - 1);
            m_nSelStart = m_nCaret;
            m_Buffer.removeChar(m_nCaret);
            notify();
        }
        resetCaretBlink();
        return true;
    case 13:  // Enter
        if (m_pDialog)
            m_pDialog->sendEvent(GuiEvent::EditBoxString, true, this);
        return true;
    case 22: {  // Ctrl+V
        // pasteFromClipboard does not say whether it did anything, so the texts are compared and a
        // refused paste raises no event.
        std::wstring before = m_Buffer.getText();
        pasteFromClipboard();
        if (m_Buffer.getText() != before)
            notify();
        return true;
    }
    default:
        break;
    }
    // Control codes without a use here, such as the tab character, are swallowed so that they do
    // not end up in the text.
    if (c >= 2 && c <= 29)
        return true;

    if (!accepts(c))
        return true;
    if (m_nSelStart != m_nCaret)
        deleteSelectionText();
    bool written = false;
    // Overwriting leaves the length unchanged and so works in a full box too. At the end of the
    // text there is nothing to overwrite and the character is inserted.
    if (!m_bInsertMode && m_nCaret < m_Buffer.getTextSize()) {
        m_Buffer.setChar(m_nCaret, c);
        written = true;
    } else {
        written = m_Buffer.insertChar(m_nCaret, c);
    }
    if (written) {
        placeCaret(m_nCaret + 1);
        m_nSelStart = m_nCaret;
    }
    resetCaretBlink();
    // Reported also when the insertion was refused at the maximum length.
    notify();
    return true;
}

bool CDXUTEditBox::handleKeyboard(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bEnabled || !m_bVisible || message != WM_KEYDOWN)
        return false;
    bool moved = false;
    switch (wParam) {
    case VK_TAB:
        // Reported as unused, as Escape is below, so the caller can act on it. Other unlisted keys
        // count as used, since their characters arrive separately in msgProc.
        return false;
    case VK_HOME:
        placeCaret(0);
        moved = true;
        break;
    case VK_END:
        placeCaret(m_Buffer.getTextSize());
        moved = true;
        break;
    case VK_LEFT:
        if (ctrlDown()) {
            int prior = 0;
            m_Buffer.getPriorWordStop(m_nCaret, &prior);
            placeCaret(prior);
        } else if (m_nCaret > 0) {
            placeCaret(m_nCaret - 1);
        }
        moved = true;
        break;
    case VK_RIGHT:
        if (ctrlDown()) {
            int next = 0;
            m_Buffer.getNextWordStop(m_nCaret, &next);
            placeCaret(next);
        } else if (m_nCaret < m_Buffer.getTextSize()) {
            placeCaret(m_nCaret + 1);
        }
        moved = true;
        break;
    case VK_INSERT:
        if (ctrlDown())
            copyToClipboard();
        else if (shiftDown())
            pasteFromClipboard();
        else
            m_bInsertMode = !m_bInsertMode;
        return false;
    case VK_DELETE:
        if (m_nCaret != m_nSelStart) {
            deleteSelectionText();
            if (m_pDialog)
                m_pDialog->sendEvent(GuiEvent::EditBoxChange, true, this);
        } else if (m_Buffer.removeChar(m_nCaret)) {
            if (m_pDialog)
                m_pDialog->sendEvent(GuiEvent::EditBoxChange, true, this);
        }
        resetCaretBlink();
        return true;
    case VK_UP:
    case VK_DOWN:
        return true;
    case VK_ESCAPE:
        return false;
    default:
        return true;
    }
    if (moved) {
        // Without Shift the anchor follows and the selection ends. With Shift it stays: Shift+Home
        // from position 5 leaves the anchor at 5 and the caret at 0, which selects the first five
        // characters.
        if (!shiftDown())
            m_nSelStart = m_nCaret;
        resetCaretBlink();
    }
    return true;
}

bool CDXUTEditBox::handleMouse(UINT message, POINT pt, WPARAM, LPARAM)
{
    if (!m_bEnabled || !m_bVisible)
        return false;
    // Turns a mouse x into the nearest gap between characters. With the text rectangle at 20 and
    // 30 pixels scrolled away, a click at 45 is looked up at 55. A hit in the right half of a
    // character moves on to the gap after it.
    auto caretAt = [this](int x) {
        syncFont();
        int x1st = 0;
        m_Buffer.cpToX(m_nFirstVisible, false, &x1st);
        int cp = 0;
        bool trailing = false;
        if (SUCCEEDED(m_Buffer.xToCp(x - m_rcText.left + x1st, &cp, &trailing))) {
            if (trailing && cp < m_Buffer.getTextSize())
                ++cp;
        }
        return cp;
    };
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Asked for before caret and anchor are set, so a selection made by onFocusIn during the
        // request gives way to the clicked position.
        if (!m_bHasFocus)
            CDXUTDialog::requestFocus(this);
        if (!containsPoint(pt))
            return false;
        m_bMouseDrag = true;
        GuiSetCapture();
        placeCaret(caretAt(pt.x));
        m_nSelStart = m_nCaret;
        resetCaretBlink();
        // A double click first acts as a single one and then widens the selection to the whole
        // text.
        if (message == WM_LBUTTONDBLCLK) {
            m_nSelStart = 0;
            placeCaret(m_Buffer.getTextSize());
        }
        return true;
    }
    case WM_MOUSEMOVE:
        // Moves the caret alone; the anchor stays where the button went down, so the selection
        // follows the mouse.
        if (m_bMouseDrag)
            placeCaret(caretAt(pt.x));
        return false;
    case WM_LBUTTONUP:
        GuiReleaseCapture();
        m_bMouseDrag = false;
        return false;
    default:
        return false;
    }
}

void CDXUTEditBox::onFocusIn()
{
    CDXUTControl::onFocusIn();
    resetCaretBlink();
    if (m_selectAllOnFocus) {
        m_nSelStart = 0;
        placeCaret(m_Buffer.getTextSize());
    }
}

void CDXUTEditBox::onFocusOut()
{
    CDXUTControl::onFocusOut();
    if (m_selectAllOnFocus) {
        // Goes back to the start of the text before placing the caret, so the view left behind
        // depends on the text and not on earlier scrolling.
        m_nFirstVisible = 0;
        placeCaret(m_Buffer.getTextSize());
        m_nSelStart = m_nCaret;
    }
}

// m_rcText is used in two stages. It is first the area inside the border, from which the nine
// frame pieces are cut, and shrinks by the spacing afterwards, so that order must stay. A box 100
// wide with border 5 and spacing 4 has a centre from 5 to 95 and text from 9 to 91.
void CDXUTEditBox::updateRects()
{
    CDXUTControl::updateRects();
    m_rcText = m_rcBoundingBox;
    m_rcText.left += m_nBorder;
    m_rcText.top += m_nBorder;
    m_rcText.right -= m_nBorder;
    m_rcText.bottom -= m_nBorder;

    const RECT& b = m_rcBoundingBox;
    const RECT& t = m_rcText;
    // Piece 0 is the centre, 1 to 3 the top row, 4 and 5 the sides and 6 to 8 the bottom row,
    // matching the element indices in render.
    m_rcRender[0] = t;
    m_rcRender[1] = RECT{b.left, b.top, t.left, t.top};
    m_rcRender[2] = RECT{t.left, b.top, t.right, t.top};
    m_rcRender[3] = RECT{t.right, b.top, b.right, t.top};
    m_rcRender[4] = RECT{b.left, t.top, t.left, t.bottom};
    m_rcRender[5] = RECT{t.right, t.top, b.right, t.bottom};
    m_rcRender[6] = RECT{b.left, t.bottom, t.left, b.bottom};
    m_rcRender[7] = RECT{t.left, t.bottom, t.right, b.bottom};
    m_rcRender[8] = RECT{t.right, t.bottom, b.right, b.bottom};

    m_rcText.left += m_nSpacing;
    m_rcText.top += m_nSpacing;
    m_rcText.right -= m_nSpacing;
    m_rcText.bottom -= m_nSpacing;
}

void CDXUTEditBox::render(float elapsed)
{
    if (!m_bVisible || !m_pDialog || m_elements.size() < 9)
        return;
    syncFont();
    // Placed again at its own position to correct the scrolling, since the font or the rectangle
    // may have changed since the last move.
    placeCaret(m_nCaret);

    if (m_frameVisible) {
        ControlState state = m_bEnabled ? ControlState::Normal : ControlState::Disabled;
        for (int i = 0; i < 9; ++i) {
            DrawElement* e = m_elements[static_cast<size_t>(i)].get();
            e->textureColor.blend(state, elapsed, 0.7f);
            m_pDialog->drawSprite(e, m_rcRender[i]);
        }
    }

    int x1st = 0, caretX = 0, selStartX = 0;
    m_Buffer.cpToX(m_nFirstVisible, false, &x1st);
    m_Buffer.cpToX(m_nCaret, false, &caretX);
    m_Buffer.cpToX(m_nSelStart, false, &selStartX);
    // Added to a position in the text, this gives a dialog x. It is the reverse of the conversion
    // in handleMouse.
    int shift = m_rcText.left - x1st;

    RECT selection{};
    if (m_nCaret != m_nSelStart) {
        int left = std::min(caretX, selStartX), right = std::max(caretX, selStartX);
        selection = RECT{left + shift, m_rcText.top, right + shift, m_rcText.bottom};
        selection.left = std::max(selection.left, m_rcText.left);
        selection.right = std::min(selection.right, m_rcText.right);
        if (selection.right > selection.left) {
            gfx::Device* device = m_pDialog->getManager() ? m_pDialog->getManager()->getDevice() : nullptr;
            // The depth test is switched off for the flat selection rectangle and put back to its
            // former value, so later drawing finds the state it had.
            DWORD zEnable = device ? device->getRenderState(gfx::RenderState::ZEnable) : 0;
            if (device)
                device->setRenderState(gfx::RenderState::ZEnable, 0);
            m_pDialog->drawRect(selection, m_SelBkColor);
            if (device)
                device->setRenderState(gfx::RenderState::ZEnable, zEnable);
        }
    }

    std::wstring shown =
        m_passwordMask ? std::wstring(static_cast<size_t>(m_Buffer.getTextSize()), L'*') : m_Buffer.getText();
    DrawElement* text = m_elements[0].get();
    text->fontColor.current = ColorFromArgb(m_TextColor);
    if (m_nFirstVisible < static_cast<int>(shown.size()))
        m_pDialog->drawText(shown.c_str() + m_nFirstVisible, text, m_rcText);

    if (m_nCaret != m_nSelStart && selection.right > selection.left) {
        // The selected characters are drawn a second time over the highlight, starting no earlier
        // than the first visible one. With position 4 first in view and 2 to 7 selected, three
        // characters from 4 on are drawn.
        int first = std::max(std::min(m_nCaret, m_nSelStart), m_nFirstVisible);
        int last = std::max(m_nCaret, m_nSelStart);
        text->fontColor.current = ColorFromArgb(m_SelTextColor);
        if (last > first)
            m_pDialog->drawText(shown.c_str() + first, text, selection, false, last - first);
    }

    if (now() - m_dfLastBlink >= m_dfBlink) {
        m_bCaretOn = !m_bCaretOn;
        // Restarts from the present time, so after a long pause the caret toggles once and does
        // not catch up on missed turns.
        m_dfLastBlink = now();
    }
    // A caret shown blinks: the next frame is wanted at its next turn, and only then.
    if (m_bHasFocus && !s_bHideCaret)
        GuiRequestFrameAt(m_dfLastBlink + m_dfBlink);

    if (m_bHasFocus && m_bCaretOn && !s_bHideCaret) {
        RECT caret{shift + caretX - 1, m_rcText.top, shift + caretX + 1, m_rcText.bottom};
        // Insert mode shows a bar two pixels wide around the gap. Overwrite mode stretches it
        // across the character to be replaced; at the end of the text, where both edges coincide,
        // one pixel remains.
        if (!m_bInsertMode) {
            int trailingX = 0;
            m_Buffer.cpToX(m_nCaret, true, &trailingX);
            caret.right = shift + trailingX;
        }
        m_pDialog->drawRect(caret, m_CaretColor);
    }
}
