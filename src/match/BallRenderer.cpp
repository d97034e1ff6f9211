/*
 * Loads the ball's mesh, derives cheaper index grids from it, and draws the ball either straight
 * into the frame or as a blended trail. With motion blur on, renderBlurTexture adds the trail
 * copies into an off-screen target, and render later lays that target over the scene. The first
 * must run before the second, because it leaves behind the rectangle that bounds the trail and the
 * depth written into the shared quad. With blur off, render calls drawBall directly and draws at
 * most one copy.
 */
#include "match/BallRenderer.h"

#include "framework/Settings.h"
#include "match/Ball.h"
#include "match/RenderSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// buildBlurQuad sets its corners, drawBall overwrites z with the ball's depth, and render draws
// it.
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

// Needs device_ to be set. meshReach_ is measured first because buildCoarseGrids takes it as the
// outer surface; the grids then index the vertices that drawTrailCopy reads through ballMesh.
HRESULT BallRenderer::loadMesh()
{
    if (!device_)
        return E_FAIL;
    // Recorded before the load, so after a failure skin already equals the setting; reloadSkin
    // therefore also checks that the mesh is loaded.
    skin = GetBallType();
    gfx::MeshPtr mesh;
    const HRESULT hr = gfx::LoadMeshFromX(*device_, SceneFile("Models\\soccer.X"), &mesh);
    if (FAILED(hr))
        return hr;
    meshReach_ = 0.0f;
    for (UINT i = 0; i < mesh->vertexCount(); ++i)
        meshReach_ = std::max(meshReach_, gfx::Vec3Length(mesh->position(i)));
    buildCoarseGrids(*mesh);
    gfx::MeshMaterial material;
    material.material.diffuse = gfx::ColorValue(1, 1, 1, 1);
    material.material.power = 0;
    material.textureFile = BallSkinFile(skin);
    ballMesh.createFromMesh(*device_, mesh, {material});
    SetMaterialsFromDiffuse(ballMesh);
    return S_OK;
}

// A mesh whose faces are the cells of a grid of rows and columns (as a sphere's latitude
// and longitude), two triangles a cell, row by row, can drop rows and columns by indexing
// fewer of its own vertices: a small copy then costs a fraction of the whole.
void BallRenderer::buildCoarseGrids(const gfx::Mesh& mesh)
{
    coarse_.clear();
    const UINT faces = mesh.faceCount();
    // One subset must cover every face, since drawTrailCopy sets a single material and texture and
    // issues a single draw.
    if (faces < 2 || faces % 2 != 0 || mesh.attributes().size() != 1 || mesh.attributes()[0].faceStart != 0 ||
        mesh.attributes()[0].faceCount != faces)
        return;
    // Cell k is faces 2k (a, b, c) and 2k + 1 (b, d, c): a and b along the row, c and d below.
    struct Cell {
        UINT a, b, c, d;
    };
    std::vector<Cell> cells(faces / 2);
    for (UINT k = 0; k < cells.size(); ++k) {
        UINT f0[3], f1[3];
        mesh.face(2 * k, f0);
        mesh.face(2 * k + 1, f1);
        if (f1[0] != f0[1] || f1[2] != f0[2])
            return;
        cells[k] = Cell{f0[0], f0[1], f0[2], f1[1]};
    }
    // A row ends where the next cell does not start at this one's right edge.
    UINT columns = 1;
    while (columns < cells.size() && cells[columns].a == cells[columns - 1].b)
        ++columns;
    if (cells.size() % columns != 0)
        return;
    const UINT rows = UINT(cells.size()) / columns;
    constexpr UINT kUnset = ~0u;
    std::vector<UINT> grid(std::size_t(rows + 1) * (columns + 1), kUnset);
    // Neighbouring cells reach the same corner, and each must name the same vertex there; a
    // mismatch means the cells do not join up as a grid.
    auto place = [&](UINT j, UINT i, UINT v) {
        UINT& g = grid[std::size_t(j) * (columns + 1) + i];
        if (g != kUnset && g != v)
            return false;
        g = v;
        return true;
    };
    for (UINT j = 0; j < rows; ++j)
        for (UINT i = 0; i < columns; ++i) {
            const Cell& c = cells[std::size_t(j) * columns + i];
            if (!place(j, i, c.a) || !place(j, i + 1, c.b) || !place(j + 1, i, c.c) || !place(j + 1, i + 1, c.d))
                return;
        }
    auto at = [&](UINT j, UINT i) { return grid[std::size_t(j) * (columns + 1) + i]; };
    // The step doubles while it divides both counts and leaves at least three columns and two
    // rows, so the shape keeps some volume. 24 columns and 16 rows give steps 2, 4 and 8 (3 by 2
    // cells left); 16 does not divide 24, so the loop ends.
    for (UINT step = 2; columns % step == 0 && rows % step == 0 && columns / step >= 3 && rows / step >= 2;
         step *= 2) {
        std::vector<std::uint16_t> idx;
        idx.reserve(std::size_t(columns / step) * (rows / step) * 6);
        float nearest = meshReach_;
        for (UINT j = 0; j < rows; j += step)
            for (UINT i = 0; i < columns; i += step) {
                const UINT a = at(j, i), b = at(j, i + step), c = at(j + step, i), d = at(j + step, i + step);
                const UINT tris[2][3] = {{a, b, c}, {b, d, c}};
                for (const auto& t : tris) {
                    for (const UINT v : t)
                        idx.push_back(std::uint16_t(v));
                    // The flat faces lie inside the mesh's surface: how far in, from the
                    // face's plane nearest the centre.
                    const gfx::Vec3 p0 = mesh.position(t[0]), p1 = mesh.position(t[1]), p2 = mesh.position(t[2]);
                    const gfx::Vec3 n = gfx::Vec3Cross(p1 - p0, p2 - p0);
                    const float len = gfx::Vec3Length(n);
                    // Rows at a sphere's pole can shrink to a point and give triangles without
                    // area, whose zero-length normal cannot be divided by.
                    if (len > 1e-6f)
                        nearest = std::min(nearest, std::fabs(gfx::Vec3Dot(n, p0)) / len);
                }
            }
        gfx::IndexBufferPtr buffer;
        void* data = nullptr;
        if (FAILED(device_->createIndexBuffer(UINT(idx.size() * 2), &buffer)) || FAILED(buffer->lock(0, 0, &data)))
            return;
        std::memcpy(data, idx.data(), idx.size() * 2);
        buffer->unlock();
        // With a reach of 1 and the deepest face plane 0.92 from the centre, the error is 0.08
        // mesh units. A grid is listed only once its buffer is filled, so an early return leaves
        // the finished ones usable.
        coarse_.push_back(CoarseGrid{int32_t(step), buffer, UINT(idx.size() / 3), meshReach_ - nearest});
    }
}

std::vector<int32_t> BallRenderer::trailSteps() const
{
    std::vector<int32_t> steps{1};
    for (const CoarseGrid& g : coarse_)
        steps.push_back(g.step);
    return steps;
}

int32_t BallRenderer::trailStep(const gfx::Vec3& position, const gfx::Matrix& view, const gfx::Matrix& projection,
                                UINT viewportWidth, UINT viewportHeight) const
{
    const gfx::Vec4 c = gfx::Vec4Transform(gfx::Vec4(position.x, position.y, position.z, 1.0f), view * projection);
    // Within the ball's own size of the eye the scale below means nothing: the whole mesh.
    if (!(c.w > 0.01f) || c.w < gBall.radius * meshReach_)
        return 1;
    // Pixels per mesh unit at the copy's distance, the larger of the two axes.
    const float scale = gBall.radius *
                        std::max(std::fabs(projection(0, 0)) * 0.5f * float(viewportWidth),
                                 std::fabs(projection(1, 1)) * 0.5f * float(viewportHeight)) /
                        c.w;
    // The grids run from fine to coarse, so the last one that passes wins. With radius 0.07, a
    // larger half-axis of 540 pixels and w = 5, scale is 7.56; an error of 0.06 mesh units is then
    // 0.45 pixel, within the default limit of 0.5.
    int32_t step = 1;
    for (const CoarseGrid& g : coarse_)
        if (g.error * scale <= trailShapeError)
            step = g.step;
    return step;
}

// A null grid means the full mesh. A coarse grid swaps in its own index buffer but keeps the full
// vertex buffer, so its indices are valid only for the mesh they were built from.
HRESULT BallRenderer::drawTrailCopy(const CoarseGrid* grid)
{
    if (!grid)
        return ballMesh.render(*device_);
    // The one subset with its material and texture, as the mesh holder draws it.
    gfx::Device& d = *device_;
    const gfx::Mesh& mesh = *ballMesh.mesh();
    if (!ballMesh.materials().empty())
        d.setMaterial(ballMesh.materials()[0]);
    d.setTexture(0, ballMesh.textures().empty() ? nullptr : ballMesh.textures()[0]);
    d.setFVF(mesh.fvf());
    d.setStreamSource(mesh.vertexBuffer(), 0, mesh.stride());
    d.setIndices(grid->indices);
    return d.drawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, mesh.vertexCount(), 0, grid->faces);
}

// A failed load leaves no mesh at all, since the old one is dropped first; the loaded() test then
// makes the next call try again with the same setting.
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

// The old target is let go first, so after a failure blurTexture is null and renderBlurTexture
// does nothing. The quad comes last because its texture coordinates use the texture's size. The
// float format keeps the sum of many faint copies from being rounded to 8-bit steps.
HRESULT BallRenderer::createBlurTarget()
{
    blurTexture = nullptr;
    const HRESULT hr = device_->createTexture(device_->backBufferWidth(), device_->backBufferHeight(),
                                              gfx::Format::A16B16G16R16F, gfx::USAGE_RENDERTARGET, &blurTexture);
    if (FAILED(hr))
        return hr;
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
    coarse_.clear();
    blurTexture = nullptr;
    device_ = nullptr;
}

// Direct3D 9 puts pixel centres at whole coordinates but texel centres at halves, so the corners
// shift by half a pixel to map one texel to one pixel. For width 1280 the quad spans -0.5 to
// 1279.5, and pixel 0 samples u = 0.5 / 1280, the middle of texel 0. The z of 0 lasts until
// drawBall sets it.
void BallRenderer::buildBlurQuad(UINT bw, UINT bh)
{
    const float tw = blurTexture ? float(blurTexture->width()) : float(bw);
    const float th = blurTexture ? float(blurTexture->height()) : float(bh);
    const float w = float(bw), h = float(bh);
    const gfx::D3DCOLOR colour = 0xAA808080;
    gBlurQuad[0] = {w - 0.5f, -0.5f, 0, 1, colour, w / tw, 0};
    gBlurQuad[1] = {w - 0.5f, h - 0.5f, 0, 1, colour, w / tw, h / th};
    gBlurQuad[2] = {-0.5f, -0.5f, 0, 1, colour, 0, 0};
    gBlurQuad[3] = {-0.5f, h - 0.5f, 0, 1, colour, 0, h / th};
}

// Copies all share one weight: in the blur target they add up, while in the frame entry 0 alone is
// blended over the scene. Blend, lighting and stage 0 states are not restored afterwards, so later
// drawing must set its own.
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
        // The weights of all copies sum to 1 - g. With glow 0.2 and 8 copies each weighs 0.1, so a
        // pixel covered by all of them reaches 0.8. An empty trail gives 0 instead of a division
        // by zero.
        a = c > 0 ? (1.0f - g) / float(c) : 0.0f;
        copies = c;
        d.setRenderState(RenderState::SrcBlend, gfx::BLEND_BLENDFACTOR);
        d.setRenderState(RenderState::DestBlend, gfx::BLEND_ONE);
    } else {
        a = g > 0 ? 1.0f - g : 1.0f;
        copies = std::min(c, 1);
        d.setRenderState(RenderState::SrcBlend, gfx::BLEND_BLENDFACTOR);
        d.setRenderState(RenderState::DestBlend, gfx::BLEND_INVBLENDFACTOR);
    }
    // A blend factor cannot express a negative weight, so a glow above 1 is refused before any
    // copy is drawn.
    if (a < 0.0f)
        throw std::invalid_argument("BallRenderer::drawBall: glow amount above 1");
    d.setRenderState(RenderState::BlendFactor, FactorColour(a));

    d.setLight(0, ToDeviceLight(ballLight));
    d.lightEnable(0, true);

    const float radius = gBall.radius;
    // The trail must have an entry, since the light is placed from entry 0: four radii lower in z,
    // 0.28 for the default radius.
    if (snapshot.glowColour != 0 && c > 0) {
        const uint32_t gc = snapshot.glowColour;
        glowLight.diffuse = {gfx::ColorR(gc) / 255.0f, gfx::ColorG(gc) / 255.0f, gfx::ColorB(gc) / 255.0f,
                             gfx::ColorA(gc) / 255.0f};
        glowLight.position = snapshot.trail.at(0).position - gfx::Vec3(0, 0, 4.0f * radius);
        d.setLight(1, ToDeviceLight(glowLight));
        d.lightEnable(1, true);
    }

    HRESULT result = S_OK;
    const gfx::Matrix toClip = snapshot.view * snapshot.projection;
    const gfx::Viewport vp = d.getViewport();
    for (int32_t age = 0; age < copies; ++age) {
        const TrailEntry& e = snapshot.trail.at(age);
        // The mesh is scaled to the ball's size, turned about its own centre, then moved into
        // place; translating earlier would swing it around the world origin.
        d.setTransform(gfx::TransformType::World, gfx::MatrixScaling(radius, radius, radius) * e.orientation *
                                                      gfx::MatrixTranslation(e.position.x, e.position.y, e.position.z));
        // Each copy weighs a share of the trail: a small one needs fewer faces for the same shape.
        const CoarseGrid* grid = nullptr;
        // Coarse grids can outlast the mesh after a failed reload, and drawTrailCopy dereferences
        // the mesh for them, hence the loaded() test.
        if (intoBlur && ballMesh.loaded()) {
            const int32_t step = trailStep(e.position, snapshot.view, snapshot.projection, vp.Width, vp.Height);
            for (const CoarseGrid& g : coarse_)
                if (g.step == step)
                    grid = &g;
        }
        const HRESULT hr = drawTrailCopy(grid);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        // Entry 0 alone sets the depth for the whole trail, so nearer parts of the scene can hide
        // the quad. With no copies the former depth stays.
        if (age == 0) {
            ballDepth = gfx::Vec3TransformCoord(e.position, toClip).z;
            for (gfx::VertexScreenColorTex& v : gBlurQuad)
                v.z = ballDepth;
        }
    }
    d.lightEnable(1, false);
    return result;
}

// Projects the eight corners of a box around each copy and takes their extent in target pixels.
// Needs blurTexture to exist, which renderBlurTexture checks before calling; an empty trail gives
// an empty rectangle.
RECT BallRenderer::trailScreenRect(const RenderSnapshot& snapshot) const
{
    const LONG w = LONG(blurTexture->width()), h = LONG(blurTexture->height());
    const RECT whole{0, 0, w, h};
    const gfx::Matrix toClip = snapshot.view * snapshot.projection;
    // A cube around each copy of the ball, a little larger than the mesh.
    const float reach = gBall.radius * meshReach_ * 1.05f + 0.001f;
    float minX = float(w), minY = float(h), maxX = 0.0f, maxY = 0.0f;
    for (int32_t age = 0; age < snapshot.trail.count; ++age) {
        const gfx::Vec3 p = snapshot.trail.at(age).position;
        for (int corner = 0; corner < 8; ++corner) {
            const gfx::Vec4 c = gfx::Vec4Transform(gfx::Vec4(p.x + ((corner & 1) ? reach : -reach),
                                                             p.y + ((corner & 2) ? reach : -reach),
                                                             p.z + ((corner & 4) ? reach : -reach), 1.0f),
                                                   toClip);
            if (!(c.w > 0.01f))
                return whole; // at or behind the eye: no bound on the screen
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
    r.left = std::clamp(r.left, LONG(0), w);
    r.right = std::clamp(r.right, LONG(0), w);
    r.top = std::clamp(r.top, LONG(0), h);
    r.bottom = std::clamp(r.bottom, LONG(0), h);
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

// Reports success without drawing when blur is off or no target exists. Otherwise the previous
// target is put back even if drawBall returns a failure.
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
    const gfx::Viewport whole = d.getViewport();
    gfx::Viewport part = whole;
    part.X = int(blurRect.left);
    part.Y = int(blurRect.top);
    part.Width = UINT(blurRect.right - blurRect.left);
    part.Height = UINT(blurRect.bottom - blurRect.top);
    // A clear is confined to the viewport, so it is narrowed for the clear alone. It must be whole
    // again before drawing, or the projection would squeeze the picture into the small rectangle.
    d.setViewport(part);
    d.clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0x00000000, 1.0f);
    d.setViewport(whole);
    // Overlapping copies must all add up, and a depth test could reject the ones behind. render
    // turns it on again for the quad.
    d.setRenderState(RenderState::ZEnable, 0);
    // The same camera the frame drew with; the pass does not rely on what the device was left with.
    d.setTransform(gfx::TransformType::View, snapshot.view);
    d.setTransform(gfx::TransformType::Projection, snapshot.projection);
    const RECT scissorBefore = d.getScissorRect();
    const DWORD scissorWas = d.getRenderState(RenderState::ScissorTestEnable);
    // With the viewport whole again, the scissor keeps the copies inside the area that was just
    // cleared.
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
    // The target holds colour already multiplied by its weight, with the weight in alpha. ONE adds
    // that colour and INVSRCALPHA keeps the rest of the scene: alpha 0.8 leaves 0.2 of it, alpha 0
    // leaves it untouched.
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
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
    // Must be the rectangle that renderBlurTexture cleared and drew, as the clear did not reach
    // pixels outside it.
    d.setScissorRect(blurRect);
    d.setRenderState(RenderState::ScissorTestEnable, 1);
    const HRESULT hr =
        d.drawPrimitiveUP(gfx::PrimitiveType::TriangleStrip, 2, gBlurQuad, sizeof(gfx::VertexScreenColorTex));
    d.setRenderState(RenderState::ScissorTestEnable, scissorWas);
    d.setScissorRect(scissorBefore);
    return hr;
}
