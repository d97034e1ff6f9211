#pragma once

// The single-line text field and its text buffer. Caret, selection and scrolling
// follow the glyph positions of the same text layout that draws the text.

#include "ui/DXUTDialog.h"

#include <string>
#include <vector>

enum class EditInputMode : int32_t {
    Text = 0,     // any character
    Name = 1,     // ASCII letters, digits and the underscore
    Integer = 2,  // the digits 0 to 9
};

// ASCII letters, digits and the underscore.
bool IsNameChar(wchar_t c);

class TextBuffer {
public:
    explicit TextBuffer(int initialSize = 1);

    bool setBufferSize(int requested = -1);
    int getBufferSize() const { return m_nBufferSize; }
    // Stores the limit and nothing more: text already in the buffer is not cut, even when it is
    // longer.
    void setMaxSize(int maxSize) { m_nMaxSize = maxSize; }
    int getMaxSize() const { return m_nMaxSize; }
    int getTextSize() const { return static_cast<int>(m_text.size()); }
    const std::wstring& getText() const { return m_text; }
    // The pointer belongs to m_text, so it can go stale as soon as the string changes. Copy the
    // text first if it must survive an edit.
    const wchar_t* getBuffer() const { return m_text.c_str(); }
    // There is no range check. An index equal to getTextSize() reads the terminating null; a
    // negative one turns into a huge size_t.
    wchar_t operator[](int index) const { return m_text[static_cast<size_t>(index)]; }
    // Writes one character in place (index inside the text).
    void setChar(int index, wchar_t c);
    void clear();

    bool insertChar(int index, wchar_t c);
    bool insertString(int index, const wchar_t* text, int count = -1);
    bool removeChar(int index);
    bool setText(const wchar_t* text);

    void setFontNode(FontNode* node);
    FontNode* getFontNode() const { return m_pFontNode; }
    // Measure on asterisks instead of the text (password fields).
    void setMasked(bool masked);

    HRESULT analyse();
    HRESULT cpToX(int cp, bool trailing, int* x);
    HRESULT xToCp(int x, int* cp, bool* trailing);
    void getPriorWordStop(int cp, int* prior);
    void getNextWordStop(int cp, int* next);

private:
    bool isWordStop(int index) const;

    int m_nMaxSize = 0xffff;
    std::wstring m_text;
    // Kept apart from the string's own length and capacity; getTextSize() does not look at it.
    int m_nBufferSize = 0;
    // Not owned here. The resource manager holds its font nodes in unique_ptrs, and the buffer
    // merely points at one.
    FontNode* m_pFontNode = nullptr;
    GuiFont* m_analysedFont = nullptr;
    bool m_masked = false;
    // Starts true because m_stops is empty until the first analysis.
    bool m_bAnalyseRequired = true;
    // For "abc" there are four entries: 0 lies before the a and 3 after the c. Even an empty text
    // has one.
    std::vector<int> m_stops;  // caret x of every position, n + 1 of them
};

class CDXUTEditBox : public CDXUTControl {
public:
    explicit CDXUTEditBox(CDXUTDialog* dialog = nullptr);
    ~CDXUTEditBox() override;

    void render(float elapsed) override;
    bool msgProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool handleMouse(UINT message, POINT pt, WPARAM wParam, LPARAM lParam) override;
    bool canHaveFocus() override { return m_bVisible && m_bEnabled; }
    void onFocusIn() override;
    void onFocusOut() override;
    void setTextColor(DWORD color) override { changeLook(&m_TextColor, color); }
    void updateRects() override;

    void setLimits(int maxLength, EditInputMode mode);
    // One less than the buffer's maximum size: the default 0xffff (65535) allows 65534 characters.
    int getMaxLength() const { return m_Buffer.getMaxSize() - 1; }
    EditInputMode getInputMode() const { return m_inputMode; }
    void setText(const wchar_t* text, bool selectAll = false);
    // Passes a bare pointer without the length, so characters after an embedded null are lost.
    void setText(const std::wstring& text, bool selectAll = false) { setText(text.c_str(), selectAll); }
    const wchar_t* getText() const { return m_Buffer.getBuffer(); }
    // Returns a copy that later edits leave alone, unlike the pointer from getText().
    std::wstring getTextString() const { return m_Buffer.getText(); }
    int getTextLength() const { return m_Buffer.getTextSize(); }
    HRESULT getTextCopy(wchar_t* dest, UINT count) const;
    void clearText();
    int getInt() const;
    void setInt(int value);
    void setFillColor(DWORD color);
    void setDisabledFrameColor(DWORD color);
    void setFrameVisible(bool visible) { m_frameVisible = visible; }
    void setCaretColor(DWORD color) { m_CaretColor = color; }
    void setSelectAllOnFocus(bool selectAll) { m_selectAllOnFocus = selectAll; }
    void setPasswordMode(bool password);
    bool getPasswordMode() const { return m_passwordMask; }
    void setBorderWidth(int border) { m_nBorder = border; updateRects(); }
    void setSpacing(int spacing) { m_nSpacing = spacing; updateRects(); }
    // Runs of "-.0123456789" separated by spaces, read as numbers.
    void parseFloatArray(float* numbers, int count) const;
    void setTextFloatArray(const float* numbers, int count);

    void placeCaret(int cp);
    void deleteSelectionText();
    void copyToClipboard();
    void pasteFromClipboard();
    void resetCaretBlink();

    int getCaret() const { return m_nCaret; }
    int getSelStart() const { return m_nSelStart; }
    int getFirstVisible() const { return m_nFirstVisible; }
    bool getInsertMode() const { return m_bInsertMode; }
    bool isCaretOn() const { return m_bCaretOn; }
    const RECT& getTextRect() const { return m_rcText; }
    // Valid values of i are 0 to 8; nothing checks them.
    const RECT& getFrameRect(int i) const { return m_rcRender[i]; }
    // Changes made through this reference bypass m_nCaret, m_nSelStart and m_nFirstVisible, so a
    // caller that shortens the text must bring those back into range.
    TextBuffer& getBuffer() { return m_Buffer; }

    // Only the input-method support hides carets; the game never does.
    static bool s_bHideCaret;

protected:
    bool accepts(wchar_t c) const;
    bool shiftDown() const;
    bool ctrlDown() const;
    void syncFont();
    double now() const;

    bool m_selectAllOnFocus = false;
    bool m_frameVisible = true;
    TextBuffer m_Buffer;
    int m_nBorder = 5;
    int m_nSpacing = 4;
    RECT m_rcText{};
    RECT m_rcRender[9]{};
    double m_dfBlink = 0.53;
    double m_dfLastBlink = 0.0;
    bool m_bCaretOn = true;
    int m_nCaret = 0;
    bool m_bInsertMode = true;
    int m_nSelStart = 0;
    int m_nFirstVisible = 0;
    DWORD m_TextColor = 0xff101010;
    DWORD m_SelTextColor = 0xffffffff;
    DWORD m_SelBkColor = 0xff28325c;
    DWORD m_CaretColor = 0xff000000;
    bool m_bMouseDrag = false;
    EditInputMode m_inputMode = EditInputMode::Text;
    bool m_passwordMask = false;
};
