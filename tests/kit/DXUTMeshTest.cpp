/*
 * Loads a small text model from a temporary data directory and checks its materials, textures and
 * draw order. The fixture writes the model and points KORVANA_DATA_DIR at the directory before a
 * test calls create(). Draw order is read from the recording device, whose log keeps the material
 * in force at each draw.
 */
#include "kit/DXUTMesh.h"

#include "gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Kind = gfx::RecordedCall::Kind;

// Two triangles, an opaque textured material and a half-transparent one.
const char* kTinyX = R"(xof 0303txt 0032
Mesh tiny {
 4;
 0.0;0.0;0.0;,
 1.0;0.0;0.0;,
 0.0;1.0;0.0;,
 1.0;1.0;0.0;;
 2;
 3;0,1,2;,
 3;1,3,2;;
 MeshNormals { 1; 0.0;0.0;-1.0;; 2; 3;0,0,0;, 3;0,0,0;; }
 MeshTextureCoords { 4; 0.0;0.0;, 1.0;0.0;, 0.0;1.0;, 1.0;1.0;; }
 MeshMaterialList {
  2; 2; 0, 1;;
  Material { 1.0;0.0;0.0;1.0;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; TextureFilename { "skin.png"; } }
  Material { 0.0;0.0;1.0;0.5;; 10.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; }
 }
}
)";

struct MeshFixture : ::testing::Test {
    fs::path dir;
    std::string previousDataDir;
    gfx::RecordingDevice device;

    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("korvana-mesh-" + std::to_string(::getpid()));
        fs::create_directories(dir / "Models");
        // The temporary stream closes at the end of this statement, so the model is fully on disk
        // before a test loads it.
        std::ofstream(dir / "Models" / "tiny.X") << kTinyX;
        // Copied into a string because the setenv() below may invalidate the pointer from
        // getenv().
        if (const char* d = std::getenv("KORVANA_DATA_DIR"))
            previousDataDir = d;
        setenv("KORVANA_DATA_DIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("KORVANA_DATA_DIR", previousDataDir.c_str(), 1);
        fs::remove_all(dir);
    }
};

TEST_F(MeshFixture, LoadsMaterialsAndTexturesBesideTheFile)
{
    CDXUTMesh mesh;
    ASSERT_EQ(mesh.create(&device, "Models\\tiny.X"), S_OK);
    ASSERT_EQ(mesh.numMaterials(), 2u);
    EXPECT_FLOAT_EQ(mesh.materials()[0].diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(mesh.materials()[1].diffuse.a, 0.5f);
    ASSERT_NE(mesh.textures()[0], nullptr);
    auto* texture = dynamic_cast<gfx::RecordingTexture*>(mesh.textures()[0].get());
    ASSERT_NE(texture, nullptr);
    // The texture name is resolved against the model's own directory, not the data directory's
    // root.
    EXPECT_EQ(fs::path(texture->name()), dir / "Models" / "skin.png");
    EXPECT_EQ(mesh.textures()[1], nullptr);
}

TEST_F(MeshFixture, RendersOpaqueSubsetsBeforeTransparentOnes)
{
    CDXUTMesh mesh;
    ASSERT_EQ(mesh.create(&device, "Models\\tiny.X"), S_OK);
    struct Case {
        bool opaque, alpha;
        std::vector<float> blueOfEachDraw;
    };
    // Blue tells the two materials apart: 0 is the opaque red one, 1 the half-transparent blue
    // one. Opaque goes first because blending needs the background already drawn.
    const Case cases[] = {{true, true, {0.0f, 1.0f}}, {true, false, {0.0f}}, {false, true, {1.0f}}};
    for (const Case& c : cases) {
        device.clearCalls();
        EXPECT_EQ(mesh.render(&device, c.opaque, c.alpha), S_OK);
        std::vector<float> blues;
        for (const auto& call : device.calls())
            if (call.kind == Kind::DrawIndexedPrimitive)
                blues.push_back(call.state.material.diffuse.b);
        EXPECT_EQ(blues, c.blueOfEachDraw);
    }
}

TEST_F(MeshFixture, MissingOrEscapingFilesFail)
{
    CDXUTMesh mesh;
    EXPECT_TRUE(FAILED(mesh.create(&device, "Models\\missing.X")));
    // A path that climbs out of the data directory has to fail just as a missing file does.
    EXPECT_TRUE(FAILED(mesh.create(&device, "..\\outside.X")));
    EXPECT_EQ(mesh.mesh(), nullptr);
    EXPECT_EQ(mesh.render(&device), E_INVALIDARG);
    EXPECT_EQ(mesh.create(nullptr, "Models\\tiny.X"), E_INVALIDARG);
}

}  // namespace
