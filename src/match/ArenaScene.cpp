/*
 * Builds the match court's buffers from the global court measures and outline, loads the meshes
 * and textures it is drawn with, and draws it each frame with its backdrop, lasers, ball shadow
 * ring and serve strips. The device callbacks bracket all of this: creation makes the meshes and
 * geometry, reset loads the textures, loss drops the textures, destruction drops everything.
 * buildCourtGeometry() fills either the box or the round set of buffers, and drawBoxCourt() or
 * drawRoundCourt() draws them with matching vertex and triangle counts. render() works from one
 * copied set of frame values; only the serve panel state sits behind a lock.
 */
#include "match/ArenaScene.h"

#include "framework/Settings.h"
#include "kit/Shell.h"
#include "match/Ball.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameHooks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

// Number of laser frames along the court. buildCourtGeometry() sets it to 9 for a large court and
// 8 otherwise, and both court drawing functions loop over it.
int32_t gLaserCount = 8;

namespace {

using gfx::Matrix;
using gfx::MatrixScaling;
using gfx::MatrixTranslation;
using gfx::RenderState;
using gfx::TextureStageState;

// Clock for the serve strip fade, shared by every scene. It is not null: setTimeSource() puts
// ShellGetTime back when given null.
ArenaScene::TimeSource gTimeSource = &ShellGetTime;

// The result of ApplyCourtRotation, kept program-wide as the drawing reads it.
Matrix gCourtRotation;

constexpr float kPi = 3.14159265f;

// The order must match the targets array in onDeviceReset(), which pairs file and texture member
// by index.
const char* const kTextureFiles[10] = {
    "Models\\tube_texture.png", "Models\\hex_texture.png", "Models\\tube_logo.png", "Models\\shadow.png",
    "Models\\tube_end.png",     "Models\\hex_end.png",     "Models\\laser_blue.png", "Models\\laser_red.png",
    "Models\\panel_green.png",  "Models\\panel_red.png",
};

CourtVertex V(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    return CourtVertex{x, y, z, nx, ny, nz, u, v};
}

// Copies the vertices into a new buffer. *out is assigned only on success, so after a failure the
// caller's pointer still holds what it held before.
HRESULT MakeVertexBuffer(gfx::Device& device, const std::vector<CourtVertex>& vertices, gfx::VertexBufferPtr* out)
{
    // The drawing code passes a literal stride of 32 to setStreamSource(), so a change to the
    // vertex layout has to stop the build here.
    static_assert(sizeof(CourtVertex) == 32, "court vertices are 32 bytes");
    gfx::VertexBufferPtr buffer;
    HRESULT hr = device.createVertexBuffer(UINT(vertices.size() * sizeof(CourtVertex)), kCourtVertexFvf, &buffer);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    hr = buffer->lock(0, 0, &data);
    if (FAILED(hr))
        return hr;
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(CourtVertex));
    buffer->unlock();
    *out = buffer;
    return S_OK;
}

// Same contract as MakeVertexBuffer(). Indices are 16 bits wide, hence the factor 2; the largest
// fixed mesh here, a round wall shell, has 833 vertices and fits easily.
HRESULT MakeIndexBuffer(gfx::Device& device, const std::vector<uint16_t>& indices, gfx::IndexBufferPtr* out)
{
    gfx::IndexBufferPtr buffer;
    HRESULT hr = device.createIndexBuffer(UINT(indices.size() * 2), &buffer);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    hr = buffer->lock(0, 0, &data);
    if (FAILED(hr))
        return hr;
    std::memcpy(data, indices.data(), indices.size() * 2);
    buffer->unlock();
    *out = buffer;
    return S_OK;
}

// If the index buffer fails, *vb is already set while *ib is not. DrawCourtBuffers() skips such a
// half-made pair.
HRESULT MakeBuffers(gfx::Device& device, const std::vector<CourtVertex>& vertices, const std::vector<uint16_t>& indices,
                    gfx::VertexBufferPtr* vb, gfx::IndexBufferPtr* ib)
{
    HRESULT hr = MakeVertexBuffer(device, vertices, vb);
    if (FAILED(hr))
        return hr;
    return MakeIndexBuffer(device, indices, ib);
}

// Sets the colour half of texture stage 0. The setting lasts until the next change, so several
// draws below rely on what an earlier call left in place.
void Stage0(gfx::Device& d, DWORD colorOp, DWORD colorArg1, DWORD colorArg2)
{
    d.setTextureStageState(0, TextureStageState::ColorOp, colorOp);
    d.setTextureStageState(0, TextureStageState::ColorArg1, colorArg1);
    d.setTextureStageState(0, TextureStageState::ColorArg2, colorArg2);
}

// The second argument matters only for operations that combine two inputs; with TOP_SELECTARG1 the
// default is ignored.
void Stage0Alpha(gfx::Device& d, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2 = gfx::TA_CURRENT)
{
    d.setTextureStageState(0, TextureStageState::AlphaOp, alphaOp);
    d.setTextureStageState(0, TextureStageState::AlphaArg1, alphaArg1);
    d.setTextureStageState(0, TextureStageState::AlphaArg2, alphaArg2);
}

// Turning blending off leaves the blend factors alone, so turning it on always sets them again.
void AlphaBlend(gfx::Device& d, bool on)
{
    d.setRenderState(RenderState::AlphaBlendEnable, on ? 1 : 0);
    if (on) {
        d.setRenderState(RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
        d.setRenderState(RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    }
}

void SetWhiteMaterial(gfx::Device& d)
{
    Material white;
    MakeMaterial(white, 1, 1, 1, 1);
    d.setMaterial(ToDeviceMaterial(white));
}

// Remembers the first failure and ignores later ones, so one failed draw is reported without
// stopping the rest of the court.
void Keep(HRESULT& result, HRESULT hr)
{
    if (FAILED(hr) && SUCCEEDED(result))
        result = hr;
}

} // namespace

// For callers without a frame copy: it takes the live values at the moment of the call. Drawing
// uses the other overload, so that one frame keeps a single angle.
gfx::Matrix ApplyCourtRotation(const gfx::Matrix& m)
{
    FrameValues live;
    TakeFrameValues(live);
    return ApplyCourtRotation(m, live);
}

// The turn about the court's axis is multiplied on the right, so it acts after the placement in m
// and swings the placed object round with the court. Each call also overwrites gCourtRotation.
gfx::Matrix ApplyCourtRotation(const gfx::Matrix& m, const FrameValues& frame)
{
    if (frame.rotatingCourt)
        gCourtRotation = m * gfx::MatrixRotationZ(frame.courtAngle);
    else
        gCourtRotation = m;
    return gCourtRotation;
}

// Spaces n frames evenly from L - 0.1 (i = 0) down to 0.1 (i = n - 1). With n = 8 and L = 10, i =
// 0 gives 7 * 9.8 / 7 + 0.1 = 9.9, i = 3 gives 5.7 and i = 7 gives 0.1. Fewer than two frames go
// to the middle, which also avoids dividing by zero.
float LaserZ(int i, int n, float L)
{
    if (n < 2)
        return L * 0.5f;
    return float(n - i - 1) * (L - 0.2f) / float(n - 1) + 0.1f;
}

void ArenaScene::setTimeSource(TimeSource source)
{
    gTimeSource = source ? source : &ShellGetTime;
}

// A fade start of DBL_MAX means that no fade is running, because render() fades only once the
// clock has passed the start.
ArenaScene::ArenaScene() : serveFadeStart(DBL_MAX)
{
    // The point light lights the court from inside. In Direct3D's attenuation formula these
    // factors give 1 / (1 + 0.1 * distance), so half strength at distance 10. Direction, falloff
    // and the two cone angles have no effect on a point light there.
    pointLight.type = LightType::Point;
    pointLight.diffuse = {1, 1, 1, 1};
    pointLight.specular = {0, 0, 0, 0};
    pointLight.ambient = {0.5f, 0.5f, 0.5f, 0.5f};
    pointLight.position = gfx::Vec3(0, 0, 3.5f);
    pointLight.direction = gfx::Vec3(0, -1, 0);
    pointLight.range = 100;
    pointLight.falloff = 1;
    pointLight.attenuation0 = 1;
    pointLight.attenuation1 = 0.1f;
    pointLight.attenuation2 = 0;
    pointLight.theta = 0.07853982f;
    pointLight.phi = 0.08975979f;

    // The directional light is for the background meshes. Both lights use device slot 0 in turn,
    // so whichever part is drawn has to set its own first.
    keyLight.type = LightType::Directional;
    keyLight.diffuse = {1, 1, 1, 1};
    keyLight.direction = gfx::Vec3(1, 1, 1);
    keyLight.range = 1000;
    keyLight.attenuation0 = 1;
}

ArenaScene::~ArenaScene()
{
    destroyMeshes();
}

// Runs both when the device is destroyed and from the destructor, so it can meet meshes that were
// already destroyed.
void ArenaScene::destroyMeshes()
{
    detailMesh.destroy();
    backgroundMesh.destroy();
    launcher2Mesh.destroy();
    launcherMesh.destroy();
    bigBoxMesh.destroy();
    smallBoxMesh.destroy();
}

// ---------------------------------------------------------------- device lifecycle

HRESULT ArenaScene::onDeviceCreated(gfx::Device* device)
{
    if (!device)
        return E_INVALIDARG;
    // Has to be set before the court is built: buildCourtGeometry() does nothing and reports
    // success while there is no device.
    device_ = device;
    // A court is built here only when a game is already under way. laserVertices tells whether the
    // geometry exists, as it is the first buffer that buildCourtGeometry() makes for either court
    // shape.
    if (gGame.kind != GameKind::NoGame && CurrentGameRecord()) {
        gCourt.build();
        // The court may have been built before there was a device to hold its buffers.
        if (!laserVertices) {
            const HRESULT hr = buildCourtGeometry();
            if (FAILED(hr))
                return hr;
        }
    }
    HRESULT hr = device_->createSprite(&backdropSprite);
    if (FAILED(hr))
        return hr;
    // The background is optional: a mesh that fails to load lowers the background setting instead
    // of failing device creation. The launchers below are required, and their failure is returned.
    if (Hooks().matchScreenCurrent())
        loadBackgroundMeshes();
    hr = launcherMesh.create(*device_, "Models\\launcher.X");
    if (FAILED(hr))
        return hr;
    hr = launcher2Mesh.create(*device_, "Models\\launcher2.X");
    if (FAILED(hr))
        return hr;
    SetMaterialsFromDiffuse(launcherMesh);
    SetMaterialsFromDiffuse(launcher2Mesh);
    return gfx::CreateCylinder(*device_, 1, 1, 1, 8, 1, &rodMesh);
}

HRESULT ArenaScene::onDeviceReset()
{
    // Needs onDeviceCreated() first. Everything loaded here is released again by onDeviceLost().
    if (!device_)
        return E_FAIL;
    // The backdrop goes through an opaque picture: the file's alpha is not used.
    gfx::Image image;
    gfx::ImageLoadOptions options;
    options.opaque = true;
    HRESULT hr = gfx::LoadImageFile(SceneFile("Art\\bgGame.jpg"), &image, nullptr, options);
    if (FAILED(hr))
        return hr;
    hr = CopyToNewTexture(*device_, image, nullptr, &backdropTexture);
    if (FAILED(hr))
        return hr;

    gfx::TexturePtr* const targets[10] = {&tubeTexture,    &hexTexture,    &logoTexture,      &shadowTexture,
                                          &tubeEndTexture, &hexEndTexture, &laserBlueTexture, &laserRedTexture,
                                          &panelGreenTexture, &panelRedTexture};
    for (int i = 0; i < 10; ++i) {
        const std::string file = SceneFile(kTextureFiles[i]);
        // An empty path counts as a failed load, and the first failure ends the reset with its
        // code.
        hr = file.empty() ? E_FAIL : device_->createTextureFromFile(file, targets[i]);
        if (FAILED(hr))
            return hr;
    }

    // Stretches the picture over the whole viewport, so it depends on both sizes and must be
    // redone at every reset. A 1024 x 768 picture on a 1280 x 720 viewport gets the factors 1.25
    // and 0.9375.
    const gfx::Viewport vp = device_->getViewport();
    backdropScale = MatrixScaling(float(vp.Width) / float(image.width), float(vp.Height) / float(image.height), 1.0f);
    if (backdropSprite)
        backdropSprite->onResetDevice();
    return S_OK;
}

void ArenaScene::onDeviceLost()
{
    // Only the sprite's device state and the textures go here. Meshes and court buffers stay until
    // onDeviceDestroyed().
    if (backdropSprite)
        backdropSprite->onLostDevice();
    for (gfx::TexturePtr* t : {&tubeTexture, &hexTexture, &logoTexture, &shadowTexture, &tubeEndTexture,
                               &hexEndTexture, &laserBlueTexture, &laserRedTexture, &panelGreenTexture,
                               &panelRedTexture, &backdropTexture})
        *t = nullptr;
}

void ArenaScene::onDeviceDestroyed()
{
    gCourt.invalidate(true);
    // Without hooks wired to this scene the invalidation reaches no one; the buffers go anyway.
    releaseCourtGeometry();
    rodMesh = nullptr;
    backdropSprite = nullptr;
    destroyMeshes();
    // From here on render() returns E_FAIL and buildCourtGeometry() does nothing, until a new
    // device is handed in.
    device_ = nullptr;
}

void ArenaScene::loadBackgroundMeshes()
{
    // May be called repeatedly, since a mesh that is already loaded is skipped. Without a device
    // there is nothing to load into, and onDeviceCreated() calls again when the match screen is
    // current.
    if (!device_)
        return;
    if (IsBackgroundShown() && !backgroundMesh.loaded()) {
        // If the main background fails, the detail mesh is not tried either. A failure of the
        // detail mesh alone leaves the main background in use and steps down to medium detail.
        if (FAILED(backgroundMesh.create(*device_, "Models\\background.X"))) {
            backgroundMesh.destroy();
            SetBackgroundNone();
            return;
        }
        SetMaterialsFromDiffuse(backgroundMesh);
        // The twelfth material glows; a mesh with fewer materials has nothing to light.
        if (backgroundMesh.materials().size() > 11)
            backgroundMesh.materials()[11].emissive = gfx::ColorValue(1, 1, 1, 1);
    }
    if (IsBackgroundFullDetail() && !detailMesh.loaded()) {
        if (FAILED(detailMesh.create(*device_, "Models\\chess.X"))) {
            detailMesh.destroy();
            SetBackgroundMediumDetail();
            return;
        }
        SetMaterialsFromDiffuse(detailMesh);
    }
}

// ---------------------------------------------------------------- court geometry

HRESULT ArenaScene::buildCourtGeometry()
{
    if (!device_)
        return S_OK; // built when the device is created
    // Checked before anything is released, so the exception leaves the existing buffers as they
    // were.
    if (!CurrentGameRecord())
        throw std::invalid_argument("ArenaScene::buildCourtGeometry: no current game record");
    // Box and round courts fill different sets of buffers. Dropping them all first keeps a round
    // court's wall or logo from lingering after a change to a box.
    releaseCourtGeometry();
    gfx::Device& d = *device_;
    const float W = gCourtHalfWidthTop, H = gCourtCeilingHeight, D = gCourtFloorDepth, L = gCourtLength;
    // Length of the ball's shadow ring along the court, centred on z = 0 until it is drawn; a
    // court of length 16 gives a ring from -0.25 to 0.25.
    const float depth = L / 32.0f;
    const bool box = IsBoxCourt();
    HRESULT hr;

    // 1. Laser arch and shadow ring.
    if (box) {
        // Vertices 0 to 3 are the inner edge of the arch and 4 to 7 the outer edge, 0.1 further
        // out. It lies at z = 0 and is moved to each frame's place when drawn. u alternates
        // between 0 and 1 from corner to corner, so the texture spans each side once.
        const std::vector<CourtVertex> laser = {
            V(-W, H, 0, 0, 0, -1, 0, 0),          V(W, H, 0, 0, 0, -1, 1, 0),
            V(-W, 0, 0, 0, 0, -1, 1, 0),          V(W, 0, 0, 0, 0, -1, 0, 0),
            V(-W - 0.1f, H + 0.1f, 0, 0, 0, -1, 0, 1), V(W + 0.1f, H + 0.1f, 0, 0, 0, -1, 1, 1),
            V(-W - 0.1f, 0, 0, 0, 0, -1, 1, 1),   V(W + 0.1f, 0, 0, 0, 0, -1, 0, 1),
        };
        // Top, right and left take two triangles each. The two triangles made of vertex 6 alone
        // cover no area: the arch is open at the bottom, yet the count stays at the 8 triangles
        // that drawBoxCourt() passes.
        const std::vector<uint16_t> laserIdx = {0, 4, 5, 0, 5, 1, 1, 5, 7, 1, 7, 3,
                                                6, 6, 6, 6, 6, 6, 6, 4, 0, 6, 0, 2};
        if (FAILED(hr = MakeBuffers(d, laser, laserIdx, &laserVertices, &laserIndices)))
            return hr;
        // The ring sits 0.002 inside the walls, because surfaces in the same plane would flicker
        // against each other in the depth test. Unlike the laser arch it reaches down to the floor
        // and closes there.
        const float x = W - 0.002f, top = H - 0.002f, bottom = -(D - 0.002f);
        std::vector<CourtVertex> ring;
        for (int g = 0; g < 2; ++g) {
            const float z = g == 0 ? depth / 2 : -depth / 2;
            const float v = float(g);
            ring.push_back(V(-x, top, z, 0, 0, 0, 0, v));
            ring.push_back(V(x, top, z, 0, 0, 0, 1, v));
            ring.push_back(V(-x, bottom, z, 0, 0, 0, 0, v));
            ring.push_back(V(x, bottom, z, 0, 0, 0, 1, v));
        }
        const std::vector<uint16_t> ringIdx = {0, 4, 5, 0, 5, 1, 1, 5, 7, 1, 7, 3,
                                               2, 3, 7, 2, 7, 6, 2, 6, 4, 2, 4, 0};
        if (FAILED(hr = MakeBuffers(d, ring, ringIdx, &shadowRingVertices, &shadowRingIndices)))
            return hr;
    } else {
        // The arch follows outline samples 0 to 48; the wall takes 48 to 96. The outline normals
        // point into the court, so subtracting 0.1 of the normal gives the outer edge. u runs from
        // 0 to 8, repeating the texture eight times along the arch.
        std::vector<CourtVertex> laser(2 * 49);
        for (int i = 0; i <= 48; ++i) {
            const OutlineSample& p = gCourt.boundaryPoint(i);
            const float u = float(i) / 48.0f * 8.0f;
            laser[i] = V(p.x, p.y, 0.0001f, 0, 0, -1, u, 0);
            laser[49 + i] = V(p.x - 0.1f * p.nx, p.y - 0.1f * p.ny, 0.0001f, 0, 0, -1, u, 1);
        }
        std::vector<uint16_t> laserIdx;
        for (int i = 0; i < 48; ++i) {
            // Vertex a + 49 is the outer partner of inner vertex a. The last quad has a = 47 and
            // reaches index 97, the final one of 98 vertices.
            const uint16_t a = uint16_t(i);
            laserIdx.insert(laserIdx.end(), {a, uint16_t(a + 50), uint16_t(a + 49), a, uint16_t(a + 1), uint16_t(a + 50)});
        }
        if (FAILED(hr = MakeBuffers(d, laser, laserIdx, &laserVertices, &laserIndices)))
            return hr;
        // Near and far edge alternate, so the 194 vertices form one triangle strip of 192
        // triangles round the whole outline, and no index buffer is made.
        std::vector<CourtVertex> ring(2 * 97);
        for (int i = 0; i <= 96; ++i) {
            const OutlineSample& p = gCourt.boundaryPoint(i);
            // Each coordinate moves 0.002 towards the axis according to its sign, which keeps the
            // ring off the wall's surface without using the normals.
            const float qx = p.x >= 0 ? p.x - 0.002f : p.x + 0.002f;
            const float qy = p.y >= 0 ? p.y - 0.002f : p.y + 0.002f;
            ring[2 * i] = V(qx, qy, -depth / 2, 0, 0, 0, float(i), 0);
            ring[2 * i + 1] = V(qx, qy, depth / 2, 0, 0, 0, float(i), 1);
        }
        if (FAILED(hr = MakeVertexBuffer(d, ring, &shadowRingVertices)))
            return hr;
    }

    // 2, 3. Laser count and the rods' material by rules.
    gLaserCount = IsLargeCourt() ? 9 : 8;
    // The rods get a reddish tint under challenge rules and a greenish one otherwise. Alpha is
    // about one half, which shows because drawBoxCourt() blends them with the material's alpha.
    if (IsChallengeRules())
        MakeMaterial(courtMaterial, 1.0f, 185.0f / 255.0f, 185.0f / 255.0f, 128.0f / 255.0f);
    else
        MakeMaterial(courtMaterial, 185.0f / 255.0f, 1.0f, 185.0f / 255.0f, 128.0f / 255.0f);

    // 4. The court's own surfaces.
    if (!box) {
        if (FAILED(hr = buildRoundWall()))
            return hr;
        if (FAILED(hr = buildLogo()))
            return hr;
    } else {
        // Box meshes outlive releaseCourtGeometry(), so each size is read from disk once per
        // device; after a failed load the next build tries again.
        SceneMesh& mesh = IsLargeCourt() ? bigBoxMesh : smallBoxMesh;
        if (!mesh.loaded()) {
            // A box that does not load is drawn without its walls; nothing to report.
            if (SUCCEEDED(mesh.create(d, IsLargeCourt() ? "Models\\box_big.X" : "Models\\box_small.X")))
                SetMaterialsFromDiffuse(mesh);
        }
    }

    // 5. Serve strips at the two ends of the axis.
    gfx::Vec2 p0, p1, p2, p3;
    if (box) {
        // The strip's height equals one of 96 steps round a circle of radius W, matching a single
        // outline step on a circular court. With W = 1 it reaches down to about -0.065.
        const float step = -2.0f * kPi * W / 96.0f;
        p0 = {-W, step};
        p1 = {-W, 0};
        p2 = {W, step};
        p3 = {W, 0};
    } else {
        auto at = [](int s) {
            const OutlineSample& o = gCourt.boundaryPoint(s);
            return gfx::Vec2{o.x, o.y};
        };
        // Samples 48 and 0 are the left and right ends at axis height; 49 and 95 are their
        // neighbours on the wall's side of the outline, so each strip covers one outline step.
        p0 = at(49);
        p1 = at(48);
        p2 = at(95);
        p3 = at(0);
    }
    // Small shift that keeps the strips from lying exactly in the wall's surface.
    const float e = 0.001f;
    const std::vector<CourtVertex> strips = {
        V(p0.x + e, p0.y + e, 0, 0, 0, 0, 0, 0), V(p0.x + e, p0.y + e, L, 0, 0, 0, 8, 0),
        V(p1.x + e, p1.y + e, 0, 0, 0, 0, 0, 1), V(p1.x + e, p1.y + e, L, 0, 0, 0, 8, 1),
        V(p2.x - e, p2.y - e, 0, 0, 0, 0, 0, 0), V(p2.x - e, p2.y - e, L, 0, 0, 0, 8, 0),
        V(p3.x - e, p3.y - e, 0, 0, 0, 0, 0, 1), V(p3.x - e, p3.y - e, L, 0, 0, 0, 8, 1),
    };
    // The second strip is wound the opposite way because it faces the other side of the court.
    // With the same winding, back-face culling would remove one of the two when seen from inside.
    const std::vector<uint16_t> stripIdx = {0, 2, 3, 0, 3, 1, 7, 6, 4, 5, 7, 4};
    return MakeBuffers(d, strips, stripIdx, &serveStripVertices, &serveStripIndices);
}

HRESULT ArenaScene::buildRoundWall()
{
    gfx::Device& d = *device_;
    const float W = gCourtHalfWidthTop, L = gCourtLength;
    HRESULT hr;

    // Each shell has 17 cross-sections of 49 points, which makes 833 vertices, and 16 * 48 * 2 =
    // 1536 triangles, hence 4608 indices. drawRoundCourt() passes these counts as literals, so a
    // change of the grid must be made in both places.
    std::vector<CourtVertex> inner(17 * 49), outer(17 * 49);
    for (int r = 0; r <= 16; ++r) {
        const float z = float(r) * L / 16.0f;
        for (int i = 0; i <= 48; ++i) {
            const OutlineSample& p = gCourt.boundaryPoint(48 + i);
            const float u = float(i) / 3.0f, v = float(r) / 2.0f;
            inner[49 * r + i] = V(p.x, p.y, z, p.nx, p.ny, 0, u, v);
            // The outer shell is the inner one moved out by 0.1 with its normals reversed, which
            // gives the wall a thickness and lets its outside be lit.
            outer[49 * r + i] = V(p.x - 0.1f * p.nx, p.y - 0.1f * p.ny, z, -p.nx, -p.ny, 0, u, v);
        }
    }
    std::vector<uint16_t> innerIdx, outerIdx;
    innerIdx.reserve(4608);
    outerIdx.reserve(4608);
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 48; ++i) {
            // t + 49 is the same column in the next cross-section: for r = 1 and i = 2, t is 51
            // and its neighbour 100. The outer shell swaps two indices per triangle, so it faces
            // outwards.
            const uint16_t t = uint16_t(49 * r + i);
            innerIdx.insert(innerIdx.end(), {t, uint16_t(t + 49), uint16_t(t + 50), t, uint16_t(t + 50), uint16_t(t + 1)});
            outerIdx.insert(outerIdx.end(), {t, uint16_t(t + 50), uint16_t(t + 49), t, uint16_t(t + 1), uint16_t(t + 50)});
        }
    if (FAILED(hr = MakeBuffers(d, inner, innerIdx, &wallVertices, &wallIndices)))
        return hr;
    if (FAILED(hr = MakeBuffers(d, outer, outerIdx, &outerWallVertices, &outerWallIndices)))
        return hr;

    // A flat band that closes the gap between the two shells at the z = 0 end. It is built from
    // the same samples as the shells, so the edges meet.
    std::vector<CourtVertex> rim(2 * 49);
    for (int i = 0; i <= 48; ++i) {
        const OutlineSample& p = gCourt.boundaryPoint(48 + i);
        const float u = float(i) / 6.0f;
        rim[i] = V(p.x - 0.1f * p.nx, p.y - 0.1f * p.ny, 0.0001f, -p.nx, -p.ny, 0, u, 0);
        rim[49 + i] = V(p.x, p.y, 0.0001f, -p.nx, -p.ny, 0, u, 1);
    }
    std::vector<uint16_t> rimIdx;
    for (int i = 0; i < 48; ++i) {
        const uint16_t a = uint16_t(i);
        rimIdx.insert(rimIdx.end(), {a, uint16_t(a + 49), uint16_t(a + 50), a, uint16_t(a + 50), uint16_t(a + 1)});
    }
    if (FAILED(hr = MakeBuffers(d, rim, rimIdx, &wallRimVertices, &wallRimIndices)))
        return hr;

    // The ledges cover the wall's thickness at axis height. The shift turns the left one into the
    // right one: with W = 1, x from -1.1 to -1 becomes 1 to 1.1.
    const float x0 = -W - 0.1f, x1 = -W, shift = 2 * W + 0.1f;
    std::vector<CourtVertex> ledges = {
        V(x0, 0, 0, 0, 1, 0, 0, 0), V(x1, 0, 0, 0, 1, 0, 0, 1),
        V(x0, 0, L, 0, 1, 0, 8, 0), V(x1, 0, L, 0, 1, 0, 8, 1),
    };
    for (int k = 0; k < 4; ++k) {
        // Works on a copy, as push_back() may move the vector's storage and would leave a
        // reference into it dangling.
        CourtVertex c = ledges[k];
        c.x += shift;
        ledges.push_back(c);
    }
    const std::vector<uint16_t> ledgeIdx = {0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5};
    return MakeBuffers(d, ledges, ledgeIdx, &ledgeVertices, &ledgeIndices);
}

HRESULT ArenaScene::buildLogo()
{
    // The logo is a patch laid over the floor: 1.5 wide measured along the outline and 2 long,
    // centred on the middle of the floor and of the court.
    const float L = gCourtLength;
    const int N = CourtGeometry::kSamples;
    const int middle = CourtGeometry::floorMiddleIndex();
    struct Column {
        OutlineSample p;
        float u;
    };
    // The remainder of a negative number is negative in C++, so N is added before the second
    // remainder: -12 becomes N - 12.
    auto wrap = [](int i) { return ((i % N) + N) % N; };
    // Walks along the outline in steps of 12 samples until 0.75 is covered (that point too);
    // a bounded walk, so a degenerate outline cannot loop.
    auto walk = [&](int start, int direction, float sign, std::vector<Column>& out) {
        OutlineSample prev = gCourt.outline[middle];
        float sum = 0;
        for (int step = 0, i = start; step < N / 12; ++step, i += 12 * direction) {
            const OutlineSample& s = gCourt.outline[wrap(i)];
            sum += std::hypot(s.x - prev.x, s.y - prev.y);
            // u is the distance along the outline as a share of the logo's width, counted from 0.5
            // at the middle. Sums of 0, 0.3, 0.6 and 0.9 to the left give 0.5, 0.3, 0.1 and -0.1;
            // the last lies past the picture's edge.
            out.push_back({s, 0.5f + sign * sum / 1.5f});
            prev = s;
            // Written as a negation so that a sum that is not a number ends the walk as well.
            if (!(sum < 0.75f))
                break;
        }
    };
    std::vector<Column> columns;
    // The left half is collected from the middle outwards and then reversed, so that u rises
    // across all columns. The right half starts one step past the middle; otherwise the middle
    // column would appear twice.
    walk(middle, -1, -1.0f, columns);
    std::reverse(columns.begin(), columns.end());
    walk(middle + 12, +1, +1.0f, columns);

    // Counts quads, not points: there is one more column of vertices than this, and one more row
    // than logoRows. drawRoundCourt() derives its counts from the two members.
    logoColumns = int32_t(columns.size()) - 1;
    // Rows sit on the wall's own cross-sections, so the patch bends and lights like the wall
    // beneath it. With L = 10 the step is 0.625; the logo's span from 4 to 6 rounds out to rows 6
    // to 10, that is z from 3.75 to 6.25, and v goes from 1.125 to -0.125.
    const float s = L / 16.0f;
    const int kFirst = int(std::floor((L / 2 - 1) / s));
    const int kLast = int(std::ceil((L / 2 + 1) / s));
    logoRows = kLast - kFirst;

    std::vector<CourtVertex> vertices;
    vertices.reserve(size_t(logoColumns + 1) * size_t(logoRows + 1));
    for (int k = kFirst; k <= kLast; ++k) {
        const float z = float(k) * s;
        const float v = 1.0f - (z - (L / 2 - 1)) / 2.0f;
        // Raised by 0.0008 so that the logo does not compete with the floor for the same depth.
        for (const Column& c : columns)
            vertices.push_back(V(c.p.x, c.p.y + 0.0008f, z, c.p.nx, c.p.ny, 0, c.u, v));
    }
    std::vector<uint16_t> indices;
    for (int K = 0; K < logoRows; ++K)
        for (int c = 0; c < logoColumns; ++c) {
            const uint16_t P = uint16_t((logoColumns + 1) * K + c);
            const uint16_t Q = uint16_t(P + logoColumns + 1);
            indices.insert(indices.end(), {P, Q, uint16_t(Q + 1), P, uint16_t(Q + 1), uint16_t(P + 1)});
        }
    return MakeBuffers(*device_, vertices, indices, &logoVertices, &logoIndices);
}

HRESULT ArenaScene::releaseCourtGeometry()
{
    // Drops the court's own buffers only; box meshes, launchers and textures stay. Drawing skips
    // missing buffers, so a frame drawn before the next build simply lacks these parts.
    shadowRingVertices = nullptr;
    shadowRingIndices = nullptr;
    wallVertices = nullptr;
    wallIndices = nullptr;
    outerWallVertices = nullptr;
    outerWallIndices = nullptr;
    logoVertices = nullptr;
    logoIndices = nullptr;
    wallRimVertices = nullptr;
    wallRimIndices = nullptr;
    ledgeVertices = nullptr;
    ledgeIndices = nullptr;
    laserVertices = nullptr;
    laserIndices = nullptr;
    serveStripVertices = nullptr;
    serveStripIndices = nullptr;
    return S_OK;
}

// ---------------------------------------------------------------- serve indicator

void ArenaScene::showServePanel(int panel)
{
    // Panel and fade start must change together, or render() could pair a new panel with an old
    // fade. Panel 0 is drawn green, 1 red, and 2 means none.
    std::lock_guard<std::mutex> guard(serveLock_);
    servePanel = panel;
    // Cancels any fade in progress, so the new panel starts fully opaque.
    serveFadeStart = DBL_MAX;
}

void ArenaScene::fadeServePanel()
{
    // Only marks the start. render() works out the strength from the elapsed time and switches the
    // panel to 2 when the fade is over.
    std::lock_guard<std::mutex> guard(serveLock_);
    serveFadeStart = gTimeSource();
}

// ---------------------------------------------------------------- drawing

HRESULT ArenaScene::render()
{
    FrameValues live;
    TakeFrameValues(live);
    return render(live);
}

HRESULT ArenaScene::render(const FrameValues& frame)
{
    // The drawing helpers read this copy, so the court type, angle and ball position cannot change
    // between two draws of the same frame.
    frame_ = frame;
    if (!device_)
        return E_FAIL;
    gfx::Device& d = *device_;
    d.setRenderState(RenderState::FillMode, gfx::FILL_SOLID);
    d.setRenderState(RenderState::CullMode, gfx::CULL_CCW);

    // When the meshes mark where they draw in the depth buffer, the background meshes and the
    // backdrop go behind the court's opaque part rather than under it: only what it leaves
    // uncovered is filled, and the court hides half the screen.
    const bool depthMarks = d.getRenderState(RenderState::ZEnable) && d.getRenderState(RenderState::ZWriteEnable);
    backdropPending_ = backgroundPending_ = false;
    if (backdropSprite && backdropTexture) {
        if (depthMarks) {
            backdropPending_ = true;
            // Captured before lighting and texture stages are changed below, so that the later
            // draw finds the state it would have had here.
            backdropState_ = d.state();
        } else {
            backdropSprite->begin(0);
            backdropSprite->setTransform(backdropScale);
            const gfx::Vec3 position(0, 0, 1);
            backdropSprite->draw(backdropTexture, nullptr, nullptr, &position, 0xFFFFFFFF);
            backdropSprite->end();
        }
    }

    d.lightEnable(0, true);
    d.setRenderState(RenderState::Lighting, 1);
    // drawRoundCourt() sets no texture stage before its walls and depends on this one.
    Stage0(d, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);

    if (IsBackgroundShown()) {
        const float W = gCourtHalfWidthTop, H = gCourtCeilingHeight, D = gCourtFloorDepth;
        // How far below the axis the background is placed. A rotating court needs the distance of
        // its farthest corner, since any corner can come to point down: with H = 2, D = 1 and W =
        // 1.5 that is 2.5 + 0.2 = 2.7, against 1.2 for a court that stands still.
        const float m = frame_.rotatingCourt ? std::sqrt(std::max(H, D) * std::max(H, D) + W * W) + 0.2f : D + 0.2f;
        d.setTransform(gfx::TransformType::World, MatrixScaling(2, 1.3f, 2) * MatrixTranslation(0, -m, 0));
        d.setRenderState(RenderState::Ambient, 0x80808080);
        d.lightEnable(1, false);
        d.setLight(0, ToDeviceLight(keyLight));
        AlphaBlend(d, false);
        if (depthMarks) {
            backgroundPending_ = true;
            backgroundState_ = d.state();
        } else {
            backgroundMesh.render(d);
            if (IsBackgroundFullDetail())
                detailMesh.render(d);
        }
    }

    const HRESULT hr = frame_.boxCourt ? drawBoxCourt() : drawRoundCourt();
    // Both court functions already do this after their opaque walls, in which case nothing is
    // pending and the call returns at once. It stands before the error check, so a failed court
    // draw does not lose the background.
    drawBehindCourt();
    if (FAILED(hr))
        return hr;

    d.setTransform(gfx::TransformType::World, ApplyCourtRotation(gfx::MatrixIdentity(), frame_));

    int panel;
    float a = 1.0f;
    {
        // The lock covers only reading the panel and ending the fade, not the drawing that
        // follows.
        std::lock_guard<std::mutex> guard(serveLock_);
        panel = servePanel;
        if (panel == 2)
            return S_OK;
        const double now = gTimeSource();
        if (now > serveFadeStart) {
            // The strength falls by one half per unit of the clock: 0.75 after 0.5, and 0 after 2,
            // when the panel is switched off. While the start is DBL_MAX the test above fails and
            // a stays 1.
            a = float(1.0 - (now - serveFadeStart) * 0.5);
            if (a <= 0.0f) {
                servePanel = 2;
                return S_OK;
            }
        }
    }
    if (panel != 0 && panel != 1)
        throw std::invalid_argument("ArenaScene::render: serve panel out of range");
    if (!serveStripVertices || !serveStripIndices)
        return S_OK;
    AlphaBlend(d, true);
    Stage0(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    // The fade goes through the texture factor: its alpha is multiplied with the texture's alpha,
    // as the strips' zero normals give no usable lighting.
    d.setRenderState(RenderState::TextureFactor, FactorColour(a));
    Stage0Alpha(d, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_TFACTOR);
    d.setTexture(0, panel == 0 ? panelGreenTexture : panelRedTexture);
    d.setFVF(kCourtVertexFvf);
    d.setStreamSource(serveStripVertices, 0, 32);
    d.setIndices(serveStripIndices);
    const HRESULT drawn = d.drawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, 8, 0, 4);
    // Returns stage 0 to plain texture alpha and lit texture colour, so the fade factor does not
    // carry over into later draws.
    d.setTextureStageState(0, TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
    d.setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_MODULATE);
    return drawn;
}

namespace {

bool BallInsideCourt(const FrameValues& frame)
{
    return frame.ballZ >= 0.0f && frame.ballZ <= gCourtLength;
}

HRESULT DrawCourtBuffers(gfx::Device& d, const gfx::VertexBufferPtr& vb, const gfx::IndexBufferPtr& ib, UINT vertices,
                         UINT triangles)
{
    // A part that was not built for this court is no error; it is left out of the picture.
    if (!vb || !ib)
        return S_OK;
    d.setFVF(kCourtVertexFvf);
    d.setStreamSource(vb, 0, 32);
    d.setIndices(ib);
    return d.drawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, vertices, 0, triangles);
}

} // namespace

void ArenaScene::drawBehindCourt()
{
    if (!backgroundPending_ && !backdropPending_)
        return;
    gfx::Device& d = *device_;
    // This runs in the middle of drawing the court, so the court's state is saved here and put
    // back on both ways out.
    const gfx::DeviceState now = d.state();
    if (backgroundPending_) {
        // With the state they had in their place before the court.
        backgroundPending_ = false;
        d.setState(backgroundState_);
        backgroundMesh.render(d);
        if (IsBackgroundFullDetail())
            detailMesh.render(d);
    }
    if (!backdropPending_) {
        d.setState(now);
        return;
    }
    backdropPending_ = false;
    // As at the frame's start, but drawn only where the depth is still the cleared far plane;
    // it writes no depth, as before.
    d.setState(backdropState_);
    backdropSprite->begin(0);
    // Set after begin(), so that nothing begin() sets can override them. The sprite lies at the
    // far plane itself, so the comparison must include equality; a strict less-than would reject
    // it where the depth is still cleared.
    d.setRenderState(RenderState::ZEnable, 1);
    d.setRenderState(RenderState::ZFunc, gfx::CMP_LESSEQUAL);
    d.setRenderState(RenderState::ZWriteEnable, 0);
    backdropSprite->setTransform(backdropScale);
    const gfx::Vec3 position(0, 0, 1);
    backdropSprite->draw(backdropTexture, nullptr, nullptr, &position, 0xFFFFFFFF);
    backdropSprite->end();
    d.setState(now);
}

HRESULT ArenaScene::drawBoxCourt()
{
    gfx::Device& d = *device_;
    const float W = gCourtHalfWidthTop, H = gCourtCeilingHeight, L = gCourtLength;
    const int n = gLaserCount;
    const gfx::TexturePtr& laserTexture = frame_.challengeRules ? laserBlueTexture : laserRedTexture;
    HRESULT result = S_OK;

    SetWhiteMaterial(d);
    d.setTransform(gfx::TransformType::World, ApplyCourtRotation(gfx::MatrixIdentity(), frame_));
    d.setLight(0, ToDeviceLight(pointLight));
    d.lightEnable(0, true);
    d.setRenderState(RenderState::Ambient, 0x1A1A1A1A);
    AlphaBlend(d, false);
    Stage0(d, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    Keep(result, (frame_.largeCourt ? bigBoxMesh : smallBoxMesh).render(d));
    // Belongs between the opaque walls and the first blended part: earlier there would be no wall
    // depth to hide it, later the blended parts would already have been mixed with an empty
    // picture.
    drawBehindCourt();

    AlphaBlend(d, true);

    if (IsShadowRingOn() && BallInsideCourt(frame_)) {
        // The ring was built round z = 0, so moving it by the ball's z keeps the ball at its
        // centre.
        d.setTransform(gfx::TransformType::World, ApplyCourtRotation(MatrixTranslation(0, 0, frame_.ballZ), frame_));
        // Colour and alpha come from the texture alone, since the ring's vertices carry zero
        // normals and cannot be lit.
        Stage0(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
        Stage0Alpha(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
        d.setTexture(0, shadowTexture);
        Keep(result, DrawCourtBuffers(d, shadowRingVertices, shadowRingIndices, 8, 8));
    }

    // The rods have no texture. With light 0 off and ambient at full they take a flat colour from
    // courtMaterial, and its alpha makes them translucent.
    Stage0(d, gfx::TOP_SELECTARG1, gfx::TA_DIFFUSE, gfx::TA_CURRENT);
    Stage0Alpha(d, gfx::TOP_SELECTARG1, gfx::TA_DIFFUSE);
    d.setRenderState(RenderState::Ambient, 0xFFFFFFFF);
    d.lightEnable(0, false);
    d.setRenderState(RenderState::Lighting, 1);
    d.setMaterial(ToDeviceMaterial(courtMaterial));
    if (rodMesh) {
        for (const float x : {-W - 0.05f, W + 0.05f}) {
            // The leftmost matrix acts first: the unit-long rod is moved by half its length to
            // start at z = 0, then thinned and stretched to L, and only then put beside the
            // court's top edge. Scaling before the first move would leave the rod centred on its
            // place.
            d.setTransform(gfx::TransformType::World,
                           ApplyCourtRotation(MatrixTranslation(0, 0, 0.5f) * MatrixScaling(0.01f, 0.01f, L) *
                                              MatrixTranslation(x, H + 0.05f, 0.1f), frame_));
            Keep(result, rodMesh->drawSubset(d, 0));
        }
    }

    d.lightEnable(0, true);
    Stage0(d, gfx::TOP_MODULATE, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    Stage0Alpha(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
    d.setTexture(0, laserTexture);
    for (int i = 0; i < n; ++i) {
        // Slightly behind the beam of the same frame, so that launcher and beam do not share a
        // plane.
        const float z = LaserZ(i, n, L) + 0.0004f;
        for (const float x : {-W - 0.045f, W + 0.045f}) {
            d.setTransform(gfx::TransformType::World, ApplyCourtRotation(MatrixTranslation(x, 0, z), frame_));
            Keep(result, launcherMesh.render(d));
        }
    }

    // The beams use the texture's own colour and alpha, unaffected by light, and come after the
    // launchers.
    Stage0(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
    Stage0Alpha(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
    SetWhiteMaterial(d);
    d.setTexture(0, laserTexture);
    for (int i = 0; i < n; ++i) {
        d.setTransform(gfx::TransformType::World, ApplyCourtRotation(MatrixTranslation(0, 0, LaserZ(i, n, L)), frame_));
        Keep(result, DrawCourtBuffers(d, laserVertices, laserIndices, 8, 8));
    }
    return result;
}

HRESULT ArenaScene::drawRoundCourt()
{
    gfx::Device& d = *device_;
    const float W = gCourtHalfWidthTop, H = gCourtCeilingHeight, L = gCourtLength;
    const int n = gLaserCount;
    const bool hex = frame_.hexCourt;
    const gfx::TexturePtr& laserTexture = frame_.challengeRules ? laserBlueTexture : laserRedTexture;
    const gfx::TexturePtr& wallTexture = hex ? hexTexture : tubeTexture;
    HRESULT result = S_OK;

    SetWhiteMaterial(d);
    d.setTransform(gfx::TransformType::World, ApplyCourtRotation(gfx::MatrixIdentity(), frame_));
    d.setLight(0, ToDeviceLight(pointLight));
    d.setRenderState(RenderState::Ambient, 0x1A1A1A1A);
    AlphaBlend(d, false);

    // Relies on render() having enabled light 0 and set stage 0 to texture times light.
    d.setTexture(0, wallTexture);
    Keep(result, DrawCourtBuffers(d, wallVertices, wallIndices, 833, 1536));
    drawBehindCourt();

    AlphaBlend(d, true);

    d.setTexture(0, logoTexture);
    d.setSamplerState(gfx::SamplerState::BorderColor, 0);
    // The logo's edge points have u and v outside 0 to 1. Clamping stretches the picture's edge
    // there, where wrapping would start a second logo; wrapping is restored afterwards because the
    // wall texture repeats.
    d.setSamplerState(gfx::SamplerState::AddressU, gfx::TADDRESS_CLAMP);
    d.setSamplerState(gfx::SamplerState::AddressV, gfx::TADDRESS_CLAMP);
    Keep(result, DrawCourtBuffers(d, logoVertices, logoIndices, UINT((logoColumns + 1) * (logoRows + 1)),
                                  UINT(logoColumns * logoRows * 2)));
    d.setSamplerState(gfx::SamplerState::AddressU, gfx::TADDRESS_WRAP);
    d.setSamplerState(gfx::SamplerState::AddressV, gfx::TADDRESS_WRAP);

    // A stronger ambient for the outside, as the point light sits inside the court and the outer
    // normals face away from it.
    d.setRenderState(RenderState::Ambient, 0x66666666);
    d.setTexture(0, wallTexture);
    Keep(result, DrawCourtBuffers(d, outerWallVertices, outerWallIndices, 833, 1536));

    d.setTexture(0, hex ? hexEndTexture : tubeEndTexture);
    Keep(result, DrawCourtBuffers(d, wallRimVertices, wallRimIndices, UINT(2 * wallRimSegments + 2),
                                  UINT(2 * wallRimSegments)));
    Keep(result, DrawCourtBuffers(d, ledgeVertices, ledgeIndices, 8, 4));

    d.setRenderState(RenderState::Ambient, 0xFFFFFFFF);
    AlphaBlend(d, true);
    d.setTexture(0, laserTexture);

    auto launcher = [&](SceneMesh& mesh, const Matrix& placement) {
        d.setTransform(gfx::TransformType::World, ApplyCourtRotation(placement, frame_));
        Keep(result, mesh.render(d));
    };
    for (int i = 0; i < n; ++i) {
        const float z = LaserZ(i, n, L) + 0.0004f;
        // A round court has one launcher on each side per frame; a hex court has these two tilted
        // and two more near the ceiling at 0.6 of the half width.
        if (!hex) {
            launcher(launcherMesh, MatrixTranslation(-W - 0.045f, 0, z));
            launcher(launcherMesh, MatrixTranslation(W + 0.045f, 0, z));
        } else {
            // The launcher is first turned about its own origin, then nudged to fit the slanted
            // wall, then moved to the side. The two side angles lie 0.541 below and above pi, so
            // the pair is mirrored.
            launcher(launcherMesh, gfx::MatrixRotationZ(2.6005406f) * MatrixTranslation(0.03f, 0.07f, 0) *
                                       MatrixTranslation(-W - 0.045f, 0, z));
            launcher(launcherMesh, gfx::MatrixRotationZ(3.6826451f) * MatrixTranslation(-0.03f, 0.07f, 0) *
                                       MatrixTranslation(W + 0.045f, 0, z));
            launcher(launcher2Mesh, gfx::MatrixRotationZ(2.1111503f) * MatrixTranslation(0.6f * W + 0.032f, H + 0.04f, z));
            launcher(launcher2Mesh, gfx::MatrixRotationZ(kPi) * MatrixTranslation(-0.6f * W - 0.032f, H + 0.04f, z));
        }
    }

    SetWhiteMaterial(d);
    d.setTexture(0, laserTexture);
    for (int i = 0; i < n; ++i) {
        d.setTransform(gfx::TransformType::World, ApplyCourtRotation(MatrixTranslation(0, 0, LaserZ(i, n, L)), frame_));
        Keep(result, DrawCourtBuffers(d, laserVertices, laserIndices, UINT(2 * laserSegments + 2),
                                      UINT(2 * laserSegments)));
    }

    // Drawn directly rather than through DrawCourtBuffers(), which would skip it: the round ring
    // is a strip without an index buffer. That is why the vertex buffer is tested here.
    if (IsShadowRingOn() && BallInsideCourt(frame_) && shadowRingVertices) {
        d.setTransform(gfx::TransformType::World, ApplyCourtRotation(MatrixTranslation(0, 0, frame_.ballZ), frame_));
        Stage0(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE, gfx::TA_DIFFUSE);
        Stage0Alpha(d, gfx::TOP_SELECTARG1, gfx::TA_TEXTURE);
        AlphaBlend(d, true);
        d.setTexture(0, shadowTexture);
        d.setFVF(kCourtVertexFvf);
        d.setStreamSource(shadowRingVertices, 0, 32);
        Keep(result, d.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 192));
    }
    return result;
}
