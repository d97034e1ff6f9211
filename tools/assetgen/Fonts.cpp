// The six font files the game installs for itself: five taken from Debian's font
// packages under the names the game asks for, and the LCD face made here.

#include "LcdFont.h"
#include "Theme.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace assetgen {

namespace {

// The order of candidates is the order of preference: the first path that exists wins. An empty
// string means none was found.
std::string FirstExisting(const std::vector<std::string>& candidates)
{
    for (const auto& c : candidates)
        if (std::filesystem::exists(c))
            return c;
    return {};
}

// Returns the path of the installed copy, or an empty string after printing why there is none. The
// directory must already exist, since copy_file does not create it.
std::string Install(const std::string& dir, const char* name, const std::vector<std::string>& candidates)
{
    const std::string dest = dir + "/" + name;
    const std::string src = FirstExisting(candidates);
    if (src.empty()) {
        std::fprintf(stderr, "assetgen: no source font for %s (is the font package installed?)\n", name);
        return {};
    }
    std::error_code ec;
    // Overwriting lets a second run replace its own output, and passing ec turns a failed copy
    // into a return value instead of an exception.
    std::filesystem::copy_file(src, dest, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot copy %s to %s: %s\n", src.c_str(), dest.c_str(), ec.message().c_str());
        return {};
    }
    return dest;
}

// Both end in a slash because file names are appended directly.
const std::string kTexGyre = "/usr/share/texmf/fonts/opentype/public/tex-gyre/";
const std::string kTexGyreAlt = "/usr/share/fonts/opentype/texgyre/";

} // namespace

// A font that fails leaves only its own field empty; the others are still installed.
FontFiles WriteFonts(const std::string& outDir)
{
    const std::string dir = outDir + "/Fonts";
    MakeDirs(dir);
    FontFiles f;
    // The bytes are copied unchanged, so an OpenType file sits under a .ttf name.
    f.gothic = Install(dir, "Gothic.ttf", {kTexGyre + "texgyreadventor-regular.otf", kTexGyreAlt + "texgyreadventor-regular.otf"});
    f.gothicBold = Install(dir, "GothicB.ttf", {kTexGyre + "texgyreadventor-bold.otf", kTexGyreAlt + "texgyreadventor-bold.otf"});
    f.gothicBoldItalic = Install(dir, "GothicBI.ttf", {kTexGyre + "texgyreadventor-bolditalic.otf", kTexGyreAlt + "texgyreadventor-bolditalic.otf"});
    f.display = Install(dir, "Alger.ttf", {"/usr/share/fonts/truetype/okolaks/okolaksBold.ttf"});
    f.frontier = Install(dir, "FINALNEW.TTF", {"/usr/share/fonts/opentype/jura/Jura-Bold.otf"});
    f.lcd = dir + "/LCD.ttf";
    if (!WriteLcdFont(f.lcd))
        f.lcd.clear();
    return f;
}

} // namespace assetgen
