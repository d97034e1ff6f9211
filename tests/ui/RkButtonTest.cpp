// The framework's own button and resource manager: a button that clicks like any other
// but draws nothing, and a manager that knows the button pictures and keeps the result of
// its device hooks.

#include "GuiTestSupport.h"

#include "gfx/Image.h"
#include "platform/Text.h"
#include "ui/RkButton.h"
#include "ui/RkResManager.h"

#include <stdexcept>

namespace {

class RkButtonTest : public GuiTest {};

TEST_F(RkButtonTest, ClicksLikeAButtonButDrawsNothing)
{
    auto* plain = new CDXUTButton(dialog.get());
    auto* own = new RkButton(dialog.get());
    EXPECT_EQ(own->m_extra0, 0);
    EXPECT_EQ(own->m_extra1, 0);
    EXPECT_EQ(own->m_extra2, 0);
    own->setID(7);
    own->setLocation(100, 100);
    own->setSize(120, 40);
    ASSERT_EQ(S_OK, dialog->addControl(own));
    EXPECT_EQ(own->getType(), ControlType::Button);

    // Drawn alone, the dialog with the framework button puts nothing on the device.
    device.clearCalls();
    own->render(1.0f);
    EXPECT_TRUE(device.calls().empty());

    // A plain button in its place does draw, so the dialog draws buttons at all.
    plain->setID(8);
    plain->setLocation(300, 100);
    plain->setSize(120, 40);
    plain->setText(L"OK");
    ASSERT_EQ(S_OK, dialog->addControl(plain));
    device.clearCalls();
    plain->render(1.0f);
    EXPECT_FALSE(device.calls().empty());

    // Clicks, hover sounds and keyboard work as for any button.
    mouse(WM_MOUSEMOVE, 150, 120);
    click(150, 120);
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
    EXPECT_EQ(events.back().id, 7);
    own->setEnabled(false);
    click(150, 120);
    EXPECT_EQ(1, countEvents(GuiEvent::ButtonClicked));
}

TEST(RkResManager, KnowsTheButtonPicturesInStateOrder)
{
    RkResManager manager;
    const std::wstring expected[] = {L"Art\\btn_normal.png", L"Art\\btn_hot.png", L"Art\\btn_normal.png",
                                     L"Art\\btn_disabled.png", L""};
    for (int i = 0; i < RkResManager::kButtonImageCount; ++i)
        EXPECT_EQ(manager.buttonImage(i), expected[i]) << i;
    EXPECT_THROW(manager.buttonImage(5), std::invalid_argument);
    EXPECT_THROW(manager.buttonImage(-1), std::invalid_argument);
}

TEST(RkResManager, DeviceHooksForwardToTheBaseAndKeepTheResult)
{
    FakeWorld world;
    world.install();
    gfx::RecordingDevice device;
    RkResManager manager;
    // Fonts and pictures cached before the device exist once it does.
    const int font = manager.addFont(L"Tahoma", 20, 400);
    const int picture = manager.addTexture(manager.buttonImage(0).c_str());
    EXPECT_FALSE(manager.getFontNode(font)->font);
    ASSERT_EQ(S_OK, manager.onCreateDevice(&device));
    EXPECT_EQ(S_OK, manager.lastResult());
    EXPECT_TRUE(manager.getFontNode(font)->font);
    EXPECT_TRUE(manager.getTextureNode(picture)->texture);
    EXPECT_NE(manager.getSprite(), nullptr);
    EXPECT_EQ(manager.getDevice(), &device);
    ASSERT_EQ(S_OK, manager.onResetDevice());
    EXPECT_EQ(S_OK, manager.lastResult());
    EXPECT_NE(manager.getStateBlock(), nullptr);
    manager.onLostDevice();
    EXPECT_EQ(manager.getStateBlock(), nullptr);
    manager.onDestroyDevice();
    EXPECT_EQ(manager.getDevice(), nullptr);
    EXPECT_FALSE(manager.getFontNode(font)->font);

    // A sprite that cannot be made fails the hook, and the manager keeps that result until
    // the next hook succeeds.
    RkResManager broken;
    device.failSpriteCreation(true);
    const HRESULT hr = broken.onCreateDevice(&device);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(broken.lastResult(), hr);
    broken.onDestroyDevice();
    device.failSpriteCreation(false);
    EXPECT_EQ(S_OK, broken.onCreateDevice(&device));
    EXPECT_EQ(S_OK, broken.lastResult());
    broken.onDestroyDevice();
    GuiResetServices();
}

TEST(RkResManager, TheButtonPicturesAreTheGamesOwn)
{
    RkResManager manager;
    for (int i = 0; i < RkResManager::kButtonImageCount - 1; ++i) {
        std::string name = platform::ToUtf8(manager.buttonImage(i));
        for (char& c : name)
            if (c == '\\')
                c = '/';
        SCOPED_TRACE(name);
        gfx::Image image;
        std::string error;
        ASSERT_EQ(S_OK, gfx::LoadImageFile(std::string(KORVANA_TEST_DATA_DIR) + "/" + name, &image, nullptr, {}, &error))
            << error;
        EXPECT_GE(image.width, 100u);
        EXPECT_GE(image.height, 30u);
        // An opaque face in the middle, a transparent corner.
        EXPECT_GT(image.at(image.width / 2, image.height / 2) >> 24, 150u);
        EXPECT_LT(image.at(0, 0) >> 24, 60u);
    }
    // Each state has its own look.
    gfx::Image normal, hot, disabled;
    ASSERT_EQ(S_OK, gfx::LoadImageFile(std::string(KORVANA_TEST_DATA_DIR) + "/Art/btn_normal.png", &normal));
    ASSERT_EQ(S_OK, gfx::LoadImageFile(std::string(KORVANA_TEST_DATA_DIR) + "/Art/btn_hot.png", &hot));
    ASSERT_EQ(S_OK, gfx::LoadImageFile(std::string(KORVANA_TEST_DATA_DIR) + "/Art/btn_disabled.png", &disabled));
    EXPECT_NE(normal.pixels, hot.pixels);
    EXPECT_NE(normal.pixels, disabled.pixels);
}

} // namespace
