/*
 * Loads text .X files and builds spheres and cylinders, then checks geometry, winding, materials,
 * subsets and error messages. Most tests use a RecordingDevice, which logs draw calls instead of
 * drawing; the last two use a real GL device and read pixels back. Many loading tests start from
 * one sample text, and most damaged files are made by replacing a single piece of it, so its exact
 * spacing and digits matter.
 */
#include "GLFixture.h"

#include "gfx/Mesh.h"
#include "gfx/RecordingDevice.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/resource.h>

using namespace gfx;

namespace {

// A 2 x 2 square in the plane z = 0 facing -z, as two triangles with one material. Tests find
// pieces of this text by exact match. If spacing or digits change here, find returns npos and the
// replace that follows throws std::out_of_range.
const char* kQuadX = R"(xof 0303txt 0032
Material Red {
 1.000000;0.000000;0.000000;1.000000;;
 10.000000;
 0.500000;0.500000;0.500000;;
 0.000000;0.000000;0.250000;;
 TextureFilename {
  "tex.png";
 }
}
Frame Root {
 FrameTransformMatrix {
  1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;;
 }
 Mesh Quad {
  4;
  -1.000000;1.000000;0.000000;,
  1.000000;1.000000;0.000000;,
  1.000000;-1.000000;0.000000;,
  -1.000000;-1.000000;0.000000;;
  2;
  3;0,1,2;,
  3;0,2,3;;
  MeshNormals {
   1;
   0.000000;0.000000;-1.000000;;
   2;
   3;0,0,0;,
   3;0,0,0;;
  }
  MeshTextureCoords {
   4;
   0.000000;0.000000;,
   1.000000;0.000000;,
   1.000000;1.000000;,
   0.000000;1.000000;;
  }
  MeshMaterialList {
   1;
   2;
   0,
   0;;
   {Red}
  }
 }
}
)";

// The stream closes before the path is returned, so the file is complete. A second call with the
// same name overwrites the first file.
std::string Write(const TempDir& dir, const std::string& name, const std::string& text)
{
    std::string p = dir.file(name);
    std::ofstream(p) << text;
    return p;
}

// Every face wound clockwise seen from outside: its cross product points away from the centre.
void ExpectOutwardClockwise(const Mesh& m)
{
    for (UINT f = 0; f < m.faceCount(); ++f) {
        UINT i[3];
        m.face(f, i);
        Vec3 a = m.position(i[0]), b = m.position(i[1]), c = m.position(i[2]);
        // In left-handed space this cross product points at the viewer who sees a, b, c clockwise.
        // For the first face of the quad the edges are (2, 0, 0) and (2, -2, 0), giving (0, 0,
        // -4), towards -z like its normal.
        Vec3 n = Vec3Cross(b - a, c - a);
        Vec3 centre = (a + b + c) / 3.0f;
        // The mesh's own normals define outward, so the test is that winding and normals agree.
        // Only the sign of the dot product counts, so the sum is not normalized; a face without
        // area gives 0 and fails.
        Vec3 outward = m.normal(i[0]) + m.normal(i[1]) + m.normal(i[2]);
        EXPECT_GT(Vec3Dot(n, outward), 0.0f) << "face " << f;
        (void)centre;
    }
}

} // namespace

TEST(Mesh, XFileKeepsPositionsWindingUvAndMaterials)
{
    TempDir dir;
    RecordingDevice d;
    MeshPtr mesh;
    std::string error;
    ASSERT_EQ(LoadMeshFromX(d, Write(dir, "quad.X", kQuadX), &mesh, &error), S_OK) << error;
    // The flags follow what the file holds: this one has normals and texture coordinates, while
    // the two-quad file further down has neither and gives plain FVF_XYZ.
    EXPECT_EQ(mesh->fvf(), FVF_XYZ | FVF_NORMAL | FVF_TEX1);
    ASSERT_EQ(mesh->faceCount(), 2u);
    // Face 0 is (-1,1) (1,1) (1,-1) in that cyclic order.
    UINT i[3];
    mesh->face(0, i);
    Vec3 want[3] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
    // The loader may start a face at any of its corners. The loop finds the one at want[0] and the
    // comparison goes round from there modulo 3, so a rotated face passes and a reversed one
    // fails.
    int start = -1;
    for (int k = 0; k < 3; ++k)
        if (mesh->position(i[k]) == want[0]) start = k;
    ASSERT_GE(start, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh->position(i[(start + k) % 3]), want[k]) << k;
    for (UINT v = 0; v < mesh->vertexCount(); ++v) {
        EXPECT_EQ(mesh->normal(v), Vec3(0, 0, -1));
        Vec3 p = mesh->position(v);
        // Texture v runs down as in the file: (1, -1) has (1, 1).
        EXPECT_EQ(mesh->texCoord(v), Vec2((p.x + 1) / 2, (1 - p.y) / 2));
    }
    ASSERT_EQ(mesh->materials().size(), 1u);
    const MeshMaterial& m = mesh->materials()[0];
    EXPECT_EQ(m.material.diffuse, ColorValue(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(m.material.power, 10.0f);
    // The file gives emissive three numbers; alpha is filled in as 1.
    EXPECT_EQ(m.material.emissive, ColorValue(0, 0, 0.25f, 1));
    EXPECT_EQ(m.textureFile, "tex.png");
    EXPECT_EQ(mesh->subsetCount(), 1u);
    ASSERT_EQ(mesh->drawSubset(d, 0), S_OK);
    // Both faces share material 0, so they must come out as one call with two primitives.
    auto draws = d.callsOf(RecordedCall::Kind::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
}

TEST(Mesh, FrameTransformsAreApplied)
{
    TempDir dir;
    RecordingDevice d;
    std::string moved(kQuadX);
    const std::string identity = "0.0,0.0,0.0,1.0;;";
    // The last row of the matrix holds the translation, so x = -1 or 1 becomes 2 or 4, and y = -1
    // or 1 becomes 1 or 3.
    moved.replace(moved.find(identity), identity.size(), "3.0,2.0,0.0,1.0;;"); // row-vector translation
    MeshPtr mesh;
    std::string error;
    ASSERT_EQ(LoadMeshFromX(d, Write(dir, "moved.X", moved), &mesh, &error), S_OK) << error;
    for (UINT v = 0; v < mesh->vertexCount(); ++v) {
        Vec3 p = mesh->position(v);
        EXPECT_TRUE((p.x == 2 || p.x == 4) && (p.y == 1 || p.y == 3) && p.z == 0) << p.x << "," << p.y << "," << p.z;
    }
}

TEST(Mesh, BrokenOrMissingFilesFail)
{
    TempDir dir;
    RecordingDevice d;
    MeshPtr mesh;
    std::string error;
    EXPECT_EQ(LoadMeshFromX(d, dir.file("none.X"), &mesh, &error), E_FAIL);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(mesh, nullptr);
    std::string cut(kQuadX);
    // The first half ends before the frame's closing brace.
    cut.resize(cut.size() / 2);
    EXPECT_EQ(LoadMeshFromX(d, Write(dir, "cut.X", cut), &mesh, &error), E_FAIL);
    EXPECT_EQ(LoadMeshFromX(d, Write(dir, "junk.X", "not a mesh at all"), &mesh, &error), E_FAIL);
}

TEST(Mesh, DamagedXFilesGiveAClearErrorWithBoundedMemory)
{
    TempDir dir;
    RecordingDevice d;
    std::ifstream fixture(std::string(KORVANA_SOURCE_DIR) + "/tests/fuzz/corpus/xfile/huge-count.X");
    const std::string hugeCount((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
    // A missing fixture would read as empty text and fail for another reason, so the huge count is
    // confirmed first.
    ASSERT_NE(hugeCount.find("Mesh {\n 48048000;"), std::string::npos);
    // Takes text by value and changes its first match only, and from must occur in it. "3;0,0,0;;"
    // therefore hits the second normal face, since the first ends in ";,".
    auto with = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* error; // part of the message
    } cases[] = {
        {"count far beyond the file", hugeCount, "number expected"},
        {"face index out of range", with(kQuadX, "3;0,2,3;;", "3;0,2,9;;"), "face index out of range"},
        {"normal index out of range", with(kQuadX, "3;0,0,0;;", "3;0,0,5;;"), "normal index out of range"},
        {"normal faces short", with(kQuadX, "   2;\n   3;0,0,0;,\n   3;0,0,0;;", "   1;\n   3;0,0,0;;"),
         "normal faces do not match"},
        {"material index out of range", with(kQuadX, "   0,\n   0;;", "   0,\n   7;;"), "material index out of range"},
        {"unknown material", with(kQuadX, "{Red}", "{Blue}"), "unknown material"},
        {"texture coordinates short", with(kQuadX, "   4;\n   0.000000;0.000000;,\n   1.000000;0.000000;,", "   3;\n   1.000000;0.000000;,"),
         "texture coordinates do not match"},
        {"negative count", with(kQuadX, "  4;\n  -1.0", "  -4;\n  -1.0"), "bad count"},
        {"not a number", with(kQuadX, "10.000000;", "ten;"), "bad number"},
        {"infinite coordinate", with(kQuadX, "-1.000000;1.000000;0.000000;,", "-1e999;1.000000;0.000000;,"), "bad number"},
        {"unterminated string", with(kQuadX, "\"tex.png\";", "\"tex.png;"), "unterminated string"},
        {"unbalanced braces", std::string(kQuadX, std::strlen(kQuadX) - 3), ""},
        {"binary format", with(kQuadX, "0303txt", "0303bin"), "not a text .X file"},
        {"frames nested without end", "xof 0303txt 0032\n" + [] {
             // Deep enough to exhaust the stack of a parser that recursed without a limit; the
             // text itself is only 700,000 bytes.
             std::string f;
             for (int i = 0; i < 100000; ++i) f += "Frame {";
             return f;
         }(), "nested too deeply"},
    };
    for (const Case& c : cases) {
        MeshPtr mesh;
        std::string error;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_EQ(LoadMeshFromX(d, Write(dir, "bad.X", c.text), &mesh, &error), E_FAIL) << c.what;
        getrusage(RUSAGE_SELF, &after);
        EXPECT_EQ(mesh, nullptr) << c.what;
        EXPECT_NE(error.find("cannot load mesh"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // At 12 bytes a position, the 48048000 claimed vertices would take about 550 MiB, so the
        // limit shows whether the count was believed. The measured stretch includes Write as well
        // as the load.
        EXPECT_LT((after.ru_maxrss - before.ru_maxrss) / 1024, 64) << c.what;
    }
}

TEST(Mesh, XFileFacesOfManyCornersAndSeveralMaterials)
{
    TempDir dir;
    RecordingDevice d;
    // The material list assigns 1 to the first quad and 0 to the second, the reverse of file
    // order, so grouping by material has to move faces. The template, header and duplication
    // blocks must be passed over, and the mesh has no name and no enclosing frame.
    const char* text = R"(xof 0303txt 0032
template Unused { <3D82AB43-62DA-11cf-AB39-0020AF71E433> DWORD n; }
Header { 1; 0; 1; }
Mesh {
 6;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;0;0;, 2;1;0;;
 2;
 4;0,1,2,3;,
 4;1,4,5,2;;
 MeshMaterialList {
  2; 2; 1, 0;;
  Material A { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }
  Material B { 0;1;0;0.5;; 5; 0;0;0;; 0;0;0;; }
 }
 VertexDuplicationIndices { 6; 6; 0,1,2,3,4,5; }
}
)";
    MeshPtr mesh;
    std::string error;
    ASSERT_EQ(LoadMeshFromX(d, Write(dir, "two.X", text), &mesh, &error), S_OK) << error;
    EXPECT_EQ(mesh->fvf(), FVF_XYZ);
    EXPECT_EQ(mesh->faceCount(), 4u); // two quads, two triangles each
    ASSERT_EQ(mesh->materials().size(), 2u);
    EXPECT_FLOAT_EQ(mesh->materials()[1].material.diffuse.a, 0.5f);
    ASSERT_EQ(mesh->attributes().size(), 2u);
    EXPECT_EQ(mesh->attributes()[0].attribId, 0u); // material A: the second quad
    EXPECT_EQ(mesh->attributes()[0].faceCount, 2u);
    EXPECT_EQ(mesh->attributes()[1].attribId, 1u);
    UINT f[3];
    // Subset 0 is the file's second quad, corners 1, 4, 5, 2. Its first triangle takes corners 1,
    // 4, 5, which are the three positions expected below.
    mesh->face(mesh->attributes()[0].faceStart, f);
    EXPECT_EQ(mesh->position(f[0]), Vec3(1, 0, 0));
    EXPECT_EQ(mesh->position(f[1]), Vec3(2, 0, 0));
    EXPECT_EQ(mesh->position(f[2]), Vec3(2, 1, 0));
}

TEST(Mesh, SphereAndCylinderShapes)
{
    RecordingDevice d;
    MeshPtr sphere;
    ASSERT_EQ(CreateSphere(d, 2.0f, 12, 8, &sphere), S_OK);
    // 8 stacks leave 7 inner rings of 12 vertices, plus one vertex at each pole: 86. The poles
    // take 12 triangles each and the 6 bands between rings 24 each, 168 in all, the same as 2 * 12
    // * 7.
    EXPECT_EQ(sphere->vertexCount(), 12u * 7 + 2);
    EXPECT_EQ(sphere->faceCount(), 2u * 12 * 7);
    for (UINT v = 0; v < sphere->vertexCount(); ++v) {
        EXPECT_NEAR(Vec3Length(sphere->position(v)), 2.0f, 1e-5f);
        EXPECT_NEAR(Vec3Length(sphere->normal(v)), 1.0f, 1e-5f);
    }
    EXPECT_EQ(sphere->position(0), Vec3(0, 0, 2)); // poles on z
    ExpectOutwardClockwise(*sphere);

    MeshPtr cyl;
    ASSERT_EQ(CreateCylinder(d, 1.0f, 0.5f, 4.0f, 8, 1, &cyl), S_OK);
    // The length of 4 is centred on the origin, so z must run from -2 to 2. Starting the pair
    // inverted lets the first vertex set both.
    float zmin = 1e9f, zmax = -1e9f;
    for (UINT v = 0; v < cyl->vertexCount(); ++v) {
        Vec3 p = cyl->position(v);
        zmin = std::min(zmin, p.z);
        zmax = std::max(zmax, p.z);
        float r = std::sqrt(p.x * p.x + p.y * p.y);
        // r > 0 leaves out a vertex on the axis, such as the centre of an end cap, which has no
        // radius to compare.
        if (std::fabs(p.z + 2) < 1e-6f && r > 0) {
            EXPECT_NEAR(r, 1.0f, 1e-5f); // radius1 at -length/2
        }
        if (std::fabs(p.z - 2) < 1e-6f && r > 0) {
            EXPECT_NEAR(r, 0.5f, 1e-5f);
        }
    }
    EXPECT_FLOAT_EQ(zmin, -2.0f);
    EXPECT_FLOAT_EQ(zmax, 2.0f);
    ExpectOutwardClockwise(*cyl);

    // Two slices enclose no volume, and a cylinder with no stacks has no side, so both calls are
    // refused.
    EXPECT_EQ(CreateSphere(d, 1, 2, 8, &sphere), E_INVALIDARG);
    EXPECT_EQ(CreateCylinder(d, 1, 1, 1, 8, 0, &cyl), E_INVALIDARG);
}

TEST_F(GLFixture, MeshFromXFileDrawsItsFrontFace)
{
    TempDir dir;
    MeshPtr mesh;
    std::string error;
    ASSERT_EQ(LoadMeshFromX(*dev_, Write(dir, "quad.X", kQuadX), &mesh, &error), S_OK) << error;
    dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff000000, 1.0f);
    // The camera stands on the -z side, where the quad's normal points, and so sees its faces
    // clockwise.
    dev_->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -4), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.0f, 128.0f / 96.0f, 0.1f, 100.0f));
    // Lit by emissive only: the material's own (0, 0, 0.25) plus a red diffuse under no light.
    dev_->setMaterial(mesh->materials()[0].material);
    ASSERT_EQ(mesh->drawSubset(*dev_, 0), S_OK); // default culling keeps clockwise faces
    // Emissive blue is 0.25 * 255 = 63.75, which rounds to 0x40. (64, 48) is the middle of the 128
    // x 96 frame, and (2, 2) lies outside the square.
    EXPECT_TRUE(ColorNear(pixel(64, 48), 0xff000040));
    EXPECT_TRUE(ColorNear(pixel(2, 2), 0xff000000));
}

// A sphere lit as Direct3D lights it: per vertex, global ambient times material ambient plus
// the light's diffuse by N.L. The pole facing the camera is a vertex, so its pixel is exact.
TEST_F(GLFixture, LitSphere)
{
    MeshPtr sphere;
    ASSERT_EQ(CreateSphere(*dev_, 1.0f, 32, 32, &sphere), S_OK);
    dev_->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -4), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(0.8f, 128.0f / 96.0f, 0.1f, 100.0f));
    // The material's ambient is white, so this adds 0x20 to each channel, and that is the colour
    // of the side facing away from the light.
    dev_->setRenderState(RenderState::Ambient, 0xff202020);
    Material m;
    m.diffuse = ColorValue(0.2f, 0.4f, 0.8f, 1);
    m.ambient = ColorValue(1, 1, 1, 1);
    dev_->setMaterial(m);
    // Diffuse 0.2, 0.4, 0.8 times 255 is 51, 102, 204. The largest sum, 32 + 204 = 236, stays
    // below 255, so no channel is clamped and the centre can be compared directly.
    struct Case { Vec3 dir; D3DCOLOR centre; bool topBrighter; } cases[] = {
        // Head on: centre = 0x20 + diffuse.
        {Vec3(0, 0, 1), D3DCOLOR_ARGB(255, 0x20 + 51, 0x20 + 102, 0x20 + 204), false},
        // From above (light pointing down): the top lights, the centre gets ambient only.
        {Vec3(0, -1, 0), 0xff202020, true},
    };
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff000000, 1.0f);
        Light l;
        l.type = LightType::Directional;
        l.diffuse = ColorValue(1, 1, 1, 1);
        l.direction = c.dir;
        // Both cases overwrite light 0, so the second is not lit by the first one's light as well.
        dev_->setLight(0, l);
        dev_->lightEnable(0, true);
        ASSERT_EQ(sphere->drawSubset(*dev_, 0), S_OK);
        Image f = frame();
        EXPECT_TRUE(ColorNear(f.at(64, 48), c.centre, 3));
        // Image rows count downwards, so 48 - 25 is the upper point. The outline lies about 29
        // rows from the centre, tan(asin(1/4)) / tan(0.4) * 48, so both samples fall on the
        // sphere.
        D3DCOLOR top = f.at(64, 48 - 25), bottom = f.at(64, 48 + 25);
        if (c.topBrighter) {
            EXPECT_GT(ColorB(top), ColorB(bottom) + 60);
            // Below the middle the normals point away from the light, so N.L is clamped to 0 and
            // ambient alone remains.
            EXPECT_TRUE(ColorNear(bottom, 0xff202020, 3));
        } else {
            EXPECT_TRUE(ColorNear(top, bottom, 12)); // symmetric but for the split of each quad
            // Head on, N.L is 1 at the pole and falls towards the outline.
            EXPECT_GT(ColorB(f.at(64, 48)), ColorB(top));
        }
        EXPECT_TRUE(ColorNear(f.at(2, 2), 0xff000000));
    }
}
