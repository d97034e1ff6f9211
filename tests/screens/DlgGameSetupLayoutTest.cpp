// The game setup dialog drawn on the offscreen GL context with the real data files.

#include "ScreensTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/Image.h"
#include "gfx/OffscreenContext.h"
#include "screens/DlgGameSetup.h"

using scrtest::ScreensTest;

namespace {

class GameSetupLayoutTest : public ScreensTest {
protected:
    void SetUp() override
    {
        setenv("KORVANA_DATA_DIR", std::filesystem::current_path().c_str(), 0);
        ScreensTest::SetUp();
        ASSERT_TRUE(context.ok()) << context.error();
        ASSERT_TRUE(context.makeCurrent());
        std::string error;
        gl = gfx::CreateGLDevice(1024, 768, &error);
        ASSERT_NE(gl, nullptr) << error;
        host_(dialog);
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(gl.get()));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(gl.get()));
        host.activate();
    }
    void TearDown() override
    {
        ScreensOnDeviceLost();
        ScreensOnDeviceDestroyed();
        ScreensTest::TearDown();
    }
    gfx::Image frame()
    {
        gfx::Image image;
        EXPECT_EQ(S_OK, RenderCurrentScreen(0.016f));
        EXPECT_EQ(gl->readPixels(&image), S_OK);
        return image;
    }
    gfx::OffscreenContext context{1024, 768};
    std::unique_ptr<gfx::GLDevice> gl;
    DlgGameSetup dialog;
};

// Every help text, laid out as the header line draws it, lies between the rows of
// settings and the controls picture, in an AI match (with its level row) and an invitation.
TEST_F(GameSetupLayoutTest, HelpTextsLeaveTheSettingsRowsAndThePictureFree)
{
    CDXUTStatic* help = dialog.getStatic(DlgGameSetup::kHeader);
    ASSERT_NE(help, nullptr);
    FontNode* font = dialog.getFontNode(4);
    ASSERT_TRUE(font && font->font);
    for (bool ai : {true, false}) {
        if (ai) {
            dialog.setupAiMatch(&host);
        } else {
            PlayerData me, other;
            me.playerId = 7;
            other.playerId = 8;
            dialog.setupInvitation(&host, "Zed", me, "Bob", other, false);
        }
        // The lowest visible settings row, and the picture's top.
        int rowsBottom = 0;
        for (int id = 201; id <= 210; ++id)
            if (CDXUTControl* c = dialog.getControlById(id); c && c->getVisible())
                rowsBottom = std::max(rowsBottom, c->getY() + c->getHeight());
        CDXUTControl* picture = dialog.getControlById(DlgGameSetup::kControlsPicture);
        ASSERT_NE(picture, nullptr);
        for (int id = 100; id <= 400; ++id) {
            const std::wstring text = DlgGameSetup::helpText(id);
            if (text.empty())
                continue;
            RECT r{0, 0, help->getWidth(), 0};
            font->font->drawText(nullptr, text.c_str(), -1, &r, gfx::DT_CALCRECT | gfx::DT_WORDBREAK, 0);
            const int height = r.bottom - r.top;
            const int top = help->getY() + (help->getHeight() - height) / 2;
            EXPECT_GE(top, rowsBottom) << "help of " << id << (ai ? " (AI match)" : "");
            EXPECT_LE(top + height, picture->getY()) << "help of " << id;
        }
    }
}

// Draws the dialog with its longest help text to a picture, for looking at by hand:
// KORVANA_SHOT=/path/setup.png
TEST_F(GameSetupLayoutTest, PictureOnRequest)
{
    const char* path = std::getenv("KORVANA_SHOT");
    if (!path)
        GTEST_SKIP() << "set KORVANA_SHOT to a PNG path";
    dialog.setupAiMatch(&host);
    dialog.showHelpText(DlgGameSetup::kRules);
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_TRUE(gfx::WritePng(path, frame()));
}

}  // namespace
