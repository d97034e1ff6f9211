#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The data folder: $KORVANA_DATA_DIR when set and not empty, otherwise the folder of the
// running executable. Without a trailing slash.
std::string DataDir();

// Turns a data path as the program names it ("Models\\ball.X", "Art/x.png") into a file path
// under the data folder. Backslashes become slashes; when the exact name does not exist,
// a file whose name differs only in letter case is used (the names were case-blind).
// A path that is absolute or climbs out of the folder ("..") gives an empty string, which
// no file open accepts.
std::string DataPath(std::string_view relative);

// The same conversion under a given base folder (tests, and tools that make the data).
std::string DataPathUnder(const std::string& base, std::string_view relative);

// The files a loader could not read (missing, or not what their name says), so that a start
// that fails for one can name it. Any thread.
void NoteUnreadableFile(const std::string& path);
// The files noted since the last call, each once, in the order they were noted.
std::vector<std::string> TakeUnreadableFiles();

} // namespace platform
