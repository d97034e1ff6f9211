// The kit's frame pacing (no more presents than display refreshes, whatever the swap does) and
// the redraw of menus only when their picture may have changed.

#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "gfx/RecordingDevice.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

int gFrames = 0;
void OnFrame(gfx::Device*, double, float, void*) { ++gFrames; }

struct PacingFixture : ::testing::Test {
    platform::ScriptedMessageBoxes boxes;
    platform::FakeClock clock;
    std::vector<DWORD> sleeps;  // what the kit slept, in milliseconds (the test clock moves by it)

    void SetUp() override
    {
        kit::ResetStateForTest();
        gFrames = 0;
        kit::SetDeviceFactory([](UINT w, UINT h) { return std::make_unique<gfx::RecordingDevice>(w, h); });
        kit::SetSleepForTest([this](DWORD ms) {
            sleeps.push_back(ms);
            clock.advanceSeconds(ms / 1000.0);
        });
        ShellSetFrameRenderCallback(OnFrame);
        ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
        ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
        ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    }
    void TearDown() override
    {
        ShellShutdown(0);
        kit::SetSleepForTest(nullptr);
        kit::SetDeviceFactory(nullptr);
        kit::ResetStateForTest();
    }
    DWORD refreshMs() const { return static_cast<DWORD>(std::ceil(kit::State().refreshPeriod * 1000.0)); }
};

TEST_F(PacingFixture, APresentSoonerThanARefreshWaitsOutTheRest)
{
    ShellRenderFrame();
    EXPECT_TRUE(sleeps.empty()) << "the first frame has nothing to wait for";
    ShellRenderFrame();  // at once: the swap did not wait for the display
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], refreshMs());
    clock.advanceSeconds(0.004);
    ShellRenderFrame();
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_NEAR(double(sleeps[1]), kit::State().refreshPeriod * 1000.0 - 4.0, 1.0);
    // A frame that took longer than a refresh (or a swap that waited for it) waits no more.
    clock.advanceSeconds(0.05);
    ShellRenderFrame();
    EXPECT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(gFrames, 4);
    EXPECT_GE(kit::State().refreshPeriod, 1.0 / 500);
    EXPECT_LE(kit::State().refreshPeriod, 1.0 / 20);
}

// Frames drawn by calls of ShellRenderFrame while the test clock runs on `seconds` in steps.
int FramesOver(platform::FakeClock& clock, double seconds, double step = 0.05)
{
    const int before = gFrames;
    for (double t = 0; t < seconds - 1e-9; t += step) {
        clock.advanceSeconds(step);
        ShellRenderFrame();
    }
    return gFrames - before;
}

TEST_F(PacingFixture, MenusAreRedrawnOnlyWhenTheirPictureMayHaveChanged)
{
    // Without the setting (a match, the render thread, tests) every call draws.
    ShellRenderFrame();
    clock.advanceSeconds(1.0);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 2);

    ShellSetRedrawOnlyOnChange(true);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 2) << "nothing happened since the last frame";
    EXPECT_EQ(FramesOver(clock, 60.0, 0.25), 0) << "a picture at rest is never drawn again";

    // A message (input, a window event, a post) makes the next frames draw while fades and
    // hovers settle, then no more.
    ShellDispatchMessage(WindowMessage{WM_MOUSEMOVE, 0, 0});
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 3);
    clock.advanceSeconds(0.1);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 4) << "fades and hovers settle after a message";
    clock.advanceSeconds(0.6);
    EXPECT_EQ(FramesOver(clock, 30.0, 0.25), 0);

    // A change asks for the next frame, and only for that one.
    ShellRequestNextFrame();
    ShellRenderFrame();
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 5);

    ShellSetRedrawOnlyOnChange(false);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 6);
}

TEST_F(PacingFixture, AFrameAskedForAtATimeIsDrawnThenAndOnlyThen)
{
    ShellSetRedrawOnlyOnChange(true);
    ShellRenderFrame();
    ASSERT_EQ(gFrames, 1);
    const double start = ShellGetAbsoluteTime();
    // Of several times asked for, each is drawn when it comes (a caret blink, a fade's start).
    ShellRequestFrameAt(start + 2.0);
    ShellRequestFrameAt(start + 1.0);
    EXPECT_EQ(FramesOver(clock, 0.95), 0) << "drawn before its time";
    EXPECT_EQ(FramesOver(clock, 0.1), 1) << "not drawn at its time";
    EXPECT_EQ(FramesOver(clock, 5.0), 0) << "the earlier request hides the later, which the frame asks again";
    ShellRequestFrameAt(ShellGetAbsoluteTime() - 1.0);
    EXPECT_EQ(FramesOver(clock, 0.05), 1) << "a time already past is drawn at once";
    EXPECT_EQ(FramesOver(clock, 5.0), 0);
}

TEST_F(PacingFixture, AnExposedOrResizedWindowIsDrawnAgain)
{
    ShellSetRedrawOnlyOnChange(true);
    ShellRenderFrame();
    ASSERT_EQ(gFrames, 1);
    ASSERT_EQ(FramesOver(clock, 5.0, 1.0), 0);
    for (Uint8 event : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_SIZE_CHANGED}) {
        SCOPED_TRACE(int(event));
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = SDL_GetWindowID(ShellGetWindow());
        ShellTranslateEvent(&e);
        // Whatever the event queued, the window's picture is drawn again once.
        WindowMessage m;
        while (ShellPeekMessage(&m, true))
            ShellDispatchMessage(m);
        clock.advanceSeconds(1.0);
        EXPECT_EQ(FramesOver(clock, 0.05), 1);
        EXPECT_EQ(FramesOver(clock, 5.0, 1.0), 0);
    }
}

TEST_F(PacingFixture, AnInactiveWindowDrawsOnlyWhatChanged)
{
    ShellSetRedrawOnlyOnChange(true);
    ShellRenderFrame();
    kit::State().active = false;
    EXPECT_EQ(FramesOver(clock, 10.0, 0.25), 0);
    ShellRequestNextFrame();
    EXPECT_EQ(FramesOver(clock, 0.25, 0.25), 1);
    kit::State().active = true;
}

}  // namespace

// A menu at rest still comes round for the network, as soon as it asks: a handshake or a busy
// link must not wait out the long idle wait between its packets.
TEST_F(PacingFixture, AMenuAtRestWaitsNoLongerThanTheNetworkAsks)
{
    ShellSetRedrawOnlyOnChange(true);
    ShellRenderFrame();
    clock.advanceSeconds(5.0);  // past the last message's settling time
    struct Case {
        bool hook;
        unsigned networkMs;
        int expectMs;
    };
    const Case cases[] = {{false, 0, 50}, {true, 1000, 50}, {true, 50, 50}, {true, 5, 5}, {true, 0, 1}};
    for (const Case& c : cases) {
        ShellAppHooks hooks;
        if (c.hook)
            hooks.networkWaitMs = [ms = c.networkMs] { return ms; };
        ShellSetAppHooks(hooks);
        EXPECT_EQ(kit::IdleWaitMs(ShellGetAbsoluteTime()), c.expectMs) << "network asks for " << c.networkMs;
    }
    ShellSetAppHooks(ShellAppHooks{});
}
