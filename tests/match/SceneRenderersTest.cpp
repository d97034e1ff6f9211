// The ball and paddle renderers on the recording device: what each draw uses from the
// frame's snapshot, the blend factors of the trail and the glow, the paddle flash and cues.

#include "SceneTestSupport.h"

namespace {

using Kind = gfx::RecordedCall::Kind;

// The recording device keeps each call together with the device state at that moment, so the tests
// can ask what a draw used after later calls have changed the state. The snapshot is filled by
// hand in place of a running match.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureSceneDataDir();
        ResetMatchWorld(hooks);
        gMotionBlur = 1; // off unless a test turns it on
        gControlQues = 0;
        gBallType = 2;
        gBall.radius = 0.08f;
        snapshot.view = gfx::MatrixLookAtLH(gfx::Vec3(0, 0, -2.24f), gfx::Vec3(0, 0, 10), gfx::Vec3(0, 1, 0));
        snapshot.projection = gfx::MatrixPerspectiveFovLH(0.785f, 4.0f / 3.0f, 0.1f, 100.0f);
    }
    void TearDown() override
    {
        // Both renderers are destroyed here even in tests that created one of them or already
        // destroyed it, so onDeviceDestroyed has to accept being called with nothing loaded and
        // being called twice.
        ball.onDeviceDestroyed();
        paddles.onDeviceDestroyed();
        SetGameHooks(nullptr);
    }

    // Returns copies of the calls, so the result stays valid after clearCalls. The default kind
    // covers mesh draws; the paddle quads use DrawPrimitive and the blur quad DrawPrimitiveUP.
    std::vector<gfx::RecordedCall> draws(Kind kind = Kind::DrawIndexedPrimitive) const
    {
        std::vector<gfx::RecordedCall> out;
        for (const auto& c : device.calls())
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

    // The newest entry is at index 0, and each step lies one unit deeper than the last, so z
    // identifies the entry. After pushSteps(5), trail.at(0) has z = 5 and trail.at(4) has z = 1.
    void pushSteps(int n)
    {
        for (int i = 0; i < n; ++i)
            snapshot.pushTrail(gfx::Vec3(0.1f * i, 0, 1.0f + i), gfx::MatrixRotationY(0.2f * i));
    }

    SceneHooks hooks;
    // Declared ahead of the renderers, the device is destroyed after them, so it still exists
    // while they let go of their resources.
    gfx::RecordingDevice device;
    RenderSnapshot snapshot;
    BallRenderer ball;
    PaddleRenderer paddles;
};

TEST_F(RendererTest, BallDeviceStepsMakeTheBlurTargetAndQuad)
{
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    ASSERT_NE(ball.blurTexture, nullptr);
    EXPECT_TRUE(ball.blurTexture->isRenderTarget());
    EXPECT_EQ(ball.blurTexture->format(), gfx::Format::A16B16G16R16F);
    EXPECT_EQ(ball.blurTexture->width(), 1024u);
    EXPECT_EQ(ball.ballDepth, 0.0f);
    // The quad is in screen coordinates, shifted by half a pixel: it runs from -0.5 to 1024 - 0.5
    // = 1023.5. Under Direct3D 9 rules this puts texel centres on pixel centres, so the target is
    // copied without smearing.
    EXPECT_FLOAT_EQ(gBlurQuad[0].x, 1023.5f);
    EXPECT_FLOAT_EQ(gBlurQuad[1].y, 767.5f);
    EXPECT_FLOAT_EQ(gBlurQuad[2].x, -0.5f);
    EXPECT_FLOAT_EQ(gBlurQuad[3].v, 1.0f);
    EXPECT_EQ(gBlurQuad[0].color, 0xAA808080u);
    EXPECT_EQ(gBlurQuad[0].rhw, 1.0f);
    // One material from the skin, ambient and specular taken from the diffuse white.
    ASSERT_EQ(ball.ballMesh.materials().size(), 1u);
    EXPECT_EQ(ball.ballMesh.materials()[0].ambient, gfx::ColorValue(1, 1, 1, 1));
    ASSERT_NE(ball.ballMesh.textures()[0], nullptr);
    auto* skinTexture = dynamic_cast<gfx::RecordingTexture*>(ball.ballMesh.textures()[0].get());
    ASSERT_NE(skinTexture, nullptr);
    EXPECT_NE(skinTexture->name().find("ball_soccer.jpg"), std::string::npos);

    // A new skin takes effect at the next reload; an unknown skin draws untextured.
    gBallType = 7;
    // Setting gBallType alone changes nothing on the ball. The reload reads it, and a skin without
    // a picture still returns S_OK, so the ball is drawn with its material colour.
    ASSERT_EQ(ball.reloadSkin(), S_OK);
    EXPECT_EQ(ball.skin, 7);
    EXPECT_EQ(ball.ballMesh.textures()[0], nullptr);
    ball.onDeviceDestroyed();
    EXPECT_EQ(ball.blurTexture, nullptr);
    EXPECT_FALSE(ball.ballMesh.loaded());
}

TEST_F(RendererTest, ResetAfterABackBufferResizeRemakesTheBlurTarget)
{
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    const gfx::TexturePtr first = ball.blurTexture;
    ASSERT_EQ(ball.onDeviceReset(), S_OK);
    EXPECT_EQ(ball.blurTexture, first); // same size: kept
    // The target has to match the back buffer, and the quad's corners come from the same size, so
    // a resize must renew both: 800 - 0.5 = 799.5 and 600 - 0.5 = 599.5.
    device.resizeBackBuffer(800, 600);
    ASSERT_EQ(ball.onDeviceReset(), S_OK);
    ASSERT_NE(ball.blurTexture, nullptr);
    EXPECT_EQ(ball.blurTexture->width(), 800u);
    EXPECT_EQ(ball.blurTexture->height(), 600u);
    EXPECT_FLOAT_EQ(gBlurQuad[0].x, 799.5f);
    EXPECT_FLOAT_EQ(gBlurQuad[1].y, 599.5f);
}

TEST_F(RendererTest, MissingBallMeshFailsTheDeviceStep)
{
    DataDirOverride data(DataFolderWithout("noball", {"Models/soccer.X"}));
    // The mesh is required, unlike the skin: without its file the device step fails, whereas a
    // missing skin only leaves the ball untextured.
    EXPECT_TRUE(FAILED(ball.onDeviceCreated(&device)));
}

TEST_F(RendererTest, EmptyTrailDrawsNoBall)
{
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    // Both settings are tried because each takes its own path. With no entry there is no newest
    // position to draw at, and both calls must return success without drawing.
    for (const int32_t blur : {1, 0}) {
        gMotionBlur = blur;
        device.clearCalls();
        ASSERT_EQ(ball.renderBlurTexture(snapshot), S_OK);
        ASSERT_EQ(ball.drawBall(snapshot, false), S_OK);
        EXPECT_EQ(draws().size(), 0u);
    }
}

struct DirectCase {
    float glow;
    gfx::D3DCOLOR factor;
};

class BallDirectCases : public RendererTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(BallDirectCases, DrawnDirectlyTheNewestCopyBlendsByOneMinusGlow)
{
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    pushSteps(5);
    snapshot.glowAmount = GetParam().glow;
    device.clearCalls();
    ASSERT_EQ(ball.render(snapshot), S_OK);
    const auto d = draws();
    // Five entries are in the trail, but the count is that of a single copy: one draw for each
    // subset of the mesh.
    ASSERT_EQ(d.size(), size_t(ball.ballMesh.mesh()->subsetCount()));
    const auto& s = d[0].state;
    // The factor is (1 - glow) * 255 in every channel. A glow of 0.25 gives 0.75 * 255 = 191.25,
    // hence 191 or 0xBF.
    EXPECT_EQ(s.renderStates[int(gfx::RenderState::BlendFactor)], GetParam().factor);
    EXPECT_EQ(s.renderStates[int(gfx::RenderState::SrcBlend)], gfx::BLEND_BLENDFACTOR);
    // The pixel becomes ball * f + scene * (1 - f). With full glow f is 0 and the scene shows
    // through unchanged; with no glow the ball covers it.
    EXPECT_EQ(s.renderStates[int(gfx::RenderState::DestBlend)], gfx::BLEND_INVBLENDFACTOR);
    EXPECT_EQ(s.renderStates[int(gfx::RenderState::Ambient)], 0xFF666666u);
    // Placed at the newest entry, scaled by the radius, turned by its orientation.
    const TrailEntry& newest = snapshot.trail.at(0);
    // Vectors multiply from the left, so the ball is scaled, then turned, then moved. With the
    // translation first, the radius of 0.08 would shrink the position too and the rotation would
    // swing the ball around the origin.
    EXPECT_EQ(s.transforms[0], gfx::MatrixScaling(0.08f, 0.08f, 0.08f) * newest.orientation *
                                   gfx::MatrixTranslation(newest.position.x, newest.position.y, newest.position.z));
    EXPECT_FALSE(s.lightEnabled[1]); // no glow colour, no glow light
    EXPECT_TRUE(s.lightEnabled[0]);
    EXPECT_FLOAT_EQ(s.lights[0].diffuse.r, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Glow, BallDirectCases,
                         ::testing::Values(DirectCase{0.0f, 0xFFFFFFFF}, DirectCase{1.0f, 0x00000000},
                                           DirectCase{0.25f, 0xBFBFBFBF}, DirectCase{0.5f, 0x80808080}));

TEST_F(RendererTest, BlurPassAddsEveryTrailCopyWithItsShare)
{
    gMotionBlur = 0;
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    const UINT subsets = ball.ballMesh.mesh()->subsetCount();
    // 12 is more than the pass can use, so it checks the limit: the newest eight are drawn and the
    // four oldest are skipped.
    for (const int steps : {1, 4, 8, 12}) {
        snapshot.clearTrail();
        pushSteps(steps);
        snapshot.glowAmount = 0.2f;
        device.clearCalls();
        ASSERT_EQ(ball.renderBlurTexture(snapshot), S_OK);
        const int copies = std::min(steps, 8);
        const auto d = draws();
        ASSERT_EQ(d.size(), size_t(copies) * subsets) << steps;
        // The copies share 1 - 0.2 = 0.8 equally. Four copies get 0.2 each, 51 or 0x33 per
        // channel; eight get 0.1 each, 0x1A. However long the trail, the sum stays near 0.8, so
        // the ball does not grow brighter with more entries.
        EXPECT_EQ(d[0].state.renderStates[int(gfx::RenderState::BlendFactor)], FactorColour(0.8f / float(copies)));
        // A destination factor of one adds each copy to what is already there. Depth testing is
        // off because a nearer copy would otherwise keep out the ones behind it, and their shares
        // would be lost.
        EXPECT_EQ(d[0].state.renderStates[int(gfx::RenderState::DestBlend)], gfx::BLEND_ONE);
        EXPECT_EQ(d[0].state.renderStates[int(gfx::RenderState::ZEnable)], 0u);
        // Into the blur target, cleared to transparent black first; the back buffer after.
        const auto& calls = device.calls();
        ASSERT_EQ(calls[0].kind, Kind::SetRenderTarget);
        EXPECT_EQ(calls[1].kind, Kind::Clear);
        // The clear has to be zero in alpha as well as colour: the copies are added to it, and an
        // alpha of 0 later leaves the scene untouched wherever no copy was drawn.
        EXPECT_EQ(calls[1].color, 0u);
        EXPECT_EQ(calls.back().kind, Kind::SetRenderTarget);
        EXPECT_EQ(device.getRenderTarget(), nullptr);
        // The oldest copy drawn last.
        const TrailEntry& oldest = snapshot.trail.at(copies - 1);
        // Element (3, 2) is the z of the translation. After 12 steps the eighth newest entry is
        // at(7), with z = 5.
        EXPECT_FLOAT_EQ(d.back().state.transforms[0](3, 2), oldest.position.z);
    }

    // The frame then lays the target over the scene at the ball's depth.
    device.clearCalls();
    ASSERT_EQ(ball.render(snapshot), S_OK);
    const auto quad = draws(Kind::DrawPrimitiveUP);
    ASSERT_EQ(quad.size(), 1u);
    EXPECT_EQ(quad[0].state.texture, ball.blurTexture);
    EXPECT_EQ(quad[0].primitive, gfx::PrimitiveType::TriangleStrip);
    // The target's colours were already multiplied by their shares when the copies were added, so
    // the source factor is one. Multiplying by alpha again would darken the trail.
    EXPECT_EQ(quad[0].state.renderStates[int(gfx::RenderState::SrcBlend)], gfx::BLEND_ONE);
    EXPECT_EQ(quad[0].state.renderStates[int(gfx::RenderState::DestBlend)], gfx::BLEND_INVSRCALPHA);
    gfx::VertexScreenColorTex first;
    std::memcpy(&first, quad[0].vertices.data(), sizeof(first));
    // Vec3TransformCoord divides by w, so this is a depth from 0 to 1. The whole quad takes the
    // depth of the newest entry, whatever the depths of the older copies in it.
    const float depth = gfx::Vec3TransformCoord(snapshot.trail.at(0).position, snapshot.view * snapshot.projection).z;
    EXPECT_FLOAT_EQ(ball.ballDepth, depth);
    EXPECT_FLOAT_EQ(first.z, depth);
    EXPECT_GT(depth, 0.0f);
    EXPECT_LT(depth, 1.0f);
}

TEST_F(RendererTest, GlowColourLightsTheBallFromBehind)
{
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    pushSteps(3);
    // The bytes after alpha are red 255, green 128 and blue 0. A non-zero colour is enough to
    // switch the light on; its alpha is passed along but does not decide.
    snapshot.glowColour = 0x00FF8000; // alpha 0 still lights
    device.clearCalls();
    ASSERT_EQ(ball.drawBall(snapshot, false), S_OK);
    const auto d = draws();
    ASSERT_FALSE(d.empty());
    const auto& s = d[0].state;
    ASSERT_TRUE(s.lightEnabled[1]);
    EXPECT_FLOAT_EQ(s.lights[1].diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(s.lights[1].diffuse.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(s.lights[1].diffuse.a, 0.0f);
    // The light stands four radii nearer the camera than the newest entry: 3 - 4 * 0.08 = 2.68.
    EXPECT_FLOAT_EQ(s.lights[1].position.z, snapshot.trail.at(0).position.z - 4 * 0.08f);
    EXPECT_FLOAT_EQ(s.lights[1].attenuation1, 1.0f);
    // The light state belongs to the device, so leaving it on would tint whatever is drawn next.
    EXPECT_FALSE(device.isLightEnabled(1)); // switched off after the ball
}

TEST_F(RendererTest, GlowAboveOneIsRefused)
{
    ASSERT_EQ(ball.onDeviceCreated(&device), S_OK);
    pushSteps(2);
    snapshot.glowAmount = 1.5f;
    // The copies share 1 - glow, which would be negative here. FactorColour would clamp that to 0
    // and hide the mistake, so drawBall throws instead.
    EXPECT_THROW(ball.drawBall(snapshot, true), std::invalid_argument);
}

TEST(PaddleFlash, RisesHoldsAndFades)
{
    // f: the grey level (-1: no flash at all, factor 0). Truncation may land one below a round value.
    struct Case { double t; int f; };
    // The grey level climbs to 200 in the first 0.1 s, holds, and is back at 0 by 0.6 s. At 0.05
    // it is halfway up, at 100. At 0.45 it is halfway down a fade from 0.3 to 0.6: 200 * 0.15 /
    // 0.3 = 100.
    for (const Case c : {Case{-0.01, -1}, Case{0.0, 0}, Case{0.05, 100}, Case{0.1, 200}, Case{0.29, 200},
                         Case{0.45, 100}, Case{0.5999, 0}, Case{0.6, -1}, Case{5.0, -1}}) {
        const gfx::D3DCOLOR factor = PaddleFlashFactor(c.t);
        if (c.f < 0) {
            EXPECT_EQ(factor, 0u) << c.t;
            continue;
        }
        // A flash at level 0 still has full alpha (0xFF000000), which sets it apart from no flash,
        // where the whole factor is 0.
        EXPECT_EQ(gfx::ColorA(factor), 255u) << c.t;
        EXPECT_EQ(gfx::ColorR(factor), gfx::ColorG(factor));
        EXPECT_EQ(gfx::ColorR(factor), gfx::ColorB(factor));
        EXPECT_NEAR(int(gfx::ColorR(factor)), c.f, 1) << c.t;
    }
}

class PaddleTestBase : public RendererTest {
protected:
    void SetUp() override
    {
        // The base step resets the match world, so it has to run before the paddles are filled in.
        RendererTest::SetUp();
        const float w = 0.2f, h = 0.15f;
        // The order is left bottom, left top, right bottom, right top, the zigzag of a triangle
        // strip. The texture coordinates and the cue test below rely on the same order.
        const gfx::Vec3 corners[4] = {{-w, -h, 0}, {-w, h, 0}, {w, -h, 0}, {w, h, 0}};
        for (int k = 0; k < 4; ++k) {
            gMyPaddle.corners[k] = corners[k];
            gOppPaddle.corners[k] = corners[k];
        }
        gMyPaddle.width = 0.4f;
        gOppPaddle.width = 0.4f;
        // A contact this far back is past the 0.6 s flash, so the paddles start without one.
        gMyPaddle.lastContactTime = -100;
        gOppPaddle.lastContactTime = -100;
        snapshot.myPaddlePosition = gfx::Vec3(0.1f, 0.05f, 0);
        snapshot.myPaddleNormal = gfx::Vec3(0, 0, 1);
        snapshot.myPaddleWorld = gfx::MatrixTranslation(0.1f, 0.05f, 0);
        snapshot.oppPaddlePosition = gfx::Vec3(0, 0, 10);
        snapshot.oppPaddleNormal = gfx::Vec3(0, 0, -1);
        snapshot.oppPaddleWorld = gfx::MatrixTranslation(0, 0, 10);
        hooks.makeRecord(MatchSettings{0, 0, 1, 0, 0, 0}); // competition rules
        hooks.mouse = ScreenPoint{600, 300};
        // The corners must be in place by now, because the quads are built from them. The textures
        // are loaded by the reset step that follows, so both calls are needed before drawing.
        ASSERT_EQ(paddles.onDeviceCreated(&device), S_OK);
        ASSERT_EQ(paddles.onDeviceReset(), S_OK);
    }

    // A recorded call does not name its mesh, so draws are matched by the vertex buffer that was
    // bound.
    int drawsOf(const gfx::MeshPtr& mesh) const
    {
        int n = 0;
        for (const auto& c : draws())
            n += c.state.streamSource == mesh->vertexBuffer();
        return n;
    }
};

TEST_F(PaddleTestBase, QuadsUseTheUpperThreeQuartersOfThePicture)
{
    ASSERT_NE(paddles.myQuad, nullptr);
    // Four vertices of five floats, three for position and two for texture: 4 * 5 * 4 = 80 bytes.
    ASSERT_EQ(paddles.myQuad->size(), 80u);
    gfx::VertexXyzTex v[4];
    std::memcpy(v, paddles.myQuad->bytes(), sizeof(v));
    // v grows downwards in the picture, so the top corners take 0 and the bottom ones 0.75. The
    // lowest quarter of the picture is never shown.
    const float uv[4][2] = {{0, 0.75f}, {0, 0}, {1, 0.75f}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, gMyPaddle.corners[k].x);
        EXPECT_EQ(v[k].y, gMyPaddle.corners[k].y);
        EXPECT_EQ(v[k].u, uv[k][0]);
        EXPECT_EQ(v[k].v, uv[k][1]);
    }
    // A match set-up with other paddle sizes rebuilds both.
    gOppPaddle.corners[3] = gfx::Vec3(0.5f, 0.4f, 0);
    const gfx::VertexBufferPtr before = paddles.oppQuad;
    // The quads hold copies of the corners, so changing a paddle's corners has no effect on the
    // drawing until they are rebuilt.
    ASSERT_EQ(paddles.rebuildQuads(), S_OK);
    EXPECT_NE(paddles.oppQuad, before);
    std::memcpy(v, paddles.oppQuad->bytes(), sizeof(v));
    EXPECT_EQ(v[3].x, 0.5f);
}

struct PaddleDrawCase {
    const char* name;
    bool mine;
    uint8_t rules;
    int32_t cues; // controlQues setting: 0 on, 1 off
    // markers is the expected count for the marker mesh and for its stem alike, since the two
    // appear together.
    int cueDraws, markers;
};

class PaddleDrawCases : public PaddleTestBase, public ::testing::WithParamInterface<PaddleDrawCase> {};

TEST_P(PaddleDrawCases, CuesForTheLocalPaddleAndMarkersOutsideChallengeRules)
{
    const PaddleDrawCase c = GetParam();
    hooks.makeRecord(MatchSettings{0, 0, c.rules, 0, 0, 0});
    // The snapshot takes its values after the record has changed, so that the drawing sees this
    // case's rules and not those of SetUp.
    TakeFrameValues(snapshot.frame);
    gControlQues = c.cues;
    device.clearCalls();
    ASSERT_EQ(paddles.render(snapshot, c.mine), S_OK);
    const auto quads = draws(Kind::DrawPrimitive);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].state.streamSource, c.mine ? paddles.myQuad : paddles.oppQuad);
    EXPECT_EQ(quads[0].state.texture, c.mine ? paddles.myTexture : paddles.oppTexture);
    EXPECT_EQ(quads[0].state.transforms[0], c.mine ? snapshot.myPaddleWorld : snapshot.oppPaddleWorld);
    // Without culling the flat quad is visible from both sides, whichever way the paddle is
    // turned.
    EXPECT_EQ(quads[0].state.renderStates[int(gfx::RenderState::CullMode)], gfx::CULL_NONE);
    // The stage adds the texture factor to the picture, so the flash brightens the paddle and a
    // factor of 0 leaves it as it is.
    EXPECT_EQ(quads[0].state.stageStates[0][int(gfx::TextureStageState::ColorOp)], gfx::TOP_ADD);
    EXPECT_EQ(drawsOf(paddles.cueMesh), c.cueDraws);
    EXPECT_EQ(drawsOf(paddles.markerMesh), c.markers);
    EXPECT_EQ(drawsOf(paddles.stemMesh), c.markers);
}

INSTANTIATE_TEST_SUITE_P(Paddles, PaddleDrawCases,
                         ::testing::Values(PaddleDrawCase{"mineCompetition", true, 1, 0, 4, 1},
                                           PaddleDrawCase{"mineCuesOff", true, 1, 1, 0, 1},
                                           PaddleDrawCase{"mineChallenge", true, 0, 0, 4, 0},
                                           PaddleDrawCase{"oppCompetition", false, 1, 0, 0, 1},
                                           PaddleDrawCase{"oppChallenge", false, 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaddleTestBase, CuesRunFromTheCursorPointToTheCorners)
{
    device.clearCalls();
    ASSERT_EQ(paddles.render(snapshot, true), S_OK);
    gfx::Vec2 target;
    // The expected start is the cursor point (600, 300), the same as the hooks' mouse, carried
    // into the world on the plane z = -0.1.
    ScreenToPlanePoint(target, CameraMatrices{snapshot.view, snapshot.projection}, hooks.viewport(), 600, 300, -0.1f);
    int k = 0;
    for (const auto& c : draws()) {
        if (c.state.streamSource != paddles.cueMesh->vertexBuffer())
            continue;
        // The cone's far end (z = 1 of the unit cone) lands on 80 % of the corner, placed as the paddle.
        const gfx::Vec3 end = gfx::Vec3TransformCoord(gfx::Vec3(0, 0, 0.5f), c.state.transforms[0]);
        const gfx::Vec3 start = gfx::Vec3TransformCoord(gfx::Vec3(0, 0, -0.5f), c.state.transforms[0]);
        const gfx::Vec3 corner = gMyPaddle.corners[k] * 0.8f + snapshot.myPaddlePosition;
        EXPECT_NEAR(start.x, target.x, 1e-4f);
        EXPECT_NEAR(start.z, -0.1f, 1e-4f);
        EXPECT_NEAR(end.x - start.x, corner.x - target.x, 1e-4f) << k;
        EXPECT_NEAR(end.y - start.y, corner.y - target.y, 1e-4f) << k;
        EXPECT_NEAR(end.z, snapshot.myPaddlePosition.z, 1e-4f);
        EXPECT_EQ(c.state.material.diffuse.a, 64.0f / 255.0f);
        // k advances on cue draws alone, so the cues must be drawn in corner order. The final
        // count of four also keeps the test from passing when none was drawn.
        ++k;
    }
    EXPECT_EQ(k, 4);
}

TEST_F(PaddleTestBase, FlashFollowsTheLastContact)
{
    hooks.now = 200.0;
    gMyPaddle.lastContactTime = 199.8; // 0.2 s ago: holding
    TakeFrameValues(snapshot.frame);   // the frame sees the contact through the step's copy
    device.clearCalls();
    ASSERT_EQ(paddles.render(snapshot, true), S_OK);
    // 0.2 s after the contact the level is 200, which is 0xC8 in each colour channel under full
    // alpha.
    EXPECT_EQ(draws(Kind::DrawPrimitive)[0].state.renderStates[int(gfx::RenderState::TextureFactor)], 0xFFC8C8C8u);
    // One second ago is past the flash, yet the next draw still shows the old one, because render
    // reads the contact time from the snapshot and not from gMyPaddle. This keeps one frame
    // consistent while the match goes on changing the paddle.
    gMyPaddle.lastContactTime = 199.0;
    device.clearCalls();
    ASSERT_EQ(paddles.render(snapshot, true), S_OK);
    EXPECT_EQ(draws(Kind::DrawPrimitive)[0].state.renderStates[int(gfx::RenderState::TextureFactor)], 0xFFC8C8C8u)
        << "a contact not yet published shows at the next step";
    TakeFrameValues(snapshot.frame);
    device.clearCalls();
    ASSERT_EQ(paddles.render(snapshot, true), S_OK);
    EXPECT_EQ(draws(Kind::DrawPrimitive)[0].state.renderStates[int(gfx::RenderState::TextureFactor)], 0u);
}

TEST_F(PaddleTestBase, MarkerStandsInFrontOfTheFacingDirection)
{
    device.clearCalls();
    ASSERT_EQ(paddles.render(snapshot, false), S_OK);
    for (const auto& c : draws()) {
        if (c.state.streamSource == paddles.markerMesh->vertexBuffer()) {
            // The opponent faces -z: the marker stands 1.5 widths behind its face, on the far side.
            EXPECT_FLOAT_EQ(c.state.transforms[0](3, 2), 10.0f + 0.6f);
            EXPECT_EQ(c.state.material.diffuse, gfx::ColorValue(1, 0, 1, 1));
            EXPECT_EQ(c.state.renderStates[int(gfx::RenderState::AlphaBlendEnable)], 0u);
        }
        if (c.state.streamSource == paddles.stemMesh->vertexBuffer()) {
            // The stem is also one unit long and centred, so its two ends show where it starts and
            // stops: at the marker and at the paddle.
            const gfx::Vec3 a = gfx::Vec3TransformCoord(gfx::Vec3(0, 0, -0.5f), c.state.transforms[0]);
            const gfx::Vec3 b = gfx::Vec3TransformCoord(gfx::Vec3(0, 0, 0.5f), c.state.transforms[0]);
            EXPECT_NEAR(a.z, 10.6f, 1e-4f);
            EXPECT_NEAR(b.z, 10.0f, 1e-4f); // reaches the paddle's centre
        }
    }
}

TEST_F(PaddleTestBase, PaddleTexturesFollowResetAndLoss)
{
    EXPECT_NE(paddles.myTexture, nullptr);
    EXPECT_NE(paddles.oppTexture, nullptr);
    paddles.onDeviceLost();
    EXPECT_EQ(paddles.myTexture, nullptr);
    device.failFile(platform::DataPath("Art\\paddle-opp.png"));
    // The failure is reported, but the texture loaded before it is kept, so after E_FAIL one
    // paddle has its picture and the other has null.
    EXPECT_EQ(paddles.onDeviceReset(), E_FAIL);
    EXPECT_NE(paddles.myTexture, nullptr);
    EXPECT_EQ(paddles.oppTexture, nullptr);
}

} // namespace
