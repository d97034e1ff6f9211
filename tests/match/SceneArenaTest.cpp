// The arena scene on the recording device: the court buffers built from the court geometry,
// the device lifecycle and the order of what a frame draws.

#include "SceneTestSupport.h"

#include <cmath>
#include <map>

namespace {

using Kind = gfx::RecordedCall::Kind;

// Each test gets a reset match world, a recording device and a clock it sets by hand. startOn
// brings up a court, and drawFrame returns what one frame drew.
class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureSceneDataDir();
        // Registers the hooks and puts the settings back to defaults, so a test changes settings
        // such as gBackground only after this has run.
        ResetMatchWorld(hooks);
        // Lets a court build reach this arena, so that gCourt.build() alone can replace its
        // buffers.
        hooks.arena = &arena;
        // With the clock in the test's hands the fade times are exact and do not depend on how
        // fast the test runs.
        ArenaScene::setTimeSource(&SceneTestTime);
        gSceneTestTime = 50.0;
    }
    void TearDown() override
    {
        // Releases the scene's resources while the device member still exists. The clock, the game
        // kind and the hooks are program-wide, and the hooks would otherwise point into a
        // destroyed fixture.
        arena.onDeviceDestroyed();
        ArenaScene::setTimeSource(nullptr);
        gGame.kind = GameKind::NoGame;
        SetGameHooks(nullptr);
    }

    // A match on the court with the rules, the device created and reset.
    void startOn(uint8_t court, uint8_t rules = 0, uint8_t rotation = 0)
    {
        MatchSettings s;
        s.court = court;
        s.rules = rules;
        s.rotation = rotation;
        // The record has to exist before the device is created, because creation builds the court
        // of the current match and builds none without a match.
        hooks.makeRecord(s);
        gGame.kind = GameKind::Challenge;
        // An ASSERT in a helper returns from the helper only; the calling test goes on.
        ASSERT_EQ(arena.onDeviceCreated(&device), S_OK);
        ASSERT_EQ(arena.onDeviceReset(), S_OK);
    }

    // The draws of one frame, each with the device state it was made in.
    std::vector<gfx::RecordedCall> drawFrame()
    {
        // Drops the calls made by device creation and by earlier frames, so the result holds this
        // frame alone.
        device.clearCalls();
        EXPECT_EQ(arena.render(), S_OK);
        std::vector<gfx::RecordedCall> draws;
        for (const gfx::RecordedCall& c : device.calls())
            if (c.kind == Kind::DrawPrimitive || c.kind == Kind::DrawIndexedPrimitive)
                draws.push_back(c);
        return draws;
    }

    // Counts draw calls, not triangles, so a mesh counts once for each subset drawn. A null buffer
    // counts as zero; without that test it would match draws that had no vertex buffer set.
    static int drawsFrom(const std::vector<gfx::RecordedCall>& draws, const gfx::VertexBufferPtr& vb)
    {
        int n = 0;
        for (const auto& c : draws)
            n += vb && c.state.streamSource == vb;
        return n;
    }

    // Members are destroyed in reverse order: the arena goes first, while the device and the hooks
    // it was given are still there.
    SceneHooks hooks;
    gfx::RecordingDevice device;
    ArenaScene arena;
};

// box tells a box court from a round one, which here includes the hexagons. large means a length
// of 12 with nine lasers instead of 10 with eight.
struct CourtCase {
    uint8_t court;
    bool box, large;
};

class ArenaCourtCases : public ArenaTest, public ::testing::WithParamInterface<CourtCase> {};

TEST_P(ArenaCourtCases, BuffersHaveTheCountsOfTheirShape)
{
    const CourtCase c = GetParam();
    startOn(c.court);
    EXPECT_EQ(gLaserCount, c.large ? 9 : 8);
    EXPECT_EQ(gCourtLength, c.large ? 12.0f : 10.0f);

    const auto laser = ReadVertices(arena.laserVertices);
    const auto ring = ReadVertices(arena.shadowRingVertices);
    // A round arch has two rows of 49 points, 98 vertices, joined by 48 quads of 6 indices, 288. A
    // box arch has 8 vertices and 4 quads, 24 indices.
    EXPECT_EQ(laser.size(), c.box ? 8u : 98u);
    EXPECT_EQ(ReadIndices(arena.laserIndices).size(), c.box ? 24u : 288u);
    // The round ring is a triangle strip without indices: 194 vertices make 192 triangles. The box
    // ring is indexed like the box arch.
    EXPECT_EQ(ring.size(), c.box ? 8u : 194u);
    EXPECT_EQ(arena.shadowRingIndices != nullptr, c.box);
    if (c.box) {
        EXPECT_EQ(ReadIndices(arena.shadowRingIndices).size(), 24u);
    }
    // Two strips of one quad each: 8 vertices and 12 indices.
    EXPECT_EQ(ReadVertices(arena.serveStripVertices).size(), 8u);
    EXPECT_EQ(ReadIndices(arena.serveStripIndices).size(), 12u);

    // Round courts only: the lower wall inside and out, its front edge, the ledges, the logo.
    EXPECT_EQ(ReadVertices(arena.wallVertices).size(), c.box ? 0u : 833u);
    EXPECT_EQ(ReadIndices(arena.wallIndices).size(), c.box ? 0u : 4608u);
    EXPECT_EQ(ReadVertices(arena.outerWallVertices).size(), c.box ? 0u : 833u);
    EXPECT_EQ(ReadIndices(arena.outerWallIndices).size(), c.box ? 0u : 4608u);
    EXPECT_EQ(ReadVertices(arena.wallRimVertices).size(), c.box ? 0u : 98u);
    EXPECT_EQ(ReadIndices(arena.wallRimIndices).size(), c.box ? 0u : 288u);
    EXPECT_EQ(ReadVertices(arena.ledgeVertices).size(), c.box ? 0u : 8u);
    EXPECT_EQ(ReadIndices(arena.ledgeIndices).size(), c.box ? 0u : 12u);
    EXPECT_EQ(arena.logoVertices != nullptr, !c.box);

    // Every index points at a vertex of its buffer.
    const std::pair<gfx::VertexBufferPtr, gfx::IndexBufferPtr> pairs[] = {
        {arena.laserVertices, arena.laserIndices},     {arena.shadowRingVertices, arena.shadowRingIndices},
        {arena.wallVertices, arena.wallIndices},       {arena.outerWallVertices, arena.outerWallIndices},
        {arena.wallRimVertices, arena.wallRimIndices}, {arena.ledgeVertices, arena.ledgeIndices},
        {arena.logoVertices, arena.logoIndices},       {arena.serveStripVertices, arena.serveStripIndices}};
    // Buffers a court does not use are null and read back as empty, so their pairs pass without a
    // check. The round shadow ring has vertices but no indices.
    for (const auto& [vb, ib] : pairs)
        for (uint16_t i : ReadIndices(ib))
            ASSERT_LT(i, ReadVertices(vb).size());

    // The shadow ring is L/32 deep and sits 0.002 inside the walls.
    float zMin = 1e9f, zMax = -1e9f;
    for (const CourtVertex& v : ring) {
        zMin = std::min(zMin, v.z);
        zMax = std::max(zMax, v.z);
        EXPECT_EQ(v.nx, 0.0f);
        // The small extra allowance is for float rounding, since the points lie right on the
        // limit.
        EXPECT_LE(std::fabs(v.x), gCourtHalfWidthTop - 0.002f + 1e-5f);
    }
    // A 32nd of the length: 12 / 32 = 0.375 and 10 / 32 = 0.3125.
    EXPECT_NEAR(zMax - zMin, c.large ? 0.375f : 0.3125f, 1e-6f);
    // The ring is built centred on z = 0, so the frame only has to move it to the ball's z.
    EXPECT_NEAR(zMax, -zMin, 1e-6f);

    // Serve strips run the whole court at both ends of the axis.
    const auto strips = ReadVertices(arena.serveStripVertices);
    // The vertices come in pairs along the court, the even one at z = 0 and the odd one at the far
    // end.
    EXPECT_EQ(strips[1].z, gCourtLength);
    EXPECT_EQ(strips[0].z, 0.0f);
    // The strips stand 0.001 inside the side walls and above y = 0, which keeps them from sharing
    // a plane with the wall.
    EXPECT_NEAR(strips[2].x, -gCourtHalfWidthTop + 0.001f, 1e-4f);
    EXPECT_NEAR(strips[6].x, gCourtHalfWidthTop - 0.001f, 1e-4f);
    EXPECT_NEAR(strips[3].y, 0.001f, 1e-4f);
    // The first strip starts a little below the axis. On a round court that is boundary point 49,
    // the one after the arch's last; on a box it is a 96th of the circumference of a circle with
    // the half width as radius.
    const float p0y = c.box ? -2.0f * 3.14159265f * gCourtHalfWidthTop / 96.0f : gCourt.boundaryPoint(49).y;
    EXPECT_NEAR(strips[0].y, p0y + 0.001f, 1e-5f);
}

// Courts 0 and 1 are boxes and 2 to 5 are round; the odd numbers are the large ones.
INSTANTIATE_TEST_SUITE_P(Courts, ArenaCourtCases,
                         ::testing::Values(CourtCase{0, true, false}, CourtCase{1, true, true},
                                           CourtCase{2, false, false}, CourtCase{3, false, true},
                                           CourtCase{4, false, false}, CourtCase{5, false, true}));

TEST_F(ArenaTest, RodMaterialFollowsTheRules)
{
    startOn(0, 0);
    EXPECT_FLOAT_EQ(arena.courtMaterial.diffuse.r, 1.0f);
    // Colours are byte values over 255: 185 / 255 = 0.7254902 and 128 / 255 = 0.5019608.
    EXPECT_NEAR(arena.courtMaterial.diffuse.g, 0.7254902f, 1e-6f);
    EXPECT_NEAR(arena.courtMaterial.diffuse.a, 0.5019608f, 1e-6f);
    // The first set-up is released before startOn creates the scene on the same device again.
    // Under rules 1 red and green change places.
    arena.onDeviceDestroyed();
    startOn(0, 1);
    EXPECT_NEAR(arena.courtMaterial.diffuse.r, 0.7254902f, 1e-6f);
    EXPECT_FLOAT_EQ(arena.courtMaterial.diffuse.g, 1.0f);
    EXPECT_NEAR(arena.courtMaterial.ambient.b, 0.7254902f, 1e-6f);
}

TEST_F(ArenaTest, RoundLaserArchFollowsTheUpperOutline)
{
    startOn(2);
    const auto laser = ReadVertices(arena.laserVertices);
    // Points 0 to 48 of the outline give the first row, and vertices 49 to 97 the second, shifted
    // by 0.1 against the outline normal. The texture repeats eight times along the arch, so u is 4
    // at point 24.
    for (int i = 0; i <= 48; ++i) {
        const OutlineSample& p = gCourt.boundaryPoint(i);
        EXPECT_FLOAT_EQ(laser[i].x, p.x);
        EXPECT_FLOAT_EQ(laser[i].y, p.y);
        EXPECT_FLOAT_EQ(laser[49 + i].x, p.x - 0.1f * p.nx);
        EXPECT_FLOAT_EQ(laser[i].u, float(i) / 48.0f * 8.0f);
        EXPECT_EQ(laser[49 + i].v, 1.0f);
        EXPECT_EQ(laser[i].nz, -1.0f);
    }
    const auto idx = ReadIndices(arena.laserIndices);
    // The first quad: 49 and 50 are the second-row partners of 0 and 1, and both triangles share
    // the diagonal from 0 to 50.
    EXPECT_EQ((std::vector<uint16_t>(idx.begin(), idx.begin() + 6)), (std::vector<uint16_t>{0, 50, 49, 0, 1, 50}));
}

// Winding of a triangle seen along its vertex normal: +1 clockwise (Direct3D's front), -1 not.
int Winding(const std::vector<CourtVertex>& v, uint16_t a, uint16_t b, uint16_t c)
{
    const gfx::Vec3 pa(v[a].x, v[a].y, v[a].z), pb(v[b].x, v[b].y, v[b].z), pc(v[c].x, v[c].y, v[c].z);
    // Only the normal of the first corner is used. For (0,0,0), (0,1,0), (1,0,0) with normal
    // (0,0,-1) the cross product is (0,0,-1) and the dot product 1, so the result is +1. A
    // triangle without area gives 0.
    const gfx::Vec3 n = gfx::Vec3Cross(pb - pa, pc - pa);
    const float d = gfx::Vec3Dot(n, gfx::Vec3(v[a].nx, v[a].ny, v[a].nz));
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

TEST_F(ArenaTest, InnerAndOuterWallsWindOppositeWays)
{
    startOn(4); // hexagon
    const auto inner = ReadVertices(arena.wallVertices), outer = ReadVertices(arena.outerWallVertices);
    const auto innerIdx = ReadIndices(arena.wallIndices), outerIdx = ReadIndices(arena.outerWallIndices);
    int innerSum = 0, outerSum = 0;
    // One loop can serve both index lists because the two walls have the same number of triangles.
    for (size_t t = 0; t < innerIdx.size(); t += 3) {
        innerSum += Winding(inner, innerIdx[t], innerIdx[t + 1], innerIdx[t + 2]);
        outerSum += Winding(outer, outerIdx[t], outerIdx[t + 1], outerIdx[t + 2]);
    }
    // Each surface faces its own normal the same way on every triangle, the two opposite.
    EXPECT_EQ(std::abs(innerSum), int(innerIdx.size() / 3));
    // The outer normals are reversed, so equal sums mean that the outer triangles are wound the
    // other way round as well. Otherwise the sums would have opposite signs.
    EXPECT_EQ(innerSum, outerSum);
    // The outer shell is 0.1 outside the inner one, normals reversed.
    EXPECT_NEAR(outer[100].x, inner[100].x - 0.1f * inner[100].nx, 1e-6f);
    EXPECT_EQ(outer[100].nx, -inner[100].nx);
    // Vertex 49 x 16 starts the 17th and last row, which must lie at the far end of the court.
    EXPECT_EQ(inner[49 * 16].z, gCourtLength);
}

TEST_F(ArenaTest, LogoIsSymmetricAboutTheFloorMiddle)
{
    startOn(2);
    const int cols = arena.logoColumns;
    // The column count depends on the court's outline, so the checks below are written in terms of
    // it. They index around the middle column, hence the ASSERTs.
    ASSERT_GT(cols, 2);
    ASSERT_EQ(cols % 2, 0); // the middle column once, the same number on each side
    EXPECT_EQ(arena.logoRows, 4);
    const auto v = ReadVertices(arena.logoVertices);
    // Four rows of quads need five lines of vertices, each with one vertex more than there are
    // columns.
    ASSERT_EQ(v.size(), size_t((cols + 1) * 5));
    const OutlineSample& middle = gCourt.outline[CourtGeometry::floorMiddleIndex()];
    EXPECT_FLOAT_EQ(v[cols / 2].x, middle.x);
    EXPECT_FLOAT_EQ(v[cols / 2].u, 0.5f);
    for (int c = 0; c <= cols; ++c) {
        EXPECT_NEAR(v[c].x, -v[cols - c].x, 1e-5f) << c;
        EXPECT_NEAR(v[c].u, 1.0f - v[cols - c].u, 1e-5f) << c;
        // Neighbouring columns are 12 outline samples apart, counted from the floor's middle. The
        // logo lies 0.0008 above the outline, so that it does not fight the wall for depth.
        EXPECT_FLOAT_EQ(v[c].y, gCourt.outline[CourtGeometry::floorMiddleIndex() + 12 * (c - cols / 2)].y + 0.0008f);
    }
    // Rows z = 3.75 .. 6.25 with v 1.125 .. -0.125.
    EXPECT_FLOAT_EQ(v[0].z, 3.75f);
    // v runs past 0 and 1 at both ends, so the texture itself covers less than the full depth. At
    // the middle, z = 5, v is 0.5. The frame has to draw the logo with clamped addressing, or the
    // picture would repeat at the edges.
    EXPECT_FLOAT_EQ(v[0].v, 1.125f);
    EXPECT_FLOAT_EQ(v[(cols + 1) * 4].z, 6.25f);
    EXPECT_FLOAT_EQ(v[(cols + 1) * 4].v, -0.125f);
    EXPECT_EQ(ReadIndices(arena.logoIndices).size(), size_t(cols * 4 * 6));
}

TEST_F(ArenaTest, LargeCourtLogoRowsSpanTheMiddleTwoMetres)
{
    startOn(5);
    const auto v = ReadVertices(arena.logoVertices);
    EXPECT_EQ(arena.logoRows, 4);
    // The rows span 0.375 to 0.625 of the length: 4.5 to 7.5 of 12 here, as 3.75 to 6.25 of 10 on
    // a small court. They are stored in rising z, so the first and last vertices give the ends.
    EXPECT_FLOAT_EQ(v.front().z, 4.5f);
    EXPECT_FLOAT_EQ(v.back().z, 7.5f);
}

TEST_F(ArenaTest, TubeAfterBoxRebuildsTheRoundWallAndKeepsTheBoxMesh)
{
    startOn(0);
    EXPECT_TRUE(arena.smallBoxMesh.loaded());
    EXPECT_EQ(arena.wallVertices, nullptr);
    // A new match on the same device: only the record changes, and the court build replaces the
    // buffers without another device creation.
    hooks.makeRecord(MatchSettings{2, 0, 0, 0, 0, 0});
    gCourt.build();
    EXPECT_TRUE(arena.smallBoxMesh.loaded());
    ASSERT_NE(arena.wallVertices, nullptr);
    EXPECT_EQ(ReadVertices(arena.laserVertices).size(), 98u);
    // The round ring is drawn as a strip without indices, so the index buffer of the box must be
    // released and not merely left unused.
    EXPECT_EQ(arena.shadowRingIndices, nullptr);

    // The tube frame draws the round wall and no box wall.
    const auto draws = drawFrame();
    EXPECT_EQ(drawsFrom(draws, arena.wallVertices), 1);
    // The box mesh stays loaded from the match before, so being loaded must not be what decides
    // whether it is drawn.
    EXPECT_EQ(drawsFrom(draws, arena.smallBoxMesh.mesh()->vertexBuffer()), 0);
}

TEST_F(ArenaTest, DeviceStepsHoldAndReleaseTheirResources)
{
    gBackground = 0;
    startOn(1);
    EXPECT_TRUE(arena.launcherMesh.loaded());
    EXPECT_TRUE(arena.launcher2Mesh.loaded());
    EXPECT_TRUE(arena.bigBoxMesh.loaded());
    // Only the box mesh of the court's own size is loaded.
    EXPECT_FALSE(arena.smallBoxMesh.loaded());
    EXPECT_TRUE(arena.backgroundMesh.loaded());
    EXPECT_TRUE(arena.detailMesh.loaded()); // full detail by default
    ASSERT_NE(arena.rodMesh, nullptr);
    ASSERT_NE(arena.backdropSprite, nullptr);
    ASSERT_NE(arena.backdropTexture, nullptr);
    // The backdrop is scaled from the picture's size to the viewport.
    EXPECT_FLOAT_EQ(arena.backdropScale(0, 0), 1024.0f / float(arena.backdropTexture->width()));
    EXPECT_FLOAT_EQ(arena.backdropScale(1, 1), 768.0f / float(arena.backdropTexture->height()));
    for (const gfx::TexturePtr* t : {&arena.tubeTexture, &arena.hexTexture, &arena.logoTexture, &arena.shadowTexture,
                                     &arena.tubeEndTexture, &arena.hexEndTexture, &arena.laserBlueTexture,
                                     &arena.laserRedTexture, &arena.panelGreenTexture, &arena.panelRedTexture})
        EXPECT_NE(*t, nullptr);

    // Losing the device releases the textures but keeps the vertex buffers, so the reset that
    // follows has only to load the textures again and need not rebuild the court.
    arena.onDeviceLost();
    EXPECT_EQ(arena.backdropTexture, nullptr);
    EXPECT_EQ(arena.panelRedTexture, nullptr);
    EXPECT_NE(arena.laserVertices, nullptr); // buffers survive a reset
    ASSERT_EQ(arena.onDeviceReset(), S_OK);
    EXPECT_NE(arena.shadowTexture, nullptr);

    // Destruction comes after a loss, so the textures are already gone and the buffers, meshes and
    // sprite are what is left to release.
    arena.onDeviceLost();
    arena.onDeviceDestroyed();
    EXPECT_EQ(arena.laserVertices, nullptr);
    EXPECT_EQ(arena.serveStripVertices, nullptr);
    EXPECT_EQ(arena.rodMesh, nullptr);
    EXPECT_EQ(arena.backdropSprite, nullptr);
    EXPECT_FALSE(arena.launcherMesh.loaded());
    EXPECT_FALSE(arena.bigBoxMesh.loaded());
    EXPECT_FALSE(arena.backgroundMesh.loaded());

    // A second creation in the same match builds the court again.
    ASSERT_EQ(arena.onDeviceCreated(&device), S_OK);
    // No reset has run since this creation, so the court buffers belong to the creation step,
    // while the textures come with the reset.
    EXPECT_NE(arena.laserVertices, nullptr);
    EXPECT_EQ(gLaserCount, 9);
}

TEST_F(ArenaTest, WithoutAMatchNoCourtIsBuilt)
{
    ASSERT_EQ(arena.onDeviceCreated(&device), S_OK);
    // No record was made, so the hooks report no current game. The meshes that do not depend on a
    // court are loaded all the same.
    EXPECT_EQ(arena.laserVertices, nullptr);
    EXPECT_EQ(hooks.courtBuilds, 0);
    EXPECT_TRUE(arena.launcherMesh.loaded());
}

TEST_F(ArenaTest, TextureLoadStopsAtTheFirstFailure)
{
    hooks.makeRecord(MatchSettings{});
    ASSERT_EQ(arena.onDeviceCreated(&device), S_OK);
    // Set after creation, so that only the texture loading of the reset step meets the failure.
    device.failFile(platform::DataPath("Models\\hex_end.png"));
    EXPECT_EQ(arena.onDeviceReset(), E_FAIL);
    // Textures loaded before the failing one are kept, and those after it are not tried. The order
    // of loading therefore decides which ones are null here.
    EXPECT_NE(arena.tubeTexture, nullptr);
    EXPECT_NE(arena.tubeEndTexture, nullptr);
    EXPECT_EQ(arena.hexEndTexture, nullptr);
    EXPECT_EQ(arena.laserBlueTexture, nullptr);
    EXPECT_EQ(arena.panelRedTexture, nullptr);
}

// One missing file and what must follow from it. The last three fields say which meshes are loaded
// afterwards. backgroundAfter is the level in effect: 0 shows both background meshes, 1 goes
// without the detail mesh, 2 shows neither.
struct MissingCase {
    const char* name;
    std::vector<std::string> missing;
    HRESULT created;
    int32_t backgroundAfter; // -1: not checked
    bool background, detail, box;
};

class ArenaMissingFiles : public ArenaTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(ArenaMissingFiles, EachMissingFileHasItsOwnOutcome)
{
    const MissingCase c = GetParam();
    // Has to stand before device creation, which is when the meshes are loaded, and stays in force
    // to the end of the test.
    DataDirOverride data(DataFolderWithout(c.name, c.missing));
    hooks.makeRecord(MatchSettings{});
    gGame.kind = GameKind::Challenge;
    gBackground = 0; // full detail
    const HRESULT hr = arena.onDeviceCreated(&device);
    // Only success or failure is compared, not the exact code. With the launcher file missing
    // creation fails, yet the other meshes are still expected to be loaded, so loading must not
    // stop there.
    EXPECT_EQ(SUCCEEDED(hr), SUCCEEDED(c.created));
    if (c.backgroundAfter >= 0) {
        // A missing file lowers only the level in effect. The player's stored setting is left
        // alone, so full detail can come back once the file is there.
        EXPECT_EQ(GetEffectiveBackground(), c.backgroundAfter);
        EXPECT_EQ(gBackground, 0); // the stored choice stays
    }
    EXPECT_EQ(arena.backgroundMesh.loaded(), c.background);
    EXPECT_EQ(arena.detailMesh.loaded(), c.detail);
    EXPECT_EQ(arena.smallBoxMesh.loaded(), c.box);
    // The court geometry is there whatever the meshes did.
    EXPECT_NE(arena.laserVertices, nullptr);
}

// The lambda names each case after its name field, which must be unique and made of characters
// that gtest allows in a test name.
INSTANTIATE_TEST_SUITE_P(
    Files, ArenaMissingFiles,
    ::testing::Values(MissingCase{"none", {}, S_OK, 0, true, true, true},
                      MissingCase{"chess", {"Models/chess.X"}, S_OK, 1, true, false, true},
                      MissingCase{"background", {"Models/background.X"}, S_OK, 2, false, false, true},
                      MissingCase{"box", {"Models/box_small.X"}, S_OK, 0, true, true, false},
                      MissingCase{"launcher", {"Models/launcher2.X"}, E_FAIL, -1, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArenaTest, LoweredBackgroundIsNotSavedAndFrameSkipsTheMeshes)
{
    DataDirOverride data(DataFolderWithout("chess2", {"Models/chess.X"}));
    gBackground = 0;
    startOn(0);
    EXPECT_EQ(GetEffectiveBackground(), 1);
    auto draws = drawFrame();
    // The background is still drawn at level 1, with one draw call for each subset.
    EXPECT_EQ(drawsFrom(draws, arena.backgroundMesh.mesh()->vertexBuffer()),
              int(arena.backgroundMesh.mesh()->subsetCount()));

    // "none": neither background mesh, though loaded.
    gBackground = 2;
    // The changed setting takes effect with the next frame, without any device step.
    draws = drawFrame();
    EXPECT_EQ(drawsFrom(draws, arena.backgroundMesh.mesh()->vertexBuffer()), 0);
}

TEST_F(ArenaTest, BoxFrameDrawsItsPartsInOrder)
{
    startOn(0);
    // Puts the ball inside the court, since the shadow ring is drawn only then, and at a z that
    // can be found again in the ring's matrix.
    gBall.position = gfx::Vec3(0, 0, 4.0f);
    const auto draws = drawFrame();
    const gfx::VertexBufferPtr box = arena.smallBoxMesh.mesh()->vertexBuffer();
    const gfx::VertexBufferPtr launcher = arena.launcherMesh.mesh()->vertexBuffer();
    const gfx::VertexBufferPtr rod = arena.rodMesh->vertexBuffer();

    // Box, then the background meshes behind it (both opaque, depth-tested: the same picture
    // as the other way round, less of the hall drawn), shadow ring, two rods, 8 launcher pairs,
    // 8 arches, serve strips (none yet).
    std::vector<std::string> order;
    // Draws in a row from the same kind of buffer fold into one name, so the list shows the order
    // of the parts and not the number of draws. Any buffer not known here counts as background.
    for (const auto& c : draws) {
        const auto& vb = c.state.streamSource;
        const char* what = vb == box ? "box" : vb == arena.shadowRingVertices ? "ring" : vb == rod ? "rod"
                         : vb == launcher ? "launcher" : vb == arena.laserVertices ? "arch"
                         : vb == arena.serveStripVertices ? "strip" : "background";
        if (order.empty() || order.back() != what)
            order.push_back(what);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"box", "background", "ring", "rod", "launcher", "arch"}));
    EXPECT_EQ(drawsFrom(draws, rod), 2);
    // Two launchers for each of the 8 lasers, each drawn once for every subset of the mesh.
    EXPECT_EQ(drawsFrom(draws, launcher), 16 * int(arena.launcherMesh.mesh()->subsetCount()));
    EXPECT_EQ(drawsFrom(draws, arena.laserVertices), 8);

    std::vector<float> archZ;
    for (const auto& c : draws) {
        if (c.state.streamSource == arena.laserVertices) {
            // Transform 0 is the world matrix. Direct3D keeps the translation in the last row, so
            // (3, 2) is the z of the arch.
            archZ.push_back(c.state.transforms[0](3, 2));
            EXPECT_EQ(c.primitiveCount, 8u);
            EXPECT_EQ(c.state.texture, arena.laserBlueTexture); // challenge rules
            EXPECT_EQ(c.state.stageStates[0][int(gfx::TextureStageState::ColorOp)], gfx::TOP_SELECTARG1);
            EXPECT_EQ(c.state.renderStates[int(gfx::RenderState::AlphaBlendEnable)], 1u);
        }
        if (c.state.streamSource == arena.shadowRingVertices) {
            EXPECT_FLOAT_EQ(c.state.transforms[0](3, 2), 4.0f);
            EXPECT_EQ(c.state.texture, arena.shadowTexture);
            EXPECT_EQ(c.primitiveCount, 8u);
        }
        if (c.state.streamSource == rod) {
            // The scale along z is the court's length, so one rod mesh fits both court sizes.
            EXPECT_FLOAT_EQ(c.state.transforms[0](2, 2), gCourtLength);
            EXPECT_FLOAT_EQ(c.state.transforms[0](3, 1), gCourtCeilingHeight + 0.05f);
            // With the light off and the ambient at full white, the rod's colour comes from its
            // material alone.
            EXPECT_FALSE(c.state.lightEnabled[0]);
            EXPECT_EQ(c.state.renderStates[int(gfx::RenderState::Ambient)], 0xFFFFFFFFu);
        }
        if (c.state.streamSource == box) {
            EXPECT_EQ(c.state.renderStates[int(gfx::RenderState::AlphaBlendEnable)], 0u);
        }
    }
    ASSERT_EQ(archZ.size(), 8u);
    // The arches are blended and therefore drawn from the far end to the near one. Eight of them
    // between 9.9 and 0.1 leave seven gaps of 9.8 / 7 = 1.4.
    EXPECT_FLOAT_EQ(archZ.front(), 9.9f);
    EXPECT_FLOAT_EQ(archZ.back(), 0.1f);
    for (size_t i = 1; i < archZ.size(); ++i)
        EXPECT_NEAR(archZ[i - 1] - archZ[i], 9.8f / 7.0f, 1e-5f);
}

TEST_F(ArenaTest, ShadowRingOnlyWhileTheBallIsInsideTheCourt)
{
    struct Case { uint8_t court; float z; int32_t setting; int drawn; };
    // Setting 0 shows the ring and 1 hides it. A ball at z = 0 still counts as inside; one at -0.1
    // or just past the length of 10 does not.
    for (const Case c : {Case{0, 5, 0, 1}, Case{0, -0.1f, 0, 0}, Case{0, 10.2f, 0, 0}, Case{0, 5, 1, 0},
                         Case{2, 0, 0, 1}, Case{2, 10.01f, 0, 0}, Case{2, 3, 1, 0}}) {
        // Runs before the first creation too, so destroying a scene that holds nothing has to
        // work.
        arena.onDeviceDestroyed();
        startOn(c.court);
        gShadowRing = c.setting;
        gBall.position = gfx::Vec3(0, 0, c.z);
        const auto draws = drawFrame();
        EXPECT_EQ(drawsFrom(draws, arena.shadowRingVertices), c.drawn) << int(c.court) << " z " << c.z;
        for (const auto& d : draws)
            if (d.state.streamSource == arena.shadowRingVertices && c.court == 2) {
                EXPECT_EQ(d.kind, Kind::DrawPrimitive);
                EXPECT_EQ(d.primitive, gfx::PrimitiveType::TriangleStrip);
                // A strip of 194 vertices has 194 - 2 = 192 triangles.
                EXPECT_EQ(d.primitiveCount, 192u);
            }
    }
}

TEST_F(ArenaTest, RoundCourtsDrawTwoOrFourEmittersPerLaser)
{
    for (const uint8_t court : {2, 4, 5}) {
        arena.onDeviceDestroyed();
        startOn(court, 1);
        const auto draws = drawFrame();
        // Court 5 is the only large one in this list, so it alone has nine lasers.
        const int n = court == 5 ? 9 : 8;
        const bool hex = court != 2;
        const int perMesh1 = int(arena.launcherMesh.mesh()->subsetCount());
        const int perMesh2 = int(arena.launcher2Mesh.mesh()->subsetCount());
        // Each laser has two emitters from the first mesh, and on a hexagon two more from the
        // second. Court 5 thus has 18 of each, and the tube has none of the second kind.
        EXPECT_EQ(drawsFrom(draws, arena.launcherMesh.mesh()->vertexBuffer()), 2 * n * perMesh1);
        EXPECT_EQ(drawsFrom(draws, arena.launcher2Mesh.mesh()->vertexBuffer()), hex ? 2 * n * perMesh2 : 0);
        EXPECT_EQ(drawsFrom(draws, arena.laserVertices), n);
        EXPECT_EQ(drawsFrom(draws, arena.wallVertices), 1);
        EXPECT_EQ(drawsFrom(draws, arena.outerWallVertices), 1);
        EXPECT_EQ(drawsFrom(draws, arena.wallRimVertices), 1);
        EXPECT_EQ(drawsFrom(draws, arena.ledgeVertices), 1);
        EXPECT_EQ(drawsFrom(draws, arena.logoVertices), 1);
        for (const auto& d : draws) {
            if (d.state.streamSource == arena.wallVertices) {
                // 4608 indices / 3.
                EXPECT_EQ(d.primitiveCount, 1536u);
                EXPECT_EQ(d.state.texture, hex ? arena.hexTexture : arena.tubeTexture);
                EXPECT_EQ(d.state.renderStates[int(gfx::RenderState::Ambient)], 0x1A1A1A1Au);
            }
            if (d.state.streamSource == arena.outerWallVertices) {
                // The outer wall gets a brighter ambient than the inner one, so the state has to
                // be changed between the two draws.
                EXPECT_EQ(d.state.renderStates[int(gfx::RenderState::Ambient)], 0x66666666u);
            }
            if (d.state.streamSource == arena.logoVertices) {
                // Needed because the logo's v runs from 1.125 to -0.125. The addressing must be
                // put back afterwards, since the walls repeat their textures.
                EXPECT_EQ(d.state.samplerStates[int(gfx::SamplerState::AddressU)], gfx::TADDRESS_CLAMP);
                EXPECT_EQ(d.primitiveCount, UINT(arena.logoColumns * arena.logoRows * 2));
            }
            if (d.state.streamSource == arena.wallRimVertices) {
                EXPECT_EQ(d.state.texture, hex ? arena.hexEndTexture : arena.tubeEndTexture);
            }
            if (d.state.streamSource == arena.laserVertices) {
                EXPECT_EQ(d.primitiveCount, 96u);
                EXPECT_EQ(d.state.texture, arena.laserRedTexture); // competition rules
            }
        }
        // Addressing goes back to wrap after the logo.
        EXPECT_EQ(device.getSamplerState(gfx::SamplerState::AddressV), gfx::TADDRESS_WRAP);
    }
}

TEST_F(ArenaTest, RotatingCourtTurnsTheCourtButNotTheBackground)
{
    startOn(0, 0, 1);
    // The frame turns the court by the shown rotation, so setting this angle is enough and no game
    // step is needed.
    gGame.shownRotation.angle = 0.5f;
    const auto draws = drawFrame();
    const gfx::Matrix turn = gfx::MatrixRotationZ(0.5f);
    int checked = 0;
    for (const auto& d : draws) {
        const gfx::Matrix& w = d.state.transforms[0];
        if (d.state.streamSource == arena.laserVertices) {
            // Matrices apply from left to right: first the shift along z, then the turn about the
            // same axis, so the arch keeps its z.
            EXPECT_EQ(w, gfx::MatrixTranslation(0, 0, w(3, 2)) * turn);
            ++checked;
        }
        if (arena.backgroundMesh.loaded() && d.state.streamSource == arena.backgroundMesh.mesh()->vertexBuffer()) {
            // Lowered by the court's reach when turned, not rotated.
            const float W = gCourtHalfWidthTop, H = gCourtCeilingHeight, D = gCourtFloorDepth;
            // The distance from the axis to the farther corner of the box, plus 0.2. Lowered by
            // that much, the background stays clear of the court at any angle.
            const float m = std::sqrt(std::max(H, D) * std::max(H, D) + W * W) + 0.2f;
            EXPECT_EQ(w, gfx::MatrixScaling(2, 1.3f, 2) * gfx::MatrixTranslation(0, -m, 0));
            ++checked;
        }
    }
    // Eight arches alone give 8, so the count passes only if the background was drawn and checked
    // as well.
    EXPECT_GT(checked, 8);
}

TEST_F(ArenaTest, ServeStripsShowGreenOrRedAndFadeOverTwoSeconds)
{
    startOn(2);
    EXPECT_EQ(drawsFrom(drawFrame(), arena.serveStripVertices), 0); // nothing before a serve

    // panel 0 is green and 1 is red. A negative sinceFade means that no fade was started.
    struct Step { int panel; double sinceFade; int drawn; gfx::D3DCOLOR factor; };
    // All four bytes fade together, linearly over two seconds: after 0.5 s, 0.75 x 255 gives 0xBF,
    // and after 1 s, half gives 0x80. At 1.999 s the factor has rounded to zero but the strip is
    // still drawn; at 2.0 s it is not.
    for (const Step s : {Step{0, -1, 1, 0xFFFFFFFF}, Step{1, -1, 1, 0xFFFFFFFF}, Step{0, 0.5, 1, 0xBFBFBFBF},
                         Step{1, 1.0, 1, 0x80808080}, Step{0, 1.999, 1, 0x00000000}, Step{0, 2.0, 0, 0}}) {
        arena.showServePanel(s.panel);
        if (s.sinceFade >= 0) {
            // The fade starts from the clock's value at the time of the call, so the clock is set
            // before it and moved on after it.
            gSceneTestTime = 10.0;
            arena.fadeServePanel();
            gSceneTestTime = 10.0 + s.sinceFade;
        }
        const auto draws = drawFrame();
        ASSERT_EQ(drawsFrom(draws, arena.serveStripVertices), s.drawn) << s.sinceFade;
        for (const auto& d : draws)
            if (d.state.streamSource == arena.serveStripVertices) {
                EXPECT_EQ(d.state.texture, s.panel == 0 ? arena.panelGreenTexture : arena.panelRedTexture);
                EXPECT_EQ(d.state.renderStates[int(gfx::RenderState::TextureFactor)], s.factor) << s.sinceFade;
                // Both strips go out in one call, two triangles each.
                EXPECT_EQ(d.primitiveCount, 4u);
                EXPECT_EQ(d.state.stageStates[0][int(gfx::TextureStageState::AlphaOp)], gfx::TOP_MODULATE);
            }
        // The stage is handed back as the court drawing expects it.
        if (s.drawn == 0)
            continue;
        // Checked on the device after the frame and not in a recorded draw, because it is the
        // state left behind that matters to the next drawing.
        EXPECT_EQ(device.getTextureStageState(0, gfx::TextureStageState::AlphaOp), gfx::TOP_SELECTARG1);
        EXPECT_EQ(device.getTextureStageState(0, gfx::TextureStageState::ColorOp), gfx::TOP_MODULATE);
    }
    // Gone once faded out, and it stays gone until the next serve.
    EXPECT_EQ(arena.servePanel, 2);
    // The clock goes back to the middle of the fade, where a panel that was merely too old to show
    // would appear again.
    gSceneTestTime = 11.0;
    EXPECT_EQ(drawsFrom(drawFrame(), arena.serveStripVertices), 0);
}

TEST_F(ArenaTest, FailingCourtDrawIsReturned)
{
    startOn(0);
    // Set after startOn, so that creation and reset succeed and only the drawing fails. render is
    // called directly because drawFrame expects success.
    device.failDraws(true);
    EXPECT_EQ(arena.render(), E_FAIL);
}

} // namespace
