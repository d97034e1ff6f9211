#pragma once
// The lobby's records in an SQLite database (WAL): accounts and their players, top scores,
// settled games and bets, tournament standings. Each settlement is one transaction, so a
// crash at any moment keeps a settled game whole or not at all.

#include "match/Records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lobbyd {

struct StoredAccount {
    int32_t id = NoId;
    std::string name; // as first shown, Windows-1252
    std::string passwordHash;
    PlayerData data;
    // Day (since 1970, UTC) of the last daily coins; -1: never.
    int64_t dailyGrantDay = -1;
};

struct SettledGame {
    int32_t id = NoId;
    InviteData invite;
    PlayerGameData senderReport, receiverReport;
    int32_t winnerId = NoId;
    Coin stake;
    // What became of it: "won", "draw", "void", "disputed", ...
    std::string outcome;
};

struct SettledBet {
    int32_t gameId = NoId;
    int32_t bettorId = NoId;
    int32_t playerId = NoId; // the player bet on
    Coin amount;
    bool won = false;
};

// Trophies won by a name that had no account then, kept for its first log-in.
struct StoredTrophies {
    std::string key;
    int32_t gold = 0, silver = 0, bronze = 0;
};

struct StoredStanding {
    int32_t tournamentId = NoId;
    int32_t playerId = NoId;
    int32_t battles = 0;
    int32_t victories = 0;
    int32_t rank = 0;
    int32_t victoryValue = 0;
};

class Store {
public:
    // Empty or ":memory:": a database that lives only as long as this object.
    explicit Store(const std::string& path = "");
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool isOpen() const { return mDb != nullptr; }
    // What went wrong last, for the operator.
    const std::string& error() const { return mError; }

    bool findAccount(const std::string& key, StoredAccount* account);
    // Gives the account its id.
    bool createAccount(const std::string& key, StoredAccount* account);
    bool savePlayer(int32_t id, const PlayerData& data);
    // The player and the day of its daily coins, together.
    bool savePlayer(int32_t id, const PlayerData& data, int64_t dailyGrantDay);
    // The game (none when its id is -1), every player it changed, its bets and the tournament
    // standings it changed, together; with a tournament's end (its trophies given) when given.
    bool saveSettlement(const SettledGame& game, const std::vector<std::pair<int32_t, PlayerData>>& players,
                        const std::vector<SettledBet>& bets, const std::vector<StoredStanding>& standings = {},
                        int32_t endedTournament = NoId);
    int32_t lastGameId();

    // unixTime: when it was made; lists are stamped in the server's local time.
    bool addTopScore(int32_t playerId, const std::string& name, int32_t score, int64_t unixTime);
    // Best first; Daily holds the scores of the local day of now.
    std::vector<TopScoreData> topScores(TopScoreData::Type list, int64_t now, size_t limit);

    bool saveTournamentStanding(const StoredStanding& standing);
    std::vector<StoredStanding> loadTournamentStandings(int32_t tournamentId);
    // A tournament whose trophies were given: it is not ended again.
    bool saveTournamentEnded(int32_t tournamentId);
    std::vector<int32_t> endedTournaments();
    // All zero: none kept for the key.
    bool saveUnclaimedTrophies(const StoredTrophies& trophies);
    std::vector<StoredTrophies> unclaimedTrophies();

private:
    bool exec(const char* sql);
    // Runs the work in one transaction: commits if it succeeds, else rolls back and keeps its error.
    bool inTransaction(const std::function<bool()>& work);
    bool addMissingColumns();
    sqlite3_stmt* prepare(const char* sql);
    bool fail(const char* what);
    bool writePlayer(int32_t id, const PlayerData& data);

    sqlite3* mDb = nullptr;
    std::string mError;
};

// Refuses a path that exists but is no regular file (a FIFO would hang the start), and
// makes its folder; false with the reason in *error.
bool PrepareFilePath(const std::string& path, std::string* error);

} // namespace lobbyd
