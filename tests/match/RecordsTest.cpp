// The record operations: coins, derived invitation values, tournament compatibility, and the
// game record's update, agreement and winner rules.

#include "match/Records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

// The whole part is cut toward zero and the rest keeps the sign, so whole * 100 + cents gives the
// amount back: -150 is -1 and -50. For -50 the whole part is 0, and only the cents show that the
// amount is negative.
TEST(Records, CoinParts)
{
    struct Case {
        int32_t amount, whole, cents;
    } cases[] = {{0, 0, 0}, {5, 0, 5}, {1234, 12, 34}, {150, 1, 50}, {-150, -1, -50}, {-50, 0, -50}, {-100, -1, 0}};
    for (const Case& c : cases) {
        Coin coin(c.amount);
        EXPECT_EQ(coin.whole(), c.whole) << c.amount;
        EXPECT_EQ(coin.cents(), c.cents) << c.amount;
    }
    EXPECT_EQ(Coin::fromWhole(7).amount, 700);
    // Sums may go below zero; they are not held at 0.
    EXPECT_EQ((Coin(150) + Coin(-200)).amount, -50);
    EXPECT_LT(Coin(-1), Coin(0));
    PlayerData p;
    p.dailyCoins = Coin(250);
    p.storedCoins = Coin(1000);
    EXPECT_EQ(p.spendableCoins(), Coin(1250));
}

TEST(Records, Defaults)
{
    InviteData inv;
    EXPECT_EQ(inv.invitationId, -1);
    EXPECT_EQ(inv.sender, (InviteParty{-1, -1, 0, Coin(0)}));
    EXPECT_EQ(inv.gameWait, 1);
    EXPECT_EQ(inv.state, New);
    EXPECT_EQ(inv.gameId, -1);
    EXPECT_EQ(inv.firstServerId, -1);
    SpectatorWager w{1, 2, 3, Coin(4)};
    // Called on a filled wager, so the check shows that init replaces old values and does not
    // depend on a new object. The ids become -1, which also makes the wager incomplete.
    w.init();
    EXPECT_EQ(w, (SpectatorWager{-1, -1, -1, Coin(0)}));
    EXPECT_FALSE(w.isComplete());
    CourtRotation r{1.0f, 0.5f, 20};
    // Mirroring negates the first two values and keeps the third. It returns a new value; r itself
    // is changed only by the reset that follows.
    EXPECT_EQ(r.mirrored(), (CourtRotation{-1.0f, -0.5f, 20}));
    r.reset();
    EXPECT_EQ(r, (CourtRotation{0.0f, 0.0f, -1}));
}

// Both bytes are indexes into small tables, and values past the end fall back to a default. A
// maxScore of 0, 1 or 2 means 3, 5 or 7 points and anything else 3; a gameWait of 0 to 3 means 0,
// 10, 30 or 60 seconds and anything else 0.
TEST(Records, DerivedInvitationValues)
{
    struct Case {
        uint8_t byte;
        int32_t points, delay;
    } cases[] = {{0, 3, 0}, {1, 5, 10}, {2, 7, 30}, {3, 3, 60}, {4, 3, 0}, {255, 3, 0}};
    for (const Case& c : cases) {
        InviteData inv;
        inv.maxScore = c.byte;
        inv.gameWait = c.byte;
        EXPECT_EQ(inv.pointsToWin(), c.points) << int(c.byte);
        EXPECT_EQ(inv.startDelaySeconds(), c.delay) << int(c.byte);
    }
    InviteData inv;
    // An id on the sender alone is not enough; the match counts as a tournament game once the
    // receiver has the same id.
    inv.sender.tournamentId = 4;
    EXPECT_FALSE(inv.isTournament());
    inv.receiver.tournamentId = 4;
    EXPECT_TRUE(inv.isTournament());
}

TEST(Records, TournamentCompatibility)
{
    // Builds tournaments that agree in every checked field, so each case below differs only in its
    // id, its exclusive flag or the one field changed by hand.
    auto make = [](int32_t id, uint8_t exclusive) {
        TournamentData t;
        t.id = id;
        t.exclusive = exclusive;
        t.court = 2;
        t.drag = 1;
        t.rules = 1;
        t.gravity = 0;
        return t;
    };
    struct Case {
        TournamentData a, b;
        bool compatible;
        const char* what;
    };
    TournamentData otherCourt = make(2, 0), otherDrag = make(2, 0), otherRules = make(2, 0), otherGravity = make(2, 0);
    otherCourt.court = 3;
    otherDrag.drag = 2;
    otherRules.rules = 0;
    otherGravity.gravity = 1;
    TournamentData onlyUnchecked = make(2, 0);
    onlyUnchecked.rotation = 1;
    onlyUnchecked.maxScore = 2;
    onlyUnchecked.gameWait = 3;
    // An exclusive tournament accepts only its own id. An id of -1 is refused even against another
    // -1, so equal ids do not help when they are invalid. Court, drag, rules and gravity must all
    // match.
    Case cases[] = {
        {make(1, 0), make(2, 0), true, "different ids, neither exclusive"},
        {make(1, 1), make(2, 0), false, "different ids, one exclusive"},
        {make(1, 1), make(1, 1), true, "same id, exclusive"},
        {make(-1, 0), make(2, 0), false, "invalid id"},
        {make(-1, 0), make(-1, 0), false, "both invalid"},
        {make(1, 0), otherCourt, false, "court differs"},
        {make(1, 0), otherDrag, false, "drag differs"},
        {make(1, 0), otherRules, false, "rules differ"},
        {make(1, 0), otherGravity, false, "gravity differs"},
        {make(1, 0), onlyUnchecked, true, "rotation, score and wait play no part"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.isCompatible(c.b), c.compatible) << c.what;
        // Compatibility has to give the same answer from both sides, even when only one tournament
        // is exclusive.
        EXPECT_EQ(c.b.isCompatible(c.a), c.compatible) << c.what << " (swapped)";
    }
}

namespace {

// The fixed match used by the tests below: player 10 invites player 20, and 20 serves first. The
// default bytes give a 10 second delay and 5 points to win. The gameId must not be -1, because
// init refuses such an invitation.
InviteData GameInvite(uint8_t gameWait = 1, uint8_t maxScore = 1)
{
    InviteData inv;
    inv.invitationId = 3;
    inv.sender.playerId = 10;
    inv.receiver.playerId = 20;
    inv.gameId = 99;
    inv.firstServerId = 20;
    inv.gameWait = gameWait;
    inv.maxScore = maxScore;
    return inv;
}

// Points are seen from the reporting player's side, so two reports that agree mirror each other:
// Report(10, 5, 2, ...) goes with Report(20, 2, 5, ...).
PlayerGameData Report(int32_t id, uint8_t points, uint8_t opp, PlayerGameState state)
{
    PlayerGameData d;
    d.playerId = id;
    d.points = points;
    d.opponentPoints = opp;
    d.state = state;
    d.ballSpeed = 12.5f;
    d.ballSpin = 300.0f;
    return d;
}

} // namespace

TEST(GameRecord, InitFromInvitation)
{
    struct Case {
        uint8_t gameWait;
        float timer;
    } cases[] = {{0, -0.0f}, {1, -10.0f}, {2, -30.0f}, {3, -60.0f}, {7, -0.0f}};
    for (const Case& c : cases) {
        GameRecord rec;
        // A leftover winner from an earlier game, which init has to clear to -1.
        rec.winnerId = 5;
        rec.init(GameInvite(c.gameWait, 2), 20);
        EXPECT_EQ(rec.startTimer, c.timer) << int(c.gameWait);
        // The sign is what separates waiting from started. With no delay the timer is -0.0, which
        // equals 0.0 in the comparison above, so the sign bit needs its own check.
        EXPECT_TRUE(std::signbit(rec.startTimer)) << int(c.gameWait);
        EXPECT_FALSE(rec.hasStarted());
        EXPECT_EQ(rec.pointsToWin, 7);
        EXPECT_EQ(rec.serverId, 20);
        EXPECT_EQ(rec.lastReporterId, -1);
        EXPECT_EQ(rec.winnerId, -1);
        EXPECT_EQ(rec.myPlayerId, 20);
        EXPECT_EQ(rec.senderData.playerId, 10);
        EXPECT_EQ(rec.receiverData.playerId, 20);
        EXPECT_EQ(rec.senderData.state, Waiting);
    }
    GameRecord rec;
    InviteData noGame = GameInvite();
    // Without a game id there is no match to record, so init throws instead of building a
    // half-valid record.
    noGame.gameId = -1;
    EXPECT_THROW(rec.init(noGame, 10), std::invalid_argument);
}

TEST(GameRecord, StartTimerWaitsForTheSignalEvenWithoutDelay)
{
    // "no wait": the timer starts at -0.0 and must not count as started.
    GameRecord rec;
    rec.init(GameInvite(0), 10);
    // Half a second would carry the timer past zero. It is held at -0.0001 instead, so passing
    // time alone can never start the game.
    rec.advanceStartTimer(0.5f);
    EXPECT_FALSE(rec.hasStarted());
    EXPECT_FLOAT_EQ(rec.startTimer, -0.0001f);
    rec.startNow();
    EXPECT_TRUE(rec.hasStarted());
    rec.advanceStartTimer(1.0f);
    // startNow leaves the timer at a tiny positive 0.0001, and from then on time adds up without a
    // cap: 0.0001 + 1.0 = 1.0001.
    EXPECT_NEAR(rec.startTimer, 1.0001f, 1e-6);

    GameRecord delayed;
    delayed.init(GameInvite(1), 10);
    // Ten seconds of delay less four leaves -6. The next 20 seconds would reach 14, but the timer
    // again stops just below zero and waits for startNow.
    delayed.advanceStartTimer(4.0f);
    EXPECT_FLOAT_EQ(delayed.startTimer, -6.0f);
    delayed.advanceStartTimer(20.0f);
    EXPECT_FLOAT_EQ(delayed.startTimer, -0.0001f);
    EXPECT_FALSE(delayed.hasStarted());
}

// An update is matched to a side by its player id and copies that player's report. Wagers stay,
// because they do not come from the report. The server changes only when a player reports GotBall.
TEST(GameRecord, ApplyUpdate)
{
    GameRecord rec;
    rec.init(GameInvite(), 10);
    // Placed before the first update to show that applying a report does not wipe the bets on that
    // player.
    rec.receiverData.addSpectatorWager(7, Coin(200));

    EXPECT_TRUE(rec.applyUpdate(Report(20, 2, 1, Hit)));
    EXPECT_EQ(rec.receiverData.points, 2);
    EXPECT_EQ(rec.receiverData.opponentPoints, 1);
    EXPECT_EQ(rec.receiverData.state, Hit);
    EXPECT_FLOAT_EQ(rec.receiverData.ballSpeed, 12.5f);
    EXPECT_EQ(rec.receiverData.wagerTotal, 200);  // wagers kept
    EXPECT_EQ(rec.serverId, 20);                  // firstServerId, not moved by a Hit
    EXPECT_EQ(rec.lastReporterId, 20);

    EXPECT_TRUE(rec.applyUpdate(Report(10, 1, 2, GotBall)));
    EXPECT_EQ(rec.serverId, 10);
    EXPECT_EQ(rec.lastReporterId, 10);

    GameRecord before = rec;
    // Player 30 belongs to neither side. The report uses GotBall and new points on purpose, so the
    // server, last reporter or score would visibly change if it were let through.
    EXPECT_FALSE(rec.applyUpdate(Report(30, 5, 5, GotBall)));
    EXPECT_EQ(rec.serverId, before.serverId);
    EXPECT_EQ(rec.lastReporterId, before.lastReporterId);
    EXPECT_EQ(rec.senderData.points, before.senderData.points);
}

// Which side is "mine" follows from the player id given to init. Here 20 is the receiver, so the
// opponent is the sender.
TEST(GameRecord, SidesAndQueries)
{
    GameRecord rec;
    rec.init(GameInvite(), 20);
    EXPECT_TRUE(rec.isMyGame());
    EXPECT_EQ(rec.myData(), &rec.receiverData);
    EXPECT_EQ(rec.opponentData(), &rec.senderData);
    EXPECT_FALSE(rec.anyPointScored());
    // Points count from either column of a report: the sender has none of its own, but it reports
    // one for the opponent.
    rec.senderData.opponentPoints = 1;
    EXPECT_TRUE(rec.anyPointScored());
    EXPECT_FALSE(rec.anySurrender());
    rec.receiverData.state = Surrendered;
    EXPECT_TRUE(rec.anySurrender());

    GameRecord spectator;
    // Id 55 matches neither player, so both data pointers are null. Callers must test them first,
    // and myReportShowsWin has to cope with that and answer false.
    spectator.init(GameInvite(), 55);
    EXPECT_FALSE(spectator.isMyGame());
    EXPECT_EQ(spectator.myData(), nullptr);
    EXPECT_EQ(spectator.opponentData(), nullptr);
    EXPECT_FALSE(spectator.myReportShowsWin());

    InviteData ai = GameInvite();
    ai.receiver.playerId = AiPlayerId;
    GameRecord aiRec;
    aiRec.init(ai, 10);
    EXPECT_TRUE(aiRec.opponentIsAi());
    EXPECT_FALSE(rec.opponentIsAi());
}

// The sender's state alone selects the rule; the receiver's state is Finished in every case and
// does not matter. A surrender outranks the score: at 4:0 a sender that gave up still loses to
// player 20.
TEST(GameRecord, DecideWinnerBySenderState)
{
    struct Case {
        PlayerGameState senderState;
        uint8_t senderPoints, receiverPoints;
        int32_t winner;
    } cases[] = {
        {Finished, 5, 2, 10}, {Finished, 2, 5, 20}, {Finished, 3, 3, 20},  // equal points: the receiver
        {Surrendered, 4, 0, 20}, {OpponentSurrendered, 0, 4, 10}, {Hit, 5, 0, -1}, {Rejected, 5, 0, -1},
        {Waiting, 0, 0, -1},
    };
    for (const Case& c : cases) {
        GameRecord rec;
        rec.init(GameInvite(), 10);
        // An old winner that must be overwritten in every case, with -1 while the match is
        // undecided.
        rec.winnerId = 77;
        rec.senderData.state = c.senderState;
        rec.senderData.points = c.senderPoints;
        rec.receiverData.points = c.receiverPoints;
        rec.receiverData.state = Finished;
        rec.decideWinner();
        EXPECT_EQ(rec.winnerId, c.winner) << int(c.senderState) << " " << int(c.senderPoints) << ":" << int(c.receiverPoints);
        EXPECT_EQ(rec.winnerIsMe(), c.winner == 10);
    }
}

// A finished match needs both sides finished, mirrored points, a leader and someone at the target
// score, so 4:2 fails when 5 are needed. A surrender must be confirmed by the other side. Two
// rejections agree whatever their points. A recorded winner must be -1 or one of the two players.
TEST(GameRecord, ReportsAgree)
{
    struct Case {
        PlayerGameData s, r;
        int32_t winner;
        bool agree, rejected;
        const char* what;
    } cases[] = {
        {Report(10, 5, 2, Finished), Report(20, 2, 5, Finished), -1, true, false, "finished 5:2, 5 to win"},
        {Report(10, 5, 2, Finished), Report(20, 2, 5, Hit), -1, false, false, "receiver still playing"},
        {Report(10, 3, 3, Finished), Report(20, 3, 3, Finished), -1, false, false, "finished level"},
        {Report(10, 4, 2, Finished), Report(20, 2, 4, Finished), -1, false, false, "nobody reached 5"},
        {Report(10, 5, 2, Finished), Report(20, 1, 5, Finished), -1, false, false, "points disagree"},
        {Report(10, 5, 2, Finished), Report(20, 2, 5, Finished), 10, true, false, "winner is a player"},
        {Report(10, 5, 2, Finished), Report(20, 2, 5, Finished), 30, false, false, "winner is a stranger"},
        {Report(10, 1, 2, Surrendered), Report(20, 2, 1, OpponentSurrendered), -1, true, false, "sender gave up"},
        {Report(10, 1, 2, OpponentSurrendered), Report(20, 2, 1, Surrendered), -1, true, false, "receiver gave up"},
        {Report(10, 1, 2, Surrendered), Report(20, 2, 1, Hit), -1, false, false, "surrender not seen"},
        {Report(10, 1, 2, Hit), Report(20, 2, 1, Surrendered), -1, false, false, "surrender not seen by sender"},
        {Report(10, 0, 0, Rejected), Report(20, 9, 9, Rejected), -1, true, true, "both rejected"},
        {Report(10, 2, 1, Rejected), Report(20, 1, 2, Hit), -1, true, true, "sender rejected, scores agree"},
        {Report(10, 2, 1, Hit), Report(20, 1, 2, Miss), -1, true, false, "running match"},
    };
    for (const Case& c : cases) {
        GameRecord rec;
        rec.init(GameInvite(1, 1), 10);
        // The table is written for a target of 5 points, so the test stops here if the default
        // ever changes.
        ASSERT_EQ(rec.pointsToWin, 5);
        rec.applyUpdate(c.s);
        rec.applyUpdate(c.r);
        // Set after both updates so that each case controls the winner being checked.
        rec.winnerId = c.winner;
        EXPECT_EQ(rec.reportsAgree(), c.agree) << c.what;
        EXPECT_EQ(rec.isRejected(), c.rejected) << c.what;
    }
}

TEST(GameRecord, MyReportShowsWin)
{
    struct Case {
        PlayerGameData mine, other;
        bool win;
    } cases[] = {
        {Report(10, 3, 1, Finished), Report(20, 0, 0, Waiting), true},
        {Report(10, 1, 3, Finished), Report(20, 3, 1, Finished), false},
        {Report(10, 0, 2, OpponentSurrendered), Report(20, 0, 0, Hit), true},
        {Report(10, 0, 2, Hit), Report(20, 0, 0, Surrendered), true},
        {Report(10, 2, 2, Hit), Report(20, 2, 2, Hit), false},
    };
    for (const Case& c : cases) {
        GameRecord rec;
        rec.init(GameInvite(), 10);
        rec.applyUpdate(c.mine);
        rec.applyUpdate(c.other);
        EXPECT_EQ(rec.myReportShowsWin(), c.win);
    }
}

TEST(PlayerGameData, WagersAndDeepCopy)
{
    PlayerGameData d;
    d.reset(10);
    d.addSpectatorWager(7, Coin(200));
    d.addSpectatorWager(8, Coin(50));
    // A second bet by the same player is added to the first entry, so 200 + 300 gives 500 in one
    // entry and the list stays at two. The total is 500 + 50 = 550.
    d.addSpectatorWager(7, Coin(300));
    ASSERT_EQ(d.wagers.size(), 2u);
    EXPECT_EQ(d.wagers[0].bettorId, 7);
    EXPECT_EQ(d.wagerBy(7), Coin(500));
    EXPECT_EQ(d.wagerBy(8), Coin(50));
    // A player without a bet yields zero coins, not an error.
    EXPECT_EQ(d.wagerBy(9), Coin(0));
    EXPECT_EQ(d.wagerTotal, 550);

    // The copy must own its list: one more coin makes 501 there and leaves the original at 500.
    // Game records are copied as snapshots, so shared storage would change both.
    PlayerGameData copy = d;
    copy.addSpectatorWager(7, Coin(1));
    EXPECT_EQ(d.wagerBy(7), Coin(500));
    EXPECT_EQ(copy.wagerBy(7), Coin(501));

    // Reusing the object for another player must drop the old bets together with their total, or
    // the two would disagree.
    d.reset(11);
    EXPECT_TRUE(d.wagers.empty());
    EXPECT_EQ(d.wagerTotal, 0);
    EXPECT_EQ(d.state, Waiting);
    EXPECT_EQ(d.playerId, 11);

    // Runs through all eight values that fit the 3-bit wire field. The check treats the finished
    // states as one unbroken range from Finished to Rejected, so a state inserted between them
    // would count as finished.
    for (int s = 0; s < 8; ++s) {
        d.state = PlayerGameState(s);
        EXPECT_EQ(d.isFinished(), s >= Finished && s <= Rejected) << s;
    }
}
