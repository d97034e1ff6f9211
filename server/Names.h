#pragma once
// Player names as the lobby keeps them: narrow Windows-1252 text as the client sends it.

#include <string>

namespace lobbyd {

// Why the server refuses the name, or empty when it takes it.
std::wstring NameRefusal(const std::string& name);

// The name as shown: spaces around it removed, each run of spaces (the no-break space too)
// one plain space.
std::string DisplayName(const std::string& name);

// The account a name belongs to: names that differ only in case or in their spaces share it.
std::string NameKey(const std::string& name);

} // namespace lobbyd
