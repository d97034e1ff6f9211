// The kit's frame pacing (no more presents than display refreshes, whatever the swap does) and
// the redraw of menus only when their picture may have changed.

#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "gfx/RecordingDevice.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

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
    // A message (input, a window event, a post) makes the next frames draw for a while.
    ShellDispatchMessage(WindowMessage{WM_MOUSEMOVE, 0, 0});
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 3);
    clock.advanceSeconds(0.1);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 4) << "fades and hovers settle after a message";
    clock.advanceSeconds(0.6);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 5) << "half a second after the last frame: the caret and the news";
    ShellRenderFrame();
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 5);
    clock.advanceSeconds(0.5);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 6);

    // A fade asks for the next frame, and only for that one.
    ShellRequestNextFrame();
    ShellRenderFrame();
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 7);

    ShellSetRedrawOnlyOnChange(false);
    ShellRenderFrame();
    EXPECT_EQ(gFrames, 8);
}

}  // namespace
