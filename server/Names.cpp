#include "Names.h"

#include "platform/Text.h"

namespace lobbyd {

namespace {

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == 0x00A0;
}

// Control characters (C0, DEL, C1, the code page's unused bytes read as C1) and the soft
// hyphen, which draws as nothing and so hides inside a name.
bool IsHidden(wchar_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x00AD;
}

// Lower case for every letter of the code page that has both cases.
wchar_t FoldCase(wchar_t c)
{
    if ((c >= L'A' && c <= L'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7))
        return wchar_t(c + 0x20);
    switch (c) {
    case 0x0160: return 0x0161; // S caron
    case 0x0152: return 0x0153; // OE
    case 0x017D: return 0x017E; // Z caron
    case 0x0178: return 0x00FF; // Y diaeresis
    default: return c;
    }
}

std::wstring Trimmed(const std::string& name)
{
    const std::wstring wide = platform::FromWindows1252(name);
    std::wstring out;
    bool space = false;
    for (wchar_t c : wide) {
        if (IsSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out.push_back(L' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

} // namespace

std::wstring NameRefusal(const std::string& name)
{
    const std::wstring wide = platform::FromWindows1252(name);
    for (wchar_t c : wide)
        if (IsHidden(c))
            return L"Names may hold only printable characters.";
    if (Trimmed(name).empty())
        return L"Please enter your name and password.";
    return L"";
}

std::string DisplayName(const std::string& name)
{
    return platform::ToWindows1252(Trimmed(name));
}

std::string NameKey(const std::string& name)
{
    std::wstring folded = Trimmed(name);
    for (wchar_t& c : folded)
        c = FoldCase(c);
    return platform::ToWindows1252(folded);
}

} // namespace lobbyd
