#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// True for an http:// or https:// address with a host and no blanks or control characters.
bool IsWebAddress(std::string_view url);

// Percent-encodes everything but unreserved characters, for a value placed in an address
// ("PlayerStats.aspx?PlayerName=" + UrlEncode(name)).
std::string UrlEncode(std::string_view text);

// Opens a web address in the user's browser (xdg-open, the address as its one argument,
// no shell). Anything but a web address is refused. Returns whether the opener started.
bool OpenWebAddress(std::string_view url);

// Starts a program found on PATH (or by its path) with the given arguments, detached; never
// through a shell. Returns whether it started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);

// Test seam: receives what would be started instead of starting it. Returns the previous one.
using SpawnHandler = std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
SpawnHandler SetSpawnHandler(SpawnHandler handler);

} // namespace platform
