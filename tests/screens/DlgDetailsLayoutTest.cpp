// The player details dialog laid out with the real fonts on the offscreen GL context.

#include "ScreensTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/Image.h"
#include "gfx/OffscreenContext.h"
#include "screens/DlgDetails.h"

using scrtest::ScreensTest;

namespace {

class DetailsLayoutTest : public ScreensTest {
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
    DlgDetails dialog;
};

// Each spinner's help text, wrapped as the help line draws it, is shown whole: it fits the
// line's height (nothing is cut off above or below), stays inside the dialog, below the
// "Un-assigned" row and left of the Accept button.
TEST_F(DetailsLayoutTest, HelpTextsFitTheirLineAndLeaveTheButtonsFree)
{
    CDXUTStatic* help = dialog.getStatic(DlgDetails::kHelp);
    ASSERT_NE(help, nullptr);
    FontNode* font = dialog.getFontNode(5);
    ASSERT_TRUE(font && font->font);
    CDXUTControl* unassigned = dialog.getControlById(DlgDetails::kUnassigned);
    CDXUTControl* accept = dialog.getControlById(DlgDetails::kAccept);
    ASSERT_TRUE(unassigned && accept);
    EXPECT_GE(help->getY(), unassigned->getY() + unassigned->getHeight());
    EXPECT_LE(help->getY() + help->getHeight(), dialog.getHeight());
    for (int id : {DlgDetails::kPowerSpin, DlgDetails::kSizeSpin, DlgDetails::kDexSpin}) {
        dialog.showHelpText(id);
        const std::wstring text = help->getText();
        ASSERT_FALSE(text.empty()) << id;
        RECT r{0, 0, help->getWidth(), 0};
        font->font->drawText(nullptr, text.c_str(), -1, &r, gfx::DT_CALCRECT | gfx::DT_WORDBREAK, 0);
        EXPECT_LE(r.bottom - r.top, help->getHeight()) << "help of " << id;
        EXPECT_LE(help->getX() + (r.right - r.left), accept->getX()) << "help of " << id;
    }
}

}  // namespace
