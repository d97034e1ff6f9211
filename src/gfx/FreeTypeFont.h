#pragma once

// Fonts drawn with FreeType: the face-name table, the private fonts of the data
// folder, and a font whose glyphs live in atlas textures of its device and are
// drawn as sprite quads. Works on any device (the GL one draws them for real).

#include "gfx/Device.h"

#include <string>
#include <vector>

namespace gfx {

// Where a face name, weight and slant lead.
struct FontFile {
    std::string path;
    int index = 0;              // face index inside the file
    bool syntheticBold = false; // the file is not bold but bold was asked for
    bool syntheticItalic = false;
    float widthScale = 1.0f;    // drawn this much narrower than the file's own glyphs
    std::wstring borrowed;      // characters always drawn from the linked face
};

// The face table: the game's face names mapped to files under <data>/Fonts/ or to system
// faces through fontconfig; any other name goes to fontconfig as it stands. Always finds a
// file when fontconfig knows any font; an empty path otherwise.
FontFile ResolveFontFace(const std::wstring& face, int weight, bool italic);

// The face a character the named face lacks is drawn from (the platform's font linking):
// the face's linked family, or whatever fontconfig has that covers the character.
FontFile ResolveLinkedFace(const std::wstring& face, int weight, bool italic, wchar_t c);

// Folder the table looks in for the game's font files (default: <data folder>/Fonts).
void SetFontFolder(const std::string& folder);
std::string FontFolder();

// Adds the font files of the folder (default FontFolder()) to fontconfig for this process,
// so their families are found by name; returns how many were added.
int AddPrivateFonts(const std::string& folder = std::string());
// Forgets the private fonts again (the application's shutdown).
void RemovePrivateFonts();

// The same for a list of data-folder names ("Fonts\\Gothic.ttf"): each file that exists is
// added; returns how many were. Removing forgets every private font (fontconfig keeps one set).
int AddPrivateFontFiles(const std::vector<std::string>& dataNames);
void RemovePrivateFontFiles(const std::vector<std::string>& dataNames);
// The files added as private fonts, as fontconfig holds them.
std::vector<std::string> PrivateFontPaths();

HRESULT CreateFreeTypeFont(Device& device, const FontDesc& desc, FontPtr* out);

} // namespace gfx
