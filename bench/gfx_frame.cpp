// links: korvana_screens korvana_gfx
// Frame time of the real match frame (the match screen drawing a running match against the
// computer, default settings, as the screens' pixel test sets it up), of the renderer's floor
// (one full-screen textured quad) and of a GUI-like frame, all at 1024x768 on the offscreen
// context. The match frame also draws a floor frame after each of its frames, on the same
// context and device, and reports the medians of both and their ratio: load swings hit both alike.

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"
#include "screens/DrawnMatch.h"  // tests/screens: the match the screens' GL tests draw

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

using namespace gfx;

namespace {

// Times two kinds of frame, each drawn into an offscreen GL context by a device built outside the
// timed loop. An iteration ends with glFinish, so it covers the finished GL work and not just
// queued commands. The match benchmark also steps the simulation before it draws; it works through
// the global game, court, screen, settings and links, so it puts those in a known state first. Its
// setup runs in order: context, device, services and settings, record, links, the screen's device
// objects, then the match.
constexpr int32_t kMe = 1001;

// Adds user and system time over all threads of the process, in seconds: 1 s and 500000 us give
// 1.5. Only differences between two calls are of use.
double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The game's data folder beside the benchmarks' (build/bin), unless one is given.
void UseBuiltData()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Two parent steps lead from the program to the build folder: /b/bench/gfx_frame gives /b/bin.
    // The final 0 keeps a value already in the environment, and a failed read_symlink leaves the
    // environment alone.
    if (!ec)
        setenv("KORVANA_DATA_DIR", (exe.parent_path().parent_path() / "bin").c_str(), 0);
}

constexpr UINT kWidth = 1024, kHeight = 768;

// The least a frame can cost: one full-screen textured quad, presented and finished.
class FloorFrame {
public:
    explicit FloorFrame(GLDevice& dev) : dev_(dev)
    {
        Image picture;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.pixels.resize(std::size_t(kWidth) * kHeight);
        for (UINT y = 0; y < kHeight; ++y)
            for (UINT x = 0; x < kWidth; ++x)
                picture.pixels[std::size_t(y) * kWidth + x] =
                    0xff000000u | ((x * 7) & 0xff) << 16 | ((y * 5) & 0xff) << 8 | ((x ^ y) & 0xff);
        dev_.createTextureFromImage(picture, nullptr, &texture_);
        const float w = float(kWidth), h = float(kHeight);
        quad_[0] = {-0.5f, -0.5f, 0.5f, 1, 0xffffffff, 0, 0};
        quad_[1] = {w - 0.5f, -0.5f, 0.5f, 1, 0xffffffff, 1, 0};
        quad_[2] = {-0.5f, h - 0.5f, 0.5f, 1, 0xffffffff, 0, 1};
        quad_[3] = {w - 0.5f, h - 0.5f, 0.5f, 1, 0xffffffff, 1, 1};
    }
    bool ok() const { return texture_ != nullptr; }

    void draw()
    {
        const StateBlockPtr saved = savedState();
        dev_.setRenderTarget(nullptr);
        dev_.beginScene();
        dev_.setRenderState(RenderState::ZEnable, 0);
        dev_.setRenderState(RenderState::AlphaBlendEnable, 0);
        dev_.setRenderState(RenderState::ScissorTestEnable, 0);
        dev_.setRenderState(RenderState::CullMode, CULL_NONE);
        dev_.setTextureStageState(0, TextureStageState::ColorOp, TOP_SELECTARG1);
        dev_.setTextureStageState(0, TextureStageState::ColorArg1, TA_TEXTURE);
        dev_.setTextureStageState(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
        dev_.setTextureStageState(0, TextureStageState::AlphaArg1, TA_TEXTURE);
        dev_.setFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        dev_.setTexture(0, texture_);
        dev_.drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad_, sizeof(VertexScreenColorTex));
        dev_.endScene();
        dev_.present(int(kWidth), int(kHeight));
        glFinish();
        if (saved)
            saved->apply();
    }

private:
    // The floor leaves the device as it found it, so a frame drawn after it is the same frame.
    StateBlockPtr savedState()
    {
        StateBlockPtr block;
        if (SUCCEEDED(dev_.createStateBlock(&block)))
            block->capture();
        return block;
    }

    GLDevice& dev_;
    TexturePtr texture_;
    VertexScreenColorTex quad_[4];
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void BM_Floor(benchmark::State& state)
{
    OffscreenContext ctx(kWidth, kHeight);
    if (!ctx.ok() || !ctx.makeCurrent()) {
        state.SkipWithError("no GL context");
        return;
    }
    std::string error;
    auto dev = CreateGLDevice(kWidth, kHeight, &error);
    if (!dev) {
        state.SkipWithError(error.c_str());
        return;
    }
    FloorFrame floor(*dev);
    if (!floor.ok()) {
        state.SkipWithError("no texture");
        return;
    }
    for (auto _ : state)
        floor.draw();
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_MatchFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    UseBuiltData();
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
    GameRecord record;
    if (FAILED(drawnmatch::Start(dev.get(), record, kMe))) {
        state.SkipWithError("the match screen's device objects (is the data folder there?)");
        return;
    }
    FloorFrame floor(*dev);
    if (!floor.ok()) {
        state.SkipWithError("no texture");
        return;
    }
    std::vector<double> frameMs, floorMs;
    int ready = 0;
    double floorCpu = 0.0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A 60 Hz frame's worth of steps; the local player serves when due, so the ball flies.
        for (int i = 0; i < 4; ++i) {
            if (gGame.phase == GamePhase::GameOver)
                drawnmatch::Begin(kMe);
            if (gGame.phase == GamePhase::Ready && gGame.iServe && ++ready > 60) {
                gGame.serveOrSwingByKey();
                ready = 0;
            }
            gGame.stepOnce();
        }
        RenderCurrentScreen(1.0f / 60.0f);
        dev->present(int(kWidth), int(kHeight));
        glFinish();
        frameMs.push_back(MsSince(start));

        state.PauseTiming();
        const double floorCpuBefore = ProcessCpuSeconds();
        const auto floorStart = std::chrono::steady_clock::now();
        floor.draw();
        floorMs.push_back(MsSince(floorStart));
        floorCpu += ProcessCpuSeconds() - floorCpuBefore;
        state.ResumeTiming();
    }
    // The renderer's threads included: on a loaded machine a steadier figure than the wall clock.
    state.counters["cpu_ms"] =
        (ProcessCpuSeconds() - cpuBefore - floorCpu) * 1e3 / double(state.iterations());
    state.counters["frame_ms"] = Median(frameMs);
    state.counters["floor_ms"] = Median(floorMs);
    state.counters["ratio"] = Median(floorMs) > 0.0 ? Median(frameMs) / Median(floorMs) : 0.0;
    state.counters["goal_ratio"] = 2.5;
    gScrnGame.onLeave();
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    SetScreenCursorSetter(nullptr);
    GuiResetServices();
    gScrnGame.setHooks(nullptr);
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
            // Ten columns and twenty rows. The 136x54 sprites stand 100 and 38 apart, so
            // neighbours overlap and blend; the last, i = 199, starts at (900, 722) and runs past
            // the right and bottom edges.
            Vec3 pos(float((i % 10) * 100), float((i / 10) * 38), 0);
            sprite->draw(tex, &src, nullptr, &pos, 0xffffffff);
        }
        for (int i = 0; i < 60; ++i) {
            // Three columns of twenty lines, each box 330x30. The last, i = 59, spans (690, 713)
            // to (1020, 743), inside the target.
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
