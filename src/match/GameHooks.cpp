/*
 * Keeps the pointer through which the engine calls the layers above, and the default answers that
 * need more than an empty body. With no hooks installed, calls land on gNoHooks. The default
 * camera is cached: a new view marks it stale and the next camera() rebuilds it.
 */
#include "match/GameHooks.h"

#include "match/CourtGeometry.h"
#include "match/Records.h"

namespace {
GameHooks gNoHooks;
GameHooks* gHooks = &gNoHooks;
} // namespace

GameHooks& Hooks()
{
    return *gHooks;
}

void SetGameHooks(GameHooks* hooks)
{
    gHooks = hooks ? hooks : &gNoHooks;
}

std::wstring GameHooks::playerName(int32_t playerId)
{
    return playerId == AiPlayerId ? std::wstring(AiPlayerName) : std::wstring();
}

gfx::Viewport GameHooks::viewport()
{
    gfx::Viewport vp;
    // 1024 by 768 is 4:3, the aspect camera() gives its projection.
    vp.Width = 1024;
    vp.Height = 768;
    return vp;
}

CameraMatrices GameHooks::camera()
{
    // Asked for several times a step: built again only after the view moved.
    if (!mCameraBuilt) {
        mCamera.view = gfx::MatrixLookAtLH(mEye, mLookAt, gfx::Vec3(0, 1, 0));
        mCamera.projection = gfx::MatrixPerspectiveFovLH(gfx::kPi / 4, 4.0f / 3.0f, 0.1f, 100.0f);
        mCameraBuilt = true;
    }
    return mCamera;
}

gfx::Vec3 GameHooks::cameraEye()
{
    return mEye;
}

gfx::Vec3 GameHooks::cameraLookAt()
{
    return mLookAt;
}

void GameHooks::setCameraViewParams(const gfx::Vec3& eye, const gfx::Vec3& lookAt)
{
    mEye = eye;
    mLookAt = lookAt;
    mCameraBuilt = false;
}
