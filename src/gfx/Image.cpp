/*
 * Turns DDS, JPEG, PNG and BMP bytes into 32-bit ARGB pixels, or just their size and format, and
 * writes pixels back out as PNG. The public load and info calls end in Decode, which picks a
 * decoder from the leading bytes: DDS is unpacked here, JPEG goes through libjpeg, and PNG and BMP
 * go through stb_image after a check of their claimed sizes. A null image pointer means a
 * header-only query throughout. Failures come back as false or a failed HRESULT, with text in the
 * optional error string. Sides above 16384 are refused in every format.
 */
#include "gfx/Image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_PSD
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_GIF
#define STBI_NO_JPEG
#define STBI_NO_TGA
#include <stb/stb_image.h>

#include <csetjmp>
#include <jpeglib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace gfx {

const char* FormatName(Format f)
{
    switch (f) {
    case Format::A8R8G8B8: return "A8R8G8B8";
    case Format::X8R8G8B8: return "X8R8G8B8";
    case Format::R8G8B8: return "R8G8B8";
    case Format::R5G6B5: return "R5G6B5";
    case Format::A1R5G5B5: return "A1R5G5B5";
    case Format::A4R4G4B4: return "A4R4G4B4";
    case Format::A8B8G8R8: return "A8B8G8R8";
    case Format::X8B8G8R8: return "X8B8G8R8";
    case Format::DXT1: return "DXT1";
    case Format::DXT3: return "DXT3";
    case Format::DXT5: return "DXT5";
    case Format::A16B16G16R16F: return "A16B16G16R16F";
    case Format::D24S8: return "D24S8";
    case Format::Unknown: break;
    }
    return "Unknown";
}

namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

// Builds the value byte by byte, so the pointer needs no alignment and the host's byte order does
// not matter. The bytes 01 02 00 00 give 0x0201, or 513. Each byte is widened before the shift
// because a byte of 0x80 or more shifted by 24 would not fit a signed int. The caller must have
// checked that four bytes are there.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Puts the first character in the low byte, so the result compares directly with what Le32 reads
// from a file: 'D','X','T','1' becomes 0x31545844. The casts through uint8_t stop a negative char
// from spreading its sign into the higher bytes.
constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) | (std::uint32_t(std::uint8_t(c)) << 16) |
           (std::uint32_t(std::uint8_t(d)) << 24);
}

// ---- DDS ----
constexpr std::uint32_t kDdsMagic = FourCC('D', 'D', 'S', ' ');
constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr std::uint32_t DDPF_FOURCC = 0x4;
constexpr std::uint32_t DDPF_RGB = 0x40;
constexpr std::uint32_t DDPF_LUMINANCE = 0x20000;
// Has the same value as DDPF_LUMINANCE but belongs to a different word: this one is tested on the
// header's own flags, the DDPF ones on the pixel format's flags.
constexpr std::uint32_t DDSD_MIPMAPCOUNT = 0x20000;

// What DecodeDds needs from the header. An aMask of 0 means the file has no alpha. The data offset
// is the 4-byte magic plus the 124-byte header.
struct DdsHeader {
    UINT width = 0, height = 0, mipLevels = 1;
    Format format = Format::Unknown;
    UINT bitCount = 0;
    std::uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    std::size_t dataOffset = 128;
};

// Extracts a channel given by a bit mask and scales it to 0..255.
unsigned MaskChannel(std::uint32_t pixel, std::uint32_t mask)
{
    // A missing channel reads as 0. The return also protects the loop below, which would never
    // find a set bit in an empty mask.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    std::uint32_t m = mask >> shift;
    std::uint32_t v = (pixel & mask) >> shift;
    if (m == 0xff) return v;
    // Adding half the divisor rounds to nearest. With mask 0xf800 and pixel 0x8000 the shift is
    // 11, m is 31 and v is 16, so the result is (4080 + 15) / 31 = 132.
    return static_cast<unsigned>((v * 255u + m / 2) / m);
}

// Fills h from the fixed 128 bytes at the front of the file; the length test comes first because
// every read below relies on it. On success the sides are 1 to 16384, and an uncompressed picture
// has 16, 24 or 32 bits per pixel, which DecodeDds depends on when it picks how to read a pixel.
// After a failure h may be partly filled.
bool ParseDdsHeader(const std::uint8_t* data, std::size_t size, DdsHeader* h, std::string* error)
{
    if (size < 128 || Le32(data) != kDdsMagic) {
        SetError(error, "not a DDS file");
        return false;
    }
    const std::uint8_t* hd = data + 4;
    if (Le32(hd) != 124) {
        SetError(error, "DDS header size is not 124");
        return false;
    }
    std::uint32_t flags = Le32(hd + 4);
    h->height = Le32(hd + 8);
    h->width = Le32(hd + 12);
    // The count is read only when its flag is set, and a stored 0 becomes 1, so callers see at
    // least one level.
    h->mipLevels = (flags & DDSD_MIPMAPCOUNT) ? std::max<std::uint32_t>(1, Le32(hd + 24)) : 1;
    const std::uint8_t* pf = hd + 72;
    std::uint32_t pfFlags = Le32(pf + 4);
    std::uint32_t fourcc = Le32(pf + 8);
    h->bitCount = Le32(pf + 12);
    h->rMask = Le32(pf + 16);
    h->gMask = Le32(pf + 20);
    h->bMask = Le32(pf + 24);
    // The alpha mask is dropped unless the flag vouches for it, so later code can take a non-zero
    // aMask to mean that alpha is present.
    h->aMask = (pfFlags & DDPF_ALPHAPIXELS) ? Le32(pf + 28) : 0;
    if (h->width == 0 || h->height == 0 || h->width > 16384 || h->height > 16384) {
        SetError(error, "DDS size out of range");
        return false;
    }
    // Compressed files return from this branch, before the bit count is tested, since that field
    // has no meaning for them. DXT2 and DXT4 have the same block layout as DXT3 and DXT5 and are
    // reported under those names.
    if (pfFlags & DDPF_FOURCC) {
        if (fourcc == FourCC('D', 'X', 'T', '1')) h->format = Format::DXT1;
        else if (fourcc == FourCC('D', 'X', 'T', '2') || fourcc == FourCC('D', 'X', 'T', '3')) h->format = Format::DXT3;
        else if (fourcc == FourCC('D', 'X', 'T', '4') || fourcc == FourCC('D', 'X', 'T', '5')) h->format = Format::DXT5;
        else {
            SetError(error, "unsupported DDS compression");
            return false;
        }
        return true;
    }
    if (!(pfFlags & (DDPF_RGB | DDPF_LUMINANCE)) || (h->bitCount != 16 && h->bitCount != 24 && h->bitCount != 32)) {
        SetError(error, "unsupported DDS pixel format");
        return false;
    }
    // Unknown is the cue for DecodeDds to copy the first channel into the other two. For
    // uncompressed data the format is otherwise only a label, because the pixels themselves are
    // read through the masks.
    if (pfFlags & DDPF_LUMINANCE) {
        h->format = Format::Unknown;
    } else if (h->bitCount == 32) {
        if (h->rMask == 0x00ff0000) h->format = h->aMask ? Format::A8R8G8B8 : Format::X8R8G8B8;
        else if (h->rMask == 0x000000ff) h->format = h->aMask ? Format::A8B8G8R8 : Format::X8B8G8R8;
    } else if (h->bitCount == 24) {
        h->format = Format::R8G8B8;
    } else if (h->bitCount == 16) {
        if (h->rMask == 0xf800) h->format = Format::R5G6B5;
        else if (h->rMask == 0x7c00) h->format = h->aMask ? Format::A1R5G5B5 : Format::A1R5G5B5;
        else if (h->rMask == 0x0f00) h->format = Format::A4R4G4B4;
    }
    return true;
}

// Widens 5 and 6 bit channels to 8 with a multiply and shift instead of a division. The constants
// keep both ends exact: 31 gives 16360 >> 6 = 255 and 0 gives 0, while a 5-bit 16 gives 8455 >> 6
// = 132.
D3DCOLOR Color565(std::uint16_t c)
{
    unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return D3DCOLOR_ARGB(255, (r * 527 + 23) >> 6, (g * 259 + 33) >> 6, (b * 527 + 23) >> 6);
}

// Weighted average of two colours, rounded down, with alpha forced to 255. The weights must add up
// to div, or a channel could leave 0..255. Mixing 255 and 0 with weights 2, 1 and div 3 gives 170.
D3DCOLOR Mix(D3DCOLOR a, D3DCOLOR b, unsigned wa, unsigned wb, unsigned div)
{
    auto ch = [&](unsigned ca, unsigned cb) { return (ca * wa + cb * wb) / div; };
    return D3DCOLOR_ARGB(255, ch(ColorR(a), ColorR(b)), ch(ColorG(a), ColorG(b)), ch(ColorB(a), ColorB(b)));
}

// Decodes the 8 colour bytes shared by the DXT formats: two 565 end colours, then sixteen 2-bit
// palette indices. The order of the end colours selects the mode: c0 > c1 gives two blends at
// thirds, otherwise one midpoint plus transparent black. DXT3 and DXT5 pass false for
// allowPunchThrough, since their alpha is stored separately and their colours always use the
// four-colour palette.
void DecodeColorBlock(const std::uint8_t* block, D3DCOLOR out[16], bool allowPunchThrough)
{
    std::uint16_t c0 = Le16(block), c1 = Le16(block + 2);
    D3DCOLOR pal[4];
    pal[0] = Color565(c0);
    pal[1] = Color565(c1);
    if (c0 > c1 || !allowPunchThrough) {
        pal[2] = Mix(pal[0], pal[1], 2, 1, 3);
        pal[3] = Mix(pal[0], pal[1], 1, 2, 3);
    } else {
        pal[2] = Mix(pal[0], pal[1], 1, 1, 2);
        pal[3] = 0; // transparent black
    }
    std::uint32_t bits = Le32(block + 4);
    // Indices start at the lowest bits and run left to right, top to bottom. A low byte of 0xE4
    // gives the first row palette entries 0, 1, 2 and 3.
    for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (2 * i)) & 3];
}

} // namespace

void DecodeDxt1Block(const std::uint8_t* block, D3DCOLOR out[16]) { DecodeColorBlock(block, out, true); }

// Reads 16 bytes: explicit 4-bit alphas in the first eight, colours in the last eight. The colour
// pass must run first, because it writes whole pixels whose alpha is then replaced.
void DecodeDxt3Block(const std::uint8_t* block, D3DCOLOR out[16])
{
    DecodeColorBlock(block + 8, out, false);
    for (int i = 0; i < 16; ++i) {
        // The low nibble of each byte belongs to the even texel. Multiplying by 17 repeats the
        // nibble, so 15 becomes 255 and 8 becomes 136.
        unsigned a = (block[i / 2] >> ((i & 1) * 4)) & 0xf;
        out[i] = (out[i] & 0x00ffffff) | ((a * 17u) << 24);
    }
}

// Reads 16 bytes: two end alphas, 48 bits of 3-bit indices, then the colour block. As with DXT3,
// the colours are decoded first and their alpha byte is overwritten.
void DecodeDxt5Block(const std::uint8_t* block, D3DCOLOR out[16])
{
    DecodeColorBlock(block + 8, out, false);
    unsigned a0 = block[0], a1 = block[1];
    unsigned pal[8];
    pal[0] = a0;
    pal[1] = a1;
    // The order of the end alphas picks the palette. With a0 > a1 there are six steps between
    // them: 255 and 0 give 1530 / 7 = 218 as the first. Otherwise there are four steps, 0 and 255
    // giving 51 first, and the last two entries are fixed at fully clear and fully opaque.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        pal[6] = 0;
        pal[7] = 255;
    }
    // The six bytes are joined into one number because 3-bit indices cross byte borders: texel 2
    // uses bits 6 to 8.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= std::uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) {
        unsigned a = pal[(bits >> (3 * i)) & 7];
        out[i] = (out[i] & 0x00ffffff) | (a << 24);
    }
}

namespace {

// Reads only the largest level; any smaller mip levels after it are counted in info but not
// decoded. The info is filled before the length check, so a header-only query succeeds even if the
// pixel data is cut short. When this function fails, the image has not been touched.
bool DecodeDds(const std::uint8_t* data, std::size_t size, Image* image, ImageInfo* info, std::string* error)
{
    DdsHeader h;
    if (!ParseDdsHeader(data, size, &h, error)) return false;
    if (info) {
        info->width = h.width;
        info->height = h.height;
        info->mipLevels = h.mipLevels;
        info->format = h.format;
        info->fileFormat = ImageFileFormat::Dds;
    }
    if (!image) return true;
    const std::uint8_t* src = data + h.dataOffset;
    const std::size_t avail = size - h.dataOffset;
    const bool compressed = h.format == Format::DXT1 || h.format == Format::DXT3 || h.format == Format::DXT5;
    // Blocks cover 4 by 4 texels, so sizes round up: a width of 5 needs 2 blocks.
    const UINT bw = (h.width + 3) / 4, bh = (h.height + 3) / 4;
    const std::size_t blockBytes = h.format == Format::DXT1 ? 8 : 16;
    const UINT bpp = h.bitCount / 8;
    // Rows are taken as tightly packed, with no padding between them.
    const std::size_t pitch = std::size_t(h.width) * bpp;
    // The header's size is checked against the file before the picture is allocated: a short
    // file must not cost the memory its header claims.
    const std::size_t needed = compressed ? std::size_t(bw) * bh * blockBytes : pitch * h.height;
    if (avail < needed) {
        SetError(error, "DDS data is truncated");
        return false;
    }
    image->width = h.width;
    image->height = h.height;
    image->format = h.format == Format::Unknown ? Format::A8R8G8B8 : h.format;
    image->pixels.assign(static_cast<std::size_t>(h.width) * h.height, 0);
    if (compressed) {
        D3DCOLOR texels[16];
        for (UINT by = 0; by < bh; ++by) {
            for (UINT bx = 0; bx < bw; ++bx) {
                const std::uint8_t* b = src + (std::size_t(by) * bw + bx) * blockBytes;
                if (h.format == Format::DXT1) DecodeDxt1Block(b, texels);
                else if (h.format == Format::DXT3) DecodeDxt3Block(b, texels);
                else DecodeDxt5Block(b, texels);
                for (int i = 0; i < 16; ++i) {
                    UINT x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                    // Blocks at the right and bottom edges may reach past the picture. At width 5
                    // the second block keeps only its first column.
                    if (x < h.width && y < h.height) image->at(x, y) = texels[i];
                }
            }
        }
        return true;
    }
    for (UINT y = 0; y < h.height; ++y) {
        const std::uint8_t* row = src + pitch * y;
        for (UINT x = 0; x < h.width; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * bpp;
            std::uint32_t v = bpp == 4 ? Le32(p) : bpp == 3 ? (std::uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16)) : Le16(p);
            unsigned r = MaskChannel(v, h.rMask), g = MaskChannel(v, h.gMask), b = MaskChannel(v, h.bMask);
            // Without an alpha mask the pixel must be opaque; MaskChannel would return 0 and make
            // it invisible.
            unsigned a = h.aMask ? MaskChannel(v, h.aMask) : 255;
            if (h.format == Format::Unknown) g = b = r; // luminance
            image->at(x, y) = D3DCOLOR_ARGB(a, r, g, b);
        }
    }
    return true;
}

// ---- JPEG ----
// JPEG goes through libjpeg-turbo, which holds up against damaged and hostile files. A warning
// (data cut short, corrupt entropy data) is treated as an error, and the picture grows row by
// row as it is decoded, so a short file never costs the memory its header claims.
constexpr long kJpegMemoryLimit = 256L << 20; // buffers of a progressive file

// mgr has to stay the first member: libjpeg passes back a pointer to it, and JpegErrorExit casts
// that to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// libjpeg does not expect its error handler to return, so this jumps back to the setjmp in
// DecodeJpeg. The message is formatted into the struct beforehand, where it outlives the jump.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    cinfo->err->format_message(cinfo, e->text);
    std::longjmp(e->jump, 1);
}

// Negative levels are warnings and end the decode. Trace messages, at 0 and above, are dropped so
// that nothing is printed.
void JpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) JpegErrorExit(cinfo); // warnings: the file is damaged
}

// Ties libjpeg's memory to a scope, so every return from DecodeJpeg frees it. The zeroed cinfo
// lets the destructor run even if creation never finished. cinfo points at err inside the same
// object, so a decoder must not be copied or moved.
struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    JpegDecoder() { cinfo.err = jpeg_std_error(&err.mgr); }
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
};

// Kept out of DecodeJpeg's frame so that no local of it lives across setjmp.
bool DecodeJpegRows(JpegDecoder& d, const std::uint8_t* data, std::size_t size, Image* image, ImageInfo* info,
                    std::string* error, std::vector<std::uint8_t>& row)
{
    // Any libjpeg call from here on may jump straight out of this function and skip destructors.
    // For that reason the row buffer belongs to the caller, and no local that needs a destructor
    // may be alive across such a call.
    jpeg_decompress_struct& c = d.cinfo;
    jpeg_create_decompress(&c);
    // The memory manager exists only once jpeg_create_decompress has run, so the limit cannot be
    // set earlier.
    c.mem->max_memory_to_use = kJpegMemoryLimit;
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) {
        SetError(error, "cannot decode picture: no JPEG image");
        return false;
    }
    if (c.image_width == 0 || c.image_height == 0 || c.image_width > 16384 || c.image_height > 16384) {
        SetError(error, "picture size out of range");
        return false;
    }
    if (info) {
        info->width = c.image_width;
        info->height = c.image_height;
        info->mipLevels = 1;
        info->format = Format::X8R8G8B8;
        info->fileFormat = ImageFileFormat::Jpeg;
    }
    if (!image) return true;
    // This must sit between the two calls around it: reading the header sets a default output
    // colour space, and starting the decompressor fixes the choice.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    if (c.output_components != 3) {
        SetError(error, "cannot decode picture: unsupported JPEG colour space");
        return false;
    }
    const UINT w = c.output_width;
    image->width = w;
    image->height = c.output_height;
    image->format = Format::X8R8G8B8;
    // Rows are appended below, so pixels left from an earlier picture have to go first.
    image->pixels.clear();
    row.resize(std::size_t(w) * 3);
    // jpeg_read_scanlines advances output_scanline itself, which is what ends the loop.
    while (c.output_scanline < c.output_height) {
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&c, rows, 1) != 1) {
            SetError(error, "cannot decode picture: JPEG data is truncated");
            return false;
        }
        for (UINT x = 0; x < w; ++x) {
            const std::uint8_t* p = row.data() + std::size_t(x) * 3;
            image->pixels.push_back(D3DCOLOR_ARGB(255, p[0], p[1], p[2]));
        }
    }
    // Allowed only after the last row has been read. It reads on to the end marker, so a file that
    // lacks one still raises a warning and fails.
    jpeg_finish_decompress(&c);
    return true;
}

// Owns everything that must survive a jump out of libjpeg. The decoder and the row buffer are
// declared before setjmp, so their destructors run normally on both the ordinary and the error
// return.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Image* image, ImageInfo* info, std::string* error)
{
    JpegDecoder d;
    std::vector<std::uint8_t> row;
    // Both handlers replace libjpeg's defaults, of which error_exit would end the process. They
    // must be in place before the first libjpeg call, as creating the decompressor can already
    // report an error.
    d.err.mgr.error_exit = JpegErrorExit;
    d.err.mgr.emit_message = JpegMessage;
    // setjmp gives 0 on the direct call and 1 when JpegErrorExit jumps back. Rows decoded so far
    // are thrown away, though info and the image's size may already have been filled in.
    if (setjmp(d.err.jump)) {
        SetError(error, std::string("cannot decode picture: ") + d.err.text);
        if (image) image->pixels.clear();
        return false;
    }
    return DecodeJpegRows(d, data, size, image, info, error, row);
}

// ---- PNG ----
// stb_image decodes PNG; its chunk walk is checked here first: every chunk must lie inside
// the file (stb allocates what a chunk claims before reading it), and an image data chunk must
// carry data (stb hands an empty one to memcpy with no buffer behind it).
bool CheckPngChunks(const std::uint8_t* d, std::size_t n, std::string* error)
{
    // Skips the 8-byte signature; Sniff names a file PNG only if it has at least that many bytes.
    std::size_t at = 8;
    while (at < n) {
        // A chunk has 12 bytes besides its data: length, type and checksum. This test also keeps
        // the subtraction in the length check below from wrapping.
        if (n - at < 12) {
            SetError(error, "cannot decode picture: PNG data is truncated");
            return false;
        }
        const std::uint32_t length = (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) |
                                     (std::uint32_t(d[at + 2]) << 8) | std::uint32_t(d[at + 3]);
        const bool idat = std::memcmp(d + at + 4, "IDAT", 4) == 0;
        // Compared by subtraction so that a huge length cannot overflow a sum. In a 50-byte file
        // the chunk at 8 may hold up to 30 bytes; one of 13 passes and the next starts at 33.
        if (length > n - at - 12) {
            // stb sizes its buffer by what the chunk claims before it reads the chunk.
            SetError(error, "cannot decode picture: PNG data is truncated");
            return false;
        }
        if (idat && length == 0) {
            SetError(error, "cannot decode picture: empty PNG image data chunk");
            return false;
        }
        if (std::memcmp(d + at + 4, "IEND", 4) == 0) break;
        at += 12 + std::size_t(length);
    }
    return true;
}

// ---- BMP ----
// stb_image reads a BMP's pixels one by one up to the size its header claims, whatever the
// file holds: the pixels must fit in the file (the game's own pictures are never BMP).
bool CheckBmpSize(const std::uint8_t* d, std::size_t n, std::string* error)
{
    if (n < 30) {
        SetError(error, "cannot decode picture: BMP header is cut short");
        return false;
    }
    // Sides are signed in the file, and a negative height marks rows stored top first. Widening to
    // 64 bits before negating keeps the most negative 32-bit value representable.
    const std::int64_t w = std::int32_t(Le32(d + 18)), h = std::int32_t(Le32(d + 22));
    const std::int64_t bits = Le16(d + 28);
    const std::int64_t aw = w < 0 ? -w : w, ah = h < 0 ? -h : h;
    if (aw > 16384 || ah > 16384) {
        SetError(error, "picture size out of range");
        return false;
    }
    // A lower bound that leaves out the header and row padding: 100 by 100 at 24 bits needs at
    // least 30000 bytes. A bit count of 0 is counted as 1 so that the product does not vanish.
    if (aw * ah * (bits ? bits : 1) / 8 > std::int64_t(n)) {
        SetError(error, "cannot decode picture: BMP data is truncated");
        return false;
    }
    return true;
}

// Goes by content alone; file names and extensions play no part. Each length test comes before the
// bytes it covers are read.
ImageFileFormat Sniff(const std::uint8_t* d, std::size_t n)
{
    if (n >= 4 && Le32(d) == kDdsMagic) return ImageFileFormat::Dds;
    if (n >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G') return ImageFileFormat::Png;
    if (n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return ImageFileFormat::Jpeg;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFileFormat::Bmp;
    return ImageFileFormat::Unknown;
}

// An empty file counts as a successful read here; Decode then rejects it as an empty picture.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>* out, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        SetError(error, "cannot open " + path);
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad()) {
        SetError(error, "cannot read " + path);
        return false;
    }
    return true;
}

// Common path of all the load and info calls. With a null image it stops after the headers and
// checks; otherwise it also applies the load options to the decoded pixels.
bool Decode(const std::uint8_t* data, std::size_t size, Image* image, ImageInfo* info, const ImageLoadOptions& options,
            std::string* error)
{
    if (!data || size == 0) {
        SetError(error, "empty picture");
        return false;
    }
    ImageFileFormat kind = Sniff(data, size);
    if (kind == ImageFileFormat::Dds) {
        if (!DecodeDds(data, size, image, info, error)) return false;
    } else if (kind == ImageFileFormat::Jpeg) {
        if (!DecodeJpeg(data, size, image, info, error)) return false;
    } else {
        // stb_image takes its length as an int, so anything larger must be refused before the
        // casts below.
        if (size > 0x7fffffff) {
            SetError(error, "picture too large");
            return false;
        }
        if (kind == ImageFileFormat::Unknown) {
            SetError(error, "cannot decode picture: not a DDS, PNG, JPEG or BMP file");
            return false;
        }
        if (kind == ImageFileFormat::Png && !CheckPngChunks(data, size, error)) return false;
        if (kind == ImageFileFormat::Bmp && !CheckBmpSize(data, size, error)) return false;
        int w = 0, h = 0, comp = 0;
        if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) {
            SetError(error, std::string("cannot decode picture: ") + stbi_failure_reason());
            return false;
        }
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
            SetError(error, "picture size out of range");
            return false;
        }
        // stb reports 2 channels for grey with alpha and 4 for colour with alpha; 1 and 3 have
        // none.
        Format fmt = (comp == 4 || comp == 2) ? Format::A8R8G8B8 : Format::X8R8G8B8;
        if (info) {
            info->width = UINT(w);
            info->height = UINT(h);
            info->mipLevels = 1;
            // info describes the file, so a picture without alpha is reported as 24-bit, while the
            // decoded image is labelled X8R8G8B8 to match its 32-bit pixels.
            info->format = fmt == Format::X8R8G8B8 ? Format::R8G8B8 : fmt;
            info->fileFormat = kind;
        }
        if (image) {
            int cw, ch, cc;
            // The final 4 asks for RGBA whatever the file holds, with alpha 255 where it has none,
            // so the loop below can step by four bytes.
            stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &cw, &ch, &cc, 4);
            if (!px) {
                SetError(error, std::string("cannot decode picture: ") + stbi_failure_reason());
                return false;
            }
            image->width = UINT(cw);
            image->height = UINT(ch);
            image->format = fmt;
            image->pixels.resize(std::size_t(cw) * ch);
            for (std::size_t i = 0; i < image->pixels.size(); ++i) {
                const stbi_uc* p = px + i * 4;
                image->pixels[i] = D3DCOLOR_ARGB(p[3], p[0], p[1], p[2]);
            }
            stbi_image_free(px);
        }
    }
    if (image) {
        // The order matters: opaque sets alpha to 255 before the key is compared, and the
        // comparison covers all four channels. With opaque on, a pixel 0x00ff00ff matches the key
        // 0xffff00ff and becomes 0, while a key with any other alpha matches nothing. A key of 0
        // turns keying off.
        for (D3DCOLOR& c : image->pixels) {
            if (options.opaque) c |= 0xff000000u;
            if (options.colorKey != 0 && c == options.colorKey) c = 0;
        }
        if (options.opaque) image->format = Format::X8R8G8B8;
    }
    return true;
}

} // namespace

// The null image keeps Decode to a header query. The local stands in when the caller passes no
// info and only wants to know whether the picture is recognised.
HRESULT GetImageInfoFromMemory(const void* data, std::size_t size, ImageInfo* info, std::string* error)
{
    ImageInfo local;
    return Decode(static_cast<const std::uint8_t*>(data), size, nullptr, info ? info : &local, {}, error) ? S_OK : E_FAIL;
}

// Reads the whole file into memory even though only its headers are wanted.
HRESULT GetImageInfoFromFile(const std::string& path, ImageInfo* info, std::string* error)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, &bytes, error)) return E_FAIL;
    return GetImageInfoFromMemory(bytes.data(), bytes.size(), info, error);
}

HRESULT LoadImageFromMemory(const void* data, std::size_t size, Image* image, ImageInfo* info,
                            const ImageLoadOptions& options, std::string* error)
{
    // Has to be refused here, because Decode would take a null image as a header-only query and
    // report success.
    if (!image) return E_INVALIDARG;
    return Decode(static_cast<const std::uint8_t*>(data), size, image, info, options, error) ? S_OK : E_FAIL;
}

HRESULT LoadImageFile(const std::string& path, Image* image, ImageInfo* info, const ImageLoadOptions& options,
                      std::string* error)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, &bytes, error)) return E_FAIL;
    return LoadImageFromMemory(bytes.data(), bytes.size(), image, info, options, error);
}

// Expects pixels to hold exactly width times height entries, as the encoder reads that many from
// the buffer. The packed colours are spread into R, G, B, A byte order, which stb wants, and alpha
// is written as stored whatever the image's format says. Returns false if the file cannot be
// written.
bool WritePng(const std::string& path, const Image& image)
{
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        D3DCOLOR c = image.pixels[i];
        rgba[i * 4 + 0] = std::uint8_t(ColorR(c));
        rgba[i * 4 + 1] = std::uint8_t(ColorG(c));
        rgba[i * 4 + 2] = std::uint8_t(ColorB(c));
        rgba[i * 4 + 3] = std::uint8_t(ColorA(c));
    }
    return stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, rgba.data(), int(image.width * 4)) != 0;
}

} // namespace gfx
