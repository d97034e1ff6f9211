#include "ChatRules.h"

namespace lobbyd {

std::wstring CleanChat(const std::wstring& text)
{
    std::wstring out;
    size_t units = 0;
    for (wchar_t ch : text) {
        const unsigned long u = static_cast<unsigned long>(ch);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            continue;
        // Counted as the wire counts it: a character above the first plane takes two units.
        const size_t width = u > 0xFFFF ? 2 : 1;
        if (units + width > MaxChatUnits)
            break;
        units += width;
        out.push_back(ch);
    }
    return out;
}

std::string CleanName(const std::string& name)
{
    std::string out;
    for (char ch : name) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (u >= 0x20 && u != 0x7F)
            out.push_back(ch);
    }
    return out;
}

} // namespace lobbyd
