/*
 * Draws a paddle with its contact flash, aim lines and direction marker, and owns the device
 * objects this needs. Device creation builds quads and meshes, reset loads the textures, loss
 * drops the textures and destruction drops the rest. Position, normal and world matrix come from
 * the snapshot handed to render, while corners and width are read from the global paddles. The
 * quads hold copies of those corners, so rebuildQuads has to follow a change of paddle size.
 */
#include "match/PaddleRenderer.h"

#include "framework/Settings.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "match/Paddle.h"
#include "match/RenderSnapshot.h"

#include <cstring>
#include <stdexcept>

namespace {
using gfx::Matrix;
using gfx::MatrixScaling;
using gfx::MatrixTranslation;
using gfx::RenderState;
using gfx::TextureStageState;
using gfx::Vec3;

Matrix Translation(const Vec3& v)
{
    return MatrixTranslation(v.x, v.y, v.z);
}

// The rotation that takes `from` onto `to`.
Matrix RotationBetween(const Vec3& from, const Vec3& to)
{
    Vec3 axis;
    float angle = 0;
    // Throws when `from` is too short to give an axis, so callers pass a fixed unit vector there.
    AxisAngleBetween(axis, angle, from, to);
    return gfx::MatrixRotationAxis(axis, angle);
}

// Shows the lit diffuse colour alone, replacing the sum of texture and flash factor that the quad
// leaves set on stage 0.
void Stage0Diffuse(gfx::Device& d)
{
    d.setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_SELECTARG1);
    d.setTextureStageState(0, TextureStageState::ColorArg1, gfx::TA_DIFFUSE);
}
} // namespace

HRESULT BuildPaddleQuad(gfx::Device& device, gfx::VertexBufferPtr* buffer, const Vec3 corners[4])
{
    // Matches the corner order of Paddle::setSkills. The v range of 0.75 against a u range of 1
    // has the quad's 4:3 shape, so a square texture is not stretched.
    static const float kUv[4][2] = {{0, 0.75f}, {0, 0}, {1, 0.75f}, {1, 0}};
    gfx::VertexXyzTex vertices[4];
    for (int k = 0; k < 4; ++k)
        vertices[k] = {corners[k].x, corners[k].y, corners[k].z, kUv[k][0], kUv[k][1]};
    // The caller's buffer is assigned only after the copy succeeds; a failure leaves it as it was.
    gfx::VertexBufferPtr vb;
    HRESULT hr = device.createVertexBuffer(sizeof(vertices), gfx::FVF_XYZ | gfx::FVF_TEX1, &vb);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    if (FAILED(hr = vb->lock(0, 0, &data)))
        return hr;
    std::memcpy(data, vertices, sizeof(vertices));
    vb->unlock();
    *buffer = vb;
    return S_OK;
}

// Brightness for t seconds after a contact: it climbs to 200 in 0.1 s, holds until 0.3 s and fades
// out by 0.6 s. At t=0.05 f is 100, giving 0xFF646464.
gfx::D3DCOLOR PaddleFlashFactor(double t)
{
    int f;
    if (t < 0.0 || t >= 0.6)
        return 0;
    if (t < 0.1)
        f = int(t / 0.1 * 200.0);
    else if (t < 0.3)
        f = 200;
    else
        f = int((0.6 - t) / 0.3 * 200.0);
    // The multiplication copies f into red, green and blue. f stays at or below 200, so no channel
    // carries into the next.
    return 0xFF000000u + uint32_t(f) * 0x10101u;
}

PaddleRenderer::PaddleRenderer()
{
    MakeMaterial(markerMaterial, 1, 0, 1, 1);
    MakeMaterial(cueMaterial, 0, 1, 1, 64.0f / 255.0f);
    MakePointLight(paddleLight, 0, 2, -2, 1, 1, 1, 0.2f);
}

HRESULT PaddleRenderer::onDeviceCreated(gfx::Device* device)
{
    // A null device is refused before any member changes.
    if (!device)
        return E_INVALIDARG;
    device_ = device;
    HRESULT hr = rebuildQuads();
    if (FAILED(hr))
        return hr;
    // The first failure ends the set-up, and what was built before it stays until
    // onDeviceDestroyed. render tests each quad and mesh, so a missing one is skipped.
    if (FAILED(hr = gfx::CreateSphere(*device_, 0.007f, 32, 16, &markerMesh)))
        return hr;
    MakeMaterial(markerMaterial, 1, 0, 1, 1);
    MakeMaterial(cueMaterial, 0, 1, 1, 64.0f / 255.0f);
    MakePointLight(paddleLight, 0, 2, -2, 1, 1, 1, 0.2f);
    if (FAILED(hr = gfx::CreateCylinder(*device_, 0.1f, 1.0f, 1, 8, 1, &cueMesh)))
        return hr;
    return gfx::CreateCylinder(*device_, 1, 1, 1, 3, 1, &stemMesh);
}

HRESULT PaddleRenderer::onDeviceReset()
{
    if (!device_)
        return E_FAIL;
    // Loaded here and not at creation because onDeviceLost drops both textures. If the first load
    // fails, the second is not tried.
    HRESULT hr = device_->createTextureFromFile(SceneFile("Art\\paddle.png"), &myTexture);
    if (FAILED(hr))
        return hr;
    return device_->createTextureFromFile(SceneFile("Art\\paddle-opp.png"), &oppTexture);
}

void PaddleRenderer::onDeviceLost()
{
    myTexture = nullptr;
    oppTexture = nullptr;
}

void PaddleRenderer::onDeviceDestroyed()
{
    // Releases the device's objects before the device pointer itself; afterwards render returns
    // E_FAIL and rebuildQuads does nothing.
    cueMesh = nullptr;
    stemMesh = nullptr;
    markerMesh = nullptr;
    myQuad = nullptr;
    oppQuad = nullptr;
    device_ = nullptr;
}

HRESULT PaddleRenderer::rebuildQuads()
{
    // Old quads go first, so a failed rebuild leaves an empty pointer that render skips and not a
    // quad of the wrong size.
    myQuad = nullptr;
    oppQuad = nullptr;
    if (!device_)
        return S_OK; // built when the device is created
    HRESULT hr = BuildPaddleQuad(*device_, &myQuad, gMyPaddle.corners);
    if (FAILED(hr))
        return hr;
    return BuildPaddleQuad(*device_, &oppQuad, gOppPaddle.corners);
}

HRESULT PaddleRenderer::render(const RenderSnapshot& snapshot, bool mine)
{
    if (!device_)
        return E_FAIL;
    gfx::Device& d = *device_;
    const Paddle& paddle = mine ? static_cast<const Paddle&>(gMyPaddle) : static_cast<const Paddle&>(gOppPaddle);
    const Matrix& world = mine ? snapshot.myPaddleWorld : snapshot.oppPaddleWorld;
    const Vec3 P = mine ? snapshot.myPaddlePosition : snapshot.oppPaddlePosition;
    const Vec3 N = mine ? snapshot.myPaddleNormal : snapshot.oppPaddleNormal;
    HRESULT result = S_OK;
    // Remembers the first failure while drawing goes on, so one failed draw does not suppress the
    // remaining parts.
    auto keep = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    };

    d.setRenderState(RenderState::CullMode, gfx::CULL_NONE);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    d.setRenderState(RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);

    const double contact = mine ? snapshot.frame.myContactTime : snapshot.frame.oppContactTime;
    // Outside the 0.6 s flash the factor is 0, and the additive stage below then shows the plain
    // texture colour.
    d.setRenderState(RenderState::TextureFactor, PaddleFlashFactor(Hooks().absoluteTime() - contact));
    d.setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_ADD);
    d.setTextureStageState(0, TextureStageState::ColorArg1, gfx::TA_TEXTURE);
    d.setTextureStageState(0, TextureStageState::ColorArg2, gfx::TA_TFACTOR);

    const gfx::VertexBufferPtr& quad = mine ? myQuad : oppQuad;
    if (quad) {
        // The stride of 20 is five 4-byte floats: x, y, z, u, v. It must change together with the
        // vertex layout in BuildPaddleQuad.
        d.setStreamSource(quad, 0, 20);
        d.setFVF(gfx::FVF_XYZ | gfx::FVF_TEX1);
        d.setTexture(0, mine ? myTexture : oppTexture);
        d.setTransform(gfx::TransformType::World, world);
        keep(d.drawPrimitive(gfx::PrimitiveType::TriangleStrip, 0, 2));
    }

    // A snapshot with a zero normal (nothing published yet) has no direction to draw from.
    const bool hasNormal = gfx::Vec3Length(N) >= 0.0001f;

    if (mine && IsControlQuesOn() && cueMesh && hasNormal) {
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        Stage0Diffuse(d);
        d.setTextureStageState(0, TextureStageState::AlphaOp, gfx::TOP_SELECTARG1);
        d.setTextureStageState(0, TextureStageState::AlphaArg1, gfx::TA_DIFFUSE);
        d.setRenderState(RenderState::Ambient, 0x33333333);
        d.setLight(0, ToDeviceLight(paddleLight));
        d.lightEnable(0, true);
        d.setRenderState(RenderState::Lighting, 1);
        d.setMaterial(ToDeviceMaterial(cueMaterial));

        Vec3 axis;
        float angle = 0;
        // Finds the turn from N to +z; the negated angle below reverses it, carrying the flat
        // corners from +z onto N.
        AxisAngleBetween(axis, angle, N, Vec3(0, 0, 1));
        const Matrix M = gfx::MatrixRotationAxis(axis, -angle) * Translation(P);
        gfx::Vec2 target;
        bool aimed = true;
        try {
            const ScreenPoint cursor = Hooks().mousePosition();
            // Takes the aim point on the plane z = -0.1, using the snapshot's matrices so that the
            // lines agree with the drawn frame.
            ScreenToPlanePoint(target, CameraMatrices{snapshot.view, snapshot.projection}, Hooks().viewport(),
                               cursor.x, cursor.y, -0.1f);
        } catch (const std::invalid_argument&) {
            aimed = false; // a camera that does not look down the court has no aim to show
        }
        // Depth from the aim plane to the paddle: a paddle at z=0 gives 0.1, and a forward swing
        // lengthens the lines.
        const float K = P.z + 0.1f;
        for (int k = 0; aimed && k < 4; ++k) {
            // Each line ends at 80% of the way to a corner, and its depth is flattened to the
            // paddle centre even when the paddle is tilted.
            Vec3 q = gfx::Vec3TransformCoord(paddle.corners[k] * 0.8f, M);
            q.z = P.z;
            const Vec3 dir(q.x - target.x, q.y - target.y, K);
            const float length = gfx::Vec3Length(dir);
            if (length < 0.0001f)
                continue;
            // The order matters: the shift makes the centred unit cylinder run from 0 to 1 in z,
            // scaling stretches that to the length, and then it is turned and moved. The line thus
            // starts at the aim point and ends at q.
            d.setTransform(gfx::TransformType::World, MatrixTranslation(0, 0, 0.5f) *
                                                          MatrixScaling(0.005f, 0.005f, length) *
                                                          RotationBetween(Vec3(0, 0, 1), dir) *
                                                          MatrixTranslation(target.x, target.y, -0.1f));
            keep(cueMesh->drawSubset(d, 0));
        }
    }

    if (!snapshot.frame.challengeRules && markerMesh && stemMesh && hasNormal) {
        d.setRenderState(RenderState::AlphaBlendEnable, 0);
        Stage0Diffuse(d);
        d.setRenderState(RenderState::Ambient, 0x33333333);
        d.setLight(0, ToDeviceLight(paddleLight));
        d.lightEnable(0, true);
        d.setRenderState(RenderState::Lighting, 1);
        d.setMaterial(ToDeviceMaterial(markerMaterial));
        // Puts the marker 1.5 paddle widths behind the paddle, against its normal: a width of 0.4
        // gives 0.6.
        const Vec3 o = N * (1.5f * paddle.width);
        const Vec3 tip = P - o;
        d.setTransform(gfx::TransformType::World, Translation(tip));
        keep(markerMesh->drawSubset(d, 0));
        const float reach = gfx::Vec3Length(o);
        // A paddle whose width is still zero has its marker at its own centre, so there is no stem
        // to draw.
        if (reach >= 0.0001f) {
            // Turning -z onto the direction from paddle to tip makes +z point back to the paddle,
            // so the stem starts at the tip and reaches the paddle's centre.
            d.setTransform(gfx::TransformType::World, MatrixTranslation(0, 0, 0.5f) *
                                                          MatrixScaling(0.001f, 0.001f, reach) *
                                                          RotationBetween(Vec3(0, 0, -1), tip - P) * Translation(tip));
            keep(stemMesh->drawSubset(d, 0));
        }
    }
    return result;
}
