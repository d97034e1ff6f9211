/*
 * Takes the shell through device creation, rebuilding, failure and shutdown, then checks window
 * placement and the mapping of mouse positions. The device callbacks append to one list, so a test
 * can compare the whole order of events at once. The fixture installs a factory for recording
 * devices before creation, whereas the last test uses the default factory because it needs a real
 * GL device. Shell state is global, so the tests that change it reset it before and after.
 */
#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "gfx/RecordingDevice.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The callbacks are registered as plain functions without a context, so they report through these
// globals, which SetUp() resets.
std::vector<std::string> gCalls;
gfx::Device* gCreatedWith = nullptr;
// What the created callback returns. A test sets a failure here before creating the device to make
// creation fail.
HRESULT gCreateResult = S_OK;

HRESULT OnCreated(gfx::Device* d, const ShellBackBufferDesc* desc, void*)
{
    gCalls.push_back("created " + std::to_string(desc->width) + "x" + std::to_string(desc->height));
    gCreatedWith = d;
    return gCreateResult;
}
HRESULT OnReset(gfx::Device*, const ShellBackBufferDesc*, void*)
{
    // Asks for readiness from inside a callback, where the shell must refuse. The answer goes into
    // the log entry, so the expected lists check it too.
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
        // The reset comes first so that the factory and callbacks are registered on a fresh state.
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
        // Shutdown runs while the shell state still holds the device and window; the reset comes
        // last. Tests that have already shut down reach this as a second shutdown.
        ShellShutdown(0);
        kit::SetDeviceFactory(nullptr);
        kit::ResetStateForTest();
    }
    // Init, window and device must come in this order. A failing ASSERT leaves only this helper,
    // not the test that called it, so callers check the window or device themselves where they
    // rely on it.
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
    // Reset follows created even on the first creation, and lost comes before destroyed on the way
    // down.
    const std::vector<std::string> expected = {"created 1024x768", "reset (not ready inside)", "frame", "lost",
                                               "destroyed"};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(DeviceFixture, KeepWindowShutdownKeepsWindowAndExitCodeAndRebuilds)
{
    build();
    HWND window = ShellGetWindow();
    kit::State().exitCode = 42;
    // This special value keeps both the window and the exit code already set, unlike
    // ShellShutdown(0), which closes the window and leaves the exit code at 0.
    ShellShutdown(SHELL_KEEP_WINDOW_EXIT_CODE);
    EXPECT_EQ(ShellGetWindow(), window);
    EXPECT_EQ(ShellGetDevice(), nullptr);
    EXPECT_EQ(ShellGetExitCode(), 42);
    ShellRenderFrame();  // no device: nothing drawn, nothing crashes
    // Rebuild in the same window.
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    // With a window kept from before, ShellCreateWindow() reuses it, so the handle stays the same.
    EXPECT_EQ(ShellGetWindow(), window);
    ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    EXPECT_NE(ShellGetDevice(), nullptr);
    // No "frame" appears: rendering without a device must not reach the frame callback.
    const std::vector<std::string> expected = {"created 1024x768", "reset (not ready inside)", "lost", "destroyed",
                                               "created 1024x768", "reset (not ready inside)"};
    EXPECT_EQ(gCalls, expected);
}

TEST_F(DeviceFixture, FailedCreationLeavesNoDeviceAndCheckReadyFails)
{
    gCreateResult = E_OUTOFMEMORY;
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    // The callback's own error code comes back unchanged, not turned into a general failure.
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
    // A refusal sets the exit code to 1 when it was 0 or 11, but leaves a 5 as it was.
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
    // Being too small in one direction is enough to be refused, as with 1024 x 700. For the 1921
    // px monitor the spare width is 897, and half of it rounds down to 448. In the last row the
    // frame makes the window 1024 + 2 + 2 = 1028 by 768 + 20 + 2 = 790, and the monitor's own left
    // edge of 1920 is added.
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
        // The rectangle is compared only on success; a refusal promises nothing about its
        // contents.
        if (c.result == S_OK) {
            EXPECT_EQ(placed.left, c.placed.left);
            EXPECT_EQ(placed.top, c.placed.top);
            EXPECT_EQ(placed.right, c.placed.right);
            EXPECT_EQ(placed.bottom, c.placed.bottom);
        }
    }
}

}  // namespace

#include <SDL.h>

namespace {

TEST_F(DeviceFixture, MousePositionsMapBackToTheScaledBackBuffer)
{
    // Set before build() because the window is created there and takes its full-screen flag from
    // this setting.
    ShellSetFullScreenDesktop(true);
    build();
    SDL_Window* window = ShellGetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    // The display here is 1024x768; a window of other sizes shows the same scaling.
    ShellSetFullScreenDesktop(false);
    struct Case {
        int windowW, windowH, x, y, bx, by;
    };
    // The picture keeps its shape and is centred. A 1280 x 768 window has scale 1 and bars of
    // (1280 - 1024) / 2 = 128, so x = 1151 maps to 1023 and x = 10 to -118. Positions on a bar are
    // not clamped, so callers can tell that they miss the picture.
    const Case cases[] = {
        {1024, 768, 10, 20, 10, 20},      // same size: unchanged
        {2048, 1536, 1024, 768, 512, 384}, // twice as large
        {1280, 768, 128, 0, 0, 0},         // wider: bars left and right
        {1280, 768, 1151, 767, 1023, 767},
        {1280, 768, 10, 10, -118, 10},     // on the bar: outside the back buffer
        {1024, 1024, 512, 128, 512, 0},    // taller: bars above and below
    };
    int checked = 0;
    for (const Case& c : cases) {
        SDL_SetWindowSize(window, c.windowW, c.windowH);
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w != c.windowW || h != c.windowH)
            continue;  // the driver keeps full-screen windows at the display's size
        const POINT p = ShellWindowToBackBuffer(c.x, c.y);
        EXPECT_EQ(p.x, c.bx) << c.windowW << "x" << c.windowH;
        EXPECT_EQ(p.y, c.by) << c.windowW << "x" << c.windowH;
        ++checked;
    }
    // Skipped sizes would let the test pass without comparing anything, so at least four of the
    // six must really have been applied.
    EXPECT_GE(checked, 4);
    ShellSetFullScreenDesktop(false);
}

}  // namespace

#include "gfx/GLDevice.h"

namespace {

// The kit's mapping of mouse positions agrees with where the GL device put the picture.
TEST(ShellPresent, MouseMappingMatchesTheDrawnPicture)
{
    kit::ResetStateForTest();
    platform::ScriptedMessageBoxes boxes;
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    // No factory is set here, so the shell builds its default device. The cast fails the test if
    // that is not the GL one.
    auto* device = dynamic_cast<gfx::GLDevice*>(ShellGetDevice());
    ASSERT_NE(device, nullptr);
    SDL_SetWindowSize(ShellGetWindow(), 1280, 768);
    int dw = 0, dh = 0, ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(ShellGetWindow(), &dw, &dh);
    SDL_GetWindowSize(ShellGetWindow(), &ww, &wh);
    // The wide window is what produces the side bars. At another size the comparison would no
    // longer cover them.
    ASSERT_EQ(ww, 1280);
    // A frame is drawn after the resize so that presentRect() describes the picture in the wide
    // window.
    ShellRenderFrame();
    const RECT r = device->presentRect();
    // Window pixels to drawable pixels (equal unless the display scales).
    const double sx = static_cast<double>(dw) / ww, sy = static_cast<double>(dh) / wh;
    const POINT topLeft = ShellWindowToBackBuffer(static_cast<int>(r.left / sx), static_cast<int>(r.top / sy));
    // The right and bottom edges are exclusive, so the last picture pixel is one less. Without
    // display scaling, bars of 128 put the right edge at 1152, and pixel 1151 maps to 1023.
    const POINT bottomRight =
        ShellWindowToBackBuffer(static_cast<int>((r.right - 1) / sx), static_cast<int>((r.bottom - 1) / sy));
    EXPECT_EQ(topLeft.x, 0);
    EXPECT_EQ(topLeft.y, 0);
    EXPECT_EQ(bottomRight.x, 1023);
    EXPECT_EQ(bottomRight.y, 767);
    ShellShutdown(0);
    kit::ResetStateForTest();
}

}  // namespace
