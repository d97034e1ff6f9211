// Writes every data file the game loads into the given folder:
// fonts, pictures, the GUI skin, meshes, sounds and music.

#include "Theme.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace assetgen {

bool MakeDirs(const std::string& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return !ec;
}

} // namespace assetgen

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvana-assetgen <output folder> [fonts|pictures|skin|models|sounds]...\n");
        return 2;
    }
    const std::string out = argv[1];
    if (!assetgen::MakeDirs(out)) {
        std::fprintf(stderr, "assetgen: cannot create %s\n", out.c_str());
        return 1;
    }
    auto wanted = [&](const char* what) {
        if (argc == 2)
            return true;
        for (int i = 2; i < argc; ++i)
            if (std::strcmp(argv[i], what) == 0)
                return true;
        return false;
    };
    // Fonts come first: the pictures draw their titles with them.
    assetgen::FontFiles fonts = assetgen::WriteFonts(out);
    if (fonts.gothic.empty() || fonts.frontier.empty() || fonts.lcd.empty() || fonts.display.empty())
        return 1;
    if (wanted("pictures"))
        assetgen::WritePictures(out, fonts);
    if (wanted("skin"))
        assetgen::WriteSkin(out, fonts);
    if (wanted("models"))
        assetgen::WriteModels(out);
    if (wanted("sounds"))
        assetgen::WriteSounds(out);
    return 0;
}
