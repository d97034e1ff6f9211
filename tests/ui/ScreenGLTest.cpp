// A screen frame drawn by the real OpenGL device: the clear colour, and the dim overlay
// that lies over the screen while a popup is active.

#include "ScreenTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace screentest;

namespace {

int Channel(gfx::D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

TEST(ScreenGL, ClearColourAndDimOverlayReachThePixels)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The GUI skin comes from the data folder, where the tests run.
    setenv("KORVANA_DATA_DIR", std::filesystem::current_path().c_str(), 0);
    gfx::OffscreenContext context(1024, 768);
    ASSERT_TRUE(context.ok()) << context.error();
    ASSERT_TRUE(context.makeCurrent());
    std::string error;
    std::unique_ptr<gfx::GLDevice> device = gfx::CreateGLDevice(1024, 768, &error);
    ASSERT_NE(device, nullptr) << error;

    GuiServices services;
    services.playEffect = [](int) {};
    services.playMusic = [](int, bool, bool) {};
    GuiSetServices(services);
    TestScreen screen("A");
    LoggingDialog popup("popup");
    ASSERT_EQ(S_OK, screen.init());
    popup.Init(gDialogResourceManager);
    popup.setLocation(400, 300);
    popup.setSize(100, 100);
    screen.addDialog(&popup);
    ASSERT_EQ(S_OK, ScreensOnDeviceCreated(device.get()));
    ASSERT_EQ(S_OK, ScreensOnDeviceReset(device.get()));
    screen.activate();

    auto pixel = [&](int x, int y) {
        gfx::Image image;
        EXPECT_EQ(device->readPixels(&image), S_OK);
        return image.at(static_cast<UINT>(x), static_cast<UINT>(y));
    };

    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    const gfx::D3DCOLOR plain = pixel(5, 5);
    EXPECT_EQ(plain & 0x00FFFFFF, 0x00003F3Fu);

    screen.showPopup(&popup);
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    // Near the top-left corner: half of 0x4D4D4D over the clear colour.
    const gfx::D3DCOLOR dimmed = pixel(2, 2);
    EXPECT_NEAR(Channel(dimmed, 16), 0x4D / 2, 3);
    EXPECT_NEAR(Channel(dimmed, 8), (0x4D + 0x3F) / 2, 3);
    EXPECT_NEAR(Channel(dimmed, 0), (0x4D + 0x3F) / 2, 3);
    // Darker towards the bottom-right corner.
    const gfx::D3DCOLOR corner = pixel(1021, 765);
    EXPECT_LT(Channel(corner, 16), Channel(dimmed, 16));

    ClosePopup(&popup);
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    EXPECT_EQ(pixel(2, 2) & 0x00FFFFFF, 0x00003F3Fu);

    gCurrentScreen = nullptr;
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    screen.shutdown();
    gScreenList.clear();
    GuiResetServices();
}

} // namespace
