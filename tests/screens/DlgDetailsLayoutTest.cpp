// The player details dialog laid out with the real fonts on the offscreen GL context.

#include "GLDialogFixture.h"

#include "screens/DlgDetails.h"

namespace {

using DetailsLayoutTest = scrtest::GLDialogTest<DlgDetails>;

// Each spinner's help text, wrapped as the help line draws it, is shown whole: it fits the
// line's height (nothing is cut off above or below), stays inside the dialog, below the
// "Un-assigned" row and left of the Accept button.
TEST_F(DetailsLayoutTest, HelpTextsFitTheirLineAndLeaveTheButtonsFree)
{
    CDXUTStatic* help = dialog.getStatic(DlgDetails::kHelp);
    ASSERT_NE(help, nullptr);
    CDXUTControl* unassigned = dialog.getControlById(DlgDetails::kUnassigned);
    CDXUTControl* accept = dialog.getControlById(DlgDetails::kAccept);
    ASSERT_TRUE(unassigned && accept);
    EXPECT_GE(help->getY(), unassigned->getY() + unassigned->getHeight());
    EXPECT_LE(help->getY() + help->getHeight(), dialog.getHeight());
    for (int id : {DlgDetails::kPowerSpin, DlgDetails::kSizeSpin, DlgDetails::kDexSpin}) {
        dialog.showHelpText(id);
        const std::wstring text = help->getText();
        ASSERT_FALSE(text.empty()) << id;
        const auto box = wrapped(5, text, help->getWidth());
        EXPECT_LE(box.height, help->getHeight()) << "help of " << id;
        EXPECT_LE(help->getX() + box.width, accept->getX()) << "help of " << id;
    }
}

}  // namespace
