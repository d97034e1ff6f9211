#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "gfx/RecordingDevice.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gCalls;
gfx::Device* gCreatedWith = nullptr;
HRESULT gCreateResult = S_OK;

HRESULT OnCreated(gfx::Device* d, const ShellBackBufferDesc* desc, void*)
{
    gCalls.push_back("created " + std::to_string(desc->width) + "x" + std::to_string(desc->height));
    gCreatedWith = d;
    return gCreateResult;
}
HRESULT OnReset(gfx::Device*, const ShellBackBufferDesc*, void*)
{
    gCalls.push_back(std::string("reset") + (ShellCheckReady() == E_FAIL ? " (not ready inside)" : ""));
    return S_OK;
}
void OnLost(void*) { gCalls.push_back("lost"); }
void OnDestroyed(void*) { gCalls.push_back("destroyed"); }
void OnFrame(gfx::Device*, double, float, void*) { gCalls.push_back("frame"); }

struct DeviceFixture : ::testing::Test {
    platform::ScriptedMessageBoxes boxes;
    void SetUp() override
    {
        kit::ResetStateForTest();
        gCalls.clear();
        gCreatedWith = nullptr;
        gCreateResult = S_OK;
        kit::SetDeviceFactory([](UINT w, UINT h) { return std::make_unique<gfx::RecordingDevice>(w, h); });
        ShellSetDeviceCreatedCallback(OnCreated);
        ShellSetDeviceResetCallback(OnReset);
        ShellSetDeviceLostCallback(OnLost);
        ShellSetDeviceDestroyedCallback(OnDestroyed);
        ShellSetFrameRenderCallback(OnFrame);
    }
    void TearDown() override
    {
        ShellShutdown(0);
        kit::SetDeviceFactory(nullptr);
        kit::ResetStateForTest();
    }
    void build()
    {
        ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
        ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
        ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    }
};

TEST_F(DeviceFixture, CreateRunsCallbacksWithTheDeviceAndShutdownReleasesIt)
{
    build();
    EXPECT_NE(ShellGetWindow(), nullptr);
    ASSERT_NE(ShellGetDevice(), nullptr);
    EXPECT_EQ(gCreatedWith, ShellGetDevice());
    EXPECT_EQ(ShellGetBackBufferDesc()->width, 1024u);
    EXPECT_EQ(ShellCheckReady(), S_OK);
    ShellRenderFrame();
    ShellShutdown(0);
    EXPECT_EQ(ShellGetWindow(), nullptr);
    EXPECT_EQ(ShellGetDevice(), nullptr);
    EXPECT_EQ(ShellGetExitCode(), 0);
    const std::vector<std::string> expected = {"created 1024x768", "reset (not ready inside)", "frame", "lost",
                                               "destroyed"};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(DeviceFixture, KeepWindowShutdownKeepsWindowAndExitCodeAndRebuilds)
{
    build();
    HWND window = ShellGetWindow();
    kit::State().exitCode = 42;
    ShellShutdown(SHELL_KEEP_WINDOW_EXIT_CODE);
    EXPECT_EQ(ShellGetWindow(), window);
    EXPECT_EQ(ShellGetDevice(), nullptr);
    EXPECT_EQ(ShellGetExitCode(), 42);
    ShellRenderFrame();  // no device: nothing drawn, nothing crashes
    // Rebuild in the same window.
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    EXPECT_EQ(ShellGetWindow(), window);
    ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    EXPECT_NE(ShellGetDevice(), nullptr);
    const std::vector<std::string> expected = {"created 1024x768", "reset (not ready inside)", "lost", "destroyed",
                                               "created 1024x768", "reset (not ready inside)"};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(DeviceFixture, FailedCreationLeavesNoDeviceAndCheckReadyFails)
{
    gCreateResult = E_OUTOFMEMORY;
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    EXPECT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(ShellGetDevice(), nullptr);
    EXPECT_EQ(ShellCheckReady(), E_FAIL);  // no second attempt
    EXPECT_NE(ShellGetExitCode(), 0);
}

TEST(ShellCheckReady, RefusesInsideTheLoopOrACallbackAndSetsExitCode)
{
    struct Case {
        bool insideLoop, insideCallback;
        int exitBefore, exitAfter;
    };
    const Case cases[] = {{true, false, 0, 1}, {false, true, 0, 1}, {true, false, 11, 1}, {true, false, 5, 5}};
    for (const Case& c : cases) {
        kit::ResetStateForTest();
        kit::State().insideMainLoop = c.insideLoop;
        kit::State().insideDeviceCallback = c.insideCallback;
        kit::State().exitCode = c.exitBefore;
        EXPECT_EQ(ShellCheckReady(), E_FAIL);
        EXPECT_EQ(ShellGetExitCode(), c.exitAfter);
    }
    kit::ResetStateForTest();
}

TEST(FitWindowToMonitor, RefusesSmallMonitorsAndCentresOnLargeOnes)
{
    struct Case {
        RECT monitor, frame;
        HRESULT result;
        RECT placed;
    };
    const Case cases[] = {
        {{0, 0, 800, 600}, {0, 0, 0, 0}, D3DERR_INVALIDDEVICE, {}},
        {{0, 0, 1024, 700}, {0, 0, 0, 0}, D3DERR_INVALIDDEVICE, {}},
        // At 1024x768 nothing moves: the frame lies outside the screen.
        {{0, 0, 1024, 768}, {3, 22, 3, 3}, S_OK, {-3, -22, 1027, 771}},
        // Larger: centred by halves of the spare room (integer division).
        {{0, 0, 1921, 1080}, {0, 0, 0, 0}, S_OK, {448, 156, 1472, 924}},
        {{1920, 0, 3840, 1200}, {2, 20, 2, 2}, S_OK, {1920 + 445, 195, 1920 + 1473, 985}},
    };
    for (const Case& c : cases) {
        RECT placed{};
        EXPECT_EQ(kit::FitWindowToMonitor(c.monitor, c.frame, 1024, 768, &placed), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(placed.left, c.placed.left);
            EXPECT_EQ(placed.top, c.placed.top);
            EXPECT_EQ(placed.right, c.placed.right);
            EXPECT_EQ(placed.bottom, c.placed.bottom);
        }
    }
}

}  // namespace
