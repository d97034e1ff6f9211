// The match scene drawn by the real OpenGL device on the offscreen context with the
// generated data files: a box court and a tube court fill the frame, and the ball shows
// where the camera projects it.

#include "SceneTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class ScenePixelTest : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already chosen in the environment. The variable has
        // to be set before the context is made.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        EnsureSceneDataDir();
        context = std::make_unique<gfx::OffscreenContext>(1024, 768);
        ASSERT_TRUE(context->ok()) << context->error();
        // OpenGL calls act on the thread's current context, so the context must be current before
        // the device is created.
        ASSERT_TRUE(context->makeCurrent());
        std::string error;
        device = gfx::CreateGLDevice(1024, 768, &error);
        ASSERT_NE(device, nullptr) << error;
        device->attachThread();

        ResetMatchWorld(hooks);
        hooks.arena = &arena;
        // The setting is inverted: 1 turns motion blur off and 0 turns it on, as the blur tests
        // below do.
        gMotionBlur = 1;
        gBall.radius = 0.08f;
        MatchSettings s;
        s.court = GetParam();
        s.rules = 1;
        hooks.makeRecord(s);
        gGame.kind = GameKind::Challenge;
        ASSERT_EQ(arena.onDeviceCreated(device.get()), S_OK);
        ASSERT_EQ(arena.onDeviceReset(), S_OK);
        ASSERT_EQ(ballRenderer.onDeviceCreated(device.get()), S_OK);

        camera.view = gfx::MatrixLookAtLH(gfx::Vec3(0, 0.1f, -2.24f), gfx::Vec3(0, 0, 10), gfx::Vec3(0, 1, 0));
        camera.projection = gfx::MatrixPerspectiveFovLH(0.785f, 4.0f / 3.0f, 0.1f, 100.0f);
        // The snapshot gets the same matrices as the camera. The ball is drawn from the snapshot,
        // but the tests find its pixel through the camera, so a difference would make them sample
        // the wrong place.
        snapshot.view = camera.view;
        snapshot.projection = camera.projection;
    }
    void TearDown() override
    {
        // Google Test runs TearDown even when an ASSERT in SetUp has failed, so the device may be
        // null here.
        if (device) {
            ballRenderer.onDeviceDestroyed();
            arena.onDeviceLost();
            arena.onDeviceDestroyed();
            device->detachThread();
        }
        gGame.kind = GameKind::NoGame;
        SetGameHooks(nullptr);
        // The device goes before the context, because its OpenGL objects can be deleted only while
        // their context exists.
        device.reset();
        context.reset();
    }

    gfx::Image frame(bool withBall)
    {
        device->beginScene();
        device->clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xFF000000, 1.0f);
        device->setTransform(gfx::TransformType::View, camera.view);
        device->setTransform(gfx::TransformType::Projection, camera.projection);
        gfx::StateBlockPtr block;
        // The block is taken after the camera transforms are set. Applying it after the arena
        // brings those transforms and the other saved states back, so the ball does not inherit
        // what the arena changed. Applying it again after the ball does the same for whatever
        // follows.
        device->createStateBlock(&block);
        EXPECT_EQ(arena.render(), S_OK);
        block->apply();
        if (withBall) {
            EXPECT_EQ(ballRenderer.render(snapshot), S_OK);
        }
        block->apply();
        device->endScene();
        gfx::Image image;
        EXPECT_EQ(device->readPixels(&image), S_OK);
        return image;
    }

    SceneHooks hooks;
    std::unique_ptr<gfx::OffscreenContext> context;
    std::unique_ptr<gfx::GLDevice> device;
    ArenaScene arena;
    BallRenderer ballRenderer;
    RenderSnapshot snapshot;
    CameraMatrices camera;
};

TEST_P(ScenePixelTest, CourtFillsTheFrameAndTheBallShowsWhereProjected)
{
    const gfx::Vec3 ballAt(0.2f, -0.1f, 2.0f);
    gBall.position = ballAt; // the shadow ring follows it
    // The ball's position is set before both frames, so the shadow ring is in both pictures and
    // the ball itself is the difference between them.
    const gfx::Image court = frame(false);
    int lit = 0;
    // The mask drops the alpha byte, because opaque black (0xFF000000), the clear colour, would
    // otherwise count as lit. The limit below is 786432 * 9 / 10 = 707788 pixels.
    for (const gfx::D3DCOLOR c : court.pixels)
        lit += (c & 0x00FFFFFF) != 0;
    EXPECT_GT(lit, int(court.pixels.size() * 9 / 10)) << "most of the frame shows backdrop or court";

    snapshot.pushTrail(ballAt, gfx::MatrixIdentity());
    const gfx::Image withBall = frame(true);
    const ScreenPoint p = WorldToScreen(camera, device->getViewport(), ballAt);
    // These bounds keep the seven columns sampled around the point inside the 1024-pixel frame.
    ASSERT_GT(p.x, 10);
    ASSERT_LT(p.x, 1014);
    // The block is 7 by 7, 49 pixels, of which more than 40 must differ. At a distance of about
    // 4.24 the ball's radius of 0.08 covers roughly 17 pixels, so the block lies well within the
    // ball.
    int changed = 0, far = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            changed += withBall.at(UINT(p.x + dx), UINT(p.y + dy)) != court.at(UINT(p.x + dx), UINT(p.y + dy));
    // Well away from the ball nothing changes.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            far += withBall.at(UINT(100 + dx), UINT(100 + dy)) != court.at(UINT(100 + dx), UINT(100 + dy));
    EXPECT_GT(changed, 40) << "the ball covers its projected point";
    EXPECT_EQ(far, 0);
}

TEST_P(ScenePixelTest, MotionBlurLaysTheTrailOverTheScene)
{
    gMotionBlur = 0;
    gBall.position = gfx::Vec3(0, 0, -1); // no shadow ring
    const gfx::Image court = frame(false);
    const gfx::Vec3 ballAt(-0.2f, 0.1f, 1.5f);
    // Eight entries are as many as the blur pass uses. They lie 0.01 apart in depth, so on screen
    // the copies fall almost on one another and their shares add up at one spot.
    for (int i = 0; i < 8; ++i)
        snapshot.pushTrail(ballAt + gfx::Vec3(0, 0, 0.01f * float(i)), gfx::MatrixIdentity());
    // The blur target must be filled before the frame is drawn, since render only lays the
    // finished target over the scene. A null render target afterwards means the back buffer is
    // selected again.
    ASSERT_EQ(ballRenderer.renderBlurTexture(snapshot), S_OK);
    EXPECT_EQ(device->getRenderTarget(), nullptr);
    const gfx::Image blurred = frame(true);
    const ScreenPoint p = WorldToScreen(camera, device->getViewport(), ballAt);
    int changed = 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            changed += blurred.at(UINT(p.x + dx), UINT(p.y + dy)) != court.at(UINT(p.x + dx), UINT(p.y + dy));
    EXPECT_GT(changed, 40) << "the accumulated copies show at the ball";
    EXPECT_EQ(blurred.at(40, 700), court.at(40, 700));
}

// The blur pass touches only the trail's rectangle: a trail that moved leaves nothing behind,
// the picture is the one a fresh target gives, and no copy is cut at the rectangle's edge.
TEST_P(ScenePixelTest, BlurOfAMovedTrailMatchesAFreshTargetAndStaysInsideItsRectangle)
{
    gMotionBlur = 0;
    gBall.position = gfx::Vec3(0, 0, -1);
    // The old trail is cleared first, so each call leaves exactly eight entries, the newest being
    // the farthest right and deepest.
    auto trailAt = [&](gfx::Vec3 at) {
        snapshot.clearTrail();
        for (int i = 0; i < 8; ++i)
            snapshot.pushTrail(at + gfx::Vec3(0.03f * float(i), 0, 0.05f * float(i)), gfx::MatrixIdentity());
    };
    trailAt(gfx::Vec3(-0.5f, 0.2f, 1.0f));
    // This first pass leaves copies at the left of the target, which the second pass has to remove
    // although its own rectangle lies elsewhere.
    ASSERT_EQ(ballRenderer.renderBlurTexture(snapshot), S_OK);
    trailAt(gfx::Vec3(0.4f, -0.2f, 2.0f));
    ASSERT_EQ(ballRenderer.renderBlurTexture(snapshot), S_OK);
    const gfx::Image moved = frame(true);
    const gfx::Image court = frame(false); // the scene changes with time: taken right after
    const RECT r = ballRenderer.blurRect;
    // An empty rectangle would make the edge checks below meaningless.
    ASSERT_LT(r.left, r.right);

    BallRenderer fresh;
    ASSERT_EQ(fresh.onDeviceCreated(device.get()), S_OK);
    ASSERT_EQ(fresh.renderBlurTexture(snapshot), S_OK);
    // Texture and rectangle are swapped together, because the rectangle says which part of that
    // texture holds the trail. The same renderer then draws the frame with the fresh target, and
    // swapping back returns each resource to its owner before fresh is destroyed.
    std::swap(ballRenderer.blurTexture, fresh.blurTexture);
    std::swap(ballRenderer.blurRect, fresh.blurRect);
    const gfx::Image once = frame(true);
    std::swap(ballRenderer.blurTexture, fresh.blurTexture);
    std::swap(ballRenderer.blurRect, fresh.blurRect);
    fresh.onDeviceDestroyed();

    int changed = 0, outside = 0, atEdge = 0;
    for (UINT y = 0; y < court.height; ++y)
        for (UINT x = 0; x < court.width; ++x) {
            EXPECT_EQ(moved.at(x, y), once.at(x, y)) << x << "," << y;
            if (moved.at(x, y) == court.at(x, y))
                continue;
            ++changed;
            const LONG ix = LONG(x), iy = LONG(y);
            // Right and bottom are exclusive, so the last column inside is r.right - 1. A changed
            // pixel on the border would mean the rectangle fits too tightly.
            if (ix < r.left || ix >= r.right || iy < r.top || iy >= r.bottom)
                ++outside;
            else if (ix == r.left || ix == r.right - 1 || iy == r.top || iy == r.bottom - 1)
                ++atEdge;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(atEdge, 0) << "a copy reaching the rectangle's edge would be cut";
}

// Small trail copies are drawn with fewer of the mesh's rows and columns; the trail they
// add up to is the whole mesh's within a small tolerance, and a copy near the eye is whole.
TEST_P(ScenePixelTest, ATrailOfFewerFacesMatchesTheWholeMeshs)
{
    gMotionBlur = 0;
    const gfx::Viewport vp = device->getViewport();
    ASSERT_GT(ballRenderer.trailSteps().size(), 2u) << "the ball mesh is a grid of rows and columns";
    EXPECT_EQ(ballRenderer.trailStep(gfx::Vec3(0, 0, -2.0f), camera.view, camera.projection, vp.Width, vp.Height), 1)
        << "a ball filling much of the screen keeps every face";

    auto blurTarget = [&](float shapeError, gfx::Vec3 at) {
        ballRenderer.trailShapeError = shapeError;
        snapshot.clearTrail();
        for (int i = 0; i < 8; ++i)
            snapshot.pushTrail(at + gfx::Vec3(0.02f * float(i), -0.01f * float(i), 0.06f * float(i)),
                               gfx::MatrixRotationY(0.4f * float(i)) * gfx::MatrixRotationX(0.25f * float(i)));
        EXPECT_EQ(ballRenderer.renderBlurTexture(snapshot), S_OK);
        device->setRenderTarget(ballRenderer.blurTexture);
        gfx::Image image;
        EXPECT_EQ(device->readPixels(&image), S_OK);
        device->setRenderTarget(nullptr);
        return image;
    };
    // Near and far along the court: the coarser the copies the farther away.
    for (const gfx::Vec3 at : {gfx::Vec3(-0.2f, 0.1f, 0.5f), gfx::Vec3(0.1f, -0.1f, 2.0f), gfx::Vec3(0.3f, 0.2f, 6.0f)}) {
        ballRenderer.trailShapeError = 0.5f;
        const int32_t step = ballRenderer.trailStep(at, camera.view, camera.projection, vp.Width, vp.Height);
        EXPECT_GT(step, 1) << "at z " << at.z;
        const gfx::Image coarse = blurTarget(0.5f, at);
        const RECT r = ballRenderer.blurRect;
        const gfx::Image whole = blurTarget(0.0f, at);
        ASSERT_LT(r.left, r.right);
        int largest = 0, lit = 0, off = 0;
        double sum = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                const gfx::D3DCOLOR a = coarse.at(UINT(x), UINT(y)), b = whole.at(UINT(x), UINT(y));
                lit += (b >> 24) != 0;
                int most = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
                    most = std::max(most, d);
                    sum += d;
                }
                largest = std::max(largest, most);
                off += most > 8;
            }
        ASSERT_GT(lit, 20) << "the trail is drawn at z " << at.z;
        // A pixel on a copy's outline may gain or lose that copy's share (an eighth), at most two
        // outlines meet in one; inside the outlines the copies agree.
        EXPECT_LE(largest, 2 * 255 / 8 + 2) << "at z " << at.z << ", step " << step;
        EXPECT_LT(off, lit * 6 / 100) << "at z " << at.z << ", step " << step;
        EXPECT_LT(sum / double(lit * 4), 1.5) << "at z " << at.z << ", step " << step;
    }
}

// The backdrop fills only what the opaque meshes leave uncovered, and the court's blended
// parts still lie over it.
TEST_P(ScenePixelTest, TheBackdropShowsOnlyWhereNoMeshCoversIt)
{
    gBall.position = gfx::Vec3(0, 0, -1); // no shadow ring
    ASSERT_NE(arena.backdropTexture, nullptr);
    const gfx::TexturePtr original = arena.backdropTexture;
    const UINT w = original->width(), h = original->height();
    gfx::TexturePtr magenta;
    ASSERT_EQ(device->createTexture(w, h, gfx::Format::A8R8G8B8, 0, &magenta), S_OK);
    const std::vector<gfx::D3DCOLOR> fill(std::size_t(w) * h, 0xFFFF00FFu);
    ASSERT_EQ(magenta->update(nullptr, fill.data(), w), S_OK);

    arena.backdropTexture = magenta;
    const gfx::Image with = frame(false);
    arena.backdropTexture = nullptr;
    const gfx::Image without = frame(false);
    arena.backdropTexture = original;

    int shown = 0, overMesh = 0, blendedOver = 0;
    for (std::size_t i = 0; i < with.pixels.size(); ++i) {
        const gfx::D3DCOLOR a = with.pixels[i], b = without.pixels[i];
        const bool isMagenta = a == 0xFFFF00FFu;
        shown += isMagenta;
        // Without a backdrop the cleared black shows where no mesh is.
        overMesh += isMagenta && (b & 0x00FFFFFF) != 0;
        // Something blended over the backdrop: the pixel mixes magenta with it.
        blendedOver += !isMagenta && (b & 0x00FFFFFF) != 0 && a != b;
    }
    EXPECT_GT(shown, int(with.pixels.size() / 20)) << "the backdrop fills the uncovered part";
    EXPECT_EQ(overMesh, 0) << "the backdrop covers a mesh";
    EXPECT_GT(blendedOver, 100) << "the lasers and rods blend over the backdrop";
}

// Names must be unique within the suite, and this lambda calls every value but 0 Tube, so a third
// court needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Courts, ScenePixelTest, ::testing::Values(uint8_t(0), uint8_t(2)),
                         [](const auto& info) { return info.param == 0 ? std::string("Box") : std::string("Tube"); });

} // namespace
