#pragma once

// Draws the two paddles from the frame's render snapshot: textured quads that flash on a
// ball contact, the local paddle's aiming cues and each paddle's facing marker.

#include "gfx/Device.h"
#include "match/MathHelpers.h"
#include "match/SceneHelpers.h"

struct RenderSnapshot;

// A 4-vertex quad (position + u, v; 20 bytes each) of the paddle's corners.
HRESULT BuildPaddleQuad(gfx::Device& device, gfx::VertexBufferPtr* buffer, const gfx::Vec3 corners[4]);

// The texture factor that brightens a paddle t seconds after its last ball contact:
// rises over 0.1 s to grey 200, holds until 0.3 s, falls to 0 at 0.6 s; 0 (no flash) after.
gfx::D3DCOLOR PaddleFlashFactor(double t);

class PaddleRenderer {
public:
    PaddleRenderer();

    HRESULT onDeviceCreated(gfx::Device* device);
    HRESULT onDeviceReset();
    void onDeviceLost();
    void onDeviceDestroyed();

    // After every match set-up: both quads from the paddles' current corners.
    HRESULT rebuildQuads();
    // The local paddle (mine) or the opponent's.
    HRESULT render(const RenderSnapshot& snapshot, bool mine);

    gfx::MeshPtr cueMesh;
    gfx::MeshPtr stemMesh;
    gfx::MeshPtr markerMesh;
    Material markerMaterial;
    Material cueMaterial;
    Light paddleLight;
    gfx::VertexBufferPtr myQuad;
    gfx::TexturePtr myTexture;
    gfx::VertexBufferPtr oppQuad;
    gfx::TexturePtr oppTexture;

private:
    gfx::Device* device_ = nullptr;
};
