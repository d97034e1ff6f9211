/*
 * Drives the options dialog through its popup host with synthetic control events, then checks the
 * settings globals, the controls and the log of outside calls. Showing the dialog copies the
 * globals into the controls; choices stay in the controls until Accept writes them back, while
 * Cancel leaves the globals alone. A test therefore sets its globals before showPopup and reads
 * them after the closing click.
 */
#include "ScreensTestSupport.h"

#include "screens/DlgOptions.h"

using scrtest::ScreensTest;

namespace {

class OptionsTest : public ScreensTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first and the log is cleared last, so a test starts with no calls
        // left over from hosting the dialog.
        ScreensTest::SetUp();
        host_(dialog);
        calls.clear();
    }
    // Selects the entry and then sends the change event by hand; byUser becomes the event's user
    // flag, which decides whether a warning appears.
    void choose(int id, UINT index, bool byUser = true)
    {
        CDXUTComboBox* c = dialog.getComboBox(id);
        c->setSelectedByIndex(index);
        dialog.sendEvent(GuiEvent::ComboBoxSelectionChanged, byUser, c);
    }
    int selected(int id) { return dialog.getComboBox(id)->getSelectedIndex(); }
    DlgOptions dialog;
};

TEST_F(OptionsTest, ShowingLoadsTheStoredValuesAndAcceptStoresTheChoices)
{
    gBallType = 2;
    gCameraMode = 3;
    gClientNetworkPort = 0;
    host.showPopup(&dialog);
    EXPECT_EQ(selected(DlgOptions::kBall), 2);
    EXPECT_EQ(selected(DlgOptions::kCamera), 3);
    EXPECT_EQ(dialog.getEditBox(DlgOptions::kPort)->getInt(), 0);
    choose(DlgOptions::kBall, 3);
    choose(DlgOptions::kNotification, 2);
    click(dialog, DlgOptions::kAccept);
    EXPECT_EQ(gBallType, 3);
    EXPECT_EQ(gNotifyPlayerEntry, 2);
    EXPECT_FALSE(dialog.getVisible());
    // Unchanged port: the interface keeps running; "Both On" leaves the music.
    EXPECT_FALSE(called("shutdownInterface"));
    EXPECT_FALSE(called("fade 0"));
    // Wiping the globals first proves that the 3 comes back from the stored settings and not from
    // memory.
    ResetSettingsToDefaults();
    LoadSettings();
    EXPECT_EQ(gBallType, 3);
}

TEST_F(OptionsTest, CancelDropsTheChanges)
{
    host.showPopup(&dialog);
    choose(DlgOptions::kBall, 1);
    click(dialog, DlgOptions::kCancel);
    EXPECT_EQ(gBallType, 0);
    host.showPopup(&dialog);
    EXPECT_EQ(selected(DlgOptions::kBall), 0);
}

TEST_F(OptionsTest, ANewPortRestartsTheInterfaceAndNoMusicFadesTheIntro)
{
    host.showPopup(&dialog);
    dialog.getEditBox(DlgOptions::kPort)->setText(L"28100");
    choose(DlgOptions::kSound, 1);
    // The whole call list is compared below, order included, so calls made while showing the
    // dialog must go first.
    calls.clear();
    click(dialog, DlgOptions::kAccept);
    EXPECT_EQ(gClientNetworkPort, 28100);
    EXPECT_EQ(calls, (std::vector<std::string>{"shutdownInterface", "createInterface 28100", "fade 0", "fade 3"}));
}

TEST_F(OptionsTest, BeginnerCameraTurnsTheShadowRingOn)
{
    gShadowRing = 1;
    host.showPopup(&dialog);
    EXPECT_EQ(selected(DlgOptions::kShadowRing), 1);
    choose(DlgOptions::kCamera, 4);
    EXPECT_EQ(selected(DlgOptions::kShadowRing), 0);
    // Camera 4 moves the ring to entry 0 only at the moment it is chosen; a later choice of 1
    // survives Accept.
    choose(DlgOptions::kShadowRing, 1);
    click(dialog, DlgOptions::kAccept);
    EXPECT_EQ(gCameraMode, 4);
    EXPECT_EQ(gShadowRing, 1);
}

TEST_F(OptionsTest, OnlyAUserChangeOfDisplayOrVertexProcessingWarns)
{
    gDisplayMode = 0;
    host.showPopup(&dialog);
    EXPECT_TRUE(boxes.shown().empty());
    choose(DlgOptions::kDisplay, 1, false);
    EXPECT_TRUE(boxes.shown().empty());
    // Entry 1 is already selected by the silent change above, yet this warns: the user flag
    // counts, not a differing index.
    choose(DlgOptions::kDisplay, 1);
    choose(DlgOptions::kVertexProcessing, 1);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[0].text, L"change will take effect next time you start the game");
    EXPECT_EQ(boxes.shown()[0].caption, L"Setting Changed");
}

TEST_F(OptionsTest, TheCreditsPagePlaysThePianoOnlyWhileOpen)
{
    host.showPopup(&dialog);
    calls.clear();
    CDXUTRadioButton* credits = dialog.getRadioButton(DlgOptions::kTab4);
    credits->setChecked(true);
    dialog.sendEvent(GuiEvent::RadioButtonChanged, true, credits);
    // Stops here if fewer than two calls were logged, since size() - 2 would wrap around.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "fade 0");
    EXPECT_EQ(calls.back(), "play 3");
    EXPECT_TRUE(dialog.getStatic(DlgOptions::kCredits)->getVisible());
    EXPECT_FALSE(dialog.getComboBox(DlgOptions::kBall)->getVisible());
    calls.clear();
    click(dialog, DlgOptions::kCancel);
    EXPECT_EQ(calls.back(), "fade 3");
    EXPECT_FALSE(called("play 3"));
    EXPECT_EQ(dialog.getStatic(DlgOptions::kCredits)->getBackgroundTexture(), -1);
}

TEST_F(OptionsTest, HelpTextFollowsTheMouse)
{
    CDXUTControl* ball = dialog.getControlById(DlgOptions::kBall);
    dialog.sendEvent(GuiEvent::MouseEnter, true, ball);
    EXPECT_EQ(text(dialog, DlgOptions::kHelp), L"Choose one of four balls\r\n(they perform the same).");
    dialog.sendEvent(GuiEvent::MouseLeave, true, ball);
    EXPECT_EQ(text(dialog, DlgOptions::kHelp), L"");
    // Accept has no help text, so entering it leaves the box empty.
    dialog.sendEvent(GuiEvent::MouseEnter, true, dialog.getControlById(DlgOptions::kAccept));
    EXPECT_EQ(text(dialog, DlgOptions::kHelp), L"");
}

}  // namespace
