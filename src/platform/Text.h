#pragma once

#include <string>
#include <string_view>

// Text conversions. Interface text is std::wstring (UTF-32 here); narrow text (player
// names, the login, stored strings) is Windows-1252; the wire carries UTF-16 units.
namespace platform {

// Windows-1252 bytes to wide text. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value.
std::wstring FromWindows1252(std::string_view narrow);
// Wide text to Windows-1252; a character the code page cannot hold becomes '?'.
std::string ToWindows1252(std::wstring_view wide);
// True when every character of the text has a Windows-1252 byte.
bool IsWindows1252(std::wstring_view wide);

// Wide text to UTF-16 units (characters above U+FFFF become surrogate pairs).
std::u16string ToUtf16(std::wstring_view wide);
// UTF-16 units to wide text; a lone surrogate becomes U+FFFD.
std::wstring FromUtf16(std::u16string_view units);
// Number of UTF-16 units the text takes on the wire.
size_t Utf16Length(std::wstring_view wide);

// UTF-8, for file names, SDL and the terminal. Invalid sequences become U+FFFD.
std::string ToUtf8(std::wstring_view wide);
std::wstring FromUtf8(std::string_view utf8);

} // namespace platform
