#pragma once

// Pictures in memory: decoding of PNG, JPEG (stb_image) and DDS (uncompressed
// 16/24/32-bit and DXT1/3/5, our own reader) into 32-bit ARGB pixels.

#include "gfx/Color.h"
#include "platform/WinTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gfx {

enum class Format {
    Unknown,
    A8R8G8B8,
    X8R8G8B8,
    R8G8B8,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
    A8B8G8R8,
    X8B8G8R8,
    DXT1,
    DXT3,
    DXT5,
    A16B16G16R16F,
    D24S8,
};
const char* FormatName(Format f);

enum class ImageFileFormat { Unknown, Png, Jpeg, Dds, Bmp, Tga };

// What a file holds, before any conversion: its own size and pixel format.
struct ImageInfo {
    UINT width = 0, height = 0;
    UINT mipLevels = 1;
    Format format = Format::Unknown;
    ImageFileFormat fileFormat = ImageFileFormat::Unknown;
};

struct ImageLoadOptions {
    // Pixels of exactly this colour (0xAARRGGBB, alpha included) become transparent black; 0: none.
    D3DCOLOR colorKey = 0;
    // Alpha forced to 255 (the picture goes into an X8R8G8B8 surface).
    bool opaque = false;
};

// Top-level pixels as 0xAARRGGBB, rows top to bottom.
struct Image {
    UINT width = 0, height = 0;
    Format format = Format::A8R8G8B8; // the source's format (what a texture made from it reports)
    std::vector<D3DCOLOR> pixels;

    D3DCOLOR at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    D3DCOLOR& at(UINT x, UINT y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// S_OK, or E_FAIL for a missing, unreadable, truncated or unsupported file (never throws).
// `error`, when given, gets a one-line reason.
HRESULT GetImageInfoFromFile(const std::string& path, ImageInfo* info, std::string* error = nullptr);
HRESULT GetImageInfoFromMemory(const void* data, std::size_t size, ImageInfo* info, std::string* error = nullptr);
HRESULT LoadImageFile(const std::string& path, Image* image, ImageInfo* info = nullptr,
                      const ImageLoadOptions& options = {}, std::string* error = nullptr);
HRESULT LoadImageFromMemory(const void* data, std::size_t size, Image* image, ImageInfo* info = nullptr,
                            const ImageLoadOptions& options = {}, std::string* error = nullptr);

// DXT block decoding (exposed for tests): 4x4 ARGB texels of one block.
void DecodeDxt1Block(const std::uint8_t* block, D3DCOLOR out[16]);
void DecodeDxt3Block(const std::uint8_t* block, D3DCOLOR out[16]);
void DecodeDxt5Block(const std::uint8_t* block, D3DCOLOR out[16]);

// Writes an image as PNG (for debugging pixel tests and for fixtures).
bool WritePng(const std::string& path, const Image& image);

} // namespace gfx
