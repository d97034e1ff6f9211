#pragma once
// What the server passes on of a player's text: no control characters (a line break would
// draw as a second line that can pass for a system line), at most one chat line's length.

#include <string>

namespace lobbyd {

// The chat edit box takes this many characters (UTF-16 units).
constexpr size_t MaxChatUnits = 255;

// Without C0 and C1 controls and DEL, cut to MaxChatUnits (a character beyond the first plane counts two).
std::wstring CleanChat(const std::wstring& text);
// A Windows-1252 name without C0 controls and DEL (0x80-0x9F are printable there).
std::string CleanName(const std::string& name);

} // namespace lobbyd
