// Invitations, presence, levels and chat as the lobby server keeps them.

#include "ChatRules.h"
#include "Levels.h"
#include "ServerSession.h"

using namespace servertest;

namespace {

using LobbyRules = ServerSession;

int32_t LastInvitationId(const Screens& s)
{
    return s.invitations.empty() ? -1 : s.invitations.back().invitationId;
}

} // namespace

// A player whose own game is starting or running can neither send nor accept another
// invitation; the refusal is a line the client shows, and the other invitations are closed.
TEST_F(LobbyRules, ASecondInvitationIsRefused)
{
    startServer();
    GameClient& a = loggedIn("ada");
    GameClient& b = loggedIn("ben");
    GameClient& c = loggedIn("cy");
    GameClient& d = loggedIn("dee");
    ASSERT_TRUE(sees(a, b) && sees(a, c) && sees(a, d) && sees(c, d));

    // a invites b and c; c also invites a; b accepts.
    invite(a, c, invitation(a, c));
    const int32_t toC = LastInvitationId(c.screens);
    invite(c, a, invitation(c, a));
    const int32_t fromC = LastInvitationId(a.screens);
    const InviteData toB = invite(a, b, invitation(a, b));
    b.manager.acceptInvitation(toB, false, false);
    ASSERT_TRUE(runUntil([&] { return server->hasOwnGame(a.id()); }));

    // The other invitations of a are closed for both their sides.
    ASSERT_TRUE(runUntil([&] { return c.screens.hasState(toC, SystemCanceled) && c.screens.hasState(fromC, SystemCanceled); }));
    EXPECT_TRUE(a.screens.hasState(toC, SystemCanceled));
    // c accepts anyway: nothing is started.
    InviteData stale = c.screens.invitations[0];
    c.manager.acceptInvitation(stale, false, false);
    settle();
    EXPECT_FALSE(server->hasOwnGame(c.id()));

    struct Case {
        const char* what;
        GameClient* from;
        GameClient* to;
        std::wstring line; // what the refused player reads, empty: "not available"
    } cases[] = {
        {"a in a game invites d", &a, &d, L"You cannot invite while your own game is starting or running."},
        {"b in a game invites d", &b, &d, L"You cannot invite while your own game is starting or running."},
        {"d invites a, who is in a game", &d, &a, L"is not available to play"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t pending = k.to->screens.invitations.size();
        k.from->manager.sendInvitation(invitation(*k.from, *k.to), false, false);
        ASSERT_TRUE(runUntil([&] { return k.from->screens.hasChat(k.line); }));
        settle();
        EXPECT_EQ(k.to->screens.invitations.size(), pending);
    }
}

// Leaving the lobby or logging out closes the player's invitations on both sides: no row is
// left waiting, and the same invitation can be sent again.
TEST_F(LobbyRules, InvitationsCloseWhenEitherPartyLeavesTheLobby)
{
    enum Who { SenderLeaves, ReceiverLeaves, SenderLogsOut };
    for (const Who who : {SenderLeaves, ReceiverLeaves, SenderLogsOut}) {
        SCOPED_TRACE(int(who));
        startServer();
        GameClient& a = loggedIn("fay");
        GameClient& b = loggedIn("gus");
        ASSERT_TRUE(sees(a, b));
        const int32_t first = invite(a, b, invitation(a, b)).invitationId;
        ASSERT_NE(first, -1);
        GameClient& leaver = who == ReceiverLeaves ? b : a;
        GameClient& stayer = who == ReceiverLeaves ? a : b;
        if (who == SenderLogsOut)
            leaver.manager.logout();
        else
            leaver.manager.leaveLobby(0);
        ASSERT_TRUE(runUntil([&] { return stayer.screens.hasState(first, SystemCanceled); }));
        if (who == SenderLogsOut)
            continue;
        enter(leaver);
        ASSERT_TRUE(sees(a, b));
        const int32_t second = invite(a, b, invitation(a, b)).invitationId;
        EXPECT_NE(second, first);
        EXPECT_FALSE(a.screens.hasChat(L"you have already invited"));
    }
}

// Not available, away or asleep is the last session's: a new log-in is in the lobby, available
// and awake, as the client's own box says.
TEST_F(LobbyRules, AvailabilityStartsAfreshAtEachLogIn)
{
    startServer();
    GameClient& a = loggedIn("hal");
    GameClient& b = loggedIn("ida");
    ASSERT_TRUE(sees(a, b));
    a.manager.server->c2mReportPlayerUpdate(InChallenge, NotAvailable, Minimized);
    ASSERT_TRUE(runUntil([&] { return b.screens.players[a.id()].data.status == NotAvailable; }));
    const int32_t id = a.id();
    a.manager.logout();
    ASSERT_TRUE(runUntil([&] { return server->player(id) == nullptr; }));

    GameClient& again = loggedIn("hal");
    ASSERT_EQ(again.id(), id);
    const PlayerData& d = server->player(id)->data;
    EXPECT_EQ(d.state, InLobby);
    EXPECT_EQ(d.status, Available);
    EXPECT_EQ(d.window, Open);
    ASSERT_TRUE(sees(again, b));
    // b's row of the earlier session may still stand until the news of the new one arrives.
    EXPECT_TRUE(runUntil([&] { return b.screens.players[id].data.status == Available; }));
    const InviteData pending = invite(b, again, invitation(b, again));
    EXPECT_EQ(pending.state, Pending);
}

TEST(Levels, TheTableGivesLevelAndExperienceToTheNext)
{
    struct Case {
        int32_t experience;
        int level;
        int32_t toNext;
    } cases[] = {
        {0, 1, 100}, {99, 1, 1}, {100, 2, 150}, {249, 2, 1}, {250, 3, 200}, {10449, 19, 1}, {10450, 20, 0}, {99999, 20, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lobbyd::LevelFor(c.experience), c.level) << c.experience;
        EXPECT_EQ(lobbyd::ToNextLevel(c.experience), c.toNext) << c.experience;
    }
    for (int i = 1; i < lobbyd::MaxLevel; ++i)
        EXPECT_GT(lobbyd::LevelThresholds[i], lobbyd::LevelThresholds[i - 1]);
}

TEST(Levels, LossesTakeTheStoredCoinsFirstAndWinsGoToTheStored)
{
    PlayerData p;
    int64_t day = -1;
    p.storedCoins = Coin::fromWhole(100);
    EXPECT_TRUE(lobbyd::GrantDailyCoins(p, day, 20000));
    EXPECT_EQ(p.dailyCoins, lobbyd::DailyAllowance);
    EXPECT_FALSE(lobbyd::GrantDailyCoins(p, day, 20000)) << "once a day";
    EXPECT_EQ(lobbyd::TakeCoins(p, Coin::fromWhole(95)), Coin::fromWhole(95));
    EXPECT_EQ(p.storedCoins, Coin::fromWhole(5));
    EXPECT_EQ(p.dailyCoins, lobbyd::DailyAllowance);
    EXPECT_EQ(lobbyd::TakeCoins(p, Coin::fromWhole(8)), Coin::fromWhole(8));
    EXPECT_EQ(p.storedCoins, Coin());
    EXPECT_EQ(p.dailyCoins, Coin::fromWhole(7));
    EXPECT_EQ(lobbyd::TakeCoins(p, Coin::fromWhole(500)), Coin::fromWhole(7)) << "never below zero";
    EXPECT_EQ(p.spendableCoins(), Coin());
    lobbyd::GiveCoins(p, Coin::fromWhole(7));
    EXPECT_EQ(p.storedCoins, Coin::fromWhole(7));
    EXPECT_TRUE(lobbyd::GrantDailyCoins(p, day, 20001));
    EXPECT_EQ(p.dailyCoins, lobbyd::DailyAllowance) << "what is left does not carry over";
}

// A win that crosses the table's threshold raises the level the client sees, so the results
// panel can show the level-up; one just short of it does not.
TEST_F(LobbyRules, AWinAtTheThresholdRaisesTheLevel)
{
    const int32_t win = lobbyd::BattleExperience + lobbyd::VictoryExperience;
    struct Case {
        int32_t experience;
        int level;
        int32_t toNext;
        int points;
    } cases[] = {
        {100 - win - 1, 1, 1, 3},
        {100 - win, 2, 150, 5},
    };
    const char* names[][2] = {{"jo", "kai"}, {"lu", "max"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.experience);
        startServer();
        GameClient& a = loggedIn(names[i][0]);
        GameClient& b = loggedIn(names[i][1]);
        ASSERT_TRUE(sees(a, b));
        data(a).experience = k.experience;
        data(a).unassignedPoints = 0;
        const int32_t id = playing(a, b, invitation(a, b));
        ASSERT_NE(id, -1);
        send(a, id, report(a, 3, 1, Finished));
        send(b, id, report(b, 1, 3, Finished));
        // Each side hears of the result on its own link: wait for both.
        ASSERT_TRUE(runUntil([&] {
            return a.manager.server->myPlayerData.experience == k.experience + win &&
                   b.screens.players[a.id()].data.experience == k.experience + win;
        }));
        const PlayerData& mine = a.manager.server->myPlayerData;
        EXPECT_EQ(mine.level, k.level);
        EXPECT_EQ(mine.toNextLevel, k.toNext);
        EXPECT_EQ(mine.unassignedPoints, k.level == 2 ? lobbyd::SkillPointsPerLevel : 0);
        EXPECT_EQ(b.screens.players[a.id()].data.level, k.level);
        EXPECT_EQ(count("level", {{"player", "\"" + std::string(names[i][0]) + "\""}}), k.level == 2 ? 1u : 0u);
    }
}

// The day's coins come at the first log-in of a day, once.
TEST_F(LobbyRules, DailyCoinsComeOnceADay)
{
    startServer();
    GameClient& a = logIn("ned");
    ASSERT_TRUE(runUntil([&] { return a.manager.server->myPlayerData.playerId == a.id(); }));
    EXPECT_EQ(a.manager.server->myPlayerData.dailyCoins, lobbyd::DailyAllowance);
    EXPECT_EQ(a.manager.server->myPlayerData.storedCoins, lobbyd::StartingCoins);
    const int32_t id = a.id();
    data(a).dailyCoins = Coin::fromWhole(3);
    a.manager.logout();
    ASSERT_TRUE(runUntil([&] { return server->player(id) == nullptr; }));
    logIn("ned");
    EXPECT_EQ(server->account(id)->data.dailyCoins, Coin::fromWhole(3)) << "not twice on one day";
    clients.back()->manager.logout();
    ASSERT_TRUE(runUntil([&] { return server->player(id) == nullptr; }));
    unixSeconds += 86400;
    logIn("ned");
    EXPECT_EQ(server->account(id)->data.dailyCoins, lobbyd::DailyAllowance);
}

TEST(ChatRules, TextIsCutTo255UnitsAndCleaned)
{
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"hello\r\n[SYSTEM]: The lobby moves", L"hello[SYSTEM]: The lobby moves"},
        {L"\x1b[31mred\x1b[0m\a\x7f\x85\x9f!", L"[31mred[0m!"},
        {L"caf\u00e9 \u20ac \u00a0", L"caf\u00e9 \u20ac \u00a0"},
        {std::wstring(300, L'x'), std::wstring(255, L'x')},
        {std::wstring(254, L'x') + L"\U0001F600", std::wstring(254, L'x')},
        {std::wstring(253, L'x') + L"\U0001F600", std::wstring(253, L'x') + L"\U0001F600"},
        {L"\r\n\t", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lobbyd::CleanChat(c.in), c.out) << c.in.size();
    EXPECT_EQ(lobbyd::CleanName("eve\r\n[SYSTEM]\x1b"), "eve[SYSTEM]");
    EXPECT_EQ(lobbyd::CleanName("Jos\xe9 \x80"), "Jos\xe9 \x80") << "Windows-1252 letters stay";
}

// What another player types reaches the lobby without controls and no longer than a line.
TEST_F(LobbyRules, ChatIsCutTo255CharactersAndCleaned)
{
    startServer();
    GameClient& a = loggedIn("ola");
    GameClient& b = loggedIn("pia");
    ASSERT_TRUE(sees(a, b));
    b.manager.sendChat(0xFFFFFFFF, L"hi\r\n[SYSTEM]: " + std::wstring(400, L'z'));
    b.manager.sendChat(uint32_t(a.id()), L"\n\r\x1b");
    b.manager.sendChat(uint32_t(a.id()), L"private\x07 line");
    ASSERT_TRUE(runUntil([&] { return a.screens.hasChat(L"private line"); }));
    std::vector<std::wstring> fromB;
    for (const auto& [sender, text] : a.screens.chat)
        if (sender == b.id())
            fromB.push_back(text);
    ASSERT_EQ(fromB.size(), 2u) << "a line of controls alone is not passed on";
    EXPECT_EQ(fromB[0], L"hi[SYSTEM]: " + std::wstring(255 - 12, L'z'));
    EXPECT_EQ(fromB[1], L"private line");
}

// A wager the receiver cannot cover is refused at the accept; both sides' rows close, so the
// sender is not left with an invitation nobody can answer.
TEST_F(LobbyRules, AnAcceptTheReceiversCoinsCannotCoverClosesBothRows)
{
    startServer();
    GameClient& a = loggedIn("eve");
    GameClient& b = loggedIn("fay");
    ASSERT_TRUE(sees(a, b));
    InviteData inv = invitation(a, b);
    inv.receiver.wager = Coin(coins(b).amount + 100);
    const InviteData pending = invite(a, b, inv);
    b.manager.acceptInvitation(pending, false, false);
    ASSERT_TRUE(runUntil([&] { return b.screens.hasState(pending.invitationId, SystemCanceled); }));
    ASSERT_TRUE(runUntil([&] { return a.screens.hasState(pending.invitationId, SystemCanceled); }));
    EXPECT_FALSE(server->hasOwnGame(a.id()));
}
