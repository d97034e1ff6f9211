#pragma once

// Writes lines of text one below the other with a font and a sprite: the statistics
// line and other small texts drawn over a frame.

#include "gfx/Device.h"

#include <cstdarg>
#include <string>

class TextLineWriter {
public:
    // The sprite may be null (the font then draws on its own).
    TextLineWriter(gfx::Font* font, gfx::Sprite* sprite, int lineHeight);

    void begin();
    void end();
    void setInsertionPos(int x, int y);
    void setForegroundColor(gfx::D3DCOLOR color) { mColor = color; }
    void setForegroundColor(const gfx::ColorValue& color) { mColor = color.toD3DCOLOR(); }
    POINT insertionPos() const { return mPos; }

    // At the insertion point, which then moves down one line.
    HRESULT drawTextLine(const std::wstring& text);
    // In a rectangle with the text format flags; the insertion point moves down one line.
    HRESULT drawTextLine(const RECT& rect, DWORD format, const std::wstring& text);
    // printf-style (wide strings are %ls); the result is cut at 511 characters.
    HRESULT drawFormattedTextLine(const wchar_t* format, ...);
    HRESULT drawFormattedTextLine(const RECT& rect, DWORD format, const wchar_t* textFormat, ...);

    static constexpr int kMaxFormatted = 511;
    static std::wstring Format(const wchar_t* format, va_list args);

private:
    gfx::Font* mFont;
    gfx::Sprite* mSprite;
    int mLineHeight;
    gfx::D3DCOLOR mColor = 0xFFFFFFFF;
    POINT mPos;
    bool mBegun = false;
};
