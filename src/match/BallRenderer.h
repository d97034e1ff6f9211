#pragma once

// Draws the ball from the frame's render snapshot: its skin, the glow light and, with
// motion blur, the trail of the last steps accumulated in a half-float target and laid
// over the scene at the ball's depth.

#include "gfx/Device.h"
#include "match/MathHelpers.h"
#include "match/SceneHelpers.h"

#include <cstdint>
#include <vector>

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

    // A trail copy is drawn with the coarsest of these whose shape on the screen stays within
    // this many pixels of the full mesh's (0: always the full mesh).
    float trailShapeError = 0.5f;
    // How many of the mesh's rows and columns a trail copy keeps: 1 all, 2 every other one, ...
    // (a mesh that is not a grid of rows and columns always draws whole).
    int32_t trailStep(const gfx::Vec3& position, const gfx::Matrix& view, const gfx::Matrix& projection,
                      UINT viewportWidth, UINT viewportHeight) const;
    // The steps the mesh can be drawn with, finest first (1 is always there).
    std::vector<int32_t> trailSteps() const;

private:
    // The mesh with fewer rows and columns: the same vertices, fewer faces.
    struct CoarseGrid {
        int32_t step = 1;
        gfx::IndexBufferPtr indices;
        UINT faces = 0;
        float error = 0; // how far inside the full mesh its surface may lie, in mesh units
    };
    HRESULT createBlurTarget();
    void buildCoarseGrids(const gfx::Mesh& mesh);
    HRESULT drawTrailCopy(const CoarseGrid* grid);
    RECT trailScreenRect(const RenderSnapshot& snapshot) const;
    float meshReach_ = 1.0f; // the mesh's farthest vertex from its centre
    std::vector<CoarseGrid> coarse_; // coarser first-to-last: step 2, 4, ...
    gfx::Device* device_ = nullptr;
};
