/*
 * Tests the dialog that sets up a game, as an invitation to another player or as a match against
 * the computer. The accepted settings leave it as an InviteData through its callback, where a
 * Catcher collects them. OK also stores the settings for the next time the dialog opens; Cancel
 * does neither. Competition rules and tournaments override some settings, and these forced values
 * must not replace the stored ones.
 */
#include "ScreensTestSupport.h"

#include "screens/DlgGameSetup.h"

using scrtest::ScreensTest;

namespace {

// Stands in for the receiver of the finished setup. The number of collected entries shows how
// often OK was accepted.
class Catcher : public RkDelegate1<InviteData> {
public:
    void invoke(InviteData i) override { got.push_back(i); }
    std::vector<InviteData> got;
};

class GameSetupTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        host_(dialog);
        // The dialog gets the object through its callback, and catcher stays as a plain pointer
        // for reading the results. It must not be used once TearDown has cleared the callback.
        catcher = new Catcher;
        dialog.callback = RkPtr<RkDelegate1<InviteData>>(catcher);
        me.playerId = 7;
        me.dailyCoins = Coin(1000);
        // Daily and stored coins count together: 1000 + 200 = 1200, which makes 12 the highest
        // wager. The other player's 500 allow 5.
        me.storedCoins = Coin(200);  // 12 whole coins
        other.playerId = 8;
        other.dailyCoins = Coin(500);
    }
    void TearDown() override
    {
        dialog.callback = nullptr;
        ScreensTest::TearDown();
    }
    // Selects the entry first and then sends the change event, so that the handler reads the new
    // choice.
    void choose(int id, UINT index, bool byUser = true)
    {
        CDXUTComboBox* c = dialog.getComboBox(id);
        c->setSelectedByIndex(index);
        dialog.sendEvent(GuiEvent::ComboBoxSelectionChanged, byUser, c);
    }
    DlgGameSetup dialog;
    Catcher* catcher = nullptr;
    PlayerData me, other;
};

// Both fields are checked, each against its own player's coins. The limit itself is accepted, one
// more is refused, and an empty field means 0. A refusal names the field at fault, sends nothing
// and leaves the dialog open.
TEST_F(GameSetupTest, WagersAreCheckedAgainstEachPlayersCoins)
{
    struct Case {
        const wchar_t* mine;
        const wchar_t* theirs;
        const wchar_t* message;  // null: accepted
        int32_t myWager, theirWager;
    };
    const Case cases[] = {
        {L"12", L"5", nullptr, 1200, 500},
        {L"", L"", nullptr, 0, 0},
        {L"13", L"0", L"your wager must be between 0 and 12", 0, 0},
        {L"1", L"6", L"proposal to Bob must be between 0 and 5", 0, 0},
    };
    for (const Case& c : cases) {
        boxes.clear();
        catcher->got.clear();
        dialog.setupInvitation(&host, "Zed", me, "Bob", other, false);
        ASSERT_TRUE(dialog.getVisible());
        EXPECT_EQ(text(dialog, DlgGameSetup::kMyMax), L"(12)");
        EXPECT_EQ(text(dialog, DlgGameSetup::kOtherMax), L"(5)");
        dialog.getEditBox(DlgGameSetup::kOtherWager)->setText(c.theirs);
        // Entering text in the own field also confirms the dialog, so the other wager has to be
        // filled in before.
        enter(dialog, DlgGameSetup::kMyWager, c.mine);
        if (!c.message) {
            ASSERT_EQ(catcher->got.size(), 1u);
            const InviteData& inv = catcher->got[0];
            EXPECT_EQ(inv.sender.wager.amount, c.myWager);
            EXPECT_EQ(inv.receiver.wager.amount, c.theirWager);
            EXPECT_EQ(inv.sender.playerId, 7);
            EXPECT_EQ(inv.receiver.playerId, 8);
            // An invitation has no game id yet; a match against the computer carries LocalAiGameId
            // instead.
            EXPECT_EQ(inv.gameId, NoId);
            EXPECT_EQ(inv.sender.tournamentId, NoId);
            EXPECT_FALSE(dialog.getVisible());
        } else {
            EXPECT_TRUE(catcher->got.empty());
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, c.message);
            EXPECT_EQ(boxes.shown()[0].caption, L"Check your entry");
            EXPECT_TRUE(dialog.getVisible());
        }
    }
}

TEST_F(GameSetupTest, AcceptedSettingsAreStoredAndCancelStoresNothing)
{
    dialog.setupInvitation(&host, "Zed", me, "Bob", other, false);
    choose(DlgGameSetup::kCourt, 3);
    choose(DlgGameSetup::kStartDelay, 2);
    dialog.getEditBox(DlgGameSetup::kMyWager)->setText(L"4");
    click(dialog, DlgGameSetup::kOk);
    GameSetupValues stored;
    LoadGameSetup(stored);
    EXPECT_EQ(stored.court, 3);
    EXPECT_EQ(stored.gameWait, 2);
    // The typed 4 is stored in hundredths and comes back as "4" when the dialog is opened again.
    EXPECT_EQ(stored.myWager, 400);

    dialog.setupInvitation(&host, "Zed", me, "Bob", other, false);
    EXPECT_EQ(dialog.getComboBox(DlgGameSetup::kCourt)->getSelectedIndex(), 3);
    EXPECT_EQ(dialog.getEditBox(DlgGameSetup::kMyWager)->getTextString(), L"4");
    choose(DlgGameSetup::kCourt, 5);
    click(dialog, DlgGameSetup::kCancel);
    EXPECT_FALSE(dialog.getVisible());
    GameSetupValues after;
    LoadGameSetup(after);
    EXPECT_EQ(after.court, 3);
    // The one entry comes from the OK further up; cancelling added none.
    EXPECT_EQ(catcher->got.size(), 1u);
}

// Rules 1 force AI level 1 and lock the choice. The level the user picked earlier, 2, must survive
// that and still be stored after OK.
TEST_F(GameSetupTest, CompetitionRulesForceIntermediateWithoutStoringIt)
{
    SetAIDifficulty(2);
    // Default settings are saved first, so that the dialog does not open with settings from
    // elsewhere.
    SaveGameSetup(GameSetupValues(), false);
    dialog.setupAiMatch(&host);
    EXPECT_FALSE(dialog.getEditBox(DlgGameSetup::kMyWager)->getVisible());
    EXPECT_TRUE(dialog.getComboBox(DlgGameSetup::kAiLevel)->getVisible());
    EXPECT_EQ(text(dialog, DlgGameSetup::kOtherName), L"AI Zorbit");
    EXPECT_EQ(dialog.getComboBox(DlgGameSetup::kAiLevel)->getSelectedIndex(), 2);
    choose(DlgGameSetup::kRules, 1);
    EXPECT_EQ(dialog.getComboBox(DlgGameSetup::kAiLevel)->getSelectedIndex(), 1);
    EXPECT_FALSE(dialog.getControlEnabled(DlgGameSetup::kAiLevel));
    click(dialog, DlgGameSetup::kOk);
    EXPECT_EQ(GetAIDifficulty(), 2);
    ASSERT_EQ(catcher->got.size(), 1u);
    EXPECT_EQ(catcher->got[0].gameId, LocalAiGameId);
    EXPECT_EQ(catcher->got[0].receiver.playerId, AiPlayerId);
    EXPECT_EQ(catcher->got[0].rules, 1);

    dialog.setupAiMatch(&host);
    // The rules go back to 0 before the level is picked, because rules 1 would hold it at 1. A
    // level chosen freely is then stored.
    choose(DlgGameSetup::kRules, 0);
    choose(DlgGameSetup::kAiLevel, 0);
    click(dialog, DlgGameSetup::kOk);
    EXPECT_EQ(GetAIDifficulty(), 0);
}

// In a tournament the court and other settings come from its record, and the wager fields show
// what the game is worth. Without that record, or when the other player is in no tournament, a
// message appears instead.
TEST_F(GameSetupTest, TournamentInvitationsUseTheTournamentsSettings)
{
    me.tournamentId = 3;
    other.tournamentId = 3;
    me.victoryValue = 11;
    other.victoryValue = 4;
    dialog.setupInvitation(&host, "Zed", me, "Bob", other, true);
    // Both players name tournament 3, but its record has not been supplied yet, so the dialog must
    // not open.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, L"Tournament data no available. Please try to login again.");
    EXPECT_FALSE(dialog.getVisible());

    TournamentData t;
    t.id = 3;
    t.court = 4;
    t.maxScore = 1;
    t.gameWait = 3;
    tournaments[3] = t;
    dialog.setupInvitation(&host, "Zed", me, "Bob", other, true);
    ASSERT_TRUE(dialog.getVisible());
    EXPECT_EQ(text(dialog, DlgGameSetup::kHeader), L"this is a TOURNAMENT GAME invitation!");
    EXPECT_EQ(text(dialog, DlgGameSetup::kMyBetLabel), L"worth");
    // The field shows the own victoryValue, 11, in place of a wager and cannot be edited; it goes
    // into the invitation as worth.
    EXPECT_EQ(dialog.getEditBox(DlgGameSetup::kMyWager)->getTextString(), L"11");
    EXPECT_FALSE(dialog.getControlEnabled(DlgGameSetup::kMyWager));
    EXPECT_FALSE(dialog.getControlEnabled(DlgGameSetup::kCourt));
    EXPECT_EQ(dialog.getComboBox(DlgGameSetup::kCourt)->getSelectedIndex(), 4);
    click(dialog, DlgGameSetup::kOk);
    ASSERT_EQ(catcher->got.size(), 1u);
    EXPECT_EQ(catcher->got[0].sender.worth, 11);
    EXPECT_EQ(catcher->got[0].receiver.worth, 4);
    EXPECT_EQ(catcher->got[0].court, 4);
    GameSetupValues stored;
    LoadGameSetup(stored);
    // Court 4 was the tournament's choice and not the user's, so the stored court keeps its
    // default.
    EXPECT_EQ(stored.court, GameSetupValues().court);

    other.tournamentId = NoId;
    // Cleared because the message from the first attempt is still recorded and would spoil the
    // count.
    boxes.clear();
    dialog.setupInvitation(&host, "Zed", me, "Bob", other, true);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, L"Error Sending Tournament Invitation");
}

}  // namespace
