/*
 * Shares one constant std::string among copies through a shared_ptr, so copying a StringPtr does
 * not copy the characters.
 */
#pragma once
// A counted, immutable narrow string. Null behaves as "".

#include "netlib/Types.h"

#include <cstring>
#include <memory>
#include <string>

namespace TNL {

class StringPtr {
public:
    StringPtr() = default;
    StringPtr(const char* s)
    {
        if (s)
            mString = std::make_shared<const std::string>(s);
    }
    StringPtr(const std::string& s) : mString(std::make_shared<const std::string>(s)) {}

    // The returned pointer stays valid only while some StringPtr still holds this string.
    const char* getString() const { return mString ? mString->c_str() : ""; }
    operator const char*() const { return getString(); }
    bool isNull() const { return !mString; }
    U32 length() const { return mString ? U32(mString->size()) : 0; }
    // Compares the text, not the pointers, so a null StringPtr equals one built from "".
    bool operator==(const StringPtr& o) const { return std::strcmp(getString(), o.getString()) == 0; }
    bool operator!=(const StringPtr& o) const { return !(*this == o); }

private:
    std::shared_ptr<const std::string> mString;
};

} // namespace TNL
