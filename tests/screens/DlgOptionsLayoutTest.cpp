// The options dialog laid out with the real fonts on the offscreen GL context.

#include "ScreensTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"
#include "screens/DlgOptions.h"

using scrtest::ScreensTest;

namespace {

class OptionsLayoutTest : public ScreensTest {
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
    gfx::OffscreenContext context{1024, 768};
    std::unique_ptr<gfx::GLDevice> gl;
    DlgOptions dialog;
};

// Every help text, wrapped as the help box draws it, is shown whole: no line (a long word
// such as the sound file's name included) runs past the box's right edge, the lines fit its
// height, and the box stays inside the dialog, right of the option boxes.
TEST_F(OptionsLayoutTest, HelpTextsFitTheHelpBox)
{
    CDXUTStatic* help = dialog.getStatic(DlgOptions::kHelp);
    ASSERT_NE(help, nullptr);
    FontNode* font = dialog.getFontNode(3);
    ASSERT_TRUE(font && font->font);
    CDXUTControl* combo = dialog.getControlById(63);
    ASSERT_NE(combo, nullptr);
    EXPECT_GE(help->getX(), combo->getX() + combo->getWidth());
    EXPECT_LE(help->getX() + help->getWidth(), dialog.getWidth() - 20);
    for (int id = 60; id <= 710; ++id) {
        const std::wstring text = DlgOptions::helpText(id);
        if (text.empty())
            continue;
        RECT r{0, 0, help->getWidth(), 0};
        font->font->drawText(nullptr, text.c_str(), -1, &r, gfx::DT_CALCRECT | gfx::DT_WORDBREAK, 0);
        EXPECT_LE(r.right - r.left, help->getWidth()) << "help of " << id;
        EXPECT_LE(r.bottom - r.top, help->getHeight()) << "help of " << id;
    }
}

}  // namespace
