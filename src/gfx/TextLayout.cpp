/*
 * Turns text into positioned lines and the sizes derived from them. LayoutText cuts the text at
 * line breaks, AddParagraph wraps each piece into index ranges of the caller's text, and a final
 * pass places the lines once the height of the block is known. Line widths and caret positions
 * both add up CharAdvance, passing the pen position along because a tab's width can depend on it.
 */
#include "gfx/TextLayout.h"

#include <algorithm>

namespace gfx {

int TextLength(const wchar_t* text, int count)
{
    if (!text) return 0;
    int n = 0;
    if (count < 0) {
        while (text[n] != 0) ++n;
        return n;
    }
    while (n < count && text[n] != 0) ++n;
    return n;
}

int CharAdvance(const Font& font, wchar_t c, int x, DWORD format)
{
    if (c == L'\t') {
        int space = std::max(1, font.advance(L' '));
        if (format & DT_EXPANDTABS) {
            // Stops lie every eight spaces. With a space of 5 pixels the stop is 40, so a tab at x
            // 12 advances 28 and one at x 40 a full 40. The minimum of 1 above keeps the modulo
            // from dividing by zero.
            int stop = space * 8;
            return stop - (x % stop);
        }
        return space;
    }
    if (c == L'\r' || c == L'\n') return 0;
    return font.advance(c);
}

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

int Width(const Font& font, const wchar_t* t, int b, int e, DWORD format)
{
    int x = 0;
    for (int i = b; i < e; ++i) x += CharAdvance(font, t[i], x, format);
    return x;
}

void AddParagraph(const Font& font, const wchar_t* t, int b, int e, DWORD format, int maxWidth,
                  std::vector<TextLine>& out)
{
    bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    if (!wrap) {
        out.push_back(TextLine{b, e, 0, 0, Width(font, t, b, e, format)});
        return;
    }
    int start = b;
    while (true) {
        int x = 0;
        int breakAt = -1; // first character of the next line at the last opportunity
        int i = start;
        // Spaces never cause a break themselves; only a character that does not fit does, and only
        // if a word start was passed. With 10-pixel characters and a width of 50, "aa bb cc"
        // breaks at the first c with breakAt 6.
        for (; i < e; ++i) {
            int adv = CharAdvance(font, t[i], x, format);
            if (!IsSpace(t[i]) && x + adv > maxWidth && breakAt > start) break;
            x += adv;
            if (IsSpace(t[i]) && i + 1 < e && !IsSpace(t[i + 1])) breakAt = i + 1;
        }
        if (i >= e) {
            out.push_back(TextLine{start, e, 0, 0, Width(font, t, start, e, format)});
            return;
        }
        int end = breakAt;
        // Spaces before the break count neither in the line nor in its width, so they do not shift
        // centred or right-aligned text. The next line starts after them.
        int trimmed = end;
        while (trimmed > start && IsSpace(t[trimmed - 1])) --trimmed;
        out.push_back(TextLine{start, trimmed, 0, 0, Width(font, t, start, trimmed, format)});
        start = end;
    }
}

} // namespace

TextLayoutResult LayoutText(const Font& font, const wchar_t* text, int count, const RECT& rect, DWORD format)
{
    TextLayoutResult r;
    int n = TextLength(text, count);
    int maxWidth = rect.right - rect.left;
    if (format & DT_SINGLELINE) {
        if (n > 0) {
            // Breaks are not honoured on one line; they take no room.
            r.lines.push_back(TextLine{0, n, 0, 0, Width(font, text, 0, n, format)});
        }
    } else {
        int b = 0;
        int i = 0;
        while (i < n) {
            wchar_t c = text[i];
            // CR LF counts as one break. Two breaks in a row pass an empty range, which still
            // yields a line, so blank lines keep their height.
            if (c == L'\r' || c == L'\n') {
                AddParagraph(font, text, b, i, format, maxWidth, r.lines);
                if (c == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
                b = i + 1;
            }
            ++i;
        }
        if (b < n) AddParagraph(font, text, b, n, format, maxWidth, r.lines);
    }
    int lh = font.metrics().height;
    r.height = int(r.lines.size()) * lh;
    for (const TextLine& l : r.lines) r.width = std::max(r.width, l.width);

    int y0 = rect.top;
    if (format & DT_VCENTER) y0 = rect.top + (rect.bottom - rect.top - r.height) / 2;
    else if (format & DT_BOTTOM) y0 = rect.bottom - r.height;
    for (std::size_t k = 0; k < r.lines.size(); ++k) {
        TextLine& l = r.lines[k];
        l.y = y0 + int(k) * lh;
        if (format & DT_CENTER) l.x = rect.left + (maxWidth - l.width) / 2;
        else if (format & DT_RIGHT) l.x = rect.right - l.width;
        else l.x = rect.left;
    }
    // For centred or bottom text the result runs from the rectangle's top to the end of the text.
    // A block of 32 centred in a height of 100 starts 34 down and returns 66; with DT_CALCRECT it
    // returns 32.
    r.returnHeight = (format & (DT_VCENTER | DT_BOTTOM)) ? (y0 - rect.top) + r.height : r.height;
    if (format & DT_CALCRECT) r.returnHeight = r.height;
    return r;
}

RECT CalcRect(const TextLayoutResult& layout, const RECT& rect)
{
    RECT out = rect;
    out.right = rect.left + layout.width;
    out.bottom = rect.top + layout.height;
    return out;
}

std::vector<int> Font::caretPositions(const wchar_t* text, int count) const
{
    int n = TextLength(text, count);
    // One entry more than there are characters: entry i is the pen position before character i,
    // the last one the end of the text.
    std::vector<int> xs(std::size_t(n) + 1, 0);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        x += CharAdvance(*this, text[i], x, DT_LEFT);
        xs[std::size_t(i) + 1] = x;
    }
    return xs;
}

std::vector<TextLine> Font::layout(const wchar_t* text, int count, const RECT& rect, DWORD format) const
{
    return LayoutText(*this, text, count, rect, format).lines;
}

} // namespace gfx
