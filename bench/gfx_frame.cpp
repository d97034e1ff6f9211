// links: korvana_gfx
// Frame time of a scene of a few hundred lit, textured triangles at 1024x768 on the offscreen context.

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace gfx;

namespace {

struct Scene {
    VertexBufferPtr vb;
    IndexBufferPtr ib;
    TexturePtr tex;
    UINT triangles = 0;
};

// A 16 x 10 grid of quads (320 triangles) bent into a half tube facing the camera.
Scene Build(Device& d)
{
    Scene s;
    const int cols = 16, rows = 10;
    std::vector<VertexXyzNormalTex> v;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            float a = 3.14159f * float(c) / cols;
            float x = -std::cos(a) * 3, z = std::sin(a) * 3, y = float(r) / rows * 4 - 2;
            v.push_back({x, y, z, std::cos(a), 0, -std::sin(a), float(c) / cols * 4, float(r) / rows * 2});
        }
    std::vector<std::uint16_t> idx;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::uint16_t t = std::uint16_t(r * (cols + 1) + c), b = std::uint16_t(t + cols + 1);
            idx.insert(idx.end(), {t, std::uint16_t(t + 1), b, std::uint16_t(t + 1), std::uint16_t(b + 1), b});
        }
    s.triangles = UINT(idx.size() / 3);
    d.createVertexBuffer(UINT(v.size() * sizeof v[0]), FVF_XYZ | FVF_NORMAL | FVF_TEX1, &s.vb);
    d.createIndexBuffer(UINT(idx.size() * 2), &s.ib);
    void* p = nullptr;
    s.vb->lock(0, 0, &p);
    std::memcpy(p, v.data(), v.size() * sizeof v[0]);
    s.vb->unlock();
    s.ib->lock(0, 0, &p);
    std::memcpy(p, idx.data(), idx.size() * 2);
    s.ib->unlock();
    Image img;
    img.width = img.height = 64;
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x) img.pixels.push_back(((x / 8 + y / 8) & 1) ? 0xffc0c0ff : 0xff303060);
    d.createTextureFromImage(img, nullptr, &s.tex);
    return s;
}

void BM_LitTexturedFrame(benchmark::State& state)
{
    OffscreenContext ctx(1024, 768);
    if (!ctx.ok() || !ctx.makeCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    std::string error;
    auto dev = CreateGLDevice(1024, 768, &error);
    if (!dev) {
        state.SkipWithError(error.c_str());
        return;
    }
    Scene s = Build(*dev);
    dev->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -6), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    dev->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(0.9f, 1024.0f / 768.0f, 0.1f, 1000.0f));
    dev->setRenderState(RenderState::Ambient, 0xff303030);
    Material m;
    m.diffuse = m.ambient = ColorValue(1, 1, 1, 1);
    dev->setMaterial(m);
    Light l0;
    l0.type = LightType::Point;
    l0.diffuse = ColorValue(1, 1, 1, 1);
    l0.position = Vec3(0, 2, -4);
    l0.range = 1000;
    l0.attenuation0 = 1;
    l0.attenuation1 = 0.05f;
    Light l1;
    l1.type = LightType::Directional;
    l1.diffuse = ColorValue(0.3f, 0.3f, 0.5f, 1);
    l1.direction = Vec3(0.5f, -1, 1);
    dev->setLight(0, l0);
    dev->setLight(1, l1);
    dev->lightEnable(0, true);
    dev->lightEnable(1, true);
    dev->setTexture(0, s.tex);
    dev->setFVF(FVF_XYZ | FVF_NORMAL | FVF_TEX1);
    dev->setStreamSource(s.vb, 0, sizeof(VertexXyzNormalTex));
    dev->setIndices(s.ib);
    dev->setRenderState(RenderState::CullMode, CULL_NONE);
    for (auto _ : state) {
        dev->beginScene();
        dev->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff000020, 1.0f);
        // Three copies side by side: a few hundred triangles per draw, close to a match frame.
        for (int k = -1; k <= 1; ++k) {
            dev->setTransform(TransformType::World, MatrixTranslation(float(k) * 2.5f, 0, float(k * k)));
            dev->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 11 * 17, 0, s.triangles);
        }
        dev->endScene();
        dev->present(1024, 768);
        glFinish();
    }
    state.counters["triangles"] = double(s.triangles * 3);
}
BENCHMARK(BM_LitTexturedFrame)->Unit(benchmark::kMillisecond);

// A GUI-like frame: 200 skin sprites and 60 lines of text through one sprite batch.
void BM_GuiFrame(benchmark::State& state)
{
    OffscreenContext ctx(1024, 768);
    if (!ctx.ok() || !ctx.makeCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    std::string error;
    auto dev = CreateGLDevice(1024, 768, &error);
    if (!dev) {
        state.SkipWithError(error.c_str());
        return;
    }
    Image skin;
    skin.width = skin.height = 256;
    skin.pixels.assign(256 * 256, 0xc0a0b0ff);
    TexturePtr tex;
    dev->createTextureFromImage(skin, nullptr, &tex);
    SpritePtr sprite;
    dev->createSprite(&sprite);
    FontPtr font;
    if (FAILED(dev->createFont(FontDesc{L"Microsoft Sans Serif", 20, FW_NORMAL, false}, &font))) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        dev->beginScene();
        dev->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff003f3f, 1.0f);
        sprite->begin(SPRITE_ALPHABLEND);
        for (int i = 0; i < 200; ++i) {
            RECT src{0, 0, 136, 54};
            Vec3 pos(float((i % 10) * 100), float((i / 10) * 38), 0);
            sprite->draw(tex, &src, nullptr, &pos, 0xffffffff);
        }
        for (int i = 0; i < 60; ++i) {
            RECT r{10 + (i % 3) * 340, 10 + (i / 3) * 37, 340 + (i % 3) * 340, 40 + (i / 3) * 37};
            font->drawText(sprite.get(), L"Player 7 joined the lobby", -1, &r, DT_LEFT | DT_VCENTER, 0xffffffff);
        }
        sprite->end();
        dev->endScene();
        dev->present(1024, 768);
        glFinish();
    }
}
BENCHMARK(BM_GuiFrame)->Unit(benchmark::kMillisecond);

} // namespace
