// The game setup dialog drawn on the offscreen GL context with the real data files.

#include "GLDialogFixture.h"

#include "screens/DlgGameSetup.h"

namespace {

using GameSetupLayoutTest = scrtest::GLDialogTest<DlgGameSetup>;

// Every help text, laid out as the header line draws it, lies between the rows of
// settings and the controls picture, in an AI match (with its level row) and an invitation.
TEST_F(GameSetupLayoutTest, HelpTextsLeaveTheSettingsRowsAndThePictureFree)
{
    CDXUTStatic* help = dialog.getStatic(DlgGameSetup::kHeader);
    ASSERT_NE(help, nullptr);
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
            const int height = wrapped(4, text, help->getWidth()).height;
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
