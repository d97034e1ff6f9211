/*
 * Draws the ball from a render snapshot, either straight into the scene or, with motion blur, in
 * two passes. In the blur case renderBlurTexture() adds every copy in the trail into an off-screen
 * target through drawBall(), and render() later lays that target over the scene as one quad. The
 * passes share blurRect, which limits what is cleared, drawn and shown, and the depth that
 * drawBall() writes into gBlurQuad, so the blur pass has to come first in a frame. Both need the
 * device and the target made by onDeviceCreated().
 */
#include "match/BallRenderer.h"

#include "framework/Settings.h"
#include "match/Ball.h"
#include "match/RenderSnapshot.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

gfx::VertexScreenColorTex gBlurQuad[4];

namespace {
using gfx::RenderState;
using gfx::TextureStageState;
} // namespace

const char* BallSkinFile(int32_t skin)
{
    switch (skin) {
    case 0: return "Models\\ball_space.jpg";
    case 1: return "Models\\ball_blue.png";
    case 2: return "Models\\ball_soccer.jpg";
    case 3: return "Models\\ball_melon.jpg";
    default: return "";
    }
}

BallRenderer::BallRenderer()
{
    // Direct3D fades a point light by 1 / (a0 + a1 * distance). With these terms the ball's light
    // is down to half at 10 units, while the glow light set up below is already at half after 1
    // unit and so stays local to the ball.
    ballLight.type = LightType::Point;
    ballLight.diffuse = {0.1f, 0.1f, 0.1f, 0.0f};
    ballLight.position = gfx::Vec3(3, 3, -2);
    ballLight.range = 1000;
    ballLight.attenuation0 = 1;
    ballLight.attenuation1 = 0.1f;

    glowLight.type = LightType::Point;
    glowLight.range = 1000;
    glowLight.attenuation0 = 1;
    glowLight.attenuation1 = 1;
}

// Records the skin before loading, so after a failed load reloadSkin() cannot tell from the skin
// number alone that anything is missing; its loaded() test covers that case.
HRESULT BallRenderer::loadMesh()
{
    if (!device_)
        return E_FAIL;
    skin = GetBallType();
    gfx::MeshPtr mesh;
    const HRESULT hr = gfx::LoadMeshFromX(*device_, SceneFile("Models\\soccer.X"), &mesh);
    if (FAILED(hr))
        return hr;
    // Farthest vertex from the mesh origin, in unscaled mesh units. trailScreenRect() multiplies
    // it by the ball's radius, so it has to be measured again for each mesh loaded.
    meshReach_ = 0.0f;
    for (UINT i = 0; i < mesh->vertexCount(); ++i)
        meshReach_ = std::max(meshReach_, gfx::Vec3Length(mesh->position(i)));
    gfx::MeshMaterial material;
    material.material.diffuse = gfx::ColorValue(1, 1, 1, 1);
    material.material.power = 0;
    material.textureFile = BallSkinFile(skin);
    ballMesh.createFromMesh(*device_, mesh, {material});
    SetMaterialsFromDiffuse(ballMesh);
    return S_OK;
}

HRESULT BallRenderer::reloadSkin()
{
    if (GetBallType() == skin && ballMesh.loaded())
        return S_OK;
    ballMesh.destroy();
    return loadMesh();
}

HRESULT BallRenderer::onDeviceCreated(gfx::Device* device)
{
    if (!device)
        return E_INVALIDARG;
    device_ = device;
    ballDepth = 0;
    // A ball that cannot be loaded would leave the match without its ball: the device step fails.
    HRESULT hr = loadMesh();
    if (FAILED(hr))
        return hr;
    return createBlurTarget();
}

// Drops the old target before asking for the new one, so a failure leaves blurTexture null, which
// renderBlurTexture() takes as nothing to do. The half-float format keeps the fractions when many
// faint copies are summed.
HRESULT BallRenderer::createBlurTarget()
{
    blurTexture = nullptr;
    const HRESULT hr = device_->createTexture(device_->backBufferWidth(), device_->backBufferHeight(),
                                              gfx::Format::A16B16G16R16F, gfx::USAGE_RENDERTARGET, &blurTexture);
    if (FAILED(hr))
        return hr;
    // The quad's corners and texture coordinates come from these sizes, so it is rebuilt along
    // with the target.
    buildBlurQuad(device_->backBufferWidth(), device_->backBufferHeight());
    return S_OK;
}

HRESULT BallRenderer::onDeviceReset()
{
    if (!device_)
        return E_FAIL;
    if (blurTexture && blurTexture->width() == device_->backBufferWidth() &&
        blurTexture->height() == device_->backBufferHeight())
        return S_OK;
    return createBlurTarget();
}

void BallRenderer::onDeviceDestroyed()
{
    ballMesh.destroy();
    blurTexture = nullptr;
    device_ = nullptr;
}

void BallRenderer::buildBlurQuad(UINT bw, UINT bh)
{
    const float tw = blurTexture ? float(blurTexture->width()) : float(bw);
    const float th = blurTexture ? float(blurTexture->height()) : float(bh);
    const float w = float(bw), h = float(bh);
    // render() selects the texture's colour alone, so this vertex colour does not tint the result.
    const gfx::D3DCOLOR colour = 0xAA808080;
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift lines texels up
    // with pixels: a width of 1280 spans -0.5 to 1279.5. Depth starts at 0 and is replaced by
    // drawBall(). The corner order suits a two-triangle strip.
    gBlurQuad[0] = {w - 0.5f, -0.5f, 0, 1, colour, w / tw, 0};
    gBlurQuad[1] = {w - 0.5f, h - 0.5f, 0, 1, colour, w / tw, h / th};
    gBlurQuad[2] = {-0.5f, -0.5f, 0, 1, colour, 0, 0};
    gBlurQuad[3] = {-0.5f, h - 0.5f, 0, 1, colour, 0, h / th};
}

HRESULT BallRenderer::drawBall(const RenderSnapshot& snapshot, bool intoBlur)
{
    if (!device_)
        return E_FAIL;
    gfx::Device& d = *device_;
    d.setRenderState(RenderState::Ambient, 0xFF666666);
    d.setRenderState(RenderState::Lighting, 1);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_MODULATE);
    d.setTextureStageState(0, TextureStageState::ColorArg1, gfx::TA_TEXTURE);
    d.setTextureStageState(0, TextureStageState::ColorArg2, gfx::TA_DIFFUSE);

    const int32_t c = snapshot.trail.count;
    const float g = snapshot.glowAmount;
    float a;
    int32_t copies;
    if (intoBlur) {
        // Each copy gets an equal share of what the glow leaves over. With a glow of 0.2 and 8
        // copies each weighs 0.1, and where all of them overlap the additive blend sums to 0.8.
        a = c > 0 ? (1.0f - g) / float(c) : 0.0f;
        copies = c;
        d.setRenderState(RenderState::SrcBlend, gfx::BLEND_BLENDFACTOR);
        d.setRenderState(RenderState::DestBlend, gfx::BLEND_ONE);
    } else {
        // A single copy is mixed with what lies behind it: a glow of 0.2 gives 0.8 ball and 0.2
        // background. An empty trail draws nothing.
        a = g > 0 ? 1.0f - g : 1.0f;
        copies = std::min(c, 1);
        d.setRenderState(RenderState::SrcBlend, gfx::BLEND_BLENDFACTOR);
        d.setRenderState(RenderState::DestBlend, gfx::BLEND_INVBLENDFACTOR);
    }
    // The weight goes negative only for a glow above 1, so callers must keep the glow at or below
    // 1.
    if (a < 0.0f)
        throw std::invalid_argument("BallRenderer::drawBall: glow amount above 1");
    d.setRenderState(RenderState::BlendFactor, FactorColour(a));

    d.setLight(0, ToDeviceLight(ballLight));
    d.lightEnable(0, true);

    const float radius = gBall.radius;
    // A colour of 0 means no glow light. Otherwise it sits four radii towards lower z from the
    // newest copy, 0.28 for a radius of 0.07; the count test guards at(0).
    if (snapshot.glowColour != 0 && c > 0) {
        const uint32_t gc = snapshot.glowColour;
        glowLight.diffuse = {gfx::ColorR(gc) / 255.0f, gfx::ColorG(gc) / 255.0f, gfx::ColorB(gc) / 255.0f,
                             gfx::ColorA(gc) / 255.0f};
        glowLight.position = snapshot.trail.at(0).position - gfx::Vec3(0, 0, 4.0f * radius);
        d.setLight(1, ToDeviceLight(glowLight));
        d.lightEnable(1, true);
    }

    HRESULT result = S_OK;
    for (int32_t age = 0; age < copies; ++age) {
        const TrailEntry& e = snapshot.trail.at(age);
        // Row-vector order: scale the mesh to the ball's size, turn it, then move it. Putting the
        // translation earlier would scale and turn the position too.
        d.setTransform(gfx::TransformType::World, gfx::MatrixScaling(radius, radius, radius) * e.orientation *
                                                      gfx::MatrixTranslation(e.position.x, e.position.y, e.position.z));
        const HRESULT hr = ballMesh.render(d);
        // Keeps the first failure but still draws the remaining copies.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        if (age == 0) {
            // TransformCoord divides by w, so z is the depth-buffer value of the newest copy.
            // Stored in the quad, it lets render() depth-test the flat blur image as if it stood
            // where the ball is.
            ballDepth = gfx::Vec3TransformCoord(e.position, snapshot.view * snapshot.projection).z;
            for (gfx::VertexScreenColorTex& v : gBlurQuad)
                v.z = ballDepth;
        }
    }
    // Switched off even if it was never lit, so the glow does not fall on whatever is drawn next.
    d.lightEnable(1, false);
    return result;
}

// Bounds the trail on the target by projecting the eight corners of a cube around each copy. The
// caller must have checked that blurTexture exists.
RECT BallRenderer::trailScreenRect(const RenderSnapshot& snapshot) const
{
    const LONG w = LONG(blurTexture->width()), h = LONG(blurTexture->height());
    const RECT whole{0, 0, w, h};
    const gfx::Matrix toClip = snapshot.view * snapshot.projection;
    // A cube around each copy of the ball, a little larger than the mesh.
    const float reach = gBall.radius * meshReach_ * 1.05f + 0.001f;
    // The limits start inside out, so an empty trail leaves max below min and yields an empty
    // rectangle.
    float minX = float(w), minY = float(h), maxX = 0.0f, maxY = 0.0f;
    for (int32_t age = 0; age < snapshot.trail.count; ++age) {
        const gfx::Vec3 p = snapshot.trail.at(age).position;
        for (int corner = 0; corner < 8; ++corner) {
            const gfx::Vec4 c = gfx::Vec4Transform(gfx::Vec4(p.x + ((corner & 1) ? reach : -reach),
                                                             p.y + ((corner & 2) ? reach : -reach),
                                                             p.z + ((corner & 4) ? reach : -reach), 1.0f),
                                                   toClip);
            // Written as a negated comparison so that a NaN w also falls back to the whole target.
            if (!(c.w > 0.01f))
                return whole; // at or behind the eye: no bound on the screen
            // Maps clip space to pixels, with y flipped: on a 1280 by 720 target, 0.25 across
            // gives x = 800 and 0.5 up gives y = 180.
            const float x = (c.x / c.w + 1.0f) * 0.5f * float(w);
            const float y = (1.0f - c.y / c.w) * 0.5f * float(h);
            if (!std::isfinite(x) || !std::isfinite(y))
                return whole;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < minX || maxY < minY)
        return RECT{0, 0, 0, 0};
    // A few pixels over for the rasteriser's rounding and the filter's reach.
    const LONG margin = 3;
    RECT r{LONG(std::floor(minX)) - margin, LONG(std::floor(minY)) - margin, LONG(std::ceil(maxX)) + margin,
           LONG(std::ceil(maxY)) + margin};
    // The viewport and scissor rectangle have to lie within the target, so parts of the trail off
    // the screen are cut away here.
    r.left = std::clamp(r.left, LONG(0), w);
    r.right = std::clamp(r.right, LONG(0), w);
    r.top = std::clamp(r.top, LONG(0), h);
    r.bottom = std::clamp(r.bottom, LONG(0), h);
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

HRESULT BallRenderer::renderBlurTexture(const RenderSnapshot& snapshot)
{
    if (!IsMotionBlurOn() || !device_ || !blurTexture)
        return S_OK;
    gfx::Device& d = *device_;
    const gfx::TexturePtr previous = d.getRenderTarget();
    HRESULT hr = d.setRenderTarget(blurTexture);
    if (FAILED(hr))
        return hr;
    // Only the trail's part of the target is cleared and drawn (the rest is never shown), so
    // the pass costs the ball's few hundred pixels rather than the whole screen.
    blurRect = trailScreenRect(snapshot);
    // Read after the target switch, so it describes the blur target. Direct3D's clear is confined
    // to the viewport, hence the narrow one for clearing; the full one must be back before
    // drawing, or the projection would be squeezed into the small rectangle. The scissor test
    // limits the drawing instead.
    const gfx::Viewport whole = d.getViewport();
    gfx::Viewport part = whole;
    part.X = int(blurRect.left);
    part.Y = int(blurRect.top);
    part.Width = UINT(blurRect.right - blurRect.left);
    part.Height = UINT(blurRect.bottom - blurRect.top);
    d.setViewport(part);
    d.clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0x00000000, 1.0f);
    d.setViewport(whole);
    // The copies are summed, so none may hide another by depth. It stays off afterwards; the blur
    // path of render() turns it on again.
    d.setRenderState(RenderState::ZEnable, 0);
    // The same camera the frame drew with; the pass does not rely on what the device was left with.
    d.setTransform(gfx::TransformType::View, snapshot.view);
    d.setTransform(gfx::TransformType::Projection, snapshot.projection);
    const RECT scissorBefore = d.getScissorRect();
    const DWORD scissorWas = d.getRenderState(RenderState::ScissorTestEnable);
    d.setScissorRect(blurRect);
    d.setRenderState(RenderState::ScissorTestEnable, 1);
    d.beginScene();
    hr = drawBall(snapshot, true);
    d.endScene();
    d.setRenderState(RenderState::ScissorTestEnable, scissorWas);
    d.setScissorRect(scissorBefore);
    d.setRenderTarget(previous);
    return hr;
}

HRESULT BallRenderer::render(const RenderSnapshot& snapshot)
{
    if (!device_)
        return E_FAIL;
    if (!IsMotionBlurOn())
        return drawBall(snapshot, false);
    gfx::Device& d = *device_;
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    // The target's colours already carry their weights, so they are added as they are and the
    // accumulated alpha only dims the scene: an alpha of 0.25 keeps three quarters of the
    // background.
    d.setRenderState(RenderState::SrcBlend, gfx::BLEND_ONE);
    d.setRenderState(RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    d.setRenderState(RenderState::ZEnable, 1);
    d.setTextureStageState(0, TextureStageState::ColorOp, gfx::TOP_SELECTARG1);
    d.setTextureStageState(0, TextureStageState::ColorArg1, gfx::TA_TEXTURE);
    d.setFVF(gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1);
    d.setTexture(0, blurTexture);
    // Outside the trail's rectangle the target is clear and would add nothing.
    const RECT scissorBefore = d.getScissorRect();
    const DWORD scissorWas = d.getRenderState(RenderState::ScissorTestEnable);
    d.setScissorRect(blurRect);
    d.setRenderState(RenderState::ScissorTestEnable, 1);
    const HRESULT hr =
        d.drawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, gBlurQuad, sizeof(gfx::VertexScreenColorTex));
    d.setRenderState(RenderState::ScissorTestEnable, scissorWas);
    d.setScissorRect(scissorBefore);
    return hr;
}
