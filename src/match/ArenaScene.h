#pragma once

// Everything of a match drawn besides the ball and the paddles: the backdrop, the
// background meshes, the court (a mesh for box courts, buffers built from the court's
// outline for round ones), the laser arches, the shadow ring that shows the ball's depth
// and the serve indicator. A member of the match screen, which forwards the device
// events and the match engine's geometry hooks to it.

#include "gfx/Device.h"
#include "match/MathHelpers.h"
#include "match/RenderSnapshot.h"
#include "match/SceneHelpers.h"

#include <cstdint>
#include <mutex>

// Vertex of every court buffer: position, normal, one texture coordinate (32 bytes).
struct CourtVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
constexpr DWORD kCourtVertexFvf = gfx::FVF_XYZ | gfx::FVF_NORMAL | gfx::FVF_TEX1;

// Laser arches and launcher pairs along the court: 9 on a large court, else 8.
extern int32_t gLaserCount;

// The matrix placed with the court's current turn (rotating courts only); the first form
// reads the live match (main thread), the second the frame's copy.
gfx::Matrix ApplyCourtRotation(const gfx::Matrix& m);
gfx::Matrix ApplyCourtRotation(const gfx::Matrix& m, const FrameValues& frame);

// Where laser i of n stands along a court of length L.
float LaserZ(int i, int n, float courtLength);

class ArenaScene {
public:
    ArenaScene();
    ~ArenaScene();
    ArenaScene(const ArenaScene&) = delete;
    ArenaScene& operator=(const ArenaScene&) = delete;

    // Device lifecycle, from the match screen's device hooks. The device is kept until destroyed.
    HRESULT onDeviceCreated(gfx::Device* device);
    HRESULT onDeviceReset();
    void onDeviceLost();
    void onDeviceDestroyed();

    // On device creation while the match screen is current, and each time it is entered.
    void loadBackgroundMeshes();

    // From the court geometry (through the match screen's hooks): needs a current game record.
    HRESULT buildCourtGeometry();
    HRESULT releaseCourtGeometry();

    // Serve indicator: 0 the local player serves, 1 the opponent.
    void showServePanel(int panel);
    void fadeServePanel();

    // Draws the arena with the device's current view and projection. The drawing thread
    // passes its frame's values; the form without them takes the live match's (main thread).
    HRESULT render(const FrameValues& frame);
    HRESULT render();
    HRESULT drawBoxCourt();
    HRESULT drawRoundCourt();

    gfx::Device* device() const { return device_; }

    // ---- Resources and state (read by tests and the frame) ----
    Material courtMaterial;
    gfx::MeshPtr rodMesh;
    Light pointLight;
    Light keyLight;
    double serveFadeStart;
    gfx::TexturePtr shadowTexture;
    gfx::VertexBufferPtr shadowRingVertices;
    gfx::IndexBufferPtr shadowRingIndices;
    gfx::TexturePtr tubeTexture, hexTexture;
    gfx::VertexBufferPtr wallVertices;
    gfx::IndexBufferPtr wallIndices;
    gfx::VertexBufferPtr outerWallVertices;
    gfx::IndexBufferPtr outerWallIndices;
    gfx::TexturePtr tubeEndTexture, hexEndTexture;
    gfx::VertexBufferPtr wallRimVertices;
    gfx::IndexBufferPtr wallRimIndices;
    int32_t wallRimSegments = 48;
    gfx::VertexBufferPtr ledgeVertices;
    gfx::IndexBufferPtr ledgeIndices;
    gfx::TexturePtr logoTexture;
    gfx::VertexBufferPtr logoVertices;
    gfx::IndexBufferPtr logoIndices;
    int32_t logoColumns = 0, logoRows = 0;
    SceneMesh smallBoxMesh, bigBoxMesh;
    gfx::TexturePtr laserBlueTexture, laserRedTexture;
    gfx::VertexBufferPtr laserVertices;
    gfx::IndexBufferPtr laserIndices;
    int32_t laserSegments = 48;
    SceneMesh launcherMesh, launcher2Mesh;
    int32_t servePanel = 2;
    gfx::TexturePtr panelGreenTexture, panelRedTexture;
    gfx::VertexBufferPtr serveStripVertices;
    gfx::IndexBufferPtr serveStripIndices;
    SceneMesh backgroundMesh, detailMesh;
    gfx::SpritePtr backdropSprite;
    gfx::TexturePtr backdropTexture;
    gfx::Matrix backdropScale;

    // Where the kit's time comes from (the kit timer by default; tests set their own).
    using TimeSource = double (*)();
    static void setTimeSource(TimeSource source);

private:
    void destroyMeshes();
    // The background meshes and the backdrop fill what the court's opaque part left uncovered;
    // called once that part is drawn and before anything blends.
    void drawBehindCourt();
    HRESULT buildRoundWall();
    HRESULT buildLogo();

    gfx::Device* device_ = nullptr;
    FrameValues frame_;  // the values of the frame being drawn
    bool backdropPending_ = false, backgroundPending_ = false;
    gfx::DeviceState backdropState_, backgroundState_; // the device's states they draw with
    // The serve indicator is set by the match step and cleared by the frame after its fade;
    // one lock keeps a new serve from being cancelled by the old one's fade-out.
    std::mutex serveLock_;
};
