// The player banner of the lobby: fields, trophies, the two tabs, the tournament rules, the
// buttons and the pinging of the shown player.

#include "LobbyTestSupport.h"

using namespace lobbytest;

namespace {

// Fixture whose SetUp enters a lobby with players in it, so a test starts with an own entry and
// with players 11 (Ann) and 12. The helpers read and drive the banner's controls by id. What the
// banner asks of its surroundings is read back from the records in world, such as setups, chats
// and pings.
class BannerTest : public LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        enterWithPlayers();
    }
    DlgBanner& banner() { return lobby->playerBanner(); }
    std::wstring text(int id) { return banner().getStatic(id)->getText(); }
    bool shown(int id) { return banner().getControlById(id)->getVisible(); }
    bool enabled(int id) { return banner().getControlById(id)->getEnabled(); }
    // Sends the event straight to the dialog with the user flag set, since the banner ignores a
    // click sent with false. The enabled state is not looked at here, so a test can also click a
    // disabled button and see that nothing comes of it.
    void click(int id) { banner().sendEvent(GuiEvent::ButtonClicked, true, banner().getControlById(id)); }
    // Checks the radio button before sending the event, so that the handler already finds the new
    // tab chosen when it refreshes the page.
    void tab(int id)
    {
        CDXUTRadioButton* r = banner().getRadioButton(id);
        r->setChecked(true);
        banner().sendEvent(GuiEvent::RadioButtonChanged, true, r);
    }
    // Looked up anew on each call, so that a test keeps no pointer to an entry across an update or
    // a removal.
    LobbyPlayer* ann() { return lobby->findPlayer(11); }
    LobbyPlayer* me() { return lobby->ownEntry(); }

    // The court decides whether two tournaments are compatible. The name and end text are the same
    // for any id, so the tests can expect "Spring Cup" and "(ends May 1)" whichever tournament is
    // shown.
    static TournamentData Tournament(int32_t id, uint8_t court = 0)
    {
        TournamentData t;
        t.id = id;
        t.name = "Spring Cup";
        t.endText = "May 1";
        t.court = court;
        return t;
    }
};

} // namespace

TEST_F(BannerTest, CommonFieldsAndCoins)
{
    PlayerData d = Player(11);
    d.experience = 1234;
    d.level = 5;
    d.power = 10;
    d.size = 20;
    d.dexterity = 30;
    // Coins are held in hundredths and shown as whole coins with the rest dropped: 15000 gives
    // 150, 9999 gives 99, and the total of 24999 gives 249.
    d.dailyCoins = Coin(15000);
    d.storedCoins = Coin(9999);
    d.experienceRank = 17;
    d.toNextLevel = 66;
    lobby->updatePlayer(d);
    banner().showPlayer(ann());
    EXPECT_TRUE(banner().getVisible());
    EXPECT_EQ(text(DlgBanner::kName), L"Ann");
    EXPECT_EQ(text(DlgBanner::kExperience), L"1234");
    EXPECT_EQ(text(DlgBanner::kLevel), L"5");
    EXPECT_EQ(text(DlgBanner::kSkills), L"10p/ 20s/ 30d");
    EXPECT_EQ(text(DlgBanner::kCoins), L"\u00a2249");
    EXPECT_EQ(text(DlgBanner::kDailyStored), L"\u00a2150/\u00a299");
    EXPECT_EQ(text(DlgBanner::kExpRank), L"17");
    EXPECT_EQ(text(DlgBanner::kToNextLevel), L"66");
    EXPECT_EQ(text(DlgBanner::kPing), L"---"); // nothing measured yet
    EXPECT_EQ(banner().getButton(DlgBanner::kInvite)->getText(), L"Invite");
    EXPECT_TRUE(enabled(DlgBanner::kInvite));
    // The banner's own click on Details opens the details of the shown player.
    click(DlgBanner::kDetails);
    EXPECT_EQ(world.details, std::vector<int32_t>{11});
}

// The count picks what is seen: none hides picture and number, one shows the picture alone, three
// adds the text "3x". The cases share one banner, so each refresh has to undo the state left by
// the case before.
TEST_F(BannerTest, Trophies)
{
    struct Case {
        int16_t count;
        bool picture;
        bool number;
        const wchar_t* text;
    } cases[] = {{0, false, false, L""}, {1, true, false, L""}, {3, true, true, L"3x"}};
    for (const Case& c : cases) {
        PlayerData d = Player(11);
        d.goldTrophies = c.count;
        d.silverTrophies = c.count;
        d.bronzeTrophies = c.count;
        lobby->updatePlayer(d);
        banner().showPlayer(ann());
        for (auto [picture, number] : {std::pair{DlgBanner::kGoldPicture, DlgBanner::kGoldCount},
                                       std::pair{DlgBanner::kSilverPicture, DlgBanner::kSilverCount},
                                       std::pair{DlgBanner::kBronzePicture, DlgBanner::kBronzeCount}}) {
            EXPECT_EQ(shown(picture), c.picture) << c.count;
            EXPECT_EQ(shown(number), c.number) << c.count;
            // The text matters just where the number is visible; what a hidden label still holds
            // is left open.
            if (c.number) {
                EXPECT_EQ(text(number), c.text);
            }
        }
    }
    EXPECT_GE(banner().getStatic(DlgBanner::kGoldPicture)->getBackgroundTexture(), 0);
}

// For the own entry the Invite button turns into "Play AI" and starts a match against the computer
// instead of an invitation. There is no ping to measure, so the field keeps its dashes.
TEST_F(BannerTest, OwnEntryPlaysTheComputer)
{
    banner().showPlayer(me());
    EXPECT_EQ(banner().getButton(DlgBanner::kInvite)->getText(), L"Play AI");
    EXPECT_TRUE(enabled(DlgBanner::kInvite));
    EXPECT_EQ(text(DlgBanner::kPing), L"---");
    click(DlgBanner::kInvite);
    EXPECT_EQ(world.setups, std::vector<std::string>{"ai"});

    // On the Tournament tab: no rule text with a tournament, the web page's button without one.
    world.tournaments = {Tournament(4)};
    // A copy of the own record is changed and handed back through updatePlayer. The banner is
    // already showing this player and has to refresh by itself, as showPlayer is not called again
    // in this test.
    PlayerData d = me()->playerData;
    d.tournamentId = 4;
    lobby->updatePlayer(d);
    tab(DlgBanner::kTournamentTab);
    EXPECT_EQ(text(DlgBanner::kRuleText), L"");
    EXPECT_TRUE(enabled(DlgBanner::kInvite));
    EXPECT_FALSE(shown(DlgBanner::kEnterTournament));
    d.tournamentId = NoId;
    lobby->updatePlayer(d);
    EXPECT_EQ(text(DlgBanner::kRuleText), L"player not in a tournament");
    // This button belongs to an own entry without a tournament. Another player without one gets
    // the same rule text but no button, as TournamentRules checks.
    EXPECT_TRUE(shown(DlgBanner::kEnterTournament));
    click(DlgBanner::kEnterTournament);
    EXPECT_EQ(world.browsed, std::vector<std::wstring>{L"https://korvana.example/Members/Tournaments.aspx"});
}

// Each of the first five rows breaks a single rule and expects its text with Invite disabled; the
// last breaks none. The two players sit in different tournaments, 4 and 5, which is allowed as
// long as the courts match: court 2 against 0 is incompatible, 0 against 0 is fine.
TEST_F(BannerTest, TournamentRules)
{
    struct Case {
        const char* what;
        int32_t myTournament; // -1: none
        uint8_t theirCourt;   // a different court is incompatible
        bool allowed;
        int16_t myBattles, theirBattles;
        const wchar_t* rule;
        bool invite;
    } cases[] = {
        {"mine missing", NoId, 0, true, 3, 3, L"you are not playing in any tournament", false},
        {"incompatible", 4, 2, true, 3, 3, L"incompatible tournament", false},
        {"played recently", 4, 0, false, 3, 3, L"you have played against this player recently", false},
        {"no own battles", 4, 0, true, 0, 3, L"you have no battles", false},
        {"no battles of theirs", 4, 0, true, 3, 0, L"this player has no battles", false},
        {"may invite", 4, 0, true, 3, 3, L"you may invite Ann", true},
    };
    tab(DlgBanner::kTournamentTab);
    for (const Case& c : cases) {
        // Both tournaments are replaced before the players are updated, so that the court of this
        // row is in place when the banner looks them up.
        world.tournaments = {Tournament(4), Tournament(5, c.theirCourt)};
        PlayerData mine = me()->playerData;
        mine.tournamentId = c.myTournament;
        mine.battles = c.myBattles;
        lobby->updatePlayer(mine);
        PlayerData theirs = Player(11);
        theirs.tournamentId = 5;
        theirs.battles = c.theirBattles;
        theirs.rank = 8;
        theirs.victories = 2;
        theirs.victoryValue = 40;
        lobby->updatePlayer(theirs);
        lobby->setTournamentAllowed(11, c.allowed);
        banner().showPlayer(ann());
        EXPECT_EQ(text(DlgBanner::kRuleText), c.rule) << c.what;
        EXPECT_EQ(enabled(DlgBanner::kInvite), c.invite) << c.what;
        // From here on the expectations are the same in each row: the tournament page is filled in
        // even when the invitation is refused.
        EXPECT_EQ(text(DlgBanner::kTournamentName), L"Spring Cup");
        EXPECT_EQ(text(DlgBanner::kTournamentEnd), L"(ends May 1)");
        EXPECT_EQ(text(DlgBanner::kRank), L"8");
        EXPECT_EQ(text(DlgBanner::kVictoryValue), L"40");
        EXPECT_TRUE(shown(DlgBanner::kRankLabel));
        EXPECT_FALSE(shown(DlgBanner::kWake));
    }
    // The Tournament tab proposes a tournament game.
    click(DlgBanner::kInvite);
    // The click relies on the last row having left Invite enabled. A refusing row added at the end
    // of the table would break this check.
    EXPECT_EQ(world.setups, std::vector<std::string>{"invite 11 t"});

    // Their tournament not known (yet): the rule says so until the record arrives.
    world.tournaments = {Tournament(4)};
    banner().showPlayer(ann());
    EXPECT_EQ(text(DlgBanner::kRuleText), L"player not in a tournament");
    EXPECT_EQ(text(DlgBanner::kTournamentName), L"");
    EXPECT_FALSE(enabled(DlgBanner::kInvite));
    // The page's button stays hidden here, because the missing tournament is Ann's and not the own
    // one.
    EXPECT_FALSE(shown(DlgBanner::kEnterTournament));
    world.tournaments = {Tournament(4), Tournament(5)};
    lobby->onTournamentData(5);
    // The arrival of record 5 alone has to refresh the shown banner; showPlayer is not called in
    // between.
    EXPECT_EQ(text(DlgBanner::kRuleText), L"you may invite Ann");

    // Back on Training: the rule text goes, the tournament page hides.
    tab(DlgBanner::kTrainingTab);
    EXPECT_EQ(text(DlgBanner::kRuleText), L"");
    EXPECT_FALSE(shown(DlgBanner::kRankLabel));
    EXPECT_FALSE(shown(DlgBanner::kTournamentName));
    EXPECT_TRUE(shown(DlgBanner::kCoins));
    click(DlgBanner::kInvite);
    // The same button now records "w" where the Tournament tab recorded "t", so the chosen tab
    // decides the kind of game proposed.
    EXPECT_EQ(world.setups.back(), "invite 11 w");
}

// Inviting depends on the own entry as well as on the shown player: it is refused while the own
// state is Practicing, and also when there is no own entry at all.
TEST_F(BannerTest, InviteNeedsTheOwnPlayerInTheLobby)
{
    PlayerData mine = me()->playerData;
    mine.state = Practicing;
    lobby->updatePlayer(mine);
    banner().showPlayer(ann());
    EXPECT_FALSE(enabled(DlgBanner::kInvite));

    // Without an own entry nothing can be proposed, and nothing breaks.
    lobby->removePlayer(kMe);
    banner().showPlayer(ann());
    EXPECT_FALSE(enabled(DlgBanner::kInvite));
    tab(DlgBanner::kTournamentTab);
    // The text speaks of the shown player's tournament even though the own entry is gone too.
    EXPECT_EQ(text(DlgBanner::kRuleText), L"player not in a tournament");
    click(DlgBanner::kInvite);
    // Invite was clicked although disabled, so the click has to be harmless without an own entry
    // to send from.
    EXPECT_TRUE(world.setups.empty());
}

// The wait after a wake-up belongs to the woken player and not to the banner. Players 11 and 12
// are both minimized, so the test can switch between them while the wait for 11 is still running.
TEST_F(BannerTest, WakeIsShownForASleepingPlayerAndWaitsFiveSeconds)
{
    PlayerData d = Player(11);
    d.window = Minimized;
    lobby->updatePlayer(d);
    d = Player(12);
    d.window = Minimized;
    lobby->updatePlayer(d);
    banner().showPlayer(ann());
    ASSERT_TRUE(shown(DlgBanner::kWake));
    // The tests of the button's enabled state each follow a frame, so that the banner has had the
    // chance to compare the clock with the last wake-up.
    frame(0.016f);
    EXPECT_TRUE(enabled(DlgBanner::kWake));
    click(DlgBanner::kWake);
    ASSERT_EQ(world.chats.size(), 1u);
    EXPECT_EQ(world.chats[0].first, 11u);
    EXPECT_EQ(world.chats[0].second, L"WAKE-WAKE-WAKE");
    // The time is kept in the player's entry, which is why it survives showing somebody else and
    // coming back.
    EXPECT_DOUBLE_EQ(ann()->wakeTime, world.now);
    world.now += 4.9;
    frame(0.016f);
    // 4.9 seconds after the click the wait of five is still on; the further 0.2 below makes 5.1
    // and ends it.
    EXPECT_FALSE(enabled(DlgBanner::kWake));
    // Another player may be woken meanwhile.
    banner().showPlayer(lobby->findPlayer(12));
    frame(0.016f);
    EXPECT_TRUE(enabled(DlgBanner::kWake));
    banner().showPlayer(ann());
    world.now += 0.2;
    frame(0.016f);
    EXPECT_TRUE(enabled(DlgBanner::kWake));

    // An awake player has no Wake button.
    lobby->updatePlayer(Player(11));
    EXPECT_FALSE(shown(DlgBanner::kWake));
}

// Each change of the shown player records one pair. Another player's id starts pinging that
// player, while the own entry and null both record -1, which stops it.
TEST_F(BannerTest, PingingFollowsTheShownPlayer)
{
    // Emptied first because the checks below compare the whole list, not just its end.
    world.pings.clear();
    banner().showPlayer(ann());
    banner().showPlayer(ann()); // the same player: no restart
    EXPECT_EQ(world.pings, (std::vector<std::pair<int32_t, int32_t>>{{11, 11}}));
    banner().showPlayer(lobby->findPlayer(12));
    banner().showPlayer(me());
    banner().showPlayer(nullptr);
    EXPECT_EQ(world.pings, (std::vector<std::pair<int32_t, int32_t>>{{11, 11}, {12, 12}, {-1, -1}, {-1, -1}}));
    EXPECT_FALSE(banner().getVisible());
    banner().updatePing();
    // With nobody shown the field is blanked, unlike the dashes that stand for a player not
    // measured yet.
    EXPECT_EQ(text(DlgBanner::kPing), L"");
}

TEST_F(BannerTest, ClicksWithoutAShownPlayerOrFromCodeDoNothing)
{
    banner().showPlayer(ann());
    // The false marks an event raised by code rather than by the user, and the banner must not act
    // on it even with a player shown.
    banner().sendEvent(GuiEvent::ButtonClicked, false, banner().getControlById(DlgBanner::kDetails));
    EXPECT_TRUE(world.details.empty());
    ClosePopup(&banner()); // hiding forgets the player
    EXPECT_EQ(banner().shownPlayer(), nullptr);
    click(DlgBanner::kDetails);
    click(DlgBanner::kInvite);
    EXPECT_TRUE(world.details.empty());
    EXPECT_TRUE(world.setups.empty());
}

// The lobby and its banner are reused for the second visit, so a tab chosen in the first would
// stay checked if entering did not reset it.
TEST_F(BannerTest, EnteringTheLobbyResetsToTraining)
{
    tab(DlgBanner::kTournamentTab);
    ASSERT_TRUE(banner().tournamentTabChecked());
    lobby->leaveLobby();
    enterWithPlayers();
    EXPECT_FALSE(banner().tournamentTabChecked());
    // Checking the radio button alone is not enough: the controls of the Training page must be
    // back as well.
    EXPECT_TRUE(shown(DlgBanner::kCoins));
}
