/*
 * Checks conversions between wide strings and Windows-1252, UTF-16 and UTF-8. Input that cannot be
 * converted is replaced, not dropped: a question mark towards Windows-1252, U+FFFD when decoding.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, Windows1252RoundTripsEveryByte)
{
    std::string all;
    // Byte 0 is left out; the other 255 must each map to one wide character and back.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    std::wstring wide = FromWindows1252(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(ToWindows1252(wide), all);
    EXPECT_TRUE(IsWindows1252(wide));
}

TEST(Text, Windows1252MapsTheHighBlockAndReplacesTheRest)
{
    EXPECT_EQ(FromWindows1252("\x80\x9f\xe9\x8a"), std::wstring(L"\u20ac\u0178\u00e9\u0160"));
    EXPECT_EQ(ToWindows1252(L"\u20ac caf\u00e9 \u2122"), std::string("\x80 caf\xe9 \x99"));
    // No byte for these: a question mark each, never a dropped or split character.
    EXPECT_EQ(ToWindows1252(L"a\u4e2db\U0001F600c"), "a?b?c");
    EXPECT_FALSE(IsWindows1252(L"\u4e2d"));
}

TEST(Text, Utf16CountsAndPairsAboveTheBasicPlane)
{
    std::wstring s = L"A\u00e9\u4e2d\U0001F600";
    std::u16string u = ToUtf16(s);
    EXPECT_EQ(u, std::u16string(u"A\u00e9\u4e2d\U0001F600"));
    EXPECT_EQ(u.size(), 5u);
    // The first three characters take one unit each and the emoji a surrogate pair, giving 5.
    EXPECT_EQ(Utf16Length(s), 5u);
    EXPECT_EQ(FromUtf16(u), s);
}

TEST(Text, BrokenInputBecomesReplacementCharacters)
{
    // Lone surrogates from the wire.
    std::u16string lone = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(FromUtf16(lone), std::wstring(L"a\uFFFDb\uFFFD"));
    std::u16string trailingHigh = {u'x', 0xDBFF};
    EXPECT_EQ(FromUtf16(trailingHigh), std::wstring(L"x\uFFFD"));
    // Invalid, overlong and truncated UTF-8.
    EXPECT_EQ(FromUtf8("a\xff" "b"), std::wstring(L"a\uFFFDb"));
    EXPECT_EQ(FromUtf8("\xc0\xaf"), std::wstring(L"\uFFFD\uFFFD"));
    // E4 announces three bytes but only two are present, and each of them yields its own
    // replacement.
    EXPECT_EQ(FromUtf8("\xe4\xb8"), std::wstring(L"\uFFFD\uFFFD"));
    EXPECT_EQ(ToUtf8(L"\u00e9\U0001F600"), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(FromUtf8(ToUtf8(L"z\u4e2d\U0001F600")), std::wstring(L"z\u4e2d\U0001F600"));
}
