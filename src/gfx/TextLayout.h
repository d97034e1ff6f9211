#pragma once

// The one text layout behind drawing, measuring and caret positions: lines split
// at CR/LF (a trailing break adds no line), greedy word wrap at spaces with
// DT_WORDBREAK (a word wider than the rectangle stays whole), horizontal
// alignment per line and vertical alignment of the whole block.

#include "gfx/Device.h"

namespace gfx {

struct TextLayoutResult {
    std::vector<TextLine> lines; // x, y absolute (rectangle's frame), width in pixels
    int width = 0;               // widest line
    int height = 0;              // lines x line height
    int returnHeight = 0;        // drawText's return value
};

// Characters the call covers: count, or up to the terminating zero when count < 0 (a zero
// inside the count ends the text too).
int TextLength(const wchar_t* text, int count);

TextLayoutResult LayoutText(const Font& font, const wchar_t* text, int count, const RECT& rect, DWORD format);

// Advance of a character at pen position x (tabs go to the next stop with DT_EXPANDTABS).
int CharAdvance(const Font& font, wchar_t c, int x, DWORD format);

// The rectangle DT_CALCRECT produces.
RECT CalcRect(const TextLayoutResult& layout, const RECT& rect);

} // namespace gfx
