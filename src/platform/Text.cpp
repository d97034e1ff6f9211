/*
 * Converts text between wide strings, Windows-1252 bytes, UTF-16 units and UTF-8. A wide character
 * is taken as one whole code point, which relies on a 32-bit wchar_t. Both Windows-1252 directions
 * use one table, indexed when decoding and searched when encoding. The UTF conversions write
 * U+FFFD for input that is not a valid code point, so bad text gives a marked result and not an
 * error. The functions share no changing state and can be called in any order.
 */
#include "platform/Text.h"

namespace platform {

namespace {

// Bytes 0x80..0x9F of Windows-1252; the rest of the code page equals Latin-1.
const char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t kReplacement = 0xFFFD;

// -1 when the character has no byte.
int ByteOf(char32_t c)
{
    // These two ranges have the same value in Windows-1252 and Unicode, so the table is searched
    // only for what lies outside them.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // The index gives the byte: U+201C is entry 19, so it becomes 0x80 + 19 = 0x93. U+0081 is in
    // the table and maps back to 0x81, but U+0080 is not and gives -1.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

bool IsValidScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

} // namespace

std::wstring FromWindows1252(std::string_view narrow)
{
    std::wstring out;
    out.reserve(narrow.size());
    for (char ch : narrow) {
        // Without this cast a byte from 0x80 up could be a negative char, which would fail the
        // range test below and widen to a wrong character.
        unsigned char b = static_cast<unsigned char>(ch);
        out.push_back(static_cast<wchar_t>(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b));
    }
    return out;
}

std::string ToWindows1252(std::wstring_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        int b = ByteOf(static_cast<char32_t>(wc));
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

bool IsWindows1252(std::wstring_view wide)
{
    for (wchar_t wc : wide)
        if (ByteOf(static_cast<char32_t>(wc)) < 0)
            return false;
    return true;
}

std::u16string ToUtf16(std::wstring_view wide)
{
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        char32_t c = static_cast<char32_t>(wc);
        // Must come before the split: a value above U+10FFFF would not fit the two 10-bit halves,
        // and a surrogate value would go out as an unpaired unit.
        if (!IsValidScalar(c))
            c = kReplacement;
        if (c >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its upper ten bits, 0x3D, give 0xD83D and its lower
            // ten, 0x200, give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view units)
{
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        // The length is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the replacement branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            out.push_back(static_cast<wchar_t>(c));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

size_t Utf16Length(std::wstring_view wide)
{
    size_t n = 0;
    for (wchar_t wc : wide) {
        char32_t c = static_cast<char32_t>(wc);
        // Has to agree with ToUtf16: an invalid value counts as one because it is written there as
        // U+FFFD, a single unit.
        n += (IsValidScalar(c) && c >= 0x10000) ? 2 : 1;
    }
    return n;
}

std::string ToUtf8(std::wstring_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (wchar_t wc : wide) {
        char32_t c = static_cast<char32_t>(wc);
        if (!IsValidScalar(c))
            c = kReplacement;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // The lead byte takes the bits above the low six: U+00E9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::wstring FromUtf8(std::string_view s)
{
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        int len = 0;
        char32_t c = 0;
        // Smallest value that needs this many bytes; anything lower is an overlong form and is
        // rejected after decoding.
        char32_t min = 0;
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; min = 0x10000; }
        else { out.push_back(static_cast<wchar_t>(kReplacement)); ++i; continue; }
        // A sequence cut off by the end of the text is replaced byte by byte, so a final E2 82
        // yields two U+FFFD.
        if (i + len > s.size()) { out.push_back(static_cast<wchar_t>(kReplacement)); ++i; continue; }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok || c < min || !IsValidScalar(c)) {
            out.push_back(static_cast<wchar_t>(kReplacement));
            // Only the lead byte is skipped, so a valid character right after a broken sequence is
            // still decoded. C0 80 decodes to 0, below the minimum of 0x80, and ends as two
            // U+FFFD.
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
    return out;
}

} // namespace platform
