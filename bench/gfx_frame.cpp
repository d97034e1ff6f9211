// links: korvana_screens korvana_gfx
// Frame time of the real match frame (the match screen drawing a running match against the
// computer, default settings, as the screens' pixel test sets it up) and of a GUI-like frame,
// both at 1024x768 on the offscreen context.

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"
#include "screens/DrawnMatch.h"  // tests/screens: the match the screens' GL tests draw

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace gfx;

namespace {

constexpr int32_t kMe = 1001;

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
    if (!ec)
        setenv("KORVANA_DATA_DIR", (exe.parent_path().parent_path() / "bin").c_str(), 0);
}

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
    int ready = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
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
        dev->present(1024, 768);
        glFinish();
    }
    // The renderer's threads included: on a loaded machine a steadier figure than the wall clock.
    state.counters["cpu_ms"] = (ProcessCpuSeconds() - cpuBefore) * 1e3 / double(state.iterations());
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
