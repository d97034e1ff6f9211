// The options dialog laid out with the real fonts on the offscreen GL context.

#include "GLDialogFixture.h"

#include "screens/DlgOptions.h"

namespace {

using OptionsLayoutTest = scrtest::GLDialogTest<DlgOptions>;

// Every help text, wrapped as the help box draws it, is shown whole: no line (a long word
// such as the sound file's name included) runs past the box's right edge, the lines fit its
// height, and the box stays inside the dialog, right of the option boxes.
TEST_F(OptionsLayoutTest, HelpTextsFitTheHelpBox)
{
    CDXUTStatic* help = dialog.getStatic(DlgOptions::kHelp);
    ASSERT_NE(help, nullptr);
    CDXUTControl* combo = dialog.getControlById(63);
    ASSERT_NE(combo, nullptr);
    EXPECT_GE(help->getX(), combo->getX() + combo->getWidth());
    EXPECT_LE(help->getX() + help->getWidth(), dialog.getWidth() - 20);
    for (int id = 60; id <= 710; ++id) {
        const std::wstring text = DlgOptions::helpText(id);
        if (text.empty())
            continue;
        const auto box = wrapped(3, text, help->getWidth());
        EXPECT_LE(box.width, help->getWidth()) << "help of " << id;
        EXPECT_LE(box.height, help->getHeight()) << "help of " << id;
    }
}

}  // namespace
