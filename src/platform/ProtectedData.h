#pragma once

#include <optional>
#include <string>
#include <string_view>

// Secrets kept for the current user (the stored login password): sealed with AES-256-GCM
// under a random per-user key kept in its own file, mode 0600, in $XDG_DATA_HOME/korvana/.
// A sealed blob opens only with the key that sealed it; anything else fails cleanly.
namespace platform {

// $XDG_DATA_HOME/korvana/protect.key (~/.local/share when XDG_DATA_HOME is unset).
std::string ProtectionKeyPath();

// Seals the bytes; creates the key file on first use. Null when no key can be had.
std::optional<std::string> ProtectData(std::string_view plain);

// Opens a sealed blob. Null when the key is missing or different, or the blob was altered.
std::optional<std::string> UnprotectData(std::string_view sealed);

} // namespace platform
