// The match screen's drawing side: device events, the camera of a match and one frame.

#include "framework/RkNumeric.h"
#include "framework/Settings.h"
#include "gfx/Device.h"
#include "kit/AppShell.h"
#include "kit/ModelViewerCamera.h"
#include "kit/TextLineWriter.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "match/MathHelpers.h"
#include "match/Paddle.h"
#include "screens/ScrnGame.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

// Seconds of unbroken stall so far. renderScene adds to it while the match is stalled and sets it
// back to 0 as soon as play resumes; showGameOver clears it as well.
float gStallTime = 0.0f;
// Simulated time of the last network sample; takeFrameValues uses it to hold the figures below
// steady for half a second at a time.
double gNetStatsTime = 0.0;
float gNetSendRate = 0.0f;
float gNetRecvRate = 0.0f;
float gNetRoundTrip = 0.0f;

// Hands the device to the three renderers in turn and stops at the first failure, whose code is
// returned. The device is stored before that, so it is set even when a renderer fails.
HRESULT ScrnGame::onDeviceCreated(gfx::Device* d)
{
    device = d;
    HRESULT hr = ballRenderer.onDeviceCreated(d);
    if (FAILED(hr))
        return hr;
    hr = paddleRenderer.onDeviceCreated(d);
    if (FAILED(hr))
        return hr;
    hr = arena.onDeviceCreated(d);
    if (FAILED(hr))
        return hr;
    return S_OK;
}

// Puts the stored mouse point at the projected world origin, resets the renderers and then
// rebuilds the camera, but only when a match exists.
HRESULT ScrnGame::onDeviceReset()
{
    GameHooks& h = hooks();
    const gfx::Viewport vp = h.viewport();
    const CameraMatrices cam = h.camera();
    // An eye that has not been placed yet projects nothing usable; keep the stored point then.
    const gfx::Vec4 clip = gfx::Vec4Transform(gfx::Vec4(0, 0, 0, 1), cam.view * cam.projection);
    // WorldToScreen is reached only with the origin in front of the eye: a w of zero or below has
    // no usable perspective divide.
    if (clip.w > 1e-6f) {
        const ScreenPoint p = WorldToScreen(cam, vp, gfx::Vec3(0, 0, 0));
        AppSetMousePos(p.x, p.y);
    }
    HRESULT hr = ballRenderer.onDeviceReset();
    if (FAILED(hr))
        return hr;
    hr = paddleRenderer.onDeviceReset();
    if (FAILED(hr))
        return hr;
    hr = arena.onDeviceReset();
    if (FAILED(hr))
        return hr;
    if (gGame.kind != GameKind::NoGame)
        setupCamera(false);
    return S_OK;
}

HRESULT ScrnGame::onDeviceLost()
{
    ballRenderer.onDeviceLost();
    paddleRenderer.onDeviceLost();
    arena.onDeviceLost();
    return S_OK;
}

HRESULT ScrnGame::onDeviceDestroyed()
{
    ballRenderer.onDeviceDestroyed();
    paddleRenderer.onDeviceDestroyed();
    arena.onDeviceDestroyed();
    device = nullptr;
    return S_OK;
}

// Rebuilds projection, eye and paddle scale from the current viewport and camera mode. With
// keepEye the eye's present x and y survive and only its z comes from the mode.
void ScrnGame::setupCamera(bool keepEye)
{
    GameHooks& h = hooks();
    gfx::Vec2 keep(0, 0);
    if (keepEye) {
        const gfx::Vec3 eye = h.cameraEye();
        keep = gfx::Vec2(eye.x, eye.y);
    }
    const gfx::Viewport vp = h.viewport();
    const float aspect = static_cast<float>(vp.Width) / static_cast<float>(vp.Height);
    gfx::Vec3 eye;
    switch (gCameraMode) {
    case 0:
    case 1:
    case 2:
    case 3:
        eye = gfx::Vec3(0, 0, -GetCameraDistance());
        break;
    case 4: {
        // The factors multiply: a large rotating court puts the eye at 2.1 * 1.3 = 2.73 camera
        // distances, a normal fixed one at 1.6.
        float z = -GetCameraDistance() * (IsLargeCourt() ? 2.1f : 1.6f);
        if (IsRotatingCourt())
            z *= 1.3f;
        eye = gfx::Vec3(0, 0.2f, z);
        break;
    }
    default:
        // Thrown before any camera setter has run, so a bad mode leaves the earlier camera as it
        // was.
        throw std::invalid_argument("camera mode out of range");
    }
    gCamera.setProjParams(GetFieldOfView(), aspect, 0.1f, 1000.0f);
    gfx::Vec3 lookAt(0, 0, gCourtLength);
    if (keepEye) {
        // Eye and look-at point move together, which keeps the view direction parallel to the z
        // axis instead of turning it towards the court's centre.
        eye.x = lookAt.x = keep.x;
        eye.y = lookAt.y = keep.y;
    }
    h.setCameraViewParams(eye, lookAt);
    gCamera.setWindow(static_cast<int>(vp.Width), static_cast<int>(vp.Height), 0.9f);
    // Read again only now, because the plane points below must come from the view and projection
    // just set.
    const CameraMatrices cam = h.camera();
    gfx::Vec2 a, b;
    // The top right and bottom left viewport corners are projected onto the plane; their
    // differences are the visible width and height there, which scale the paddle's movement.
    ScreenToPlanePoint(a, cam, vp, static_cast<int>(vp.Width), 0, 0.0f);
    ScreenToPlanePoint(b, cam, vp, 0, static_cast<int>(vp.Height), 0.0f);
    SetPaddleViewScale(a.x - b.x, a.y - b.y);
}

// Depth after the perspective divide, taken from the copied snapshot so that it belongs to the
// frame being drawn. A larger value is farther away.
float ProjectedPaddleDepth(bool mine)
{
    const RenderSnapshot& s = gScrnGame.renderSnapshot;
    const gfx::Vec3 p = mine ? s.myPaddlePosition : s.oppPaddlePosition;
    return gfx::Vec3TransformCoord(p, s.view * s.projection).z;
}

// The frame takes its copy before the blur pass, so that the pass and the scene after it
// draw the same step; the copy an earlier frame left may be of an earlier match.
HRESULT ScrnGame::preRender(float)
{
    // The flag only tells whether a snapshot exists; the mutex orders access to its contents, so a
    // relaxed load is enough.
    const bool valid = snapshotValid.load(std::memory_order_relaxed);
    if (valid) {
        std::lock_guard<std::mutex> lock(snapshotLock);
        renderSnapshot.copyFrom(gameSnapshot);
    }
    // Tells renderScene that the copy is already made; renderScene clears the flag when it reads
    // it.
    mFrameCopied = valid;
    // Scales the meter to whole percent and clamps it: 0.374 shows as 37 and 1.2 as 100.
    if (powerMeter)
        powerMeter->setValue(std::clamp(RoundToInt(renderSnapshot.frame.swingMeter * 100.0f), 0, 100));
    if (!valid)
        return S_OK;
    return ballRenderer.renderBlurTexture(renderSnapshot);
}

HRESULT ScrnGame::renderScene(float elapsed)
{
    // A scene drawn without the frame's first half takes its own copy.
    const bool copied = std::exchange(mFrameCopied, false);
    if (!copied && !snapshotValid.load(std::memory_order_relaxed))
        return S_OK;
    {
        // Taken even when the copy exists, since the stall state below is read under the same
        // lock.
        std::lock_guard<std::mutex> lock(snapshotLock);
        if (!copied)
            renderSnapshot.copyFrom(gameSnapshot);
        CDXUTStatic* stall = hudDialog.getStatic(kHudStallId);
        // The notice needs more than two seconds of continuous stall. One that ends after 1.5
        // seconds starts again from 0, so short hitches show nothing.
        if (gGame.stalled && !mMatchOver.load(std::memory_order_relaxed)) {
            gStallTime += elapsed;
            if (gStallTime > 2.0f && stall)
                stall->setVisible(true);
        } else {
            gStallTime = 0.0f;
            if (stall)
                stall->setVisible(false);
        }
    }
    gfx::Device* d = device ? device : mDevice;
    if (!d)
        return S_OK;
    d->setTransform(gfx::TransformType::World, renderSnapshot.world);
    d->setTransform(gfx::TransformType::View, renderSnapshot.view);
    d->setTransform(gfx::TransformType::Projection, renderSnapshot.projection);

    // The shell's state block; a frame drawn before the shell made one keeps its own, so the
    // depth test switched off for the local paddle never outlives the frame.
    gfx::StateBlock* block = gStateBlock.get();
    gfx::StateBlockPtr own;
    if (!block && SUCCEEDED(d->createStateBlock(&own)))
        block = own.get();
    if (block)
        block->capture();
    HRESULT hr = arena.render(renderSnapshot.frame);
    if (FAILED(hr))
        return hr;
    // Puts back the state captured before the arena was drawn, so its render states do not reach
    // the ball and paddles.
    if (block)
        block->apply();

    // Painter's order of the ball and the paddles; the local paddle always last of the two
    // paddles and drawn without the depth test, so nothing hides it.
    const float ballDepth = ballRenderer.ballDepth;
    const float opp = ProjectedPaddleDepth(false);
    const float mine = ProjectedPaddleDepth(true);
    enum Item { BallItem, OppItem, MineItem };
    Item order[3];
    // Farther items go first. With opponent 0.98, ball 0.95 and own paddle 0.50 the second branch
    // gives opponent, ball, own paddle; a ball at 0.99 is drawn before both.
    if (opp < ballDepth) {
        order[0] = BallItem, order[1] = OppItem, order[2] = MineItem;
    } else if (mine < ballDepth) {
        order[0] = OppItem, order[1] = BallItem, order[2] = MineItem;
    } else {
        order[0] = OppItem, order[1] = MineItem, order[2] = BallItem;
    }
    for (Item item : order) {
        if (item == BallItem) {
            hr = ballRenderer.render(renderSnapshot);
        } else {
            if (item == MineItem)
                d->setRenderState(gfx::RenderState::ZEnable, 0);
            hr = paddleRenderer.render(renderSnapshot, item == MineItem);
        }
        // Applied before the result is tested, so the depth test comes back on even when the
        // paddle's drawing failed.
        if (block)
            block->apply();
        if (FAILED(hr))
            return hr;
    }

    if (renderSnapshot.frame.peerStats)
        drawNetStats();
    updateHudFromRecord();
    return S_OK;
}

// The line starts at x 800 and moves left as far as it must to end inside the screen.
static int NetStatsLeft(gfx::Font* font, const std::wstring& line)
{
    constexpr int kLeft = 800, kRightMargin = 4;
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT only measures: the text's extent is written to r and nothing is drawn.
    font->drawText(nullptr, line.c_str(), -1, &r, gfx::DT_CALCRECT | gfx::DT_NOCLIP, 0);
    const int width = static_cast<int>(r.right - r.left);
    int screenWidth = static_cast<int>(AppGetViewport().Width);
    if (screenWidth <= 0)
        screenWidth = 1024;
    // On a 1024 wide screen a 300 pixel line starts at 1024 - 4 - 300 = 720, while a 150 pixel
    // line stays at 800. A line wider than the screen starts at 0.
    return std::max(0, std::min(kLeft, screenWidth - kRightMargin - width));
}

void ScrnGame::takeFrameValues(FrameValues& frame)
{
    TakeFrameValues(frame);
    ScrnGameHooks& l = hooks();
    frame.peerStats = l.peerConnected();
    if (frame.peerStats) {
        const double now = gGame.getSimulatedTime();
        // Between samples the last figures are repeated, which keeps the line readable.
        if (now > gNetStatsTime + 0.5) {
            gNetSendRate = l.sendBytesPerSecond() / 1000.0f;
            gNetRecvRate = l.recvBytesPerSecond() / 1000.0f;
            gNetRoundTrip = float(l.roundTripMs());
            gNetStatsTime = now;
        }
    }
    frame.sendRate = gNetSendRate;
    frame.recvRate = gNetRecvRate;
    frame.roundTrip = gNetRoundTrip;
}

void ScrnGame::drawNetStats()
{
    if (!AppIsNetStatsShown() || !gSmallFont)
        return;
    const FrameValues& f = renderSnapshot.frame;
    const std::wstring line =
        fmt::sprintf(L"send %4.1fKB/s, recv %4.1fKB/s, %5.0fms rtt", f.sendRate, f.recvRate, f.roundTrip);
    TextLineWriter writer(gSmallFont.get(), gTextSprite.get(), 15);
    writer.begin();
    writer.setInsertionPos(NetStatsLeft(gSmallFont.get(), line), 748);
    writer.setForegroundColor(gfx::ColorValue(1.0f, 1.0f, 0.0f, 0.7f));
    writer.drawTextLine(line);
    writer.end();
}

void ScrnGame::updateHudFromRecord()
{
    const int mine = renderSnapshot.frame.myPoints, theirs = renderSnapshot.frame.oppPoints;
    // Mark i is lit when i is below the points: 3 points light marks 0, 1 and 2, and 7 or more
    // light the whole row.
    for (int i = 0; i < 7; ++i) {
        if (CDXUTStatic* s = hudDialog.getStatic(kHudMyPointsId + i))
            s->setVisible(i < mine);
        if (CDXUTStatic* s = hudDialog.getStatic(kHudOppPointsId + i))
            s->setVisible(i < theirs);
    }
    if (gGame.isChallenge()) {
        if (CDXUTStatic* s = hudDialog.getStatic(kHudScoreId))
            s->setText(fmt::sprintf(L"%5.5d", gGame.levelBonus + gGame.goalBonus + gGame.victoryBonus));
    }
}
