/*
 * Draws text lines through a font at an insertion point that moves down by the line height with
 * each draw. The formatted variants expand their arguments with Format and then pass through
 * drawTextLine, so colour, position and error results follow the same path. begin and end bracket
 * the drawing and can work inside a sprite batch that the caller has already opened.
 */
#include "kit/TextLineWriter.h"

#include <cwchar>

TextLineWriter::TextLineWriter(gfx::Font* font, gfx::Sprite* sprite, int lineHeight)
    : mFont(font), mSprite(sprite), mLineHeight(lineHeight)
{
}

void TextLineWriter::begin()
{
    if (mSprite && !mSprite->inBatch()) {
        mSprite->begin(gfx::SPRITE_ALPHABLEND);
        // Records that the batch was opened here, so that end() leaves a batch begun by the caller
        // open.
        mBegun = true;
    }
}

void TextLineWriter::end()
{
    if (mSprite && mBegun)
        mSprite->end();
    mBegun = false;
}

void TextLineWriter::setInsertionPos(int x, int y) { mPos = POINT{x, y}; }

HRESULT TextLineWriter::drawTextLine(const std::wstring& text)
{
    RECT rect{mPos.x, mPos.y, 0, 0};
    return drawTextLine(rect, gfx::DT_NOCLIP, text);
}

HRESULT TextLineWriter::drawTextLine(const RECT& rect, DWORD format, const std::wstring& text)
{
    if (!mFont)
        return E_INVALIDARG;
    RECT r = rect;
    const int height = mFont->drawText(mSprite, text, &r, format, mColor);
    // Moves down even when the draw failed, so the following lines keep their places.
    mPos.y += mLineHeight;
    // A height of zero is a failure unless the text was empty, which draws nothing and succeeds.
    return (height == 0 && !text.empty()) ? E_FAIL : S_OK;
}

std::wstring TextLineWriter::Format(const wchar_t* format, va_list args)
{
    if (!format)
        return std::wstring();
    wchar_t buffer[kMaxFormatted + 1];
    const int n = std::vswprintf(buffer, kMaxFormatted + 1, format, args);
    // A result that does not fit is cut, not dropped (vswprintf reports it as a failure).
    buffer[kMaxFormatted] = L'\0';
    if (n < 0 && buffer[0] == L'\0')
        return std::wstring();
    return std::wstring(buffer);
}

HRESULT TextLineWriter::drawFormattedTextLine(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::wstring text = Format(format, args);
    va_end(args);
    return drawTextLine(text);
}

HRESULT TextLineWriter::drawFormattedTextLine(const RECT& rect, DWORD format, const wchar_t* textFormat, ...)
{
    va_list args;
    va_start(args, textFormat);
    const std::wstring text = Format(textFormat, args);
    va_end(args);
    return drawTextLine(rect, format, text);
}
