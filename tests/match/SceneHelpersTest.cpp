// Drawing helpers of the scene: texture copies of picture rectangles, materials taken from
// the diffuse colour, and the mesh holder's subset drawing.

#include "SceneTestSupport.h"

namespace {

TEST(CopyToNewTexture, CopiesTheRectangleOrTheWholePicture)
{
    gfx::RecordingDevice device;
    gfx::Image image;
    image.width = 64;
    image.height = 32;
    image.pixels.assign(64 * 32, 0xFF336699);
    gfx::TexturePtr texture;

    ASSERT_EQ(CopyToNewTexture(device, image, nullptr, &texture), S_OK);
    EXPECT_EQ(texture->width(), 64u);
    EXPECT_EQ(texture->height(), 32u);
    // Right and bottom are exclusive, so {8, 4, 40, 20} spans 40 - 8 = 32 columns and 20 - 4 = 16
    // rows.
    const RECT part{8, 4, 40, 20};
    ASSERT_EQ(CopyToNewTexture(device, image, &part, &texture), S_OK);
    EXPECT_EQ(texture->width(), 32u);
    EXPECT_EQ(texture->height(), 16u);

    struct Bad { RECT rect; };
    // Four kinds of bad rectangle: a left edge below zero, a right edge one past the 64-pixel
    // width, no width at all (10 to 10), and a bottom above its top (20 to 5). They are refused,
    // not clipped to the picture.
    for (const Bad b : {Bad{{-1, 0, 10, 10}}, Bad{{0, 0, 65, 10}}, Bad{{10, 10, 10, 20}}, Bad{{0, 20, 10, 5}}}) {
        EXPECT_EQ(CopyToNewTexture(device, image, &b.rect, &texture), E_INVALIDARG);
        // The first bad rectangle arrives while the pointer still holds the texture of the
        // successful copy, so null here means that a refused call clears the output and a caller
        // cannot go on drawing a stale picture.
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(LastDrawingResult(), E_INVALIDARG);
    }
    gfx::Image empty;
    EXPECT_EQ(CopyToNewTexture(device, empty, nullptr, &texture), E_INVALIDARG);
    EXPECT_EQ(CopyToNewTexture(device, image, nullptr, nullptr), E_INVALIDARG);
}

TEST(FactorColour, AllChannelsCarryTheByte)
{
    EXPECT_EQ(FactorColour(1.0f), 0xFFFFFFFFu);
    EXPECT_EQ(FactorColour(2.0f), 0xFFFFFFFFu);
    EXPECT_EQ(FactorColour(0.0f), 0u);
    EXPECT_EQ(FactorColour(-0.5f), 0u);
    // Channels round to nearest: 0.5 * 255 = 127.5 becomes 128 (0x80) and 0.1 * 255 = 25.5 becomes
    // 26 (0x1A). Truncating would give 0x7F and 0x19 and fail both checks.
    EXPECT_EQ(FactorColour(0.5f), 0x80808080u);
    EXPECT_EQ(FactorColour(0.1f), 0x1A1A1A1Au);
}

// Two triangles, one per subset.
gfx::MeshPtr TwoSubsetMesh(gfx::Device& device)
{
    gfx::VertexBufferPtr vb;
    gfx::IndexBufferPtr ib;
    device.createVertexBuffer(6 * sizeof(gfx::VertexXyzNormal), gfx::FVF_XYZ | gfx::FVF_NORMAL, &vb);
    device.createIndexBuffer(6 * 2, &ib);
    void* data = nullptr;
    ib->lock(0, 0, &data);
    const uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(data, idx, sizeof(idx));
    ib->unlock();
    auto mesh = std::make_shared<gfx::Mesh>(gfx::FVF_XYZ | gfx::FVF_NORMAL, vb, ib, 6, 2);
    mesh->attributes().push_back({0, 0, 1, 0, 3});
    // Subset 1 covers face 1, so its draw starts at index 1 * 3 = 3, while subset 0 starts at
    // index 0. The drawing test below tells the two apart by that start index.
    mesh->attributes().push_back({1, 1, 1, 3, 3});
    return mesh;
}

TEST(SceneMesh, DrawsOpaqueSubsetsThenTranslucentOnesWithTheirOwnLooks)
{
    EnsureSceneDataDir();
    gfx::RecordingDevice device;
    std::vector<gfx::MeshMaterial> materials(2);
    // The translucent look is given to subset 0 on purpose: it comes first in the mesh but has to
    // be drawn last, so the order is seen to depend on alpha and not on the subset number.
    materials[0].material.diffuse = gfx::ColorValue(1, 0, 0, 0.5f); // translucent
    materials[0].textureFile = "Models\\shadow.png";
    materials[1].material.diffuse = gfx::ColorValue(0, 1, 0, 1);
    materials[1].textureFile = "Models\\no_such_picture.png";
    device.failFile(platform::DataPath("Models\\no_such_picture.png"));
    SceneMesh mesh;
    ASSERT_EQ(mesh.createFromMesh(device, TwoSubsetMesh(device), materials), S_OK);
    EXPECT_NE(mesh.textures()[0], nullptr);
    EXPECT_EQ(mesh.textures()[1], nullptr); // a missing picture leaves its subset untextured

    SetMaterialsFromDiffuse(mesh);
    EXPECT_EQ(mesh.materials()[0].ambient, gfx::ColorValue(1, 0, 0, 0.5f));
    EXPECT_EQ(mesh.materials()[0].specular, gfx::ColorValue(1, 0, 0, 0.5f));

    struct Case { bool opaque, alpha; std::vector<UINT> starts; };
    // With both passes the opaque subset (start 3) precedes the translucent one (start 0), which
    // must blend over what is already there. With one flag off, that pass is left out altogether.
    for (const Case& c : {Case{true, true, {3, 0}}, Case{true, false, {3}}, Case{false, true, {0}}}) {
        device.clearCalls();
        ASSERT_EQ(mesh.render(device, c.opaque, c.alpha), S_OK);
        const auto draws = device.callsOf(gfx::RecordedCall::Kind::DrawIndexedPrimitive);
        ASSERT_EQ(draws.size(), c.starts.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].startIndex, c.starts[i]);
            const bool first = draws[i].startIndex == 0;
            EXPECT_EQ(draws[i].state.material.diffuse.a, first ? 0.5f : 1.0f);
            // In the second case subset 1 is drawn after an earlier render ended with subset 0's
            // picture. Null here means the untextured subset does not pick up that leftover
            // texture.
            EXPECT_EQ(draws[i].state.texture, first ? mesh.textures()[0] : nullptr);
        }
    }
    mesh.destroy();
    EXPECT_FALSE(mesh.loaded());
    device.clearCalls();
    // Rendering an unloaded mesh counts as success and makes no device call, so callers need not
    // ask loaded() first.
    EXPECT_EQ(mesh.render(device), S_OK);
    EXPECT_EQ(device.calls().size(), 0u);
}

TEST(SceneMesh, MissingFileFailsAndLeavesNothingLoaded)
{
    EnsureSceneDataDir();
    gfx::RecordingDevice device;
    SceneMesh mesh;
    EXPECT_TRUE(FAILED(mesh.create(device, "Models\\nothing_here.X")));
    EXPECT_FALSE(mesh.loaded());
    // A failed create leaves the object usable: the same mesh loads a good file next.
    ASSERT_EQ(mesh.create(device, "Models\\launcher.X"), S_OK);
    EXPECT_TRUE(mesh.loaded());
    // The two lists run in parallel, one texture entry per material, with null standing for no
    // picture.
    EXPECT_EQ(mesh.materials().size(), mesh.textures().size());
}

TEST(CourtRotation, TurnsOnlyOnRotatingCourts)
{
    SceneHooks hooks;
    ResetMatchWorld(hooks);
    const gfx::Matrix m = gfx::MatrixTranslation(0, 0, 3);
    gGame.shownRotation.angle = 0.7f;
    hooks.makeRecord(MatchSettings{2, 0, 0, 0, 0, 0});
    gGame.kind = GameKind::Challenge;
    EXPECT_EQ(ApplyCourtRotation(m), m);
    // This record differs from the one above in its fifth value alone, so that value decides
    // whether the 0.7 angle is applied.
    hooks.makeRecord(MatchSettings{2, 0, 0, 0, 1, 0});
    EXPECT_EQ(ApplyCourtRotation(m), m * gfx::MatrixRotationZ(0.7f));
    gGame.kind = GameKind::NoGame;
    // The hooks object is local while the game state is global, so the global side is put back
    // before the object goes out of scope.
    SetGameHooks(nullptr);
}

} // namespace
