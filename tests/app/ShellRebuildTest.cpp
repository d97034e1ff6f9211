/*
 * Checks that the shell's globals (device, font, text sprite, state block, render flag) follow the
 * device's life. The fixture puts a recording device behind the kit's factory and registers the
 * app's four device callbacks before a test runs, so creating or losing a device goes through the
 * app's own code. The tests then suspend and recreate the shell, switch display modes, or make
 * font creation fail, and read the globals after each step. That state is global, so set-up and
 * tear-down both reset it.
 */
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "gfx/RecordingDevice.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// The device callbacks' shared drawing objects follow the device through a tear-down that
// keeps the window (the minimised full-screen case) and a rebuild.
struct RebuildFixture : ::testing::Test {
    platform::ScriptedMessageBoxes boxes;
    // The settings lambda reads this through the captured fixture whenever it is called, so a test
    // can switch modes midway just by assigning it.
    bool fullScreen = false;
    void SetUp() override
    {
        kit::ResetStateForTest();
        app::ResetServices();
        AppShellSettings settings;
        settings.isFullScreen = [this] { return fullScreen; };
        AppSetShellSettings(settings);
        kit::SetDeviceFactory([](UINT w, UINT h) { return std::make_unique<gfx::RecordingDevice>(w, h); });
        ShellSetDeviceCreatedCallback(app::AppOnDeviceCreated);
        ShellSetDeviceResetCallback(app::AppOnDeviceReset);
        ShellSetDeviceLostCallback(app::AppOnDeviceLost);
        ShellSetDeviceDestroyedCallback(app::AppOnDeviceDestroyed);
        AppShellCreateArgs args;
        args.title = "Korvana";
        args.x = args.y = CW_USEDEFAULT;
        args.isDeviceAcceptable = reinterpret_cast<void*>(&app::AppIsDeviceAcceptable);
        args.modifyDeviceSettings = reinterpret_cast<void*>(&app::AppModifyDeviceSettings);
        AppSetShellCreateArgs(args);
    }
    void TearDown() override
    {
        // Shutdown comes first, while the app's services and settings are still in place for any
        // device callback it triggers. The settings are replaced afterwards because their lambda
        // holds a pointer to this fixture, which is about to die.
        ShellShutdown(0);
        kit::SetDeviceFactory(nullptr);
        AppSetShellSettings(AppShellSettings{});
        app::ResetServices();
        kit::ResetStateForTest();
        gRenderEnabled.store(1);
    }
};

TEST_F(RebuildFixture, SuspendKeepsTheWindowAndRecreateRestoresTheDrawingObjects)
{
    AppRecreateShell();  // the same steps as the start-up's
    ASSERT_NE(ShellGetDevice(), nullptr);
    ASSERT_NE(gSmallFont, nullptr);
    EXPECT_EQ(gSmallFont->desc().face, L"Arial");
    EXPECT_EQ(gSmallFont->desc().height, 15);
    EXPECT_EQ(gSmallFont->desc().weight, gfx::FW_BOLD);
    EXPECT_NE(gTextSprite, nullptr);
    EXPECT_NE(gStateBlock, nullptr);
    EXPECT_EQ(AppGetViewport().Width, 1024u);
    EXPECT_TRUE(kit::State().insideMainLoop);
    // Kept so that the checks below can tell the same window from a newly created one.
    HWND window = ShellGetWindow();

    AppSuspendShell(true);
    EXPECT_FALSE(kit::State().insideMainLoop);
    EXPECT_EQ(ShellGetWindow(), window);
    EXPECT_EQ(ShellGetDevice(), nullptr);
    EXPECT_EQ(gSmallFont, nullptr);
    EXPECT_EQ(gTextSprite, nullptr);
    EXPECT_EQ(gStateBlock, nullptr);

    AppRecreateShell();
    EXPECT_EQ(ShellGetWindow(), window);
    EXPECT_NE(ShellGetDevice(), nullptr);
    EXPECT_NE(gSmallFont, nullptr);
    EXPECT_NE(gTextSprite, nullptr);
    EXPECT_TRUE(kit::State().insideMainLoop);
}

TEST_F(RebuildFixture, DisplayModeOperationsActOnlyInFullScreen)
{
    fullScreen = false;
    AppRestoreDisplayMode();
    EXPECT_EQ(gRenderEnabled.load(), 1);
    AppSetGameDisplayMode();
    EXPECT_FALSE(ShellIsFullScreenDesktop());

    fullScreen = true;
    AppRestoreDisplayMode();
    EXPECT_EQ(gRenderEnabled.load(), 0);
    AppSetGameDisplayMode();
    EXPECT_EQ(gRenderEnabled.load(), 1);
    EXPECT_TRUE(ShellIsFullScreenDesktop());
    ShellSetFullScreenDesktop(false);
}

TEST_F(RebuildFixture, FontFailureFailsTheDeviceCreation)
{
    // Replaces the factory from SetUp. The kit steps are called one by one here, so that the
    // device step's own result can be checked.
    kit::SetDeviceFactory([](UINT w, UINT h) {
        auto d = std::make_unique<gfx::RecordingDevice>(w, h);
        d->failFontCreation(true);
        return d;
    });
    ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    EXPECT_TRUE(FAILED(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr)));
    EXPECT_EQ(ShellGetDevice(), nullptr);
    EXPECT_EQ(gSmallFont, nullptr);
}

}  // namespace
