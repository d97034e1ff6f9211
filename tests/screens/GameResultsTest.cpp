// The end of a match: result sentences, the rank server's report wait, the challenge's
// game-over panel with the top-score submission, and the rewards count-up.

#include "GameTestSupport.h"

#include "match/AiController.h"

using namespace gametest;

namespace {

// Fills in one side's data from that side's own point of view, so a caller that sets both sides
// has to swap the two scores for the second call. Scores are narrowed to uint8_t and must lie
// between 0 and 255.
void SetFinal(PlayerGameData& d, int mine, int theirs, PlayerGameState state)
{
    d.points = static_cast<uint8_t>(mine);
    d.opponentPoints = static_cast<uint8_t>(theirs);
    d.state = state;
}

// The rewards of a game in which only the stored coins and the experience change.
void ShowStoredCoinRewards(int32_t coinsBefore, int32_t expBefore, int32_t coinsAfter, int32_t expAfter)
{
    // Both records start from the same defaults, so every field not set here is equal before and
    // after and gives no difference. Coin counts hundredths: Coin(900) to Coin(1150) is a gain of
    // 2.50 coins.
    PlayerData before, after;
    before.storedCoins = Coin(coinsBefore);
    before.experience = expBefore;
    after.storedCoins = Coin(coinsAfter);
    after.experience = expAfter;
    gScrnGame.showRewards(before, after);
}

// Holds the opponent's state at Finished and varies only the local player's, which shows that the
// sentence is picked from the local side. Finished splits again by score, and states that do not
// end a match, such as Waiting and Hit, fall through to the "unknown results" text.
TEST_F(GameScreenTest, ResultSentenceByTheOwnState)
{
    struct Case {
        PlayerGameState state;
        int mine, theirs;
        const wchar_t* text;
    };
    const Case cases[] = {
        {Finished, 3, 1, L"You defeated ++Rival++ 3 to 1!"},
        {Finished, 2, 3, L"You lost to ++Rival++ 2 to 3"},
        {Surrendered, 0, 1, L"You surrendered to Rival"},
        {OpponentSurrendered, 1, 0, L"Rival has surrendered to you!"},
        {Waiting, 0, 0, L"unknown results"},
        {Hit, 1, 1, L"unknown results"},
    };
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    for (const Case& c : cases) {
        SetFinal(spy.record.senderData, c.mine, c.theirs, c.state);
        // The mirrored call: the local player's points are the opponent's opponentPoints, so 3 to
        // 1 here becomes 1 to 3 there.
        SetFinal(spy.record.receiverData, c.theirs, c.mine, Finished);
        EXPECT_EQ(gScrnGame.resultText(spy.record), c.text);
    }
    // A name from the network is only ever an argument, never a format.
    gGame.endGame();
}

// Only the local side is marked Finished, so the result still depends on the rank server. The
// panel opens at once but holds the player: "OK" is disabled and the wait cursor is on until
// showRankServerReply releases both, whether the results were accepted or rejected.
TEST_F(GameScreenTest, APersonMatchWaitsForTheRankServer)
{
    struct Case {
        bool accepted;
        const wchar_t* reply;
        const wchar_t* shown;
    };
    // The rejection text carries a "%s" on purpose. It has to come out letter for letter, which
    // proves that the server's reply is not used as a format string.
    const Case cases[] = {
        {true, L"", L"Rank server has accepted the results."},
        {false, L"reports disagree %s", L"Rank server rejected the results: reports disagree %s"},
    };
    for (const Case& c : cases) {
        makeRecord(kPerson);
        startMatch(GameKind::PeerMatch);
        SetFinal(spy.record.senderData, 3, 1, Finished);
        gScrnGame.showGameOver();
        EXPECT_TRUE(gGame.isPaused());
        EXPECT_EQ(spy.renderThread.front(), false);
        ASSERT_TRUE(gScrnGame.resultsDialog.getVisible());
        // SetFinal stored 1 as the opponent's points in the local data, yet the sentence says 3 to
        // 0. The rival's figure is therefore not read from the local opponentPoints; the
        // receiver's data was not filled in by this test.
        EXPECT_EQ(text(gScrnGame.resultsDialog, kResultTextId), L"You defeated ++Rival++ 3 to 0!");
        EXPECT_EQ(text(gScrnGame.resultsDialog, kResultReportId), L"Reporting results. Please wait...");
        EXPECT_FALSE(gScrnGame.resultsDialog.getControlEnabled(kResultOkId));
        EXPECT_TRUE(gWaitCursorActive);

        // Stands in for the server's answer. It must come while the panel is waiting, because it
        // is what makes the click on "OK" below possible.
        gScrnGame.showRankServerReply(c.accepted, c.reply);
        EXPECT_EQ(text(gScrnGame.resultsDialog, kResultReportId), c.shown);
        EXPECT_TRUE(gScrnGame.resultsDialog.getControlEnabled(kResultOkId));
        EXPECT_FALSE(gWaitCursorActive);
        click(gScrnGame.resultsDialog, kResultOkId);
        EXPECT_EQ(gGame.kind, GameKind::NoGame);
        // After a match against a person the presence is not reported from here.
        EXPECT_FALSE(spy.saw("report 0 1 1"));
        EXPECT_TRUE(spy.saw("lobbyActivate"));
        // Empties the popup queue so the next case does not start with popups left over from this
        // one.
        gPopupQueue.clear();
    }
}

// The wait starts in showGameOver and is measured on the test clock. When it runs out the player
// is told that the outcome is uncertain, then taken out of the lobby and logged out, and the wait
// cursor is released.
TEST_F(GameScreenTest, NoRankServerReplyIn30SecondsLeavesTheLobbyAndLogsOut)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    gScrnGame.showGameOver();
    // 29 s is still inside the 30 s limit, so this check must do nothing. The 2 s added below
    // bring the total to 31 s, and the next check gives up.
    clock.advance(29.0);
    CheckWaitTimeout();
    EXPECT_FALSE(spy.saw("logout"));
    clock.advance(2.0);
    CheckWaitTimeout();
    const std::vector<std::string> expected = {
        "box Server Not Responding: Did not get a response from server. The game result MAY or MAY NOT have been "
        "recorded.",
        "leaveLobby", "logout"};
    // Keeps just the three kinds of call that matter, so other recorded calls do not disturb the
    // comparison while the order of box, leaveLobby and logout is still checked.
    std::vector<std::string> seen;
    for (const std::string& c : spy.calls)
        if (c.rfind("box", 0) == 0 || c == "leaveLobby" || c == "logout")
            seen.push_back(c);
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(gWaitCursorActive);
}

// With both sides Finished there is nothing to wait for: the report line stays empty and the wait
// cursor stays off. Because "OK" is disabled beforehand, showGameOver has to enable it itself
// rather than rely on its earlier state.
TEST_F(GameScreenTest, BothFinalStatesKnownLeavesOkUsable)
{
    // An earlier wait that timed out left "OK" disabled; this panel must still be leavable.
    gScrnGame.resultsDialog.setControlEnabled(kResultOkId, false);
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    SetFinal(spy.record.senderData, 1, 3, Finished);
    SetFinal(spy.record.receiverData, 3, 1, Finished);
    gScrnGame.showGameOver();
    EXPECT_EQ(text(gScrnGame.resultsDialog, kResultTextId), L"You lost to ++Rival++ 1 to 3");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kResultReportId), L"");
    EXPECT_TRUE(gScrnGame.resultsDialog.getControlEnabled(kResultOkId));
    EXPECT_FALSE(gWaitCursorActive);
}

TEST_F(GameScreenTest, WithoutALobbyConnectionAMatchEndsOnTheStartScreen)
{
    // Set before the match starts. With no server there is no lobby to return to, so showGameOver
    // skips the panel and ends the match directly.
    spy.server = false;
    startMatch(GameKind::LobbyAiMatch);
    gScrnGame.showGameOver();
    EXPECT_FALSE(gScrnGame.resultsDialog.getVisible());
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_TRUE(spy.saw("startActivate"));
}

// The score is level + goal + victory bonus, and the first matching headline wins: surrender, then
// a won match, then a record, then the plain score. The surrender case scores 900, well above the
// best of 500, and still gets no record and no submission. The won case scores only 450 and still
// gets its own headline and music.
TEST_F(GameScreenTest, ChallengeHeadlinesByPriority)
{
    struct Case {
        const char* name;
        bool surrender;
        int mine, theirs;
        int level, goal, victory;
        const wchar_t* headline;
        bool submit;
        bool music0;
    };
    // The stored best is 500.
    const Case cases[] = {
        {"surrender", true, 5, 0, 900, 0, 0, L"you gave up!\n", false, false},
        {"twelfth level won", false, 3, 1, 400, 50, 0, L"you have eviscerated our AI!\n", true, true},
        {"record", false, 0, 3, 400, 100, 1, L"a new personal record!\n", true, false},
        {"equal is no record", false, 0, 3, 400, 100, 0, L"here is your score\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored anew for each case so that the comparison is with 500 whatever an earlier case
        // left behind. The name is also what the panel must offer in its name box.
        SaveTopScore("ace", 500);
        startMatch(GameKind::Challenge);
        spy.record.senderData.state = c.surrender ? Surrendered : Finished;
        spy.record.senderData.points = static_cast<uint8_t>(c.mine);
        spy.record.senderData.opponentPoints = static_cast<uint8_t>(c.theirs);
        gGame.levelBonus = c.level;
        gGame.goalBonus = c.goal;
        gGame.victoryBonus = c.victory;
        gScrnGame.showGameOver();
        ASSERT_TRUE(gScrnGame.gameOverDialog.getVisible());
        EXPECT_FALSE(gScrnGame.resultsDialog.getVisible());
        EXPECT_EQ(text(gScrnGame.gameOverDialog, kOverHeadId), c.headline);
        EXPECT_EQ(gScrnGame.gameOverDialog.getControlEnabled(kOverSubmitId), c.submit);
        EXPECT_EQ(spy.saw("music 0"), c.music0);
        EXPECT_EQ(gScrnGame.gameOverDialog.getEditBox(kOverNameId)->getTextString(), L"ace");
        gPopupQueue.clear();
        gScrnGame.gameOverDialog.setVisible(false);
        // The music check also tests for absence, so a "music 0" left from the won case would make
        // the record case after it fail.
        spy.calls.clear();
    }
}

// Follows one score from the table to the submission: 1200 + 35 + 0 = 1235. The stored best of
// 9000 is higher on purpose, so that the name and the score can be seen to follow different rules
// when they are saved.
TEST_F(GameScreenTest, ChallengeScoreTableAndSubmission)
{
    SaveTopScore("ace", 9000);
    startMatch(GameKind::Challenge);
    spy.record.senderData.state = Finished;
    gGame.levelBonus = 1200;
    gGame.goalBonus = 35;
    gGame.victoryBonus = 0;
    gScrnGame.showGameOver();
    EXPECT_EQ(text(gScrnGame.gameOverDialog, kOverTableId),
              L"level completion:   1200\ngoal bonus:           35\nvictory bonus:         0\nFINAL SCORE:        1235");

    // An empty name is refused and the panel stays.
    CDXUTEditBox* name = gScrnGame.gameOverDialog.getEditBox(kOverNameId);
    name->setText(L"");
    click(gScrnGame.gameOverDialog, kOverSubmitId);
    EXPECT_TRUE(spy.saw("box Submit Score: Please enter your name"));
    EXPECT_TRUE(gScrnGame.gameOverDialog.getVisible());
    EXPECT_NE(gGame.kind, GameKind::NoGame);

    // Enter in the name box submits; a lower score keeps the stored best but takes the name.
    name->setText(L"Zed");
    // Hands the edit box event straight to the screen's handler, the path that Enter takes,
    // without going through the submit button.
    gScrnGame.onGuiEvent(GuiEvent::EditBoxString, kOverNameId, name, 0);
    EXPECT_TRUE(spy.saw("submit Zed 1235"));
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    std::string storedName;
    int32_t storedScore = 0;
    // Reads the stored entry back: the name is now the one just typed, while the score remains the
    // larger of 9000 and 1235.
    LoadTopScore(storedName, storedScore);
    EXPECT_EQ(storedName, "Zed");
    EXPECT_EQ(storedScore, 9000);
    EXPECT_TRUE(spy.saw("lobbyActivate"));
}

// Two separate reasons to refuse a submission: no server connection, or a surrender while
// connected. In both, neither the button nor Enter may send the score or alter the stored best,
// and the panel must still offer a way out.
TEST_F(GameScreenTest, ChallengeWithoutConnectionOrAfterSurrenderCannotSubmit)
{
    struct Case {
        bool server;
        bool surrender;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        spy.server = c.server;
        spy.lobby = -1;
        std::string bestName;
        int32_t bestScore = 0;
        // Takes whatever best is stored now as the reference, so the later comparison does not
        // depend on a particular starting value.
        LoadTopScore(bestName, bestScore);
        startMatch(GameKind::Challenge);
        spy.record.senderData.state = c.surrender ? Surrendered : Finished;
        gGame.levelBonus = 500;
        gScrnGame.showGameOver();
        EXPECT_FALSE(gScrnGame.gameOverDialog.getControlEnabled(kOverSubmitId));
        CDXUTEditBox* name = gScrnGame.gameOverDialog.getEditBox(kOverNameId);
        // Enter in the name box does not pass through the disabled button, so the handler has to
        // apply the same refusal itself. The match must still be open afterwards.
        gScrnGame.onGuiEvent(GuiEvent::EditBoxString, kOverNameId, name, 0);
        EXPECT_NE(gGame.kind, GameKind::NoGame);
        std::string storedName;
        int32_t storedScore = 0;
        LoadTopScore(storedName, storedScore);
        EXPECT_EQ(storedScore, bestScore);
        EXPECT_EQ(storedName, bestName);
        // "No Submit" leaves: outside a lobby to the start screen.
        click(gScrnGame.gameOverDialog, kOverNoSubmitId);
        EXPECT_EQ(gGame.kind, GameKind::NoGame);
        EXPECT_TRUE(spy.saw("startActivate"));
        for (const std::string& call : spy.calls)
            EXPECT_EQ(call.rfind("submit", 0), std::string::npos) << call;
        gPopupQueue.clear();
        gScrnGame.gameOverDialog.setVisible(false);
    }
}

// Draws the results panel frame by frame until the count-ups are done; returns the values
// the second reward line showed.
std::vector<int> DrawUntilCounted(gfx::RecordingDevice& device, int frames)
{
    std::vector<int> seen;
    CDXUTStatic* value = gScrnGame.resultsDialog.getStatic(kRewardValue2Id);
    // Runs exactly the given number of frames of 0.1 s, so the caller must ask for enough of them
    // to cover the delays and the counting. A value is noted only while the line is counting and
    // only when it differs from the last one noted, so repeated frames add nothing.
    for (int i = 0; i < frames; ++i) {
        gScrnGame.resultsDialog.onRender(0.1f);
        if (value->isCounting() && (seen.empty() || seen.back() != value->getCountValue()))
            seen.push_back(value->getCountValue());
    }
    (void)device;
    return seen;
}

TEST_F(GameScreenTest, WonWagerGameCountsTheCoinsUpInWholeCoins)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    SetFinal(spy.record.senderData, 3, 0, Finished);
    SetFinal(spy.record.receiverData, 0, 3, Finished);
    // Called once both sides hold their final data, and before the panel and the rewards are
    // shown.
    spy.record.decideWinner();
    gScrnGame.showGameOver();
    PlayerData before, after;
    before.dailyCoins = Coin(1000);
    before.storedCoins = Coin(234);
    before.experience = 40;
    before.level = 4;
    after.dailyCoins = Coin(1000);
    after.storedCoins = Coin(560);
    after.experience = 55;
    after.level = 5;
    // Drops the calls made so far, so that "music 2" can only come from showRewards.
    spy.calls.clear();
    gScrnGame.showRewards(before, after);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardHeadId), L"you won 3.26 coins, 15 exp!");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel1Id), L"exp: 40 ->");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel2Id), L"coins: 12.34 ->");
    EXPECT_EQ(gScrnGame.bannerText(), L"you've reached level 5!");
    EXPECT_TRUE(spy.saw("music 2"));
    // 400 frames of 0.1 s are 40 s of drawing. The count runs over whole coins, from 12 to 15
    // without stepping back, and the exact 15.60 appears only as the end text.
    const std::vector<int> counted = DrawUntilCounted(device, 400);
    ASSERT_FALSE(counted.empty());
    EXPECT_EQ(counted.front(), 12);
    EXPECT_EQ(counted.back(), 15);
    EXPECT_TRUE(std::is_sorted(counted.begin(), counted.end()));
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardValue2Id), L"15.60");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardValue1Id), L"55");
}

TEST_F(GameScreenTest, PlayerLeftBehindByASurrenderSeesTheWin)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    spy.peer = true;
    gGame.beginPlay();
    // The opponent closed its window: its link ends mid-match.
    gGame.surrender(false);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kResultTextId), L"Rival has surrendered to you!");
    // However the server settles it, the quitter reported its surrender first.
    PlayerGameData quitter = spy.record.receiverData;
    quitter.state = Surrendered;
    // The quitter's own report arrives after the panel is already up. The rewards shown next must
    // still treat the local player as the winner: 1150 - 900 is 2.50 coins and 55 - 40 is 15 exp.
    spy.record.applyUpdate(quitter);
    ShowStoredCoinRewards(900, 40, 1150, 55);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardHeadId), L"you won 2.50 coins, 15 exp!");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel1Id), L"exp: 40 ->");
    gGame.endGame();
}

TEST_F(GameScreenTest, AMatchWhoseStepBreaksReturnsToTheLobby)
{
    makeRecord(AiPlayerId);
    startMatch(GameKind::LobbyAiMatch);
    gGame.beginPlay();
    spy.calls.clear();
    gAiController.side = 1; // an invariant of the step, broken
    // A failing step must not let an exception out of tick. The match is ended and the lobby comes
    // back without a results panel.
    EXPECT_NO_THROW(gGame.tick());
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_TRUE(spy.saw("lobbyActivate"));
    EXPECT_FALSE(gScrnGame.resultsDialog.getVisible());
}

TEST_F(GameScreenTest, LostWagerGameShowsTheEndValuesWithoutCounting)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    SetFinal(spy.record.senderData, 1, 3, Finished);
    SetFinal(spy.record.receiverData, 3, 1, Finished);
    spy.record.decideWinner();
    gScrnGame.showGameOver();
    // The coins drop from 9.00 to 6.50 while the experience still rises by 2. A lost match gets no
    // headline and no "->" labels, even though one of the values went up.
    ShowStoredCoinRewards(900, 40, 650, 42);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardHeadId), L"");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel1Id), L"experience: ");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel2Id), L"coins: ");
    EXPECT_FALSE(spy.saw("music 2"));
    // The coins at once, the experience after its 3 s delay.
    gScrnGame.resultsDialog.onRender(0.1f);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardValue2Id), L"6.50");
    EXPECT_NE(text(gScrnGame.resultsDialog, kRewardValue1Id), L"42");
    // 35 frames of 0.1 s add 3.5 s to the one already drawn, which takes the panel past the 3 s
    // delay.
    for (int i = 0; i < 35; ++i)
        gScrnGame.resultsDialog.onRender(0.1f);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardValue1Id), L"42");
}

TEST_F(GameScreenTest, TournamentRewardsCountVictoriesAndBattles)
{
    // The two extra arguments make this a tournament record. The same two reward lines then carry
    // victories and battles in place of experience and coins.
    makeRecord(kPerson, 9, 9);
    startMatch(GameKind::PeerMatch);
    SetFinal(spy.record.senderData, 3, 0, Finished);
    SetFinal(spy.record.receiverData, 0, 3, Finished);
    spy.record.decideWinner();
    gScrnGame.showGameOver();
    PlayerData before, after;
    before.victories = 7;
    before.battles = 10;
    after.victories = 8;
    after.battles = 11;
    gScrnGame.showRewards(before, after);
    // The wording is fixed, so a gain of one (8 - 7) also reads "victories".
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardHeadId), L"you won 1 victories!");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel1Id), L"victories: 7 ->");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardLabel2Id), L"# battles: 10 ->");
    for (int i = 0; i < 100; ++i)
        gScrnGame.resultsDialog.onRender(0.1f);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardValue1Id), L"8");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardValue2Id), L"11");
}

TEST_F(GameScreenTest, RewardsWithoutACurrentRecordChangeNothing)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    gScrnGame.showGameOver();
    // The record disappears while the panel is still open. The level and coins below differ
    // clearly from the defaults, so rewards shown in spite of the missing record would be noticed
    // in the headline, the count or the banner.
    spy.haveRecord = false;
    PlayerData before, after;
    after.level = 9;
    after.storedCoins = Coin(5000);
    gScrnGame.showRewards(before, after);
    EXPECT_EQ(text(gScrnGame.resultsDialog, kRewardHeadId), L"");
    EXPECT_FALSE(gScrnGame.resultsDialog.getStatic(kRewardValue2Id)->isCounting());
    EXPECT_EQ(gScrnGame.bannerText().find(L"level"), std::wstring::npos);
}

}  // namespace
