// How a lobby game ends: only the side that gives up can lose by surrender, disagreeing
// reports move nothing, an abandoned start gives everything back, and nobody reports for
// another player.

#include "ServerSession.h"

using namespace servertest;

namespace {

class Settlement : public ServerSession {
protected:
    // a and b in a started wager game of 10 coins a side, c backs a with 5.
    void SetUp() override
    {
        ServerSession::SetUp();
        startServer();
        a = &loggedIn("anna");
        b = &loggedIn("bert");
        c = &loggedIn("cleo");
        ASSERT_TRUE(sees(*a, *b) && sees(*a, *c) && sees(*b, *c));
    }
    int32_t wagerGame(bool untilPlay)
    {
        // 10 s for bets, so the bet comes before the start.
        const int32_t id = accepted(*a, *b, invitation(*a, *b, 10, 1));
        if (id == -1)
            return -1;
        c->manager.server->c2mEnterSpectatorWager(id, a->id(), Coin::fromWhole(5));
        if (!runUntil([&] { return game(id) && !game(id)->wagers.empty(); }))
            return -1;
        before = {coins(*a), coins(*b), coins(*c)};
        if (untilPlay) {
            if (!runUntil([&] { return game(id) && game(id)->started; }))
                return -1;
            for (GameClient* x : {a, b})
                x->manager.getPeer()->gameInitSent = true;
        }
        return id;
    }
    std::vector<int32_t> coinsNow() { return {coins(*a).amount, coins(*b).amount, coins(*c).amount}; }
    std::vector<int32_t> coinsBefore() { return {before[0].amount, before[1].amount, before[2].amount}; }

    GameClient* a = nullptr;
    GameClient* b = nullptr;
    GameClient* c = nullptr;
    std::vector<Coin> before;
};

} // namespace

// "The opponent surrendered" from one side decides nothing; the other side's own surrender
// (its report, or its link ending) does.
TEST_F(Settlement, AOneSidedSurrenderClaimMovesNothing)
{
    enum Then { OwnReport, LinkEnds };
    for (const Then then : {OwnReport, LinkEnds}) {
        SCOPED_TRACE(then == OwnReport ? "own report" : "link ends");
        if (then == LinkEnds) {
            TearDown();
            SetUp();
        }
        const int32_t id = wagerGame(true);
        ASSERT_NE(id, -1);
        send(*b, id, report(*b, 2, 0, Hit));
        send(*a, id, report(*a, 0, 2, OpponentSurrendered));
        settle(300);
        ASSERT_NE(game(id), nullptr) << "settled on a's word alone";
        EXPECT_EQ(coinsNow(), coinsBefore());
        EXPECT_EQ(count("game"), 0u);

        if (then == OwnReport)
            send(*b, id, report(*b, 2, 0, Surrendered));
        else
            b->manager.logout();
        ASSERT_TRUE(runUntil([&] { return game(id) == nullptr; }));
        settle();
        EXPECT_EQ(coins(*a).amount, before[0].amount + 1000);
        EXPECT_EQ(coins(*b).amount, before[1].amount - 1000);
        EXPECT_EQ(coins(*c).amount, before[2].amount + 500);
        EXPECT_EQ(count("game", {{"id", std::to_string(id)}, {"winner", "\"anna\""}}), 1u);
    }
}

TEST_F(Settlement, DisagreeingReportsMoveNothingAndAreRecordedDisputed)
{
    struct Case {
        const char* what;
        int ap, ao;
        PlayerGameState as;
        int bp, bo;
        PlayerGameState bs;
        bool disputed;
    } cases[] = {
        {"both claim the win", 3, 1, Finished, 3, 1, Finished, true},
        {"different scores", 3, 1, Finished, 0, 3, Finished, true},
        {"a finished, b claims a gave up", 3, 1, Finished, 1, 3, OpponentSurrendered, true},
        {"each claims the other gave up", 1, 1, OpponentSurrendered, 1, 1, OpponentSurrendered, true},
        {"neither reached the points", 2, 1, Finished, 1, 2, Finished, true},
        {"the same result", 3, 1, Finished, 1, 3, Finished, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        const int32_t id = wagerGame(true);
        ASSERT_NE(id, -1);
        send(*a, id, report(*a, k.ap, k.ao, k.as));
        send(*b, id, report(*b, k.bp, k.bo, k.bs));
        ASSERT_TRUE(runUntil([&] { return game(id) == nullptr; }));
        settle();
        if (k.disputed) {
            EXPECT_EQ(coinsNow(), coinsBefore());
            EXPECT_EQ(count("disputed", {{"game", std::to_string(id)}}), 1u);
            EXPECT_EQ(count("game"), 0u);
            EXPECT_EQ(data(*a).experience, 0);
            // Both are told the result was refused.
            for (GameClient* x : {a, b}) {
                ASSERT_TRUE(runUntil([&] { return !x->screens.ends.empty(); }));
                EXPECT_EQ(x->screens.ends.back().first.state, Rejected);
                EXPECT_EQ(x->screens.ends.back().second.state, Rejected);
            }
        } else {
            EXPECT_EQ(coins(*a).amount, before[0].amount + 1000);
            EXPECT_EQ(coins(*c).amount, before[2].amount + 500);
            EXPECT_EQ(count("disputed"), 0u);
        }
    }
}

// However the start is given up, before any play: the stakes and the bet stay where they
// were, nobody wins or loses a battle, and both players are told the game did not start.
TEST_F(Settlement, AnAbandonedStartRefundsEveryone)
{
    enum Way { SenderWithoutId, ReceiverWithId, ServerWindowEnds, ReceiverLogsOut, BeforeTheStart };
    for (const Way way : {SenderWithoutId, ReceiverWithId, ServerWindowEnds, ReceiverLogsOut, BeforeTheStart}) {
        SCOPED_TRACE(int(way));
        TearDown();
        SetUp();
        const int32_t id = wagerGame(way != BeforeTheStart);
        ASSERT_NE(id, -1);
        const PlayerData aBefore = data(*a), bBefore = data(*b);
        switch (way) {
        case SenderWithoutId: a->manager.server->c2mReportGameDidNotStart(-1); break;
        case ReceiverWithId: b->manager.server->c2mReportGameDidNotStart(id); break;
        case ServerWindowEnds: break; // both frozen: nobody reports anything
        case ReceiverLogsOut: b->manager.logout(); break;
        case BeforeTheStart: a->manager.server->c2mReportGameDidNotStart(-1); break;
        }
        ASSERT_TRUE(runUntil([&] { return game(id) == nullptr; }, 8000));
        settle();
        EXPECT_EQ(coinsNow(), coinsBefore());
        EXPECT_EQ(data(*a).experience, aBefore.experience);
        EXPECT_EQ(data(*b).experience, bBefore.experience);
        EXPECT_EQ(data(*a).battles, aBefore.battles);
        EXPECT_EQ(count("void", {{"game", std::to_string(id)}}), 1u);
        EXPECT_EQ(count("game"), 0u);
        for (GameClient* x : way == ReceiverLogsOut ? std::vector<GameClient*>{a, c} : std::vector<GameClient*>{a, b, c}) {
            ASSERT_TRUE(runUntil([&] { return !x->screens.ends.empty(); }));
            EXPECT_EQ(x->screens.ends.back().gameId, id);
            const std::wstring text = x->screens.ends.back().text;
            // The receiver's end is its link's end, or the sender's report of the link to it lost.
            if (way == ReceiverLogsOut)
                EXPECT_TRUE(text == L"the other player left" || text == L"the game did not start") << text;
            else
                EXPECT_EQ(text, L"the game did not start");
        }
    }
}

// Once play is under way, saying the game did not start is giving it up: a side cannot void
// a game it is losing.
TEST_F(Settlement, NoStartClaimedDuringPlayLosesTheGame)
{
    const int32_t id = wagerGame(true);
    ASSERT_NE(id, -1);
    send(*a, id, report(*a, 2, 0, Hit));
    settle();
    b->manager.server->c2mReportGameDidNotStart(id);
    ASSERT_TRUE(runUntil([&] { return game(id) == nullptr; }));
    settle();
    EXPECT_EQ(coins(*a).amount, before[0].amount + 1000);
    EXPECT_EQ(count("void"), 0u);
}

// Reports under another player's id, or on a game the sender is not in, change nothing and
// reach nobody.
TEST_F(Settlement, AReportUnderAnotherPlayersIdIsRefused)
{
    const int32_t id = wagerGame(true);
    ASSERT_NE(id, -1);
    send(*a, id, report(*a, 1, 0, Hit));
    ASSERT_TRUE(runUntil([&] { return game(id)->senderReport.points == 1; }));
    struct Case {
        const char* what;
        GameClient* from;
        GameClient* as;
        PlayerGameState state;
    } cases[] = {
        {"the opponent as a", b, a, Surrendered},
        {"a spectator as a", c, a, Surrendered},
        {"a spectator as itself", c, c, Finished},
        {"a as b", a, b, Surrendered},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t refused = count("refused_report");
        send(*k.from, id, report(*k.as, 0, 3, k.state));
        ASSERT_TRUE(runUntil([&] { return count("refused_report") > refused; }));
        ASSERT_NE(game(id), nullptr);
        EXPECT_EQ(game(id)->senderReport.points, 1);
        EXPECT_EQ(game(id)->senderReport.state, Hit);
        EXPECT_EQ(game(id)->receiverReport.state, Waiting);
        EXPECT_FALSE(game(id)->senderGaveUp || game(id)->receiverGaveUp);
    }
    EXPECT_EQ(coinsNow(), coinsBefore());
    // Nor may a client give the server's own verdict.
    send(*b, id, report(*b, 0, 1, Rejected));
    settle();
    EXPECT_EQ(game(id)->receiverReport.state, Waiting);
}

// Bets are paid at the end, so a spectator cannot bet the same coins twice.
TEST_F(Settlement, ASpectatorBetsNoMoreThanItsCoinsLeaveFree)
{
    const int32_t id = accepted(*a, *b, invitation(*a, *b, 10, 1));
    ASSERT_NE(id, -1);
    const int32_t all = coins(*c).amount;
    const Coin most(all - 100);
    c->manager.server->c2mEnterSpectatorWager(id, a->id(), most);
    ASSERT_TRUE(runUntil([&] { return game(id)->wagers.size() == 1; }));
    c->manager.server->c2mEnterSpectatorWager(id, b->id(), Coin(101));
    c->manager.server->c2mEnterSpectatorWager(id, b->id(), Coin(100));
    ASSERT_TRUE(runUntil([&] { return game(id)->wagers.size() == 2; }));
    settle();
    ASSERT_EQ(game(id)->wagers.size(), 2u);
    EXPECT_EQ(game(id)->wagers[1].amount, Coin(100));
}
