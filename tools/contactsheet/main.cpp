// Writes one PNG that shows every picture of the data folder and a shaded
// render of every mesh, for reviewing the game's art at a glance.

#include "gfx/Image.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each file takes one kCell square with a kLabel strip beneath it for its name, so the row pitch
// is 274 pixels.
constexpr int kCell = 256, kLabel = 18, kCols = 8;

struct Sheet {
    int w, h;
    // Row-major, w * h entries, with no padding between rows.
    std::vector<uint32_t> px; // 0xAARRGGBB
    Sheet(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0xff202428) {}
    void set(int x, int y, uint32_t c)
    {
        // Writes outside the sheet are dropped, so drawing code may overrun the edges. get() has
        // no such test, and its callers must pass coordinates inside the sheet.
        if (x >= 0 && y >= 0 && x < w && y < h)
            px[static_cast<size_t>(y) * w + x] = c;
    }
    uint32_t get(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

uint32_t Over(uint32_t dst, uint32_t src)
{
    // Blends by the source's alpha alone and returns an opaque pixel; the destination counts as
    // solid. White at alpha 0x80 over black gives 255 * 128 / 255 = 128 per channel, and the added
    // 0.5 rounds instead of truncating.
    float a = (src >> 24) / 255.0f;
    auto ch = [&](int s) {
        float d = ((dst >> s) & 255), c = ((src >> s) & 255);
        return static_cast<uint32_t>(c * a + d * (1 - a) + 0.5f) << s;
    };
    return 0xff000000 | ch(16) | ch(8) | ch(0);
}

// Checkerboard behind pictures so transparency shows.
void Checker(Sheet& s, int x0, int y0)
{
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            s.set(x0 + x, y0 + y, ((x / 16 + y / 16) % 2) ? 0xff3a3f46 : 0xff2c3036);
}

void Picture(Sheet& s, int x0, int y0, const gfx::Image& img)
{
    Checker(s, x0, y0);
    // The smaller ratio fits the whole picture and keeps its proportions: 1024x512 gets min(0.25,
    // 0.5), so it is drawn 256x128 with 64 rows of checker above and below. Pictures smaller than
    // the cell are enlarged.
    float scale = std::min(static_cast<float>(kCell) / img.width, static_cast<float>(kCell) / img.height);
    // A very thin picture could truncate to zero pixels; the floor of 1 keeps it visible.
    int w = std::max(1, static_cast<int>(img.width * scale)), h = std::max(1, static_cast<int>(img.height * scale));
    int ox = x0 + (kCell - w) / 2, oy = y0 + (kCell - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Nearest-pixel sampling from target back to source. The clamp covers x / scale
            // rounding up to the width or height. Over() takes alpha from the top byte, so the
            // sample has to be 0xAARRGGBB like the sheet.
            uint32_t c = img.at(std::min<UINT>(img.width - 1, static_cast<UINT>(x / scale)), std::min<UINT>(img.height - 1, static_cast<UINT>(y / scale)));
            s.set(ox + x, oy + y, Over(s.get(ox + x, oy + y), c));
        }
}

// Flat-shaded z-buffered render, camera looking at the mesh's bounds from the front-left above.
void Mesh(Sheet& s, int x0, int y0, const aiScene* scene)
{
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x)
            s.set(x0 + x, y0 + y, 0xff101820);
    // Inverted limits, so the first vertex replaces both.
    aiVector3D lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        for (unsigned i = 0; i < scene->mMeshes[m]->mNumVertices; ++i) {
            const aiVector3D& v = scene->mMeshes[m]->mVertices[i];
            lo.x = std::min(lo.x, v.x); lo.y = std::min(lo.y, v.y); lo.z = std::min(lo.z, v.z);
            hi.x = std::max(hi.x, v.x); hi.y = std::max(hi.y, v.y); hi.z = std::max(hi.z, v.z);
        }
    aiVector3D centre = (lo + hi) * 0.5f;
    // Half the box diagonal, so no vertex lies farther than this from the centre, whatever the
    // rotation. The floor avoids dividing by zero when all vertices coincide.
    float radius = std::max(1e-6f, (hi - lo).Length() * 0.5f);
    const float yaw = 0.6f, pitch = 0.45f;
    // Moves the centre to the origin, turns by yaw about y, then by pitch about x. The result's z
    // is the distance away from the viewer.
    auto view = [&](aiVector3D p) {
        p -= centre;
        float x = p.x * std::cos(yaw) - p.z * std::sin(yaw), z = p.x * std::sin(yaw) + p.z * std::cos(yaw);
        float y = p.y * std::cos(pitch) - z * std::sin(pitch);
        z = p.y * std::sin(pitch) + z * std::cos(pitch);
        return aiVector3D(x, y, z);
    };
    std::vector<float> depth(kCell * kCell, 1e30f);
    // The normals it is compared with are in view space, so the light stays fixed relative to the
    // camera.
    const aiVector3D light = aiVector3D(-0.4f, 0.7f, -0.6f).Normalize();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // This grey stays in place when the material has no diffuse colour, because Get() then
        // leaves its output untouched.
        aiColor4D diffuse(0.8f, 0.8f, 0.8f, 1);
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Triangulation splits polygons but leaves points and lines as they are, and those
            // have no surface to fill.
            if (face.mNumIndices != 3)
                continue;
            aiVector3D p[3], sp[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = view(mesh->mVertices[face.mIndices[k]]);
                // Orthographic, with no perspective divide. A vertex at full radius lands 0.45 *
                // 256 = 115 pixels from the middle, which leaves a margin in the cell. y is
                // negated because sheet rows run downwards.
                sp[k] = aiVector3D(kCell / 2 + p[k].x / radius * kCell * 0.45f, kCell / 2 - p[k].y / radius * kCell * 0.45f, p[k].z);
            }
            // Taken from p, not sp, since sp has x and y scaled and flipped but z left alone,
            // which would skew the normal.
            aiVector3D n = ((p[1] - p[0]) ^ (p[2] - p[0]));
            if (n.Length() == 0)
                continue;
            n.Normalize();
            // The absolute value lights a face the same whichever way it is wound. Brightness runs
            // from 0.25 edge-on to the light up to 1 facing it.
            float shade = 0.25f + 0.75f * std::fabs(n * light);
            // Capping at 1 before scaling keeps each channel within its own byte.
            uint32_t c = 0xff000000 | (static_cast<uint32_t>(std::min(1.0f, diffuse.r * shade) * 255) << 16) |
                         (static_cast<uint32_t>(std::min(1.0f, diffuse.g * shade) * 255) << 8) |
                         static_cast<uint32_t>(std::min(1.0f, diffuse.b * shade) * 255);
            int minx = std::max(0, static_cast<int>(std::min({sp[0].x, sp[1].x, sp[2].x})));
            int maxx = std::min(kCell - 1, static_cast<int>(std::max({sp[0].x, sp[1].x, sp[2].x})) + 1);
            int miny = std::max(0, static_cast<int>(std::min({sp[0].y, sp[1].y, sp[2].y})));
            int maxy = std::min(kCell - 1, static_cast<int>(std::max({sp[0].y, sp[1].y, sp[2].y})) + 1);
            // Twice the signed area. Its sign follows the winding, and dividing by it below makes
            // the weights positive inside the triangle either way, so back faces are drawn too.
            float area = (sp[1].x - sp[0].x) * (sp[2].y - sp[0].y) - (sp[2].x - sp[0].x) * (sp[1].y - sp[0].y);
            if (std::fabs(area) < 1e-9f)
                continue;
            for (int y = miny; y <= maxy; ++y)
                for (int x = minx; x <= maxx; ++x) {
                    // Coverage is tested at the pixel's centre.
                    float px = x + 0.5f, py = y + 0.5f;
                    float w0 = ((sp[1].x - px) * (sp[2].y - py) - (sp[2].x - px) * (sp[1].y - py)) / area;
                    float w1 = ((sp[2].x - px) * (sp[0].y - py) - (sp[0].x - px) * (sp[2].y - py)) / area;
                    float w2 = 1 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0)
                        continue;
                    // Linear interpolation is exact here because the projection has no
                    // perspective.
                    float z = w0 * sp[0].z + w1 * sp[1].z + w2 * sp[2].z;
                    // Indexed by position within the cell, unlike s.set(), which needs the cell's
                    // offset added.
                    float& d = depth[y * kCell + x];
                    if (z < d) {
                        d = z;
                        s.set(x0 + x, y0 + y, c);
                    }
                }
        }
    }
}

// File names under each cell, in the game's own sans face.
struct Labeller {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Labeller(const std::string& fontFile)
    {
        // If the library or the font fails to load, face ends up null and draw() does nothing, so
        // the sheet is still produced without names.
        if (FT_Init_FreeType(&lib) == 0 && FT_New_Face(lib, fontFile.c_str(), 0, &face) == 0)
            FT_Set_Pixel_Sizes(face, 0, 13);
        else
            face = nullptr;
    }
    ~Labeller()
    {
        // The face goes first, since closing the library also destroys the faces that belong to
        // it.
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
    void draw(Sheet& s, int x, int y, const std::string& text)
    {
        if (!face)
            return;
        int pen = x;
        for (char ch : text) {
            if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER) != 0)
                continue;
            FT_GlyphSlot g = face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned c = 0; c < g->bitmap.width; ++c) {
                    // One byte of coverage per pixel, used below as alpha. Rows are pitch bytes
                    // apart, which need not equal the width.
                    uint32_t a = g->bitmap.buffer[r * g->bitmap.pitch + c];
                    // The baseline sits 13 rows below y, and bitmap_top counts upwards from it: a
                    // glyph with bitmap_top 9 starts at row y + 4.
                    int px = pen + g->bitmap_left + static_cast<int>(c), py = y + 13 - g->bitmap_top + static_cast<int>(r);
                    if (a && px >= 0 && py >= 0 && px < s.w && py < s.h)
                        s.set(px, py, Over(s.get(px, py), (a << 24) | 0xd8e4f0));
                }
            // The advance is in 1/64 pixel, so 448 moves the pen by 7.
            pen += static_cast<int>(g->advance.x >> 6);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvana-contactsheet <data folder> <output.png>\n");
        return 2;
    }
    const std::string data = argv[1];
    std::vector<std::string> pictures, meshes;
    for (const char* sub : {"Art", "Models"}) {
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(data + "/" + sub, ec)) {
            std::string ext = e.path().extension().string();
            std::string rel = std::string(sub) + "/" + e.path().filename().string();
            // The comparison is case-sensitive, and files with other extensions are passed over
            // silently.
            if (ext == ".png" || ext == ".jpg" || ext == ".dds")
                pictures.push_back(rel);
            else if (ext == ".X")
                meshes.push_back(rel);
        }
    }
    // Directory order is unspecified; sorting keeps the layout the same from run to run.
    std::sort(pictures.begin(), pictures.end());
    std::sort(meshes.begin(), meshes.end());
    const int count = static_cast<int>(pictures.size() + meshes.size());
    // Rounds up, so 16 files take 2 rows and 17 take 3.
    const int rows = (count + kCols - 1) / kCols;
    Sheet sheet(kCols * kCell, rows * (kCell + kLabel));
    Labeller labels(data + "/Fonts/Gothic.ttf");
    int index = 0, failures = 0;
    // Top-left corner of cell i: index 10 is column 2, row 1, giving x = 512, y = 274.
    auto cell = [&](int i, int& x, int& y) { x = (i % kCols) * kCell; y = (i / kCols) * (kCell + kLabel); };
    for (const auto& name : pictures) {
        int x, y;
        // The index advances before loading, so a file that fails leaves its cell blank and the
        // rest keep their places.
        cell(index++, x, y);
        gfx::Image img;
        if (gfx::LoadImageFile(data + "/" + name, &img) != S_OK || img.width == 0) {
            std::fprintf(stderr, "contactsheet: cannot load %s\n", name.c_str());
            ++failures;
            continue;
        }
        Picture(sheet, x, y, img);
        labels.draw(sheet, x + 4, y + kCell + 1, name);
    }
    for (const auto& name : meshes) {
        int x, y;
        cell(index++, x, y);
        // The importer owns the scene and frees it at the end of this pass, so the pointer must
        // not outlive the loop body.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(data + "/" + name, aiProcess_Triangulate);
        if (!scene) {
            std::fprintf(stderr, "contactsheet: cannot load %s: %s\n", name.c_str(), importer.GetErrorString());
            ++failures;
            continue;
        }
        Mesh(sheet, x, y, scene);
        labels.draw(sheet, x + 4, y + kCell + 1, name);
    }
    // The PNG writer expects bytes in R, G, B, A order, so the packed pixels are unpacked by
    // shifts, independent of the machine's byte order.
    std::vector<uint8_t> rgba(sheet.px.size() * 4);
    for (size_t i = 0; i < sheet.px.size(); ++i) {
        uint32_t c = sheet.px[i];
        rgba[i * 4 + 0] = (c >> 16) & 255;
        rgba[i * 4 + 1] = (c >> 8) & 255;
        rgba[i * 4 + 2] = c & 255;
        rgba[i * 4 + 3] = 255;
    }
    if (!stbi_write_png(argv[2], sheet.w, sheet.h, 4, rgba.data(), sheet.w * 4)) {
        std::fprintf(stderr, "contactsheet: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d pictures, %zu meshes -> %s\n", static_cast<int>(pictures.size()), meshes.size(), argv[2]);
    // The sheet is written even when some files failed; the exit status still reports them.
    return failures ? 1 : 0;
}
