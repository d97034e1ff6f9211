// Records kept across restarts: a settled game survives kill -9 of a real korvana-lobbyd,
// top scores carry the time they were made; the state log is JSON that no name can break.

#include "Levels.h"
#include "LobbyServer.h"
#include "ServerTestSupport.h"
#include "StateLog.h"

#include "netlib/Platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TNL;
using servertest::Client;

namespace {

// A path that cannot be opened gives an empty string, not an error: the iterators are at their end
// at once. Callers can therefore poll a log that the child has not created yet.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// korvana-lobbyd of this build as a child process.
class ServerProcess {
public:
    // Starts the program and returns at once, so waitListening() has to follow before a client
    // connects. The log is emptied before the fork, because a second server in the same folder
    // writes to the same lobbyd.out and an old "listening" line would end its wait too early.
    ServerProcess(const servertest::TempFolder& folder, U16 port) : mLog(folder.file("lobbyd.out"))
    {
        const std::string program = std::string(KORVANA_TEST_DATA_DIR) + "/korvana-lobbyd";
        // These strings are built before the fork, which leaves the child with little more than
        // system calls between fork and exec.
        const std::string portText = std::to_string(port), db = folder.file("lobbyd.db"),
                          key = folder.file("lobbyd.key"), state = folder.file("state.log");
        ::truncate(mLog.c_str(), 0);
        mPid = ::fork();
        if (mPid == 0) {
            // Both output streams go to the log, where waitListening() looks for its line and
            // output() finds the text for a failure message. If execl() returns, the child leaves
            // through _exit(127), so it runs none of the test program's exit handlers, and
            // exited() notices the end.
            const int out = ::open(mLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(program.c_str(), program.c_str(), "--port", portText.c_str(), "--db", db.c_str(), "--key-file",
                    key.c_str(), "--state-log", state.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // Covers a test that leaves early on a failed ASSERT. After an explicit kill() it does
    // nothing, since mPid is then -1.
    ~ServerProcess() { kill(SIGKILL); }
    bool waitListening()
    {
        // A child that ends early stops the wait instead of letting it run to its limit. The
        // second exited() then sees mPid at -1, and waitpid(-1) with no children left returns -1
        // as well, so the result is still "exited". This relies on the test having no other child
        // process.
        return servertest::PumpUntil({}, nullptr, [&] {
            return ReadFile(mLog).find("listening") != std::string::npos || exited();
        }) && !exited();
    }
    void kill(int signal)
    {
        // The guard matters beyond a repeated call: ::kill() with -1 would signal every process
        // this user may signal, and with 0 the test's own process group.
        if (mPid <= 0)
            return;
        ::kill(mPid, signal);
        ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    std::string output() const { return ReadFile(mLog); }

private:
    // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps the
    // child, so the pid is dropped at once and kill() cannot signal a number the system has since
    // given to another process.
    bool exited() { return ::waitpid(mPid, nullptr, WNOHANG) == mPid ? (mPid = -1, true) : false; }
    std::string mLog;
    pid_t mPid = -1;
};

// Binding to port 0 lets the system choose. The number has to be known beforehand because it goes
// on the command line, and the test uses it for both runs of the server.
U16 FreePort()
{
    Socket probe(Address("127.0.0.1:0"));
    return probe.getBoundAddress().port;
}

// Plays one wagered game against a real server process, kills it once the winner's new balance has
// arrived, then checks the database directly and again through a second server started on the same
// files.
TEST(Records, ASettledGameSurvivesKillNineOfTheServer)
{
    servertest::TempFolder folder;
    const U16 port = FreePort();
    const Address address(("127.0.0.1:" + std::to_string(port)).c_str());
    const Coin stake = Coin::fromWhole(10);
    S32 winnerId = -1;
    Coin winnerCoins;
    {
        ServerProcess server(folder, port);
        ASSERT_TRUE(server.waitListening()) << server.output();
        Client a(address, "winner", "pw-winner"), b(address, "loser", "pw-loser");
        // Waiting for an answer first and checking loggedIn afterwards tells a refused login from
        // a server that did not reply.
        ASSERT_TRUE(servertest::PumpUntil({&a, &b}, nullptr, [&] { return a.link().answered && b.link().answered; }));
        ASSERT_TRUE(a.link().loggedIn && b.link().loggedIn);
        winnerId = a.link().playerId;
        // Taken before the invitation, so the later comparison covers the whole effect of the game
        // on the balance.
        const Coin start = a.link().own.storedCoins;
        a.link().c2mEnterLobby(0);
        b.link().c2mEnterLobby(0);
        ASSERT_TRUE(servertest::PumpUntil({&a, &b}, nullptr, [&] { return a.link().lobby == 0 && b.link().lobby == 0; }));

        InviteData inv;
        inv.sender.playerId = a.link().playerId;
        inv.receiver.playerId = b.link().playerId;
        inv.sender.wager = inv.receiver.wager = stake;
        inv.gameWait = 0;
        a.link().c2mSenderCreateAndAcceptInv(inv, L"");
        ASSERT_TRUE(servertest::PumpUntil({&a, &b}, nullptr, [&] { return !b.link().invitations.empty(); }));
        b.link().c2mReceiverAcceptInv(b.link().invitations.back(), IPAddress(), L"");
        // Looks at the newest invitation on a side. Both sides must show it as accepted before the
        // game id is read from the sender's copy.
        auto accepted = [](const servertest::ServerConnection& c) {
            return !c.invitations.empty() && c.invitations.back().state == Accepted;
        };
        ASSERT_TRUE(servertest::PumpUntil({&a, &b}, nullptr, [&] { return accepted(a.link()) && accepted(b.link()); }));
        const S32 gameId = a.link().invitations.back().gameId;
        // Reports count once the server has started the game.
        ASSERT_TRUE(servertest::PumpUntil({&a, &b}, nullptr, [&] {
            return !a.link().startedGames.empty() && !b.link().startedGames.empty();
        }));

        // Both sides agree: the sender won 3 to 1.
        PlayerGameData won, lost;
        // The reports mirror each other: 3 to 1 as seen by the winner, 1 to 3 as seen by the
        // loser, each under the sender's own player id.
        won.reset(a.link().playerId);
        won.points = 3;
        won.opponentPoints = 1;
        won.state = Finished;
        lost.reset(b.link().playerId);
        lost.points = 1;
        lost.opponentPoints = 3;
        lost.state = Finished;
        a.link().c2mReportGameUpdate(gameId, won);
        b.link().c2mReportGameUpdate(gameId, lost);
        // The end of the game and the new balance are separate fields, so the wait covers both.
        // Checking the end alone could read the old balance below.
        ASSERT_TRUE(servertest::PumpUntil({&a, &b}, nullptr, [&] {
            return !a.link().endedGames.empty() && a.link().own.storedCoins != start;
        }));
        winnerCoins = a.link().own.storedCoins;
        EXPECT_EQ(winnerCoins, start + stake);
        // Told the players: so it is on disk. No chance for a clean shutdown.
        server.kill(SIGKILL);

        // Opened after kill() has waited for the process to end, so the server no longer has the
        // database open.
        lobbyd::Store store(folder.file("lobbyd.db"));
        ASSERT_TRUE(store.isOpen()) << store.error();
        EXPECT_EQ(store.lastGameId(), gameId);
    }
    ServerProcess again(folder, port);
    ASSERT_TRUE(again.waitListening()) << again.output();
    Client back(address, "winner", "pw-winner");
    // Getting the id of the first run shows that the login met the stored account and not a fresh
    // one of the same name.
    ASSERT_TRUE(servertest::PumpUntil({&back}, nullptr, [&] { return back.link().own.playerId == winnerId; }));
    EXPECT_EQ(back.link().own.storedCoins, winnerCoins);
    // One battle and one victory, counted once: a settlement applied again at the restart would
    // show up here as a higher sum.
    EXPECT_EQ(back.link().own.experience, lobbyd::BattleExperience + lobbyd::VictoryExperience);
    // kill() waits for the process, so the test returns only if the server ends on SIGTERM.
    again.kill(SIGTERM);
}

TEST(Records, TopScoresCarryTheTimeTheyWereMadeAndOutliveTheServer)
{
    servertest::TempFolder folder;
    lobbyd::LobbyOptions options;
    options.databasePath = folder.file("lobbyd.db");
    // The options, and with them this key, serve both servers of the test.
    options.key = new AsymmetricKey(20);
    auto server = std::make_unique<lobbyd::LobbyServer>(Address("127.0.0.1:0"), options);
    ASSERT_TRUE(server->isValid());
    // Captures the pointer variable by reference, so the same lambda drives the second server
    // after the swap.
    auto tick = [&] { server->tick(); };
    const std::time_t before = std::time(nullptr);
    {
        Client c(server->address(), "scorer", "pw");
        ASSERT_TRUE(servertest::PumpUntil({&c}, tick, [&] { return c.link().loggedIn; }));
        c.link().c2mSubmitTopScore("scorer", 4321);
        c.link().c2mGetTopScorePage(TopScoreData::Daily, 0);
        // A page with an entry shows that the score has been taken in, so the time read after this
        // block is not earlier than its stamp.
        ASSERT_TRUE(servertest::PumpUntil({&c}, tick, [&] { return !c.link().scores.empty(); }));
    }
    const std::time_t after = std::time(nullptr);
    server.reset(); // one at a time
    server = std::make_unique<lobbyd::LobbyServer>(Address("127.0.0.1:0"), options);
    Client c(server->address(), "scorer", "pw");
    ASSERT_TRUE(servertest::PumpUntil({&c}, tick, [&] { return c.link().loggedIn; }));
    // A local time of the call, to the minute, for each list.
    auto matches = [&](TopScoreData::Type list, const TopScoreData& e) {
        // Either end of the call may match. If it starts at 14:05:59 and ends at 14:06:00, both
        // minutes are accepted.
        for (std::time_t t : {before, after}) {
            std::tm local{};
            localtime_r(&t, &local);
            // The daily list carries hour, minute and 0; the other carries two-digit year, month
            // from 1 and day. 14:05 gives 14, 5, 0, and 9 March 2026 gives 26, 3, 9, from tm_year
            // 126 and tm_mon 2.
            const int want[3] = {list == TopScoreData::Daily ? local.tm_hour : (local.tm_year + 1900) % 100,
                                 list == TopScoreData::Daily ? local.tm_min : local.tm_mon + 1,
                                 list == TopScoreData::Daily ? 0 : local.tm_mday};
            if (e.stamp[0] == want[0] && e.stamp[1] == want[1] && e.stamp[2] == want[2])
                return true;
        }
        return false;
    };
    for (TopScoreData::Type list : {TopScoreData::Daily, TopScoreData::AllTime}) {
        SCOPED_TRACE(list == TopScoreData::Daily ? "daily" : "all time");
        // Without this the wait below would be met at once by the page of the previous list.
        c.link().scores.clear();
        c.link().c2mGetTopScorePage(list, 0);
        ASSERT_TRUE(servertest::PumpUntil({&c}, tick, [&] { return !c.link().scores.empty(); }));
        const TopScoreData& e = c.link().scores[0];
        EXPECT_EQ(e.name, "scorer");
        EXPECT_EQ(e.score, 4321);
        EXPECT_TRUE(matches(list, e)) << int(e.stamp[0]) << " " << int(e.stamp[1]) << " " << int(e.stamp[2]);
    }
}

TEST(Records, StateLogLinesStayOneJsonObjectWhateverTheNameHolds)
{
    struct Case {
        std::string name; // Windows-1252
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines\r", "\"two\\u000alines\\u000d\""},
        {"} {\"event\":\"game\"", "\"} {\\\"event\\\":\\\"game\\\"\""},
        {"esc\x1b[2J", "\"esc\\u001b[2J\""},
        {"caf\xE9 \x80", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lobbyd::JsonString(c.name), c.json);
        const std::string line = lobbyd::JsonRecord("login").add("player", c.name).add("id", 7).text();
        EXPECT_EQ(line, "{\"event\":\"login\",\"player\":" + c.json + ",\"id\":7}");
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }

    // The server's own records, for a name a player may choose.
    lobbyd::LobbyServer server(Address("127.0.0.1:0"));
    std::vector<std::string> lines;
    server.setRecorder([&](const std::string& line) { lines.push_back(line); });
    // Unescaped, this name would close its own string and put a second "event" field into the
    // login record.
    Client c(server.address(), "x\" \"event\":\"game", "pw");
    ASSERT_TRUE(servertest::PumpUntil({&c}, [&] { server.tick(); }, [&] { return c.link().loggedIn; }));
    ASSERT_EQ(lines.size(), 1u);
    // Compares the start of the line only, because the id that follows is the server's choice.
    EXPECT_EQ(lines[0].rfind("{\"event\":\"login\",\"player\":\"x\\\" \\\"event\\\":\\\"game\",\"id\":", 0), 0u)
        << lines[0];
}

// The write runs in a forked child because the file size limit and the ignored signal would
// otherwise stay with the whole test program. The child's stderr comes back through a pipe.
TEST(Records, AFailedStateLogWriteIsReportedOnce)
{
    servertest::TempFolder folder;
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A file that may not grow: every write fails.
        ::dup2(err[1], 2);
        // By default this signal ends the process when a write passes the size limit. Ignored, it
        // lets the write return an error that the log can report.
        std::signal(SIGXFSZ, SIG_IGN);
        lobbyd::StateLogFile log;
        std::string error;
        // Exit code 2 means the log could not be opened, 1 that failed() stayed false, 0 that the
        // failure was noted.
        if (!log.open(folder.file("state.log"), &error))
            ::_exit(2);
        // Set after open(), so the writes are what meets the limit. It applies to regular files,
        // so the message can still go out through the pipe.
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        log.write("{\"event\":\"one\"}");
        log.write("{\"event\":\"two\"}");
        ::_exit(log.failed() ? 0 : 1);
    }
    ::close(err[1]);
    int status = 0;
    // The child is waited for before the pipe is read, so what it prints has to fit the pipe's
    // buffer.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string text;
    char buf[512];
    // The loop ends at end of file, which needs every write end closed: the child's by its exit,
    // the parent's by the close above.
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    ::close(err[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    const size_t first = text.find("cannot write the state log");
    EXPECT_NE(first, std::string::npos) << text;
    // If the first search found nothing, first + 1 wraps to 0 and this check passes, leaving the
    // failure to the line above.
    EXPECT_EQ(text.find("cannot write the state log", first + 1), std::string::npos) << "once, not per record";
}

} // namespace

namespace {

TEST(Records, ASettlementIsWrittenWholeOrNotAtAll)
{
    servertest::TempFolder folder;
    const std::string path = folder.file("lobbyd.db");
    lobbyd::StoredAccount a, b;
    S32 gameId = 0;
    {
        lobbyd::Store store(path);
        ASSERT_TRUE(store.isOpen()) << store.error();
        a.name = "a";
        a.passwordHash = "x";
        a.data.storedCoins = Coin::fromWhole(100);
        // Copied before createAccount() fills in an id, so neither account starts with the
        // other's.
        b = a;
        b.name = "b";
        ASSERT_TRUE(store.createAccount("a", &a));
        ASSERT_TRUE(store.createAccount("b", &b));
        EXPECT_NE(a.id, b.id);

        lobbyd::SettledGame game;
        game.id = gameId = store.lastGameId() + 1;
        game.invite.sender.playerId = a.id;
        game.invite.receiver.playerId = b.id;
        game.winnerId = a.id;
        game.outcome = "won";
        // Copies, so the changes below leave the accounts' own data at 100 coins.
        PlayerData winner = a.data, loser = b.data;
        winner.storedCoins += Coin::fromWhole(10);
        loser.storedCoins += Coin::fromWhole(-10);
        lobbyd::StoredStanding standing{7, a.id, 1, 1, 1, 3};
        // One call carries the game, both balances (100 + 10 = 110 and 100 - 10 = 90), a spectator
        // wager and a standing in tournament 7.
        ASSERT_TRUE(store.saveSettlement(game, {{a.id, winner}, {b.id, loser}},
                                         {{gameId, b.id, a.id, Coin::fromWhole(5), true}}, {standing}))
            << store.error();

        // The same game settled again fails on its id, after the players' rows were written:
        // none of it may stay.
        PlayerData changed = winner;
        changed.storedCoins += Coin::fromWhole(1000);
        lobbyd::StoredStanding other = standing;
        other.victories = 99;
        EXPECT_FALSE(store.saveSettlement(game, {{a.id, changed}}, {}, {other}));
    }
    // The first store is closed by now, so these values come from the file and not from its
    // memory.
    lobbyd::Store reopened(path);
    lobbyd::StoredAccount readA, readB;
    ASSERT_TRUE(reopened.findAccount("a", &readA));
    ASSERT_TRUE(reopened.findAccount("b", &readB));
    // 110 and not 1110: the balance sent with the refused second settlement left no trace. The
    // single standing with 1 victory, not 99, shows the same below.
    EXPECT_EQ(readA.data.storedCoins, Coin::fromWhole(110));
    EXPECT_EQ(readB.data.storedCoins, Coin::fromWhole(90));
    EXPECT_EQ(reopened.lastGameId(), gameId);
    const std::vector<lobbyd::StoredStanding> standings = reopened.loadTournamentStandings(7);
    ASSERT_EQ(standings.size(), 1u);
    EXPECT_EQ(standings[0].playerId, a.id);
    EXPECT_EQ(standings[0].victories, 1);
    EXPECT_EQ(standings[0].victoryValue, 3);
}

// A database made before the day of the daily coins was kept opens and gets the column; the
// day then goes with the player's record.
TEST(Records, AnOlderDatabaseGetsTheDayOfTheDailyCoins)
{
    servertest::TempFolder folder;
    const std::string path = folder.file("lobbyd.db");
    {
        lobbyd::Store store(path);
        lobbyd::StoredAccount a;
        a.name = "a";
        a.passwordHash = "x";
        ASSERT_TRUE(store.createAccount("a", &a)) << store.error();
    }
    {
        // Goes past Store and removes the column with plain SQLite, which gives the file its older
        // shape while keeping the player's row. The handle is closed before Store opens the file
        // again.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE players DROP COLUMN daily_grant_day", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    int32_t id = NoId;
    {
        lobbyd::Store store(path);
        ASSERT_TRUE(store.isOpen()) << store.error();
        lobbyd::StoredAccount a;
        ASSERT_TRUE(store.findAccount("a", &a)) << store.error();
        // -1 is what a row from before the column reads as.
        EXPECT_EQ(a.dailyGrantDay, -1);
        id = a.id;
        a.data.dailyCoins = Coin::fromWhole(10);
        ASSERT_TRUE(store.savePlayer(id, a.data, 20833)) << store.error();
    }
    // A further opening must leave the column alone: the saved day has to come back, not -1.
    lobbyd::Store reopened(path);
    lobbyd::StoredAccount a;
    ASSERT_TRUE(reopened.findAccount("a", &a));
    EXPECT_EQ(a.id, id);
    EXPECT_EQ(a.dailyGrantDay, 20833);
    EXPECT_EQ(a.data.dailyCoins, Coin::fromWhole(10));
}

} // namespace
