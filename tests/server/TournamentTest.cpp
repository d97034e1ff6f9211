// Tournaments from the operator's file: the book's format, and tournament games played on the
// server with real clients.

#include "ServerSession.h"

#include "Tournaments.h"

using namespace servertest;

namespace {

const char* const Book = R"(# two tournaments
[tournament 4]
name = Spring Open
court = 2
drag = 1
rules = 1
maxScore = 0
gameWait = 0
ends = 2027-03-01 12:00
endText = March 1
player = 3 0 rita
player = 3 0 sven
player = 0 2 tom

[tournament 5]
name = Closed Circle
exclusive = 1
court = 2
drag = 1
rules = 1
ends = 2027-03-01 12:00
player = 4 0 uma
)";

} // namespace

TEST(TournamentBook, ReadsTheFileAndRanksItsPlayers)
{
    lobbyd::TournamentBook book;
    std::string error;
    ASSERT_TRUE(book.parse(Book, &error)) << error;
    const lobbyd::Tournament* t = book.find(4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->data.name, "Spring Open");
    EXPECT_EQ(t->data.court, 2);
    EXPECT_EQ(t->data.drag, 1);
    EXPECT_EQ(t->data.rules, 1);
    EXPECT_EQ(t->data.endText, "March 1");
    EXPECT_EQ(t->endsAt, 1803902400);
    EXPECT_EQ(book.find(5)->data.endText, "2027-03-01 12:00 UTC");
    EXPECT_EQ(book.standing(4, "tom")->rank, 1);
    EXPECT_EQ(book.standing(4, "tom")->victoryValue, 3);
    EXPECT_EQ(book.standing(4, "rita")->rank, 2);
    EXPECT_TRUE(book.allowed("rita", "sven"));
    EXPECT_FALSE(book.allowed("rita", "tom")) << "no battles left";
    EXPECT_FALSE(book.allowed("rita", "uma")) << "an exclusive tournament of another id";
    EXPECT_FALSE(book.allowed("rita", "rita"));

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"name = x\n", "line 1: a setting before the first [tournament N]"},
        {"[tournament 1]\nends = 2027-01-01 00:00\ncourt = 6\n", "line 3: court must be 0..5"},
        {"[tournament 1]\nplayer = ten 0 x\nends = 2027-01-01 00:00\n", "line 2: expected player = BATTLES VICTORIES NAME"},
        {"[tournament 1]\nends = tomorrow\n", "line 2: ends must be YYYY-MM-DD HH:MM (UTC)"},
        {"[tournament 1]\nname = x\n", "line 0: tournament 1 has no ends = time"},
        {"[tournament 1]\nends = 2027-01-01 00:00\ncolour = red\n", "line 3: unknown setting colour"},
        {"[tournament 1]\nends = 2027-01-01 00:00\n[tournament 1]\n", "line 3: tournament 1 twice"},
        {"[tournament 1]\nends = 2027-01-01 00:00\nplayer = 1 0 Rita\nplayer = 2 0  rita \n",
         "line 4: player rita is no account name or is named twice"},
    };
    for (const Bad& b : bad) {
        lobbyd::TournamentBook other;
        std::string why;
        EXPECT_FALSE(other.parse(b.text, &why)) << b.text;
        EXPECT_EQ(why, b.message);
    }
    // The file's names are accounts: case and spaces fold as at the log-in.
    lobbyd::TournamentBook folded;
    ASSERT_TRUE(folded.parse("[tournament 2]\nends = 2027-01-01 00:00\nplayer = 2 0 Rita  Smith\n"
                             "player = 2 0 sven\n",
                             &error))
        << error;
    ASSERT_NE(folded.standing(2, " rita smith"), nullptr);
    EXPECT_EQ(folded.standing(2, "RITA SMITH")->battles, 2);
    EXPECT_TRUE(folded.allowed("rita smith", "Sven"));
    EXPECT_FALSE(folded.allowed("rita smith", "Rita Smith"));
    EXPECT_EQ(folded.tournamentOf("Rita Smith"), folded.find(2));

    EXPECT_FALSE(book.load("/nonexistent/tournaments.ini", &error));
    EXPECT_NE(book.find(4), nullptr) << "a failed load keeps the book";
}

// The sample file that scripts/run starts the server with is one the server reads.
TEST(TournamentBook, TheSampleFileLoads)
{
    lobbyd::TournamentBook book;
    std::string error;
    ASSERT_TRUE(book.load(std::string(KORVANA_SOURCE_DIR) + "/server/tournaments.sample.ini", &error)) << error;
    EXPECT_FALSE(book.all().empty());
}

namespace {

class TournamentSession : public ServerSession {
protected:
    void SetUp() override
    {
        ServerSession::SetUp();
        startServer();
        std::string error;
        ASSERT_TRUE(server->tournaments().parse(Book, &error)) << error;
        unixSeconds = 1803902400 - 3600; // an hour before the end
    }
};

} // namespace

// A tournament game: the players learn their tournament and that they may play each other,
// the game costs each a battle and counts the winner the loser's value in victories; at the
// end of the tournament the best get their trophies.
TEST_F(TournamentSession, AGameCostsABattleAndCountsAVictory)
{
    GameClient& r = loggedIn("rita");
    GameClient& s = loggedIn("sven");
    GameClient& t = loggedIn("tom");
    GameClient& v = loggedIn("vic"); // in no tournament
    ASSERT_TRUE(sees(r, s) && sees(r, t) && sees(r, v));
    EXPECT_EQ(data(r).tournamentId, 4);
    EXPECT_EQ(data(r).battles, 3);
    EXPECT_EQ(data(v).tournamentId, -1);

    // The record of the tournament reaches the client's cache when a player of it arrives.
    ASSERT_TRUE(runUntil([&] { return r.manager.findTournament(4) != nullptr; }));
    EXPECT_EQ(r.manager.findTournament(4)->name, "Spring Open");
    ASSERT_TRUE(runUntil([&] {
        return r.screens.allowedWith.count(s.id()) && r.screens.allowedWith.count(t.id()) &&
               s.screens.allowedWith.count(r.id());
    }));
    EXPECT_TRUE(r.screens.allowedWith[s.id()]);
    EXPECT_FALSE(r.screens.allowedWith[t.id()]) << "tom has no battles";
    EXPECT_TRUE(s.screens.allowedWith[r.id()]);

    // Nobody plays a tournament game with a player it may not play.
    InviteData refused = invitation(r, t);
    refused.sender.tournamentId = refused.receiver.tournamentId = 4;
    r.manager.sendInvitation(refused, false, false);
    ASSERT_TRUE(runUntil([&] { return r.screens.hasChat(L"A tournament game with that player is not possible now."); }));

    // The invitation carries the tournament's settings and the players' worth, whatever came.
    InviteData inv = invitation(r, s, 7);
    inv.sender.tournamentId = inv.receiver.tournamentId = 4;
    inv.court = 0;
    const InviteData pending = invite(r, s, inv);
    EXPECT_TRUE(pending.isTournament());
    EXPECT_EQ(pending.court, 2);
    EXPECT_EQ(pending.sender.wager, Coin());
    EXPECT_EQ(pending.sender.worth, 1);
    s.manager.acceptInvitation(pending, false, false);
    ASSERT_TRUE(runUntil([&] { return r.manager.isPeerConnected() && s.manager.isPeerConnected(); }));
    const int32_t id = r.manager.getPeer()->gameId();
    ASSERT_TRUE(runUntil([&] { return game(id) && game(id)->started; }));
    const Coin rCoins = coins(r);
    send(s, id, report(s, 1, 3, Finished));
    send(r, id, report(r, 3, 1, Finished));
    ASSERT_TRUE(runUntil([&] { return game(id) == nullptr; }));
    ASSERT_TRUE(runUntil([&] { return r.manager.server->myPlayerData.battles == 2; }));
    const PlayerData& mine = r.manager.server->myPlayerData;
    EXPECT_EQ(mine.victories, 1);
    EXPECT_EQ(mine.rank, 2);
    EXPECT_EQ(coins(r), rCoins) << "a tournament game is played for no coins";
    ASSERT_TRUE(runUntil([&] { return s.manager.server->myPlayerData.battles == 2; }));
    EXPECT_EQ(s.manager.server->myPlayerData.victories, 0);
    EXPECT_EQ(s.manager.server->myPlayerData.rank, 3);
    EXPECT_EQ(data(r).victoryValue, 2) << "one player behind rita now";
    EXPECT_TRUE(runUntil([&] { return t.screens.players[r.id()].data.victories == 1; })) << "the lobby sees the standing";

    // The tournament's end: tom first, rita second; sven has no victory, so no trophy.
    unixSeconds = 1803902400;
    ASSERT_TRUE(runUntil([&] { return r.manager.server->myPlayerData.silverTrophies == 1; }));
    EXPECT_EQ(data(t).goldTrophies, 1);
    EXPECT_EQ(data(s).goldTrophies + data(s).silverTrophies + data(s).bronzeTrophies, 0);
    EXPECT_FALSE(server->tournaments().allowed("rita", "sven"));
    ASSERT_TRUE(runUntil([&] { return !r.screens.allowedWith[s.id()]; }));
    EXPECT_EQ(count("tournament_end", {{"id", "4"}}), 1u);
}

// What tournament games moved outlives the server: a new one on the same records takes the
// standings from them, not the file's starting line; the day's coins are not given twice; a
// tournament ended is not ended again, and a trophy won before its player had an account
// waits for it across restarts.
TEST_F(ServerSession, StandingsTrophiesAndTheDaysCoinsOutliveARestart)
{
    lobbyd::LobbyOptions options;
    options.databasePath = home.data() + "/lobbyd.db";
    unixSeconds = 1803902400 - 3600;
    auto start = [&] {
        startServer(options);
        std::string error;
        ASSERT_TRUE(server->tournaments().parse(Book, &error)) << error;
        server->restoreTournaments();
    };
    start();
    {
        GameClient& r = loggedIn("rita");
        GameClient& s = loggedIn("sven");
        ASSERT_TRUE(sees(r, s));
        InviteData inv = invitation(r, s);
        inv.sender.tournamentId = inv.receiver.tournamentId = 4;
        s.manager.acceptInvitation(invite(r, s, inv), false, false);
        ASSERT_TRUE(runUntil([&] { return r.manager.isPeerConnected() && s.manager.isPeerConnected(); }));
        const int32_t id = r.manager.getPeer()->gameId();
        ASSERT_TRUE(runUntil([&] { return game(id) && game(id)->started; }));
        send(s, id, report(s, 1, 3, Finished));
        send(r, id, report(r, 3, 1, Finished));
        ASSERT_TRUE(runUntil([&] { return game(id) == nullptr; }));
        EXPECT_EQ(data(r).battles, 2);
        EXPECT_EQ(data(r).victories, 1);
    }
    {
        lobbyd::Store look(options.databasePath);
        lobbyd::StoredAccount rita;
        ASSERT_TRUE(look.findAccount("rita", &rita));
        EXPECT_EQ(rita.dailyGrantDay, unixSeconds / 86400);
    }

    start();
    {
        GameClient& r = loggedIn("rita");
        GameClient& s = loggedIn("sven");
        EXPECT_EQ(data(r).battles, 2);
        EXPECT_EQ(data(r).victories, 1);
        EXPECT_EQ(data(r).rank, 2);
        EXPECT_EQ(data(s).battles, 2);
        EXPECT_EQ(data(s).victories, 0);
        const lobbyd::TournamentStanding* tom = server->tournaments().standing(4, "tom");
        ASSERT_NE(tom, nullptr);
        EXPECT_EQ(tom->victories, 2) << "no record of tom: the file's line stands";
        // The end: tom, who never logged in, wins gold; rita silver.
        unixSeconds = 1803902400;
        ASSERT_TRUE(runUntil([&] { return data(r).silverTrophies == 1; }));
        EXPECT_EQ(count("tournament_end", {{"id", "4"}}), 1u);
    }

    start();
    GameClient& t = loggedIn("Tom");
    GameClient& r = loggedIn("rita");
    settle();
    EXPECT_EQ(data(t).goldTrophies, 1);
    EXPECT_EQ(data(r).silverTrophies, 1) << "the tournament ended once";
    EXPECT_EQ(count("tournament_end"), 0u);
    EXPECT_TRUE(server->tournaments().find(4)->over);

    start();
    GameClient& tomAgain = loggedIn("Tom"); // the file says "tom"
    EXPECT_EQ(data(tomAgain).goldTrophies, 1) << "handed over once";
}
