/*
 * Tests the dialog that shows a player's skills and lets the own player spend unassigned points on
 * them. A test opens it with a made-up record, moves a spinner, and compares the edited copy with
 * the labels and buttons. Accept sends the new distribution and leaves the dialog waiting under
 * the wait cursor until finish() closes it. Requests end up as texts in calls.
 */
#include "ScreensTestSupport.h"

#include "screens/DlgDetails.h"

using scrtest::ScreensTest;

namespace {

class DetailsTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        host_(dialog);
        calls.clear();
    }
    // Id 7 stands for the own player and any other id for somebody else. The name and level are
    // fixed, so tests can expect "Zed" and "LEVEL 4".
    void open(int32_t id, int power, int size, int dexterity, int unassigned)
    {
        PlayerData p;
        p.playerId = id;
        p.level = 4;
        p.power = static_cast<uint8_t>(power);
        p.size = static_cast<uint8_t>(size);
        p.dexterity = static_cast<uint8_t>(dexterity);
        p.unassignedPoints = static_cast<uint8_t>(unassigned);
        dialog.show(&host, "Zed", p);
    }
    // The spinner is registered under the ScrollBar type, hence the cast; it gives null for a
    // control of another class.
    CDXUTScrollButton* spinner(int id)
    {
        return dynamic_cast<CDXUTScrollButton*>(dialog.getControl(id, ControlType::ScrollBar));
    }
    // Sets the value first, then sends the click by which the dialog takes it over into the edited
    // record.
    void moveTo(int id, int value)
    {
        spinner(id)->setValue(value);
        dialog.sendEvent(GuiEvent::ButtonClicked, true, spinner(id));
    }
    // The track runs against the value: the last position, trackEnd - 1, is the minimum. With a
    // range of 10 to 13 and the value 12, the position lies two before the last, so 12 - 2 gives
    // 10.
    int spinnerMin(int id) { return spinner(id)->getValue() - (spinner(id)->getTrackEnd() - 1 - spinner(id)->getTrackPos()); }
    DlgDetails dialog;
};

TEST_F(DetailsTest, SpendingPointsMovesThemBetweenSkillAndPool)
{
    open(7, 10, 5, 5, 3);
    EXPECT_EQ(text(dialog, DlgDetails::kLevel), L"LEVEL 4");
    EXPECT_FALSE(dialog.getButton(DlgDetails::kAccept)->getVisible());
    EXPECT_EQ(dialog.getButton(DlgDetails::kOk)->getText(), L"OK");
    // Range 10..13: four positions starting at the stored value.
    EXPECT_EQ(spinner(DlgDetails::kPowerSpin)->getTrackEnd() - spinner(DlgDetails::kPowerSpin)->getTrackStart(), 4);
    EXPECT_EQ(spinnerMin(DlgDetails::kPowerSpin), 10);

    moveTo(DlgDetails::kPowerSpin, 12);
    EXPECT_EQ(dialog.edited().power, 12);
    // Two of the three points went into power, 3 - (12 - 10) = 1. Going back to 10 returns them,
    // and the stored value is the lower limit.
    EXPECT_EQ(dialog.edited().unassignedPoints, 1);
    EXPECT_EQ(text(dialog, DlgDetails::kUnassigned), L"1");
    EXPECT_EQ(text(dialog, DlgDetails::kPowerPoints), L"12");
    EXPECT_TRUE(dialog.getButton(DlgDetails::kAccept)->getVisible());
    EXPECT_EQ(dialog.getButton(DlgDetails::kOk)->getText(), L"Cancel");

    moveTo(DlgDetails::kPowerSpin, 10);
    EXPECT_EQ(dialog.edited().unassignedPoints, 3);
    EXPECT_EQ(dialog.edited().power, 10);
}

TEST_F(DetailsTest, ASkillStopsAtTheMaximum)
{
    open(7, 49, 5, 5, 5);
    CDXUTScrollButton* s = spinner(DlgDetails::kPowerSpin);
    // Five points are free, but 50 is the cap, so 49 leaves room for one step and the range has
    // two positions.
    EXPECT_EQ(s->getTrackEnd() - s->getTrackStart(), 2);  // 49..50
    s->setValue(55);
    EXPECT_LE(s->getValue(), 50);
}

// Free points make no difference here: the spinners stay hidden because the player is not the own
// one.
TEST_F(DetailsTest, AnotherPlayersSkillsCannotBeEdited)
{
    open(99, 10, 10, 10, 4);
    for (int id : {DlgDetails::kPowerSpin, DlgDetails::kSizeSpin, DlgDetails::kDexSpin})
        EXPECT_FALSE(spinner(id)->getVisible()) << id;
    EXPECT_FALSE(dialog.getButton(DlgDetails::kAccept)->getVisible());
}

TEST_F(DetailsTest, AcceptSendsTheDistributionAndWaitsForTheServer)
{
    open(7, 10, 5, 5, 3);
    moveTo(DlgDetails::kSizeSpin, 7);
    click(dialog, DlgDetails::kAccept);
    // Power, size, dexterity and the points left over: size rose from 5 to 7, which leaves 3 - 2 =
    // 1.
    EXPECT_EQ(calls, std::vector<std::string>{"assign 10 7 5 1"});
    EXPECT_TRUE(gWaitCursorActive);
    EXPECT_DOUBLE_EQ(gWaitTimeout, 10.0);
    dialog.onAssignTimeout();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, L"Assignment Failed");
    // A timeout reports the failure but keeps the dialog open with the user's distribution.
    EXPECT_TRUE(dialog.getVisible());

    dialog.finish();
    EXPECT_FALSE(gWaitCursorActive);
    EXPECT_FALSE(dialog.getVisible());
    EXPECT_FALSE(dialog.getButton(DlgDetails::kAccept)->getVisible());

    connected = false;
    calls.clear();
    open(7, 10, 5, 5, 3);
    click(dialog, DlgDetails::kAccept);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DetailsTest, WebStatsOpensTheEncodedStatisticsPage)
{
    // The name is percent-encoded because a bare "&" would end the parameter and start another;
    // letters, digits and the underscore pass unchanged.
    EXPECT_EQ(PlayerStatsAddress(L"https://x.org/", L"a b&c"), L"https://x.org/PlayerStats.aspx?PlayerName=a%20b%26c");
    EXPECT_EQ(PlayerStatsAddress(L"https://x.org/", L"Zed_1"), L"https://x.org/PlayerStats.aspx?PlayerName=Zed_1");
    open(7, 1, 1, 1, 0);
    click(dialog, DlgDetails::kWebStats);
    EXPECT_EQ(calls, std::vector<std::string>{"browse https://korvana.example.org/PlayerStats.aspx?PlayerName=Zed"});
    EXPECT_FALSE(dialog.getVisible());
}

}  // namespace
