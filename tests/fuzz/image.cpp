// Pictures as the game loads them (DDS, PNG, JPEG, BMP): the header query and the full decode.
#include "gfx/Image.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    gfx::ImageInfo info;
    std::string error;
    gfx::GetImageInfoFromMemory(data, size, &info, &error);
    gfx::Image image;
    gfx::ImageLoadOptions options;
    options.colorKey = 0xff000000;
    gfx::LoadImageFromMemory(data, size, &image, &info, options, &error);
    return 0;
}
