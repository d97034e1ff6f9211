/*
 * Reads tournaments from a text file and keeps their players' standings in memory while games are
 * settled. parse builds the whole book before replacing the old one, so the restore methods, which
 * lay saved progress over it, have to come after it. Players are looked up by NameKey, and
 * tournamentOf decides which tournament counts for a name; applyTo, allowed and settle rest on
 * that choice. Ranks and victory values are derived from the victories, so rank must run after
 * each change to them. settle and end also report through changed, while the restore methods stay
 * silent.
 */
#include "Tournaments.h"

#include "ChatRules.h"
#include "Names.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

namespace lobbyd {

namespace {

// The carriage return is stripped too, because the file is read in binary and lines are split at
// the line feed.
std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The whole text must be a number within low..high: "12" passes, "12x" and an empty string do not.
// *out is written on success alone.
bool ReadInt(const std::string& s, long low, long high, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// "YYYY-MM-DD HH:MM", UTC.
bool ReadTime(const std::string& s, int64_t* out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    char tail = 0;
    // The %c is there to catch a tail. "2030-05-01 12:30" fills five fields, while "2030-05-01
    // 12:30x" fills six and is refused.
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d%c", &y, &mo, &d, &h, &mi, &tail) != 5)
        return false;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
        return false;
    // timegm takes these fields as UTC, where mktime would apply the server's time zone. tm counts
    // years from 1900 and months from 0.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    *out = int64_t(timegm(&tm));
    return true;
}

} // namespace

bool TournamentBook::load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

// Works on a local book and moves it into mTournaments at the very end, so a bad file leaves the
// present tournaments as they were.
bool TournamentBook::parse(const std::string& text, std::string* error)
{
    std::map<int32_t, Tournament> book;
    // The section being filled. It points into the map, whose elements stay in place when later
    // sections are added.
    Tournament* t = nullptr;
    std::map<int32_t, bool> hasEnd, hasEndText;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        long id = 0;
        if (line.front() == '[') {
            // For "[tournament 5]" this gives "tournament 5". Without a closing bracket it gives
            // an empty head, which the next test refuses.
            const std::string head = Trim(line.substr(1, line.find(']') == std::string::npos ? 0 : line.find(']') - 1));
            // "tournament" has ten letters, so substr(10) leaves the number. The prefix is tested
            // first, which ensures that the head is long enough for substr not to throw.
            if (line.back() != ']' || head.rfind("tournament", 0) != 0 ||
                !ReadInt(Trim(head.substr(10)), 0, std::numeric_limits<int32_t>::max(), &id))
                return fail("expected [tournament N] with N from 0");
            if (book.count(int32_t(id)))
                return fail("tournament " + std::to_string(id) + " twice");
            t = &book[int32_t(id)];
            t->data.id = int32_t(id);
            t->data.name = "Tournament " + std::to_string(id);
            t->data.gameWait = 1;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected key = value");
        if (!t)
            return fail("a setting before the first [tournament N]");
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        // Ties a key to the byte it sets and to its highest value; the lowest is 0. A new small
        // numeric setting needs just one more row in the table.
        struct Setting {
            const char* key;
            uint8_t TournamentData::*field;
            long high;
        };
        static const Setting settings[] = {
            {"exclusive", &TournamentData::exclusive, 1}, {"court", &TournamentData::court, 5},
            {"drag", &TournamentData::drag, 2},           {"rules", &TournamentData::rules, 1},
            {"gravity", &TournamentData::gravity, 1},     {"rotation", &TournamentData::rotation, 1},
            {"maxScore", &TournamentData::maxScore, 2},   {"gameWait", &TournamentData::gameWait, 3},
        };
        bool done = false;
        for (const Setting& s : settings) {
            if (key != s.key)
                continue;
            long v = 0;
            if (!ReadInt(value, 0, s.high, &v))
                return fail(key + " must be 0.." + std::to_string(s.high));
            t->data.*s.field = uint8_t(v);
            done = true;
        }
        // The continue inside the loop above reaches that loop alone, so done carries the match
        // out to the next line of the file.
        if (done)
            continue;
        if (key == "name" || key == "endText") {
            // The length is measured after cleaning, and a text with nothing left is refused.
            const std::string clean = CleanName(value).substr(0, size_t(MaxNarrowStringLength));
            if (clean.empty())
                return fail(key + " is empty");
            (key == "name" ? t->data.name : t->data.endText) = clean;
            if (key == "endText")
                hasEndText[t->data.id] = true;
        } else if (key == "ends") {
            if (!ReadTime(value, &t->endsAt))
                return fail("ends must be YYYY-MM-DD HH:MM (UTC)");
            hasEnd[t->data.id] = true;
            // The end time doubles as the end text unless the file gives one. The order of the two
            // keys does not matter: an endText further down overwrites this default.
            if (!hasEndText[t->data.id])
                t->data.endText = value + " UTC";
        } else if (key == "player") {
            // The numbers are taken as words and the rest of the line as the name, so a name may
            // contain spaces: "8 0 Big Bob" is 8 battles, 0 victories and "Big Bob".
            std::istringstream fields(value);
            long battles = -1, victories = -1;
            std::string b, v;
            fields >> b >> v;
            std::string name;
            std::getline(fields, name);
            name = Trim(name);
            // Battles stop at 32767 because applyTo hands them on as an int16_t.
            if (!ReadInt(b, 0, 32767, &battles) || !ReadInt(v, 0, std::numeric_limits<int32_t>::max(), &victories) ||
                name.empty())
                return fail("expected player = BATTLES VICTORIES NAME");
            // The account the name belongs to, however the file spells it.
            const std::string key = NameKey(name);
            if (!NameRefusal(name).empty() || t->players.count(key))
                return fail("player " + name + " is no account name or is named twice");
            TournamentStanding& s = t->players[key];
            s.battles = int32_t(battles);
            s.victories = int32_t(victories);
        } else {
            return fail("unknown setting " + key);
        }
    }
    for (auto& [id, tournament] : book) {
        if (!hasEnd[id]) {
            number = 0;
            return fail("tournament " + std::to_string(id) + " has no ends = time");
        }
        rank(tournament);
    }
    mTournaments = std::move(book);
    return true;
}

const Tournament* TournamentBook::find(int32_t id) const
{
    auto it = mTournaments.find(id);
    return it == mTournaments.end() ? nullptr : &it->second;
}

Tournament* TournamentBook::findMutable(int32_t id)
{
    auto it = mTournaments.find(id);
    return it == mTournaments.end() ? nullptr : &it->second;
}

// A tournament still running goes before one that is over. Within each kind the lowest id wins, as
// the map is walked in order of id. Null when the name is in none.
const Tournament* TournamentBook::tournamentOf(const std::string& name) const
{
    const std::string key = NameKey(name);
    const Tournament* ended = nullptr;
    for (const auto& [id, t] : mTournaments) {
        if (!t.players.count(key))
            continue;
        if (!t.over)
            return &t;
        if (!ended)
            ended = &t;
    }
    return ended;
}

const TournamentStanding* TournamentBook::standing(int32_t id, const std::string& name) const
{
    const Tournament* t = find(id);
    if (!t)
        return nullptr;
    auto it = t->players.find(NameKey(name));
    return it == t->players.end() ? nullptr : &it->second;
}

// Null when the name has no running tournament, and *in is then left alone. The [] at the end
// inserts nothing, since tournamentOf has just found the key there.
TournamentStanding* TournamentBook::standingMutable(const std::string& name, Tournament** in)
{
    const Tournament* t = tournamentOf(name);
    if (!t || t->over)
        return nullptr;
    *in = findMutable(t->data.id);
    return &(*in)->players[NameKey(name)];
}

// Overwrites the tournament fields of the player in every case, so those of an earlier tournament
// do not linger.
void TournamentBook::applyTo(PlayerData& player, const std::string& name) const
{
    const Tournament* t = tournamentOf(name);
    if (!t) {
        player.tournamentId = -1;
        player.battles = 0;
        player.victories = player.rank = 0;
        player.victoryValue = 0;
        return;
    }
    const TournamentStanding& s = t->players.at(NameKey(name));
    player.tournamentId = t->data.id;
    // A tournament that is over shows no battles left, though victories and rank remain visible.
    player.battles = int16_t(t->over ? 0 : s.battles);
    player.victories = s.victories;
    player.rank = s.rank;
    player.victoryValue = int16_t(std::min<int32_t>(s.victoryValue, 32767));
}

// Both need a running tournament and at least one battle left, and the two tournaments have to be
// compatible; they need not be the same one.
bool TournamentBook::allowed(const std::string& a, const std::string& b) const
{
    if (NameKey(a) == NameKey(b))
        return false;
    const Tournament* ta = tournamentOf(a);
    const Tournament* tb = tournamentOf(b);
    if (!ta || !tb || ta->over || tb->over || !ta->data.isCompatible(tb->data))
        return false;
    return ta->players.at(NameKey(a)).battles > 0 && tb->players.at(NameKey(b)).battles > 0;
}

void TournamentBook::settle(const std::string& winner, const std::string& loser)
{
    Tournament* tw = nullptr;
    Tournament* tl = nullptr;
    TournamentStanding* w = standingMutable(winner, &tw);
    TournamentStanding* l = standingMutable(loser, &tl);
    // Checked before anything is changed, so a game counts for both players or for neither.
    if (!w || !l)
        return;
    w->battles = std::max(0, w->battles - 1);
    l->battles = std::max(0, l->battles - 1);
    // Taken before rank recomputes the values: the winner gets what the loser was worth when the
    // game was settled. A loser ahead of two players brings 3 victories.
    const int32_t gain = l->victoryValue;
    // A gain that would overflow is dropped whole, and the victories stay as they are.
    if (w->victories <= std::numeric_limits<int32_t>::max() - gain)
        w->victories += gain;
    rank(*tw);
    changed(*tw);
    // When both play in one tournament it has been ranked and reported above, and is not reported
    // twice.
    if (tl != tw) {
        rank(*tl);
        changed(*tl);
    }
}

// Compares each player with every other. Victories of 5, 3, 3 and 0 give ranks 1, 2, 2 and 4, and
// victory values 4, 2, 2 and 1.
void TournamentBook::rank(Tournament& t)
{
    // Rank 1 leads, equal victories share a rank; beating a player is worth one more for each
    // player it is ahead of.
    for (auto& [name, s] : t.players) {
        s.rank = 1;
        s.victoryValue = 1;
        for (const auto& [other, o] : t.players) {
            if (o.victories > s.victories)
                ++s.rank;
            else if (o.victories < s.victories)
                ++s.victoryValue;
        }
    }
}

// Returns the id, or an empty list when the tournament is unknown or already over, so a second
// call awards nothing.
std::vector<int32_t> TournamentBook::end(int32_t id, const std::function<void(const std::string&, int)>& award)
{
    Tournament* t = findMutable(id);
    if (!t || t->over)
        return {};
    // Set before the awards, so code called from award already sees the tournament as ended.
    t->over = true;
    rank(*t);
    // The kind is rank less one: 0, 1 or 2. Players who share a rank each get its trophy:
    // victories of 5, 3, 3 and 0 give one gold and two silver, and no bronze.
    for (const auto& [name, s] : t->players)
        if (s.victories > 0 && s.rank <= 3 && award)
            award(name, s.rank - 1);
    changed(*t);
    return {id};
}

// kind is numbered as in end: 0 gold, 1 silver, anything else bronze. Trophies of one name add up
// over several tournaments.
void TournamentBook::keepTrophy(const std::string& name, int kind)
{
    Trophies& t = mUnclaimed[NameKey(name)];
    int16_t& count = kind == 0 ? t.gold : kind == 1 ? t.silver : t.bronze;
    ++count;
}

// Removes what it returns, so a second call gives zeros; unclaimed looks without taking.
Trophies TournamentBook::takeTrophies(const std::string& name)
{
    auto it = mUnclaimed.find(NameKey(name));
    if (it == mUnclaimed.end())
        return {};
    const Trophies t = it->second;
    mUnclaimed.erase(it);
    return t;
}

// A tournament or player that the loaded book does not have is passed over. The limits are those
// parse sets, so applyTo can rely on them.
void TournamentBook::restoreStanding(int32_t id, const std::string& name, int32_t battles, int32_t victories)
{
    Tournament* t = findMutable(id);
    if (!t)
        return;
    auto it = t->players.find(NameKey(name));
    if (it == t->players.end())
        return;
    it->second.battles = std::clamp<int32_t>(battles, 0, 32767);
    it->second.victories = std::max<int32_t>(victories, 0);
    rank(*t);
}

// Gives no trophies and reports no change; a later call to end finds the tournament over and
// returns at once.
void TournamentBook::restoreEnded(int32_t id)
{
    if (Tournament* t = findMutable(id)) {
        t->over = true;
        rank(*t);
    }
}

// Replaces the counts instead of adding to them, and three zeros remove the entry, the same
// meaning they have in Store::saveUnclaimedTrophies.
void TournamentBook::restoreTrophies(const std::string& name, const Trophies& trophies)
{
    if (trophies.gold == 0 && trophies.silver == 0 && trophies.bronze == 0)
        mUnclaimed.erase(NameKey(name));
    else
        mUnclaimed[NameKey(name)] = trophies;
}

Trophies TournamentBook::unclaimed(const std::string& name) const
{
    auto it = mUnclaimed.find(NameKey(name));
    return it == mUnclaimed.end() ? Trophies() : it->second;
}

// The listener is optional, so it is tested before the call.
void TournamentBook::changed(const Tournament& t)
{
    if (mChanged)
        mChanged(t);
}

} // namespace lobbyd
