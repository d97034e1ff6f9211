/*
 * Feeds pictures to the loaders and checks the decoded pixels, the reported info and the refusal
 * of damaged input. The files are assembled in memory by Dds, written on the spot into a TempDir,
 * or read from the fuzz corpus. Tests of files that claim more than they hold also run the load
 * inside PeakGrowthMiB, so that an allocation made from the claimed size shows up even when the
 * load fails in the end. The last test carries a DDS file through a texture and a sprite to the
 * screen.
 */
#include "GLFixture.h"

#include "gfx/Image.h"

#include <cstring>
#include <fstream>
#include <sys/resource.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

using namespace gfx;

namespace {

// Writes v low byte first, as DDS and BMP headers store it, whatever the host's byte order. b must
// already hold at + 4 bytes; nothing here grows it.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// The pixel format part of a DDS header, in the order Dds writes it. Compressed kinds set fourcc
// and leave bits and the masks at 0; uncompressed kinds do the reverse.
struct PixelFormat {
    std::uint32_t flags, fourcc, bits, r, g, b, a;
};
const PixelFormat kDxt1{0x4, 0x31545844, 0, 0, 0, 0, 0};
const PixelFormat kDxt3{0x4, 0x33545844, 0, 0, 0, 0, 0};
const PixelFormat kDxt5{0x4, 0x35545844, 0, 0, 0, 0, 0};
const PixelFormat kArgb{0x41, 0, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
const PixelFormat kXrgb{0x40, 0, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0};
const PixelFormat kRgb24{0x40, 0, 24, 0x00ff0000, 0x0000ff00, 0x000000ff, 0};
const PixelFormat kR5G6B5{0x40, 0, 16, 0xf800, 0x07e0, 0x001f, 0};

// Puts a 128-byte header, 4 bytes of magic and a 124-byte structure, in front of data. The length
// of data is not compared with w and h, which lets tests build files that claim more than they
// hold.
std::vector<std::uint8_t> Dds(UINT w, UINT h, const PixelFormat& pf, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> b(128 + data.size(), 0);
    Put32(b, 0, 0x20534444);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007);
    Put32(b, 12, h);
    Put32(b, 16, w);
    Put32(b, 76, 32);
    Put32(b, 80, pf.flags);
    Put32(b, 84, pf.fourcc);
    Put32(b, 88, pf.bits);
    Put32(b, 92, pf.r);
    Put32(b, 96, pf.g);
    Put32(b, 100, pf.b);
    Put32(b, 104, pf.a);
    Put32(b, 108, 0x1000);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(b.data() + 128, data.data(), data.size());
    return b;
}

// Colour block: red and blue end points, texels 0..3 taking indices 0, 1, 2, 3, the rest 0.
std::vector<std::uint8_t> ColorBlock(std::uint16_t c0, std::uint16_t c1)
{
    // The end points are 5-6-5 colours, low byte first. 0xe4 is 11 10 01 00 in binary with texel 0
    // in the lowest bits, so the first row reads 0, 1, 2, 3; the zero bytes give index 0 to the
    // other three rows.
    return {std::uint8_t(c0), std::uint8_t(c0 >> 8), std::uint8_t(c1), std::uint8_t(c1 >> 8), 0xe4, 0, 0, 0};
}

} // namespace

TEST(Dds, DecodesEachKind)
{
    const D3DCOLOR red = 0xffff0000, blue = 0xff0000ff;
    // Indices 2 and 3 blend the end points in thirds: (2 * 255 + 0) / 3 = 170 and (255 + 2 * 0) /
    // 3 = 85.
    const D3DCOLOR twoThirds = D3DCOLOR_ARGB(255, 170, 0, 85), oneThird = D3DCOLOR_ARGB(255, 85, 0, 170);
    struct Case {
        const char* name;
        UINT w, h;
        PixelFormat pf;
        std::vector<std::uint8_t> data;
        Format format;
        std::vector<D3DCOLOR> first; // texels (0,0), (1,0), (2,0), (3,0)
    };
    // Each byte holds two alphas, low nibble first, so 0x8f is 15 and then 8. A nibble widens to a
    // byte by multiplying by 17: 8 becomes 136, the 0x88 expected below.
    std::vector<std::uint8_t> dxt3 = {0x0f, 0x8f, 0, 0, 0, 0, 0, 0}; // alphas 15, 0, 15, 8 -> 255, 0, 255, 136
    for (auto v : ColorBlock(0xf800, 0x001f)) dxt3.push_back(v);
    // Codes are three bits each, lowest first, and run across bytes: 0x88 holds 000, 001 and the
    // low two bits of 010, whose top bit comes from the next byte. Code 2 is (6 * 255 + 1 * 0) / 7
    // = 218, or 0xda.
    std::vector<std::uint8_t> dxt5 = {255, 0, 0x88, 0x00, 0, 0, 0, 0}; // codes 0, 1, 2, 0 -> 255, 0, 218, 255
    for (auto v : ColorBlock(0xf800, 0x001f)) dxt5.push_back(v);
    // In the punch-through case the first end point is the smaller, which switches DXT1 to three
    // colours plus transparent: index 2 is the mean, 255 / 2 = 127, and index 3 is 0. In the xrgb
    // case the fourth byte is ignored and alpha reads as 255, so 1, 2, 3, 4 gives 0xff030201.
    const Case cases[] = {
        {"dxt1", 4, 4, kDxt1, ColorBlock(0xf800, 0x001f), Format::DXT1, {red, blue, twoThirds, oneThird}},
        {"dxt1 punch-through", 4, 4, kDxt1, ColorBlock(0x001f, 0xf800), Format::DXT1,
         {blue, red, D3DCOLOR_ARGB(255, 127, 0, 127), 0}},
        {"dxt3", 4, 4, kDxt3, dxt3, Format::DXT3,
         {red, blue & 0x00ffffff, twoThirds, (oneThird & 0x00ffffff) | 0x88000000}},
        {"dxt5", 4, 4, kDxt5, dxt5, Format::DXT5, {red, blue & 0x00ffffff, (twoThirds & 0x00ffffff) | 0xda000000, oneThird}},
        {"argb", 2, 1, kArgb, {0x10, 0x20, 0x30, 0x80, 0, 0, 0, 0}, Format::A8R8G8B8, {0x80302010, 0}},
        {"xrgb", 2, 1, kXrgb, {0x10, 0x20, 0x30, 0x00, 1, 2, 3, 4}, Format::X8R8G8B8, {0xff302010, 0xff030201}},
        {"rgb24", 2, 1, kRgb24, {0x10, 0x20, 0x30, 0xaa, 0xbb, 0xcc}, Format::R8G8B8, {0xff302010, 0xffccbbaa}},
        {"r5g6b5", 2, 1, kR5G6B5, {0x00, 0xf8, 0x1f, 0x00}, Format::R5G6B5, {0xffff0000, 0xff0000ff}},
    };
    for (const Case& c : cases) {
        auto bytes = Dds(c.w, c.h, c.pf, c.data);
        Image img;
        ImageInfo info;
        ASSERT_EQ(LoadImageFromMemory(bytes.data(), bytes.size(), &img, &info), S_OK) << c.name;
        EXPECT_EQ(info.format, c.format) << c.name;
        EXPECT_EQ(info.fileFormat, ImageFileFormat::Dds);
        EXPECT_EQ(img.width, c.w);
        // Pixels are stored row by row, so the first entries are the start of the top row. A
        // tolerance of 1 absorbs the rounding of blended colours.
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_TRUE(ColorNear(img.pixels[i], c.first[i], 1)) << c.name << " texel " << i;
        // One byte short of the pixel data is refused.
        bytes.pop_back();
        EXPECT_EQ(LoadImageFromMemory(bytes.data(), bytes.size(), &img), E_FAIL) << c.name;
    }
}

TEST(Dds, PartialBlocksAndBadHeaders)
{
    // 6 x 5 in DXT1 needs 2 x 2 blocks; texels outside the picture are dropped.
    std::vector<std::uint8_t> blocks;
    for (int i = 0; i < 4; ++i)
        for (auto v : ColorBlock(0xf800, 0x001f)) blocks.push_back(v);
    auto bytes = Dds(6, 5, kDxt1, blocks);
    Image img;
    ASSERT_EQ(LoadImageFromMemory(bytes.data(), bytes.size(), &img), S_OK);
    // The four blocks hold 64 texels, of which 6 * 5 = 30 lie inside the picture.
    EXPECT_EQ(img.pixels.size(), 30u);
    EXPECT_EQ(img.at(4, 0), 0xffff0000u); // first texel of the second block
    EXPECT_EQ(img.at(5, 0), 0xff0000ffu);

    // at is a byte offset into the header laid out by Dds. Each case damages a new copy of a file
    // that loads, so one field alone causes the refusal.
    struct Bad { const char* name; std::size_t at; std::uint32_t value; } bad[] = {
        {"zero width", 16, 0}, {"huge height", 12, 100000}, {"header size", 4, 100}, {"unknown fourcc", 84, 0x31495441}};
    for (const Bad& b : bad) {
        auto broken = bytes;
        Put32(broken, b.at, b.value);
        EXPECT_EQ(LoadImageFromMemory(broken.data(), broken.size(), &img), E_FAIL) << b.name;
    }
    // 60 bytes include the size at 12 and 16 but end before the pixel format at 76.
    std::vector<std::uint8_t> tiny(bytes.begin(), bytes.begin() + 60);
    EXPECT_EQ(LoadImageFromMemory(tiny.data(), tiny.size(), &img), E_FAIL);
}

namespace {

// How much the process's peak resident memory grew while fn ran, in MiB.
template <typename Fn>
long PeakGrowthMiB(Fn fn)
{
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    fn();
    getrusage(RUSAGE_SELF, &after);
    return (after.ru_maxrss - before.ru_maxrss) / 1024;
}

std::string Fixture(const std::string& name) { return std::string(KORVANA_SOURCE_DIR) + "/tests/fuzz/corpus/" + name; }

} // namespace

TEST(Dds, ShortFileClaimingAHugePictureIsRefusedBeforeAllocating)
{
    // 128 bytes: a header that claims 16384 x 16384 A8R8G8B8 (1 GiB of pixels) and no data.
    Image img;
    std::string error;
    // Starts as success, so the check below passes only if the load itself reports failure.
    HRESULT hr = S_OK;
    const long grown = PeakGrowthMiB([&] { hr = LoadImageFile(Fixture("image/huge-claim.dds"), &img, nullptr, {}, &error); });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(error, "DDS data is truncated");
    // 64 leaves room for ordinary heap growth, yet is a sixteenth of the 1024 that the claimed
    // pixels would need.
    EXPECT_LT(grown, 64) << "MiB";
    EXPECT_TRUE(img.pixels.empty());
    // The same for a compressed picture.
    auto dxt = Dds(16384, 16384, kDxt5, {1, 2, 3});
    EXPECT_LT(PeakGrowthMiB([&] { hr = LoadImageFromMemory(dxt.data(), dxt.size(), &img, nullptr, {}, &error); }), 64);
    EXPECT_EQ(hr, E_FAIL);
}

TEST(Jpeg, DamagedFilesAreRefusedWithBoundedMemory)
{
    std::ifstream in(Fixture("image/baseline.jpg"), std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fixture that cannot be opened reads as an empty vector. Stopping here also keeps
    // good.size() - 40 below from wrapping round.
    ASSERT_GT(good.size(), 200u);
    Image img;
    ImageInfo info;
    ASSERT_EQ(LoadImageFromMemory(good.data(), good.size(), &img, &info), S_OK);
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(info.height, 12u);
    EXPECT_EQ(img.pixels.size(), 16u * 12u);

    // Frame header (SOF0) dimensions at +5 (height) and +7 (width), big-endian.
    std::size_t sof = 0;
    // The search starts behind the two-byte start-of-image marker, so 0 can stand for not found.
    for (std::size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xff && good[i + 1] == 0xc0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    auto cut = good;
    cut.resize(good.size() * 2 / 3);
    auto huge = good; // claims 16384 x 16384 over a few hundred bytes
    // 0x4000 is 16384, written high byte first into the height and then the width.
    huge[sof + 5] = 0x40, huge[sof + 6] = 0x00, huge[sof + 7] = 0x40, huge[sof + 8] = 0x00;
    huge.resize(good.size() - 40);
    auto wide = good;
    // Only the width changes, to 65535; the height stays 12.
    wide[sof + 7] = 0xff, wide[sof + 8] = 0xff;
    auto badTable = good; // every Huffman code length byte of the first table set to 0xff
    for (std::size_t i = 2; i + 1 < badTable.size(); ++i)
        if (badTable[i] == 0xff && badTable[i + 1] == 0xc4) {
            // The marker, the segment length and the table id take 5 bytes, so the 16 code counts
            // lie at i + 5 to i + 20. Sixteen counts of 255 claim 4080 codes, far more than the
            // 256 symbols a byte can name.
            for (std::size_t k = i + 5; k < i + 21 && k < badTable.size(); ++k) badTable[k] = 0xff;
            break;
        }
    // The header-only case keeps 10 bytes from the marker on: marker 2, length 2, precision 1,
    // height 2, width 2 and component count 1. The dimensions are readable but the component
    // descriptions are gone.
    const Case cases[] = {
        {"cut short", cut}, {"huge claim", huge}, {"too wide", wide}, {"broken Huffman table", badTable},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + long(sof) + 10)},
    };
    for (const Case& c : cases) {
        std::string error;
        HRESULT hr = S_OK;
        const long grown = PeakGrowthMiB([&] { hr = LoadImageFromMemory(c.bytes.data(), c.bytes.size(), &img, nullptr, {}, &error); });
        EXPECT_EQ(hr, E_FAIL) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_LT(grown, 64) << c.what;
    }
}

TEST(Pictures, FilesTheDecoderCannotTrustAreRefused)
{
    TempDir dir;
    // A small BMP loads; the same header claiming 16384 x 16384 over those bytes does not.
    unsigned char rgb[4 * 2 * 3] = {};
    ASSERT_TRUE(stbi_write_bmp(dir.file("a.bmp").c_str(), 4, 2, 3, rgb));
    Image img;
    ASSERT_EQ(LoadImageFile(dir.file("a.bmp"), &img), S_OK);
    EXPECT_EQ(img.pixels.size(), 8u);
    std::ifstream in(dir.file("a.bmp"), std::ios::binary);
    std::vector<std::uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A BMP keeps its width at byte 18 and its height at byte 22.
    Put32(bmp, 18, 16384);
    Put32(bmp, 22, 16384);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded.
    std::ofstream(dir.file("huge.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), long(bmp.size()));
    struct Case {
        const char* what;
        std::string path;
        // Text the message must contain; it may say more.
        const char* error;
    } cases[] = {
        // Found by the fuzz target: the PNG decoder copied zero bytes into no buffer.
        {"empty PNG image data chunk", Fixture("image/empty-idat.png"), "empty PNG image data chunk"},
        {"the same as the last, cut chunk", Fixture("image/empty-idat-cut.png"), "PNG data is truncated"},
        // Found by the fuzz target: an image data chunk claiming 2 GiB, allocated before reading.
        {"PNG chunk claiming more than the file", Fixture("image/idat-huge-claim.png"), "PNG data is truncated"},
        // Found by the fuzz target: read as a TGA of 16384 x 16384, one pixel at a time.
        {"no known signature", Fixture("image/tga-huge-claim"), "not a DDS, PNG, JPEG or BMP file"},
        {"BMP claiming more than it holds", dir.file("huge.bmp"), "BMP data is truncated"},
        // Found by the fuzz target: sizes whose product overflowed the size check.
        {"BMP of impossible size", Fixture("image/bmp-overflowing-size.bmp"), "picture size out of range"},
    };
    for (const Case& c : cases) {
        std::string error;
        HRESULT hr = S_OK;
        const long grown = PeakGrowthMiB([&] { hr = LoadImageFile(c.path, &img, nullptr, {}, &error); });
        EXPECT_EQ(hr, E_FAIL) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_LT(grown, 64) << c.what;
    }
}

TEST(Pictures, PngAndJpegFilesWithOptions)
{
    TempDir dir;
    Image src;
    src.width = 3;
    src.height = 2;
    // Holds one half-transparent and one fully transparent pixel, so the exact comparison after
    // the round trip also covers alpha.
    src.pixels = {0xffff0000, 0x8000ff00, 0xff000000, 0x00000000, 0xff0000ff, 0xffffffff};
    ASSERT_TRUE(WritePng(dir.file("a.png"), src));
    Image img;
    ImageInfo info;
    ASSERT_EQ(LoadImageFile(dir.file("a.png"), &img, &info), S_OK);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Png);
    EXPECT_EQ(img.pixels, src.pixels);
    // Colour key: opaque black becomes transparent; opaque forces alpha.
    ImageLoadOptions key;
    key.colorKey = 0xff000000;
    ASSERT_EQ(LoadImageFile(dir.file("a.png"), &img, nullptr, key), S_OK);
    EXPECT_EQ(img.at(2, 0), 0u);
    // The green at (1, 0) goes from 0x8000ff00 to 0xff00ff00: alpha is replaced and the colour is
    // left as it was, not blended.
    ImageLoadOptions opaque;
    opaque.opaque = true;
    ASSERT_EQ(LoadImageFile(dir.file("a.png"), &img, nullptr, opaque), S_OK);
    EXPECT_EQ(img.at(1, 0), 0xff00ff00u);
    EXPECT_EQ(img.format, Format::X8R8G8B8);

    unsigned char rgb[8 * 8 * 3];
    // One flat colour gives JPEG no detail to lose, so a tolerance of 4 is enough. 200, 100, 50 is
    // the 0xc86432 expected below.
    for (int i = 0; i < 64; ++i) {
        rgb[i * 3] = 200;
        rgb[i * 3 + 1] = 100;
        rgb[i * 3 + 2] = 50;
    }
    ASSERT_TRUE(stbi_write_jpg(dir.file("b.jpg").c_str(), 8, 8, 3, rgb, 95));
    ASSERT_EQ(GetImageInfoFromFile(dir.file("b.jpg"), &info), S_OK);
    EXPECT_EQ(info.fileFormat, ImageFileFormat::Jpeg);
    EXPECT_EQ(info.format, Format::X8R8G8B8);
    ASSERT_EQ(LoadImageFile(dir.file("b.jpg"), &img), S_OK);
    EXPECT_TRUE(ColorNear(img.at(4, 4), 0xffc86432, 4));

    std::string error;
    EXPECT_EQ(LoadImageFile(dir.file("missing.png"), &img, nullptr, {}, &error), E_FAIL);
    EXPECT_FALSE(error.empty());
    // The hex escape ends at P, which is no hex digit. The file thus begins like the PNG
    // signature, 0x89 and PNG, and departs from it at the fifth byte.
    std::ofstream(dir.file("junk.png")) << "\x89PNG but not really";
    EXPECT_EQ(LoadImageFile(dir.file("junk.png"), &img), E_FAIL);
}

TEST_F(GLFixture, DdsTexturesDrawAsDecoded)
{
    TempDir dir;
    // End points 255 and 0 with code 0 throughout give alpha 255 to the whole block.
    std::vector<std::uint8_t> dxt5 = {255, 0, 0, 0, 0, 0, 0, 0};
    for (auto v : ColorBlock(0x07e0, 0x07e0)) dxt5.push_back(v); // all green, opaque
    auto bytes = Dds(4, 4, kDxt5, dxt5);
    std::ofstream(dir.file("g.dds"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    TexturePtr t;
    ImageInfo info;
    ASSERT_EQ(dev_->createTextureFromFile(dir.file("g.dds"), &t, &info), S_OK);
    EXPECT_EQ(info.format, Format::DXT5);
    EXPECT_EQ(t->width(), 4u);
    SpritePtr sprite;
    dev_->createSprite(&sprite);
    dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
    sprite->begin(SPRITE_ALPHABLEND);
    // The 4 x 4 texture covers pixels 10 to 13 both ways, so (12, 12) lies inside it. The frame is
    // read only after end().
    Vec3 pos(10, 10, 0);
    sprite->draw(t, nullptr, nullptr, &pos, 0xffffffff);
    sprite->end();
    EXPECT_TRUE(ColorNear(pixel(12, 12), 0xff00ff00));
    // t still holds the green texture here, so the null below shows that a failed load clears the
    // caller's pointer.
    EXPECT_EQ(dev_->createTextureFromFile(dir.file("none.dds"), &t), E_FAIL);
    EXPECT_EQ(t, nullptr);
}
