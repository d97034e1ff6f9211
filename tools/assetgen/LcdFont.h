#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// The LCD face as TrueType file bytes: the same bytes on every run.
std::vector<uint8_t> MakeLcdFont();
// Writes it to the path; false (with a line on stderr) when it cannot.
bool WriteLcdFont(const std::string& path);

} // namespace assetgen
