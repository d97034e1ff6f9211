/*
 * Keeps the lobby's records in one SQLite connection, turning C++ structs into rows and back. The
 * constructor does all the setup; if a step fails it leaves mDb null, and later calls come back
 * with false, zero or an empty list. Queries go through prepare into a Statement that finalises
 * them at scope end, while mError holds the last failure reported. Player fields are bound and
 * read by position, so the column list, BindPlayer and ReadPlayer must keep one order.
 * saveSettlement runs its writes through inTransaction and calls single-statement methods, which
 * open no transaction themselves.
 */
#include "Store.h"

#include "platform/SettingsFile.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace lobbyd {

namespace {

// Run at each open, which is why every statement says IF NOT EXISTS. An existing table is left as
// it is, so a column added here reaches new databases alone; older ones need a step in
// addMissingColumns as well. Names are BLOBs: their Windows-1252 bytes need not be valid UTF-8,
// and the UNIQUE key compares them byte by byte.
const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS players (
    id INTEGER PRIMARY KEY,
    name_key BLOB NOT NULL UNIQUE,
    name BLOB NOT NULL,
    password_hash TEXT NOT NULL,
    account_class INTEGER NOT NULL DEFAULT 0,
    group_code INTEGER NOT NULL DEFAULT 0,
    unassigned_points INTEGER NOT NULL DEFAULT 0,
    size INTEGER NOT NULL DEFAULT 0,
    dexterity INTEGER NOT NULL DEFAULT 0,
    power INTEGER NOT NULL DEFAULT 0,
    level INTEGER NOT NULL DEFAULT 0,
    daily_coins INTEGER NOT NULL DEFAULT 0,
    stored_coins INTEGER NOT NULL DEFAULT 0,
    experience INTEGER NOT NULL DEFAULT 0,
    to_next_level INTEGER NOT NULL DEFAULT 0,
    experience_rank INTEGER NOT NULL DEFAULT 0,
    tournament_id INTEGER NOT NULL DEFAULT -1,
    battles INTEGER NOT NULL DEFAULT 0,
    victories INTEGER NOT NULL DEFAULT 0,
    rank INTEGER NOT NULL DEFAULT 0,
    victory_value INTEGER NOT NULL DEFAULT 0,
    gold_trophies INTEGER NOT NULL DEFAULT 0,
    silver_trophies INTEGER NOT NULL DEFAULT 0,
    bronze_trophies INTEGER NOT NULL DEFAULT 0,
    daily_grant_day INTEGER NOT NULL DEFAULT -1
);
CREATE TABLE IF NOT EXISTS ended_tournaments (
    tournament_id INTEGER PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS unclaimed_trophies (
    name_key BLOB PRIMARY KEY,
    gold INTEGER NOT NULL,
    silver INTEGER NOT NULL,
    bronze INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tournament_standings (
    tournament_id INTEGER NOT NULL,
    player_id INTEGER NOT NULL,
    battles INTEGER NOT NULL,
    victories INTEGER NOT NULL,
    rank INTEGER NOT NULL,
    victory_value INTEGER NOT NULL,
    PRIMARY KEY (tournament_id, player_id)
);
CREATE TABLE IF NOT EXISTS top_scores (
    id INTEGER PRIMARY KEY,
    player_id INTEGER NOT NULL,
    name BLOB NOT NULL,
    score INTEGER NOT NULL,
    made_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS top_scores_by_score ON top_scores (score DESC, id);
CREATE TABLE IF NOT EXISTS games (
    id INTEGER PRIMARY KEY,
    settled_at INTEGER NOT NULL,
    sender_id INTEGER NOT NULL,
    receiver_id INTEGER NOT NULL,
    tournament_id INTEGER NOT NULL,
    sender_wager INTEGER NOT NULL,
    receiver_wager INTEGER NOT NULL,
    winner_id INTEGER NOT NULL,
    stake INTEGER NOT NULL,
    sender_points INTEGER NOT NULL,
    receiver_points INTEGER NOT NULL,
    sender_state INTEGER NOT NULL,
    receiver_state INTEGER NOT NULL,
    outcome TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS bets (
    game_id INTEGER NOT NULL,
    bettor_id INTEGER NOT NULL,
    player_id INTEGER NOT NULL,
    amount INTEGER NOT NULL,
    won INTEGER NOT NULL
);
)";

// Used by the SELECT, the INSERT and the UPDATE of a player. writePlayer splits this text at its
// commas, so it must stay a list of plain column names. daily_grant_day is left out on purpose of
// position and meaning: saving a player's data does not touch the day of its last grant.
const char* const PlayerColumns =
    "account_class, group_code, unassigned_points, size, dexterity, power, level, daily_coins, stored_coins, "
    "experience, to_next_level, experience_rank, tournament_id, battles, victories, rank, victory_value, "
    "gold_trophies, silver_trophies, bronze_trophies";
// Must equal the number of names in PlayerColumns. createAccount makes this many placeholders, and
// writePlayer binds the id to the parameter after them, number 21.
constexpr int PlayerColumnCount = 20;

// One prepared statement, finalised on every road out.
class Statement {
public:
    // Takes ownership of the handle. Null, as prepare returns on failure, is accepted: the bool
    // test shows it, and finalising null does nothing.
    explicit Statement(sqlite3_stmt* s) : mStmt(s) {}
    ~Statement() { sqlite3_finalize(mStmt); }
    // A copy would finalise the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return mStmt != nullptr; }
    sqlite3_stmt* get() const { return mStmt; }
    // SQLite counts parameters from 1, but the result columns read by integer() and bytes() from
    // 0.
    void bind(int i, int64_t v) { sqlite3_bind_int64(mStmt, i, v); }
    // Binds the values to the parameters from `first` on.
    template <size_t N> void bindAll(int first, const int64_t (&values)[N])
    {
        // N comes from the array itself: bindAll(3, {score, unixTime}) fills parameters 3 and 4.
        for (size_t i = 0; i < N; ++i)
            bind(first + int(i), values[i]);
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may be gone before
    // step() runs.
    void bindBlob(int i, const std::string& v) { sqlite3_bind_blob(mStmt, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    void bindText(int i, const std::string& v) { sqlite3_bind_text(mStmt, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }
    int step() { return sqlite3_step(mStmt); }
    int64_t integer(int i) const { return sqlite3_column_int64(mStmt, i); }
    std::string bytes(int i) const
    {
        // SQLite gives a null pointer for a NULL column and also for a blob of no bytes; both
        // become an empty string. The length is asked for after the pointer, since fetching the
        // value may convert it.
        const void* p = sqlite3_column_blob(mStmt, i);
        return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(mStmt, i))) : std::string();
    }

private:
    sqlite3_stmt* mStmt;
};

void BindPlayer(Statement& s, int first, const PlayerData& d)
{
    // The order is that of PlayerColumns. One value too many does not compile, but one too few
    // compiles and leaves a zero in the last place, so a new column needs its value here too.
    const int64_t values[PlayerColumnCount] = {
        d.accountClass, d.groupCode,         d.unassignedPoints, d.size,         d.dexterity,
        d.power,        d.level,             d.dailyCoins.amount, d.storedCoins.amount, d.experience,
        d.toNextLevel,  d.experienceRank,    d.tournamentId,     d.battles,      d.victories,
        d.rank,         d.victoryValue,      d.goldTrophies,     d.silverTrophies, d.bronzeTrophies,
    };
    s.bindAll(first, values);
}

// The mirror of BindPlayer: i walks the columns in the order of PlayerColumns, starting at the
// column where that list begins in the SELECT. Each value is narrowed to the width of its field.
// playerId is not among the columns, so the caller sets it.
void ReadPlayer(const Statement& s, int first, PlayerData* d)
{
    int i = first;
    d->accountClass = uint8_t(s.integer(i++));
    d->groupCode = int16_t(s.integer(i++));
    d->unassignedPoints = uint8_t(s.integer(i++));
    d->size = uint8_t(s.integer(i++));
    d->dexterity = uint8_t(s.integer(i++));
    d->power = uint8_t(s.integer(i++));
    d->level = uint8_t(s.integer(i++));
    d->dailyCoins = Coin(int32_t(s.integer(i++)));
    d->storedCoins = Coin(int32_t(s.integer(i++)));
    d->experience = int32_t(s.integer(i++));
    d->toNextLevel = int32_t(s.integer(i++));
    d->experienceRank = int32_t(s.integer(i++));
    d->tournamentId = int32_t(s.integer(i++));
    d->battles = int16_t(s.integer(i++));
    d->victories = int32_t(s.integer(i++));
    d->rank = int32_t(s.integer(i++));
    d->victoryValue = int16_t(s.integer(i++));
    d->goldTrophies = int16_t(s.integer(i++));
    d->silverTrophies = int16_t(s.integer(i++));
    d->bronzeTrophies = int16_t(s.integer(i++));
}

std::tm LocalTime(int64_t unixTime)
{
    std::time_t t = std::time_t(unixTime);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

// The unix time at which the local day of the given moment began.
int64_t StartOfLocalDay(int64_t unixTime)
{
    std::tm day = LocalTime(unixTime);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    // -1 lets mktime find out whether summer time held at midnight. On a day when the clocks
    // change, the flag of the given moment could differ from that of midnight and move the result
    // by an hour.
    day.tm_isdst = -1;
    return int64_t(std::mktime(&day));
}

} // namespace

// Writes through error without testing it, so the pointer must not be null. True means that a
// regular file is there, or that nothing is and the folder is ready for one.
bool PrepareFilePath(const std::string& path, std::string* error)
{
    struct stat st {};
    // lstat looks at the path itself and does not follow a link, so a symbolic link is refused
    // even when it leads to a regular file.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            *error = path + " is not a regular file";
            return false;
        }
        return true;
    }
    // A missing file or folder is the normal first start and goes on below. Other errors, such as
    // a folder that may not be searched, end here with the system's reason.
    if (errno != ENOENT && errno != ENOTDIR) {
        *error = "cannot reach " + path + ": " + std::strerror(errno);
        return false;
    }
    // With no slash the file goes in the working folder, and with the one slash at position 0 in
    // the root, so there is no folder to make. For "data/db/lobby.sqlite" it makes "data/db".
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !platform::MakeFolders(path.substr(0, slash))) {
        *error = "cannot create the folder " + path.substr(0, slash) + " for " + path;
        return false;
    }
    return true;
}

// Does not throw on a database error: isOpen() tells the outcome and error() the reason.
Store::Store(const std::string& path)
{
    const bool inMemory = path.empty() || path == ":memory:";
    if (!inMemory && !PrepareFilePath(path, &mError))
        return;
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
    // Store at the same time. NOFOLLOW makes the open refuse symbolic links, in line with the
    // check in PrepareFilePath.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                      (inMemory ? SQLITE_OPEN_MEMORY : SQLITE_OPEN_NOFOLLOW);
    if (sqlite3_open_v2(inMemory ? ":memory:" : path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        mError = std::string("cannot open ") + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // SQLite can hand out a handle even when the open fails, and it has to be closed once its
        // message has been read. Closing null does nothing.
        sqlite3_close(db);
        return;
    }
    mDb = db;
    // Waits up to two seconds for a lock held by another connection before a statement fails as
    // busy.
    sqlite3_busy_timeout(mDb, 2000);
    // WAL with a full sync at each commit: a committed settlement is on disk before the
    // players hear of it, whatever kills the process or the machine afterwards.
    if ((!inMemory && !exec("PRAGMA journal_mode=WAL")) || !exec("PRAGMA synchronous=FULL") ||
        !exec("PRAGMA foreign_keys=ON") || !exec(Schema) || !addMissingColumns()) {
        // exec, prepare and fail have put the cause in mError; it is kept as the tail of the
        // longer message. Setting mDb to null after the close keeps the destructor from closing
        // the handle again.
        const std::string why = mError;
        sqlite3_close(mDb);
        mDb = nullptr;
        mError = "cannot use " + path + " as the lobby's database: " + why;
    }
}

Store::~Store()
{
    sqlite3_close(mDb);
}

// Has to run after the schema, which makes the players table in a new database. There the column
// is found at once and nothing is altered.
bool Store::addMissingColumns()
{
    // A database made before the column was there gets it with its default.
    Statement s(prepare("SELECT COUNT(*) FROM pragma_table_info('players') WHERE name = 'daily_grant_day'"));
    if (!s || s.step() != SQLITE_ROW)
        return false;
    return s.integer(0) > 0 || exec("ALTER TABLE players ADD COLUMN daily_grant_day INTEGER NOT NULL DEFAULT -1");
}

// Must be called straight after the call that failed, since sqlite3_errmsg tells of the latest
// call on the connection. It returns false so that callers can write "step() == SQLITE_DONE ||
// fail(...)".
bool Store::fail(const char* what)
{
    mError = std::string(what) + ": " + (mDb ? sqlite3_errmsg(mDb) : "no database");
    return false;
}

bool Store::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(mDb, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    mError = message ? message : "unknown error";
    // The message is allocated by SQLite and has to be given back to it, after the copy into
    // mError.
    sqlite3_free(message);
    return false;
}

// Transactions do not nest in SQLite: the work must not call savePlayer or saveSettlement, whose
// own BEGIN would fail. It reports failure by returning false with mError set.
bool Store::inTransaction(const std::function<bool()>& work)
{
    // IMMEDIATE takes the write lock at the start, so a wait for another writer happens here and
    // not halfway through the work.
    if (!mDb || !exec("BEGIN IMMEDIATE"))
        return fail("begin");
    if (work() && exec("COMMIT"))
        return true;
    // The ROLLBACK may fail too, for instance when SQLite has already rolled back by itself, and
    // exec would then overwrite the error that matters.
    const std::string why = mError;
    exec("ROLLBACK");
    mError = why;
    return false;
}

// The caller owns the result and hands it to a Statement. On null, mError is already set, so
// callers return without calling fail again.
sqlite3_stmt* Store::prepare(const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (!mDb || sqlite3_prepare_v2(mDb, sql, -1, &s, nullptr) != SQLITE_OK) {
        fail("prepare");
        return nullptr;
    }
    return s;
}

// False when no row was read, in which case *account is untouched. A key that is merely absent
// does not set mError, so error() may still hold an older message.
bool Store::findAccount(const std::string& key, StoredAccount* account)
{
    const std::string sql = std::string("SELECT id, name, password_hash, daily_grant_day, ") + PlayerColumns +
                            " FROM players WHERE name_key = ?";
    Statement s(prepare(sql.c_str()));
    if (!s)
        return false;
    s.bindBlob(1, key);
    if (s.step() != SQLITE_ROW)
        return false;
    account->id = int32_t(s.integer(0));
    account->name = s.bytes(1);
    account->passwordHash = s.bytes(2);
    account->dailyGrantDay = s.integer(3);
    // The four columns named before PlayerColumns take 0 to 3, so the player's own start at 4. A
    // column put in front of them moves this number.
    ReadPlayer(s, 4, &account->data);
    account->data.playerId = account->id;
    return true;
}

// The key must be new: a second account with the same name_key breaks the UNIQUE rule, and the
// insert fails. On failure the account keeps the id it had.
bool Store::createAccount(const std::string& key, StoredAccount* account)
{
    // Ids go on from the highest one given, from 100.
    std::string values;
    for (int i = 0; i < PlayerColumnCount; ++i)
        values += ", ?";
    // MAX(id) is NULL in an empty table, so COALESCE gives 100; with 107 as the highest id the
    // next is 108. Choosing the id inside the INSERT leaves no gap between reading the highest and
    // using it.
    const std::string sql = std::string("INSERT INTO players (id, name_key, name, password_hash, daily_grant_day, ") +
                            PlayerColumns + ") VALUES ((SELECT COALESCE(MAX(id) + 1, 100) FROM players), ?, ?, ?, ?" +
                            values + ")";
    Statement s(prepare(sql.c_str()));
    if (!s)
        return false;
    s.bindBlob(1, key);
    s.bindBlob(2, account->name);
    s.bindText(3, account->passwordHash);
    s.bind(4, account->dailyGrantDay);
    BindPlayer(s, 5, account->data);
    if (s.step() != SQLITE_DONE)
        return fail("create account");
    // id is an INTEGER PRIMARY KEY, which in SQLite is the rowid itself, so the last rowid is the
    // new account's id.
    account->id = int32_t(sqlite3_last_insert_rowid(mDb));
    account->data.playerId = account->id;
    return true;
}

// Opens no transaction, so several players can be written in one. An id that matches no row
// changes nothing and still returns true.
bool Store::writePlayer(int32_t id, const PlayerData& data)
{
    // Built once, at the first call, from PlayerColumns: "account_class, group_code" becomes
    // "account_class = ?, group_code = ?". The placeholders thus stand in the order in which
    // BindPlayer fills them.
    static const std::string sql = [] {
        std::string set, columns = PlayerColumns;
        size_t start = 0;
        while (start < columns.size()) {
            size_t comma = columns.find(',', start);
            if (comma == std::string::npos)
                comma = columns.size();
            std::string name = columns.substr(start, comma - start);
            // The names after the first begin with the space that follows the comma.
            name.erase(0, name.find_first_not_of(' '));
            set += (set.empty() ? "" : ", ") + name + " = ?";
            start = comma + 1;
        }
        return "UPDATE players SET " + set + " WHERE id = ?";
    }();
    Statement s(prepare(sql.c_str()));
    if (!s)
        return false;
    BindPlayer(s, 1, data);
    s.bind(PlayerColumnCount + 1, id);
    return s.step() == SQLITE_DONE || fail("save player");
}

bool Store::savePlayer(int32_t id, const PlayerData& data)
{
    // A default SettledGame has the id NoId, so no game row is written and just the player is
    // saved, in a transaction of its own.
    return saveSettlement(SettledGame(), {{id, data}}, {});
}

bool Store::savePlayer(int32_t id, const PlayerData& data, int64_t dailyGrantDay)
{
    // Both updates share a transaction: if the coins were saved without the day, the same day's
    // grant could be given again after a restart.
    return inTransaction([&] {
        if (!writePlayer(id, data))
            return false;
        Statement s(prepare("UPDATE players SET daily_grant_day = ? WHERE id = ?"));
        if (!s)
            return false;
        s.bindAll(1, {dailyGrantDay, id});
        return s.step() == SQLITE_DONE || fail("save daily grant");
    });
}

// The parts are written in turn, and ok stops further writes after the first failure; returning
// false then makes inTransaction roll back what was already written. Empty lists and the NoId
// defaults skip their part.
bool Store::saveSettlement(const SettledGame& game, const std::vector<std::pair<int32_t, PlayerData>>& players,
                           const std::vector<SettledBet>& bets, const std::vector<StoredStanding>& standings,
                           int32_t endedTournament)
{
    return inTransaction([&] {
        bool ok = true;
        for (const auto& [id, data] : players)
            ok = ok && writePlayer(id, data);
        // games.id is the primary key, so settling an id that is already stored fails and takes
        // the whole settlement back.
        if (ok && game.id != NoId) {
            Statement s(prepare("INSERT INTO games (id, settled_at, sender_id, receiver_id, tournament_id, "
                                "sender_wager, receiver_wager, winner_id, stake, sender_points, receiver_points, "
                                "sender_state, receiver_state, outcome) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            if (!s)
                ok = false;
            else {
                const InviteData& inv = game.invite;
                // Thirteen numbers in the order of the column list; the text of the outcome
                // follows as parameter 14. A game outside a tournament stores NoId as its
                // tournament, whatever the sender's record says.
                const int64_t values[] = {game.id,
                                          int64_t(std::time(nullptr)),
                                          inv.sender.playerId,
                                          inv.receiver.playerId,
                                          inv.isTournament() ? inv.sender.tournamentId : NoId,
                                          inv.sender.wager.amount,
                                          inv.receiver.wager.amount,
                                          game.winnerId,
                                          game.stake.amount,
                                          game.senderReport.points,
                                          game.receiverReport.points,
                                          game.senderReport.state,
                                          game.receiverReport.state};
                s.bindAll(1, values);
                s.bindText(14, game.outcome);
                ok = s.step() == SQLITE_DONE || fail("save game");
            }
        }
        for (const SettledBet& bet : bets) {
            if (!ok)
                break;
            Statement s(
                prepare("INSERT INTO bets (game_id, bettor_id, player_id, amount, won) VALUES (?, ?, ?, ?, ?)"));
            if (!s) {
                ok = false;
                break;
            }
            s.bindAll(1, {bet.gameId, bet.bettorId, bet.playerId, bet.amount.amount, bet.won ? 1 : 0});
            ok = s.step() == SQLITE_DONE || fail("save bet");
        }
        for (const StoredStanding& standing : standings)
            ok = ok && saveTournamentStanding(standing);
        // Joined to the same transaction so that the end mark and the player rows saved with it
        // are stored together or not at all.
        if (endedTournament != NoId)
            ok = ok && saveTournamentEnded(endedTournament);
        return ok;
    });
}

// Zero when no game is stored, and also when the query fails.
int32_t Store::lastGameId()
{
    Statement s(prepare("SELECT COALESCE(MAX(id), 0) FROM games"));
    return s && s.step() == SQLITE_ROW ? int32_t(s.integer(0)) : 0;
}

bool Store::addTopScore(int32_t playerId, const std::string& name, int32_t score, int64_t unixTime)
{
    Statement s(prepare("INSERT INTO top_scores (player_id, name, score, made_at) VALUES (?, ?, ?, ?)"));
    if (!s)
        return false;
    s.bind(1, playerId);
    s.bindBlob(2, name);
    s.bindAll(3, {score, unixTime});
    return s.step() == SQLITE_DONE || fail("save top score");
}

// Equal scores are listed by id, so the one stored first comes first. A failed query gives an
// empty list, or the rows read up to then.
std::vector<TopScoreData> Store::topScores(TopScoreData::Type list, int64_t now, size_t limit)
{
    std::vector<TopScoreData> out;
    Statement s(prepare("SELECT name, score, made_at FROM top_scores WHERE made_at >= ? "
                        "ORDER BY score DESC, id ASC LIMIT ?"));
    if (!s)
        return out;
    // The smallest integer as lower bound lets every row through, so one statement serves both
    // kinds of list.
    s.bind(1, list == TopScoreData::Daily ? StartOfLocalDay(now) : INT64_MIN);
    s.bind(2, int64_t(limit));
    while (s.step() == SQLITE_ROW) {
        TopScoreData e;
        e.name = s.bytes(0);
        e.score = int32_t(s.integer(1));
        const std::tm t = LocalTime(s.integer(2));
        // A daily entry is stamped with hour and minute. The others carry year, month and day,
        // with the year in two digits: tm_year counts from 1900, so 2025 is 125 and gives 25.
        if (list == TopScoreData::Daily) {
            e.stamp[0] = uint8_t(t.tm_hour);
            e.stamp[1] = uint8_t(t.tm_min);
        } else {
            e.stamp[0] = uint8_t((t.tm_year + 1900) % 100);
            e.stamp[1] = uint8_t(t.tm_mon + 1);
            e.stamp[2] = uint8_t(t.tm_mday);
        }
        out.push_back(e);
    }
    return out;
}

// The primary key is tournament and player together, so OR REPLACE overwrites that player's
// earlier standing and leaves one row for each pair.
bool Store::saveTournamentStanding(const StoredStanding& t)
{
    Statement s(prepare("INSERT OR REPLACE INTO tournament_standings (tournament_id, player_id, battles, victories, "
                        "rank, victory_value) VALUES (?, ?, ?, ?, ?, ?)"));
    if (!s)
        return false;
    s.bindAll(1, {t.tournamentId, t.playerId, t.battles, t.victories, t.rank, t.victoryValue});
    return s.step() == SQLITE_DONE || fail("save tournament standing");
}

std::vector<StoredStanding> Store::loadTournamentStandings(int32_t tournamentId)
{
    std::vector<StoredStanding> out;
    Statement s(prepare("SELECT player_id, battles, victories, rank, victory_value FROM tournament_standings "
                        "WHERE tournament_id = ? ORDER BY player_id"));
    if (!s)
        return out;
    s.bind(1, tournamentId);
    while (s.step() == SQLITE_ROW) {
        StoredStanding t;
        t.tournamentId = tournamentId;
        t.playerId = int32_t(s.integer(0));
        t.battles = int32_t(s.integer(1));
        t.victories = int32_t(s.integer(2));
        t.rank = int32_t(s.integer(3));
        t.victoryValue = int32_t(s.integer(4));
        out.push_back(t);
    }
    return out;
}

// Marking a tournament twice is no error: OR IGNORE keeps the row that is there.
bool Store::saveTournamentEnded(int32_t tournamentId)
{
    Statement s(prepare("INSERT OR IGNORE INTO ended_tournaments (tournament_id) VALUES (?)"));
    if (!s)
        return false;
    s.bind(1, tournamentId);
    return s.step() == SQLITE_DONE || fail("save tournament end");
}

std::vector<int32_t> Store::endedTournaments()
{
    std::vector<int32_t> out;
    Statement s(prepare("SELECT tournament_id FROM ended_tournaments ORDER BY tournament_id"));
    while (s && s.step() == SQLITE_ROW)
        out.push_back(int32_t(s.integer(0)));
    return out;
}

// The counts replace those stored for the key; they are not added. With all three at zero the row
// is deleted, and deleting a row that does not exist also succeeds.
bool Store::saveUnclaimedTrophies(const StoredTrophies& t)
{
    const bool none = t.gold == 0 && t.silver == 0 && t.bronze == 0;
    Statement s(prepare(none ? "DELETE FROM unclaimed_trophies WHERE name_key = ?"
                             : "INSERT OR REPLACE INTO unclaimed_trophies (name_key, gold, silver, bronze) "
                               "VALUES (?, ?, ?, ?)"));
    if (!s)
        return false;
    s.bindBlob(1, t.key);
    // The DELETE has the key as its one parameter, so the counts are bound for the INSERT alone.
    if (!none)
        s.bindAll(2, {t.gold, t.silver, t.bronze});
    return s.step() == SQLITE_DONE || fail("save unclaimed trophies");
}

std::vector<StoredTrophies> Store::unclaimedTrophies()
{
    std::vector<StoredTrophies> out;
    Statement s(prepare("SELECT name_key, gold, silver, bronze FROM unclaimed_trophies ORDER BY name_key"));
    // Testing s first matters: when prepare fails there is nothing to step, and the list comes
    // back empty.
    while (s && s.step() == SQLITE_ROW) {
        StoredTrophies t;
        t.key = s.bytes(0);
        t.gold = int32_t(s.integer(1));
        t.silver = int32_t(s.integer(2));
        t.bronze = int32_t(s.integer(3));
        out.push_back(t);
    }
    return out;
}

} // namespace lobbyd
