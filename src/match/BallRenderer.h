#pragma once

// Draws the ball from the frame's render snapshot: its skin, the glow light and, with
// motion blur, the trail of the last steps accumulated in a half-float target and laid
// over the scene at the ball's depth.

#include "gfx/Device.h"
#include "match/MathHelpers.h"
#include "match/SceneHelpers.h"

#include <cstdint>

struct RenderSnapshot;

// The full-screen quad that lays the blur target over the back buffer (pre-transformed).
extern gfx::VertexScreenColorTex gBlurQuad[4];

// The skin picture for a "ballType" value (empty: no texture).
const char* BallSkinFile(int32_t skin);

class BallRenderer {
public:
    BallRenderer();

    HRESULT onDeviceCreated(gfx::Device* device);
    // Remakes the blur target when the back buffer changed size.
    HRESULT onDeviceReset();
    void onDeviceLost() {}
    void onDeviceDestroyed();

    HRESULT loadMesh();
    // When the match screen is entered: reloads the mesh when the skin setting changed.
    HRESULT reloadSkin();
    void buildBlurQuad(UINT backBufferWidth, UINT backBufferHeight);

    // Before the back buffer is cleared: the trail into the blur target (motion blur only).
    // Uses the snapshot of the previous frame.
    HRESULT renderBlurTexture(const RenderSnapshot& snapshot);
    // The frame's depth-ordered draw.
    HRESULT render(const RenderSnapshot& snapshot);
    HRESULT drawBall(const RenderSnapshot& snapshot, bool intoBlur);

    int32_t skin = 0;
    Light ballLight;
    SceneMesh ballMesh;
    Light glowLight;
    gfx::TexturePtr blurTexture; // its level 0 is the render target
    float ballDepth = 0;
    // The part of the blur target the trail can cover this frame; the rest stays clear.
    RECT blurRect{0, 0, 0, 0};

private:
    HRESULT createBlurTarget();
    RECT trailScreenRect(const RenderSnapshot& snapshot) const;
    float meshReach_ = 1.0f; // the mesh's farthest vertex from its centre
    gfx::Device* device_ = nullptr;
};
