// The Game: set-up, phases, scoring, the challenge's levels, the serve countdown, surrender,
// the end of a match and the player's commands.

#include "MatchTestSupport.h"

#include <cmath>

using gfx::Vec3;

namespace {

// Drives the global gGame through whole matches without a window or a network, with TestHooks
// standing for everything outside it. The helpers fill the match record first, then call startGame
// and beginPlay, since the game takes its settings and players from that record. Tests then set
// the phase, points or clock directly, raise an event or run steps, and read the outcome from the
// game, the record and what the hooks noted. The game, paddles, ball and court are globals, so
// loops over cases reset the world before each case.
class GameFixture : public ::testing::Test {
protected:
    TestHooks hooks;

    void SetUp() override { ResetMatchWorld(hooks); }
    void TearDown() override { SetGameHooks(nullptr); }

    // Starts a match against the computer, whose record entry carries AiPlayerId. With default
    // settings it runs under challenge rules and ends at 3 points.
    void aiMatch(bool iServe, const MatchSettings& s = MatchSettings{})
    {
        hooks.makeRecord(s);
        PlayerData me, ai;
        me.playerId = kMyId;
        ai.playerId = AiPlayerId;
        gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, iServe, nullptr);
        gGame.beginPlay();
    }

    // The hooks must already report a peer and a lobby when startGame runs, and the record must
    // name the peer, so all of this is set before the call.
    void peerMatch(GameKind kind, bool iServe, const MatchSettings& s = MatchSettings{})
    {
        hooks.peer = true;
        hooks.lobby = true;
        hooks.makeRecord(s, kPeerId, 42);
        PlayerData me, peer;
        me.playerId = kMyId;
        peer.playerId = kPeerId;
        gGame.startGame(&me, &peer, kind, iServe, nullptr);
        gGame.beginPlay();
    }

    // Starts the challenge at any level. startGame gets my own data for both players and sets up
    // level 1; a higher level is set up over it before play begins, so the tests need not play
    // through the lower ones.
    void challenge(int level)
    {
        MatchSettings s;
        s.drag = 1;
        s.maxScore = 2;
        hooks.makeRecord(s);
        PlayerData me;
        me.playerId = kMyId;
        gGame.startGame(&me, &me, GameKind::Challenge, true, nullptr);
        if (level > 1)
            gGame.setupMatch(level, nullptr, nullptr, nullptr);
        gGame.beginPlay();
    }

    // Points into the live record, so changing points here changes what the game sees. It needs a
    // record that contains this player.
    PlayerGameData& my() { return *hooks.record.myData(); }
    PlayerGameData& opp() { return *hooks.record.opponentData(); }

    // Takes the ball as it is at the time of the call, so a test that cares about velocity must
    // set it first.
    BallEvent event(BallEventType type) { return MakeBallEvent(type, gBall); }
};

} // namespace

TEST_F(GameFixture, RallyOutcomesScoreOnlyForTheServerOutsideTheChallenge)
{
    struct Case {
        const char* name;
        bool iServe;
        GamePhase phase;
        BallEventType type;
        bool local; // raised by the local simulation, else by the computer's side
        int myPoints, oppPoints;
        bool iServeAfter;
    } cases[] = {
        {"server wins: computer misses", true, GamePhase::BallSend, BallEventType::ExitMyEnd, false, 1, 0, true},
        {"receiver wins: computer misses", false, GamePhase::BallSend, BallEventType::ExitMyEnd, false, 0, 0, true},
        {"server loses: I miss", true, GamePhase::BallRecv, BallEventType::ExitMyEnd, true, 0, 0, false},
        {"receiver loses: I miss", false, GamePhase::BallRecv, BallEventType::ExitMyEnd, true, 0, 1, false},
        {"server wins: computer's shot out", true, GamePhase::BallRecv, BallEventType::ExitBounds, true, 1, 0, true},
        {"receiver wins: computer's shot dies", false, GamePhase::BallRecv, BallEventType::BelowMinSpeed, true, 0, 0, true},
        {"receiver loses: my shot out", false, GamePhase::BallSend, BallEventType::ExitBounds, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMatchWorld(hooks);
        aiMatch(c.iServe);
        // The phase is set by hand to put the ball on the wanted side without playing a rally.
        gGame.phase = c.phase;
        gGame.now = EventTime(2, 3);
        if (c.local)
            gGame.onLocalBallEvent(event(c.type));
        else
            EXPECT_TRUE(gGame.onRemoteBallEvent(event(c.type)));
        EXPECT_EQ(gGame.phase, GamePhase::PointOver);
        EXPECT_EQ(my().points, c.myPoints);
        EXPECT_EQ(my().opponentPoints, c.oppPoints);
        EXPECT_EQ(gGame.iServe, c.iServeAfter);
        // The sound depends on who won the rally, which is also who serves next, so iServeAfter
        // selects it.
        EXPECT_EQ(hooks.effects.back(), c.iServeAfter ? 8 : 9);
        // One glow colour marks a ball that went out or became too slow, the other a ball that
        // passed a player's end.
        EXPECT_EQ(gBall.glowColour, c.type == BallEventType::ExitBounds || c.type == BallEventType::BelowMinSpeed
                                        ? 0xFFFF0000u
                                        : 0xFF00FF00u);
    }
}

TEST_F(GameFixture, MatchEndsAtTheNextReadyWhenDecided)
{
    // Score codes 0, 1 and 2 end the match at 3, 5 and 7 points here. A lead of one is enough, as
    // 7:6 shows, but an equal score at the limit is not decided.
    struct Case {
        uint8_t maxScore;
        int mine, theirs;
        bool over;
    } cases[] = {
        {0, 3, 2, true}, {0, 2, 2, false}, {0, 2, 3, true}, {0, 3, 3, false}, {1, 4, 3, false}, {1, 5, 0, true},
        {2, 7, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mine) + ":" + std::to_string(c.theirs));
        ResetMatchWorld(hooks);
        MatchSettings s;
        s.maxScore = c.maxScore;
        aiMatch(true, s);
        my().points = static_cast<uint8_t>(c.mine);
        my().opponentPoints = static_cast<uint8_t>(c.theirs);
        // Game-overs are counted as a difference, because the hooks object serves every case of
        // the loop.
        int gameOvers = hooks.gameOvers;
        // The score is judged on entering Ready, so points set by hand have no effect until this
        // call.
        gGame.enterPhase(true, GamePhase::Ready, false);
        EXPECT_EQ(gGame.phase == GamePhase::GameOver, c.over);
        EXPECT_EQ(hooks.gameOvers - gameOvers, c.over ? 1 : 0);
        if (c.over) {
            EXPECT_EQ(my().state, Finished);
            EXPECT_EQ(opp().state, Finished);
            EXPECT_EQ(hooks.record.winnerId, c.mine > c.theirs ? kMyId : AiPlayerId);
        }
    }
}

TEST_F(GameFixture, PointOverLastsTwoSecondsWithTheGlowGrowingInTheSecond)
{
    aiMatch(true);
    gGame.phase = GamePhase::BallRecv;
    gGame.onLocalBallEvent(event(BallEventType::ExitBounds));
    ASSERT_EQ(gGame.phase, GamePhase::PointOver);
    float lastGlow = 0;
    int steps = 0;
    // The step limit keeps the test from hanging if the phase does not end.
    while (gGame.phase == GamePhase::PointOver && steps < 1000) {
        gGame.stepOnce();
        ++steps;
        if (gGame.phase == GamePhase::PointOver) {
            // Checked only while the phase lasts, since the glow is cleared on leaving it.
            EXPECT_GE(gBall.glowAmount, lastGlow);
            lastGlow = gBall.glowAmount;
        }
    }
    EXPECT_NEAR(steps, 481, 1) << "two seconds at 240 steps a second";
    EXPECT_GT(lastGlow, 0.95f);
    EXPECT_EQ(gGame.phase, GamePhase::Ready);
    EXPECT_EQ(gBall.glowAmount, 0.0f);
    EXPECT_EQ(gGame.now, EventTime(0, 1)) << "restarted at the phase change, then one running step";
}

TEST_F(GameFixture, ChallengeLevelCompletionAddsItsBonusAndMovesOn)
{
    challenge(3);
    EXPECT_EQ(gGame.challengeLevel, 3);
    my().points = 3;
    my().opponentPoints = 2;
    gGame.enterPhase(true, GamePhase::Ready, false);
    // The bonus is 150 per level: 450 for level 3 here and 1800 for level 12 in the next test.
    EXPECT_EQ(gGame.levelBonus, 450);
    EXPECT_EQ(gGame.challengeLevel, 4);
    EXPECT_EQ(hooks.record.invite.court, 2) << "standard tube";
    EXPECT_EQ(my().points, 0);
    // Because the computer's points carry over from level to level, it can reach seven over
    // several levels and end the challenge.
    EXPECT_EQ(my().opponentPoints, 2) << "the computer's points are kept";
    EXPECT_FLOAT_EQ(gMyPaddle.speed, PaddleSpeed(9));
    // The skill is checked through the paddle's area, so the test does not depend on how width and
    // height share it.
    EXPECT_FLOAT_EQ(gOppPaddle.width * gOppPaddle.height, PaddleArea(9));
    EXPECT_FLOAT_EQ(gOppPaddle.power, PaddlePower(6));
    // A point starts at 100 times the level, 400 on level 4 and 300 on level 3.
    EXPECT_EQ(gGame.pointValue, 400);
    EXPECT_EQ(hooks.banners.back(), L"LEVEL 4");
    EXPECT_NE(gGame.phase, GamePhase::GameOver);
}

TEST_F(GameFixture, WinningLevelTwelveEndsTheChallengeWithTheVictoryBonus)
{
    challenge(12);
    EXPECT_EQ(hooks.record.invite.rules, 1) << "the last level plays competition rules";
    EXPECT_EQ(hooks.record.invite.court, 4);
    EXPECT_EQ(hooks.record.invite.rotation, 1);
    // The level is won with 3 points although the computer has 4 in all. My points are then raised
    // to 7, so the final score agrees with the winner in the record.
    my().points = 3;
    my().opponentPoints = 4;
    gGame.enterPhase(true, GamePhase::Ready, false);
    EXPECT_EQ(gGame.phase, GamePhase::GameOver);
    EXPECT_EQ(my().points, 7);
    EXPECT_EQ(gGame.victoryBonus, 2400);
    EXPECT_EQ(gGame.levelBonus, 1800);
    EXPECT_EQ(hooks.record.winnerId, kMyId);
}

TEST_F(GameFixture, ComputerReachingSevenEndsTheChallengeMidLevel)
{
    challenge(5);
    // My 2 points do not complete the level, so the computer's seventh point alone must end the
    // challenge, and no level bonus is paid.
    my().points = 2;
    my().opponentPoints = 7;
    gGame.enterPhase(false, GamePhase::Ready, false);
    EXPECT_EQ(gGame.phase, GamePhase::GameOver);
    EXPECT_EQ(gGame.levelBonus, 0);
    EXPECT_EQ(hooks.record.winnerId, AiPlayerId);
}

TEST_F(GameFixture, ChallengeGoalValueFallsFivePercentPerComputerStrike)
{
    challenge(3);
    EXPECT_EQ(gGame.pointValue, 300);
    gGame.phase = GamePhase::BallSend;
    gGame.onRemoteBallEvent(event(BallEventType::Strike));
    EXPECT_EQ(gGame.pointValue, 285);
    // The strike passed the ball on, so the phase is set back before the computer can strike
    // again.
    gGame.phase = GamePhase::BallSend;
    gGame.onRemoteBallEvent(event(BallEventType::Strike));
    // 300 falls to 285, and 285 × 0.95 = 270.75 is rounded to 271. The reduction works on the
    // current value, not on the level's starting value.
    EXPECT_EQ(gGame.pointValue, 271);
    // In the challenge every rally scores for its winner, the receiver too.
    gGame.iServe = false;
    gGame.phase = GamePhase::BallRecv;
    gGame.onLocalBallEvent(event(BallEventType::ExitOppEnd));
    EXPECT_EQ(my().points, 1);
    // The goal pays the value left after the two strikes, not the 300 the level began with.
    EXPECT_EQ(gGame.goalBonus, 271);
}

TEST_F(GameFixture, PeerServerWhoWaitsThirtySecondsServesAutomatically)
{
    peerMatch(GameKind::PeerMatch, true);
    ASSERT_TRUE(gGame.countdownOn);
    int steps = 0;
    // Ten seconds more than the countdown needs, so a serve that does not come fails the test
    // instead of hanging it.
    while (gGame.phase == GamePhase::Ready && steps < 240 * 40) {
        gGame.stepOnce();
        ++steps;
    }
    EXPECT_EQ(gGame.phase, GamePhase::BallRecv);
    // Thirty seconds at 240 steps a second are 7200 steps.
    EXPECT_NEAR(steps, 30 * 240, 2);
    // The last 20 s are counted down in the banner.
    EXPECT_NE(std::find(hooks.banners.begin(), hooks.banners.end(), L"20"), hooks.banners.end());
    EXPECT_NE(std::find(hooks.banners.begin(), hooks.banners.end(), L"1"), hooks.banners.end());
    EXPECT_EQ(std::find(hooks.banners.begin(), hooks.banners.end(), L"21"), hooks.banners.end());
    // Infinity means that no countdown is running, so the serve must have switched it off.
    EXPECT_TRUE(std::isinf(gGame.serveCountdown));
}

TEST_F(GameFixture, PeerReceiverCountdownEndsWithoutASwing)
{
    MatchSettings s;
    s.rules = 1;
    peerMatch(GameKind::PeerMatch, false, s);
    // One second longer than the countdown, so that it has certainly run out. The receiver has
    // nothing to serve, so the phase must remain Ready.
    for (int i = 0; i < 240 * 31; ++i)
        gGame.stepOnce();
    EXPECT_EQ(gGame.phase, GamePhase::Ready);
    EXPECT_FALSE(gMyPaddle.swinging);
    EXPECT_TRUE(std::isinf(gGame.serveCountdown));
}

TEST_F(GameFixture, AutoPlayIgnoresTheLocalCommands)
{
    MatchSettings s;
    // Challenge rules ignore the turn keys in any case, so the key check below needs competition
    // rules to say anything about auto play.
    s.rules = 1;
    peerMatch(GameKind::AutoPlayPeerMatch, true, s);
    EXPECT_EQ(gAiController.side, 1);
    EXPECT_FALSE(gGame.countdownOn);
    gGame.serveOrSwingByKey();
    gGame.serveOrSwingByClick();
    EXPECT_EQ(gGame.phase, GamePhase::Ready);
    EXPECT_FALSE(gMyPaddle.swinging);
    // The paddle starts tilted, so a reset that was wrongly carried out would show as a straight
    // normal.
    gMyPaddle.normal = gfx::Vec3Normalize(Vec3(0.1f, 0, 1));
    gGame.resetPaddleTurn();
    EXPECT_FLOAT_EQ(gMyPaddle.normal.x, gfx::Vec3Normalize(Vec3(0.1f, 0, 1)).x);
    hooks.keysDown = {matchkeys::kA};
    Vec3 before = gMyPaddle.normal;
    gGame.turnPaddleByKeys();
    EXPECT_EQ(gMyPaddle.normal, before);
}

TEST_F(GameFixture, HeldTurnKeyRampsWithoutEverTurningNaN)
{
    MatchSettings s;
    s.rules = 1;
    aiMatch(true, s);
    hooks.keysDown = {matchkeys::kA};
    // The ramp grows while the key is held and stops at four times the paddle's turn rate.
    const float ceiling = 4.0f * gMyPaddle.turnRate();
    for (int i = 0; i < 240 * 10; ++i) {
        gGame.turnPaddleByKeys();
        // Checked after every step, so a failure names the first one that went wrong instead of an
        // end state.
        ASSERT_TRUE(std::isfinite(gGame.turnRamp[0])) << "after " << i << " steps";
        ASSERT_LE(gGame.turnRamp[0], ceiling);
    }
    EXPECT_NEAR(gGame.turnRamp[0], ceiling, 1e-3f);
    EXPECT_TRUE(std::isfinite(gMyPaddle.normal.x));
    EXPECT_NEAR(gMyPaddle.normal.x, gMyPaddle.turnLimit(), 0.05f) << "turned as far as the limit";
    // The End key straightens the paddle at once and clears the ramp, so the next turn starts
    // slowly again.
    hooks.keysDown = {matchkeys::kEnd};
    gGame.turnPaddleByKeys();
    EXPECT_EQ(gGame.turnRamp[0], 0.0f);
    EXPECT_EQ(gMyPaddle.normal, Vec3(0, 0, 1));
}

namespace {
// Lets a test open and close the chat in the middle of a match.
class ChatHooks : public TestHooks {
public:
    bool chat = false;
    bool chatOpen() override { return chat; }
};
} // namespace

TEST_F(GameFixture, TurnKeysDoNothingUnderChallengeRulesOrWithChatOpen)
{
    aiMatch(true);
    hooks.keysDown = {matchkeys::kD};
    gGame.turnPaddleByKeys();
    gGame.turnPaddleByKeys();
    EXPECT_EQ(gMyPaddle.normal, Vec3(0, 0, 1)) << "challenge rules";

    ChatHooks chatting;
    // Moves the global hooks to the new object, so the record and the keys must be set on chatting
    // from here on.
    ResetMatchWorld(chatting);
    MatchSettings s;
    s.rules = 1;
    chatting.makeRecord(s);
    PlayerData me, ai;
    gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, true, nullptr);
    chatting.keysDown = {matchkeys::kRight};
    chatting.chat = true;
    gGame.turnPaddleByKeys();
    gGame.turnPaddleByKeys();
    EXPECT_EQ(gMyPaddle.normal, Vec3(0, 0, 1)) << "typing in the chat";
    // The same key now turns the paddle, which shows that the open chat alone held it before.
    chatting.chat = false;
    gGame.turnPaddleByKeys();
    gGame.turnPaddleByKeys();
    EXPECT_LT(gMyPaddle.normal.x, 0.0f) << "turned right";
    // chatting is destroyed at the end of this body, before TearDown runs, so the global pointer
    // has to leave it here.
    SetGameHooks(&hooks);
}

TEST_F(GameFixture, ChallengeLevelUpKeepsThePaddleWhereItIs)
{
    challenge(1);
    gMyPaddle.position = Vec3(0.4f, -0.2f, 0);
    // Position, tug point and target are set alike, so nothing pulls the paddle away and only the
    // level change could move it.
    gMyPaddle.tugPoint = gMyPaddle.target = gfx::Vec2(0.4f, -0.2f);
    my().points = 3;
    gGame.enterPhase(true, GamePhase::Ready, false);
    ASSERT_EQ(gGame.challengeLevel, 2);
    EXPECT_EQ(gMyPaddle.position, Vec3(0.4f, -0.2f, 0));
    // The computer's paddle is put back in the middle of the far end, whereas mine stays under the
    // player's hand.
    EXPECT_EQ(gOppPaddle.position, Vec3(0, 0, gCourtLength));
}

TEST_F(GameFixture, LocalStrikeWhileTheOtherSideOwnsTheBallIsIgnored)
{
    peerMatch(GameKind::PeerMatch, false);
    gGame.phase = GamePhase::BallSend;
    // Gives the clock a recognisable value, so a strike that wrongly began a new trip would be
    // seen.
    gGame.now = EventTime(1, 4);
    EXPECT_NO_THROW(gGame.onLocalBallEvent(event(BallEventType::Strike)));
    EXPECT_EQ(gGame.phase, GamePhase::BallSend);
    EXPECT_EQ(gGame.now, EventTime(1, 4));
    EXPECT_TRUE(hooks.sentBall.empty());
}

TEST_F(GameFixture, SurrenderAgainstTheComputerMakesItTheWinner)
{
    aiMatch(true);
    gGame.surrender(true);
    EXPECT_EQ(gGame.phase, GamePhase::GameOver);
    EXPECT_EQ(my().state, Surrendered);
    EXPECT_EQ(opp().state, OpponentSurrendered);
    EXPECT_EQ(hooks.record.winnerId, AiPlayerId);
    // hooks.surrenders counts surrenders sent to a peer, and the computer needs no message.
    EXPECT_EQ(hooks.surrenders, 0);
    EXPECT_EQ(hooks.messages, (std::vector<std::wstring>{L"you surrendered"}));
    // A second surrender, or one with no match, changes nothing.
    gGame.surrender(false);
    EXPECT_EQ(my().state, Surrendered);
    gGame.endGame();
    EXPECT_NO_THROW(gGame.surrender(false));
}

TEST_F(GameFixture, AnIgnoredSurrenderStillStopsTheRenderThread)
{
    // The peer's end calls this and then lets the match connection go: no frame may still
    // be drawn from it, even when the record has no own data left.
    peerMatch(GameKind::PeerMatch, true);
    // Starting the match has already switched the render thread, and only the call made by
    // surrender is of interest.
    hooks.renderThread.clear();
    // Without the record there is no player whose state could change, so the surrender has to stop
    // early, but not before the thread is halted.
    hooks.haveRecord = false;
    gGame.surrender(false);
    EXPECT_EQ(hooks.renderThread, std::vector<bool>{false});
    EXPECT_EQ(hooks.surrenders, 0);
    EXPECT_EQ(hooks.gameOvers, 0);
}

TEST_F(GameFixture, PeerSurrenderIsSentAndReported)
{
    peerMatch(GameKind::PeerMatch, true);
    // Drops the report made when play began, so only the surrender is counted.
    hooks.reports.clear();
    gGame.surrender(true);
    EXPECT_EQ(hooks.surrenders, 1);
    ASSERT_EQ(hooks.reports.size(), 1u);
    EXPECT_EQ(hooks.reports[0].state, Surrendered);
}

TEST_F(GameFixture, EndingARunningPeerMatchHereIsThisSidesSurrender)
{
    struct Case {
        const char* name;
        GameKind kind;
        bool over;
        bool surrenders;
    } cases[] = {
        {"peer match in play", GameKind::PeerMatch, false, true},
        {"computer plays my paddle", GameKind::AutoPlayPeerMatch, false, true},
        {"peer match already over", GameKind::PeerMatch, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMatchWorld(hooks);
        peerMatch(c.kind, true);
        // The peer gives up first, so the match is decided before endGame runs and leaving it is
        // no longer a surrender.
        if (c.over)
            gGame.surrender(false);
        // Cleared after the optional surrender, so that only what endGame does is checked.
        hooks.reports.clear();
        hooks.surrenders = 0;
        hooks.disconnects.clear();
        gGame.endGame();
        EXPECT_EQ(hooks.disconnects, (std::vector<std::string>{"game ended"}));
        if (!c.surrenders) {
            EXPECT_TRUE(hooks.reports.empty());
            EXPECT_EQ(hooks.surrenders, 0);
            continue;
        }
        EXPECT_EQ(hooks.surrenders, 1) << "the peer hears of the surrender";
        ASSERT_EQ(hooks.reports.size(), 1u) << "the lobby server hears it before the link closes";
        EXPECT_EQ(hooks.reports[0].state, Surrendered);
        EXPECT_EQ(my().state, Surrendered);
    }
    // A match against the computer left early reports nothing.
    ResetMatchWorld(hooks);
    aiMatch(true);
    hooks.reports.clear();
    hooks.surrenders = 0;
    gGame.endGame();
    EXPECT_TRUE(hooks.reports.empty());
    EXPECT_EQ(hooks.surrenders, 0);
}

TEST_F(GameFixture, PeerMatchReportsServeStrikeAndMiss)
{
    peerMatch(GameKind::PeerMatch, true);
    // The serving side reports that it has the ball as soon as play begins, before any event.
    ASSERT_EQ(hooks.reports.size(), 1u);
    EXPECT_EQ(hooks.reports[0].state, GotBall);
    gGame.phase = GamePhase::BallRecv;
    gBall.velocity = Vec3(0, 0, 5);
    gGame.onLocalBallEvent(event(BallEventType::Strike));
    ASSERT_EQ(hooks.reports.size(), 2u);
    EXPECT_EQ(hooks.reports[1].state, Hit);
    // The reported speed is 20 times the ball's own: a velocity of 5 gives 100.
    EXPECT_FLOAT_EQ(hooks.reports[1].ballSpeed, 100.0f);
    // The strike gave the ball to the peer. Only the side that owns it may report a miss, so it is
    // handed back first.
    gGame.phase = GamePhase::BallRecv;
    gGame.onLocalBallEvent(event(BallEventType::ExitMyEnd));
    EXPECT_EQ(hooks.reports.back().state, Miss);
}

TEST_F(GameFixture, EndGameStopsEverything)
{
    peerMatch(GameKind::PeerMatch, true);
    gGame.endGame();
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_EQ(hooks.disconnects, (std::vector<std::string>{"game ended"}));
    EXPECT_EQ(gAiController.side, 2);
    EXPECT_FLOAT_EQ(gBall.radius, 0.07f);
    // 0xFF names no court, so the next match has to build its walls even on the same court.
    EXPECT_EQ(gCourt.builtCourt, 0xFF);
    // Calls from the peer after the end are ignored.
    EXPECT_NO_THROW(gGame.beginPlay());
    // After the end a ball event is answered with true and a control event with false, though
    // neither is acted on.
    EXPECT_TRUE(gGame.onRemoteBallEvent(event(BallEventType::Strike)));
    EXPECT_FALSE(gGame.onRemoteControlEvent(ControlEvent(EventTime(0, 0))));
}

TEST_F(GameFixture, ABrokenStepEndsTheMatchNotTheProgram)
{
    aiMatch(true);
    // An invariant of the step that the program's own logic broke.
    gAiController.side = 1;
    EXPECT_NO_THROW(gGame.tick());
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_TRUE(gGame.isPaused());
    EXPECT_EQ(hooks.failedMatchLeaves, 1) << "the player goes back to the lobby";
    ASSERT_FALSE(hooks.logs.empty());
    EXPECT_NE(hooks.logs.back().find("the match ended after an error in its step: "), std::string::npos);
    EXPECT_NE(hooks.logs.back().find("computer must play"), std::string::npos);
    EXPECT_NO_THROW(gGame.tick()) << "no match: nothing more happens";
    EXPECT_EQ(hooks.failedMatchLeaves, 1);
}

TEST_F(GameFixture, APeerMatchLogsItsClockOnceWhenItEnds)
{
    // rfind with position 0 tests the start of the line only, so other messages that merely
    // mention the clock are not counted.
    auto clockLines = [this] {
        std::vector<std::string> lines;
        for (const std::string& l : hooks.logs)
            if (l.rfind("match clock: ", 0) == 0)
                lines.push_back(l);
        return lines;
    };
    struct Case {
        const char* name;
        GameKind kind;
        int ending; // 0 game over, 1 surrender, 2 left before the end
        bool logged;
    } cases[] = {
        {"peer match over", GameKind::PeerMatch, 0, true},
        {"peer match surrendered", GameKind::PeerMatch, 1, true},
        {"computer plays my paddle, left", GameKind::AutoPlayPeerMatch, 2, true},
        {"match against the computer", GameKind::LobbyAiMatch, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMatchWorld(hooks);
        hooks.logs.clear();
        if (c.kind == GameKind::LobbyAiMatch)
            aiMatch(true);
        else
            peerMatch(c.kind, true);
        for (int i = 0; i < 50; ++i)
            gGame.stepOnce();
        // Two of the peer's events left at the head after the ball step.
        gGame.staleDrops = 2;
        if (c.ending == 0) {
            // Three points decide a match with the default score limit, so the move to Ready below
            // ends it.
            my().points = 3;
            gGame.enterPhase(true, GamePhase::Ready, false);
            ASSERT_EQ(gGame.phase, GamePhase::GameOver);
        } else if (c.ending == 1) {
            gGame.surrender(false);
        }
        // Called in every case, also after the match was decided. The single line expected below
        // shows that ending and leaving do not both write it.
        gGame.endGame();
        const std::vector<std::string> lines = clockLines();
        if (!c.logged) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // Starting values that the checks below would reject, so a number that was not read cannot
        // pass.
        double rate = -1;
        unsigned drops = 99;
        char tail[64] = {};
        // The last field takes at most 63 characters, which leaves room in tail for the closing
        // zero. All three parts must be read.
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "match clock: %lf steps/s, %u %63[^\n]", &rate, &drops, tail), 3)
            << lines[0];
        EXPECT_GT(rate, 0.0);
        EXPECT_EQ(drops, 2u);
        EXPECT_STREQ(tail, "stale peer events dropped");
        EXPECT_NE(lines[0].find(" steps/s, "), std::string::npos);
    }
}

TEST_F(GameFixture, BeginPlayRunsOnlyOnceForAMatchThatIsSetUp)
{
    aiMatch(true);
    // A second beginPlay would put a running rally back to its start; keeping this phase shows
    // that the call did nothing.
    gGame.phase = GamePhase::BallRecv;
    gGame.beginPlay();
    EXPECT_EQ(gGame.phase, GamePhase::BallRecv);
}

TEST_F(GameFixture, MatchOnAnUnknownCourtIsRefused)
{
    MatchSettings s;
    // Courts are numbered 0 to 5, so 6 is the first that does not exist. The refusal is logged and
    // leaves no match behind, and no exception reaches the caller.
    s.court = 6;
    hooks.makeRecord(s, kPeerId, 42);
    PlayerData me, peer;
    EXPECT_NO_THROW(gGame.startGame(&me, &peer, GameKind::PeerMatch, true, nullptr));
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_FALSE(hooks.logs.empty());
}

TEST_F(GameFixture, PeerSkillsAboveTheHighestValueAreHeldThere)
{
    hooks.peer = true;
    hooks.makeRecord(MatchSettings{}, kPeerId, 42);
    PlayerData me, peer;
    // Skills end at 50. The values lie far above and, with 51, just above that limit, and each
    // must give the same paddle as 50.
    peer.size = 255;
    peer.dexterity = 200;
    peer.power = 51;
    gGame.startGame(&me, &peer, GameKind::PeerMatch, true, nullptr);
    EXPECT_FLOAT_EQ(gOppPaddle.speed, PaddleSpeed(50));
    EXPECT_FLOAT_EQ(gOppPaddle.power, PaddlePower(50));
    EXPECT_FLOAT_EQ(gOppPaddle.width * gOppPaddle.height, PaddleArea(50));
}

TEST_F(GameFixture, PeerRotationThatIsNotFiniteIsReplaced)
{
    hooks.peer = true;
    MatchSettings s;
    s.rotation = 1;
    hooks.makeRecord(s, kPeerId, 42);
    PlayerData me, peer;
    // The NaN would spread from the angle into every turned sample, so the whole rotation is
    // replaced, not just the bad field.
    CourtRotation bad{std::numeric_limits<float>::quiet_NaN(), 0.001f, -1};
    gGame.startGame(&me, &peer, GameKind::PeerMatch, true, &bad);
    EXPECT_TRUE(std::isfinite(gGame.targetRotation.angle));
    // One full turn in 28800 steps, which is 120 seconds at 240 steps a second, in either
    // direction.
    EXPECT_FLOAT_EQ(std::fabs(gGame.targetRotation.speed), 2.0f * 3.1415927f / 28800.0f);
    CourtRotation good{0.5f, -0.0002f, 77};
    gGame.startGame(&me, &peer, GameKind::PeerMatch, true, &good);
    EXPECT_EQ(gGame.targetRotation, good);
    // A finite rotation is taken unchanged, and the shown one starts equal to the target, so the
    // court does not swing into place at the start.
    EXPECT_EQ(gGame.shownRotation, good);
}

TEST_F(GameFixture, SettingQueriesWithoutARecord)
{
    // Without a record the queries must still answer. They describe a standard box court that does
    // not turn, under challenge rules.
    hooks.haveRecord = false;
    EXPECT_FALSE(IsRotatingCourt());
    EXPECT_TRUE(IsBoxCourt());
    EXPECT_FALSE(IsTubeCourt());
    EXPECT_FALSE(IsHexCourt());
    EXPECT_FALSE(IsLargeCourt());
    EXPECT_TRUE(IsChallengeRules());
    EXPECT_TRUE(AllWallsBounce());
    EXPECT_FALSE(IsStandardDrag());
    EXPECT_FALSE(IsExpertDrag());
    EXPECT_FALSE(IsAsteroidGravity());
}

TEST_F(GameFixture, SettingQueriesByCourt)
{
    struct Case {
        uint8_t court;
        // The courts come in pairs of box, tube and hexagon, and the odd number of each pair is
        // the large one.
        bool box, tube, hex, large;
    } cases[] = {{0, 1, 0, 0, 0}, {1, 1, 0, 0, 1}, {2, 0, 1, 0, 0}, {3, 0, 1, 0, 1}, {4, 0, 0, 1, 0}, {5, 0, 0, 1, 1}};
    for (const Case& c : cases) {
        MatchSettings s;
        s.court = c.court;
        hooks.makeRecord(s);
        EXPECT_EQ(IsBoxCourt(), c.box);
        EXPECT_EQ(IsTubeCourt(), c.tube);
        EXPECT_EQ(IsHexCourt(), c.hex);
        EXPECT_EQ(IsLargeCourt(), c.large);
    }
}

TEST_F(GameFixture, RandomCourtRotationTurnsOnceIn120SecondsEitherWay)
{
    // Takes one random number and restores the state, so RandomCourtRotation draws the same number
    // and its direction can be predicted.
    uint32_t state = platform::RandState();
    int draw = platform::Rand();
    platform::SetRandState(state);
    CourtRotation r = RandomCourtRotation();
    EXPECT_EQ(r.angle, 0.0f);
    EXPECT_EQ(r.ticksToChange, -1);
    EXPECT_FLOAT_EQ(std::fabs(r.speed) * 28800.0f, 2.0f * 3.1415927f);
    EXPECT_EQ(r.speed > 0, draw < 0x4000);
}

TEST_F(GameFixture, PhaseNames)
{
    EXPECT_STREQ(GamePhaseName(GamePhase::Connecting), L"Connecting");
    EXPECT_STREQ(GamePhaseName(GamePhase::Ready), L"Ready");
    // A finished point and a finished match have an empty name, while the other phases have text.
    EXPECT_STREQ(GamePhaseName(GamePhase::PointOver), L"");
    EXPECT_STREQ(GamePhaseName(GamePhase::BallSend), L"Ball Send");
    EXPECT_STREQ(GamePhaseName(GamePhase::BallRecv), L"Ball Recv");
    EXPECT_STREQ(GamePhaseName(GamePhase::NetWait), L"Net Wait");
    EXPECT_STREQ(GamePhaseName(GamePhase::GameOver), L"");
}

TEST_F(GameFixture, EachTickRunsExactlyOneStep)
{
    aiMatch(true);
    // Setting up the match may already have published, so only the difference counts. Each step
    // publishes once, which makes 1000 for 1000 ticks.
    int published = hooks.publishes;
    for (int i = 0; i < 1000; ++i)
        gGame.tick();
    EXPECT_EQ(hooks.publishes - published, 1000);
}

namespace {
// Offers a view that cannot be used: a viewport without area, which can be switched off, and a
// projection whose x and y scales are zero. Turning a cursor position into a place on the court
// would divide by these values.
class BrokenViewHooks : public TestHooks {
public:
    bool zeroViewport = true;
    gfx::Viewport viewport() override
    {
        gfx::Viewport v = TestHooks::viewport();
        if (zeroViewport)
            v.Width = v.Height = 0;
        return v;
    }
    CameraMatrices camera() override
    {
        CameraMatrices c;
        c.projection = gfx::Matrix();
        c.projection.m[0][0] = c.projection.m[1][1] = 0.0f; // not set up yet
        return c;
    }
};
} // namespace

TEST_F(GameFixture, StepsWithoutAUsableViewKeepThePaddlesAim)
{
    BrokenViewHooks broken;
    ResetMatchWorld(broken);
    gCameraMode = 0; // the following camera reads the view too
    broken.makeRecord(MatchSettings{});
    PlayerData me, ai;
    gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, true, nullptr);
    gGame.beginPlay();
    gMyPaddle.target = gfx::Vec2(0.3f, 0.1f);
    // The first pass has both faults, the second only the empty projection, so each is shown to
    // leave the aim alone.
    for (bool zero : {true, false}) {
        broken.zeroViewport = zero;
        EXPECT_NO_THROW(for (int i = 0; i < 10; ++i) gGame.stepOnce());
        EXPECT_EQ(gMyPaddle.target, gfx::Vec2(0.3f, 0.1f));
    }
    // Points the hooks back at the fixture's object before broken goes out of scope.
    SetGameHooks(&hooks);
}

TEST_F(GameFixture, RecordWithoutTheOwnPlayerIsRefused)
{
    hooks.makeRecord(MatchSettings{});
    // This id belongs to neither player in the record, so the game cannot find its own data and
    // must refuse to start. beginPlay then finds no match and does nothing.
    hooks.record.myPlayerId = 5555;
    PlayerData me, ai;
    EXPECT_NO_THROW(gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, true, nullptr));
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_NO_THROW(gGame.beginPlay());
}
