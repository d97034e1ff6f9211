#pragma once

#include "Image.h"

#include <string>

namespace assetgen {

// One look for everything: deep space blues, neon cyan for the player,
// warm orange for the opponent, gold for rewards.
namespace theme {
inline const Color kSpaceTop = Color::Hex(0x02040c);
inline const Color kSpaceBottom = Color::Hex(0x0a1a36);
inline const Color kCyan = Color::Hex(0x28d1dc);
inline const Color kBlue = Color::Hex(0x3a7bff);
inline const Color kMagenta = Color::Hex(0xd040ff);
inline const Color kOrange = Color::Hex(0xff8a2a);
inline const Color kGold = Color::Hex(0xffc83c);
inline const Color kPanelTop = Color::Hex(0x14284a, 0.94f);
inline const Color kPanelBottom = Color::Hex(0x060e1e, 0.96f);
inline const Color kWhite = Color(1, 1, 1, 1);
} // namespace theme

// Where the generated fonts are (set once the fonts are written).
struct FontFiles {
    std::string gothic, gothicBold, gothicBoldItalic, display, frontier, lcd;
};

void WritePictures(const std::string& outDir, const FontFiles& fonts);
void WriteSkin(const std::string& outDir, const FontFiles& fonts);
void WriteModels(const std::string& outDir);
void WriteSounds(const std::string& outDir);
FontFiles WriteFonts(const std::string& outDir);

// Creates the folder and its parents; returns false on failure.
bool MakeDirs(const std::string& path);

} // namespace assetgen
