#pragma once
// Tournaments: read from the operator's file at start (`--tournaments PATH`), played by the
// players it names. A tournament game costs each side one battle; the winner gains the
// loser's victory value in victories; ranks and victory values follow the victories; at the
// end the three best ranks get a gold, silver and bronze trophy.
//
// The file, one setting per line, '#' starts a comment:
//   [tournament 7]
//   name = Winter Cup
//   exclusive = 0
//   court = 0   drag = 1   rules = 1   gravity = 0   rotation = 0   maxScore = 1   gameWait = 1
//   (each of these on its own line, with the codes of an invitation's settings)
//   ends = 2027-02-28 18:00        (UTC)
//   endText = Feb 28               (optional: shown as "(ends ...)"; default the ends value)
//   player = 10 0 alice            (battles, victories, then the account name to the line end;
//                                   names that fold to the same account are one player)
// Every name given to the book is folded so: "Alice" and " alice " are the same player.

#include "match/Records.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lobbyd {

struct TournamentStanding {
    int32_t battles = 0;
    int32_t victories = 0;
    int32_t rank = 1;
    int32_t victoryValue = 1;
};

struct Tournament {
    TournamentData data;
    int64_t endsAt = 0; // seconds since 1970, UTC
    bool over = false;
    std::map<std::string, TournamentStanding> players; // by account key (Names.h)
};

// Trophies won and not yet handed to the player's record (the player was not known then).
struct Trophies {
    int16_t gold = 0, silver = 0, bronze = 0;
};

class TournamentBook {
public:
    // Replaces the book with the file's tournaments; false with a message naming the line.
    bool load(const std::string& path, std::string* error);
    bool parse(const std::string& text, std::string* error);

    const Tournament* find(int32_t id) const;
    const std::map<int32_t, Tournament>& all() const { return mTournaments; }
    // The running tournament a name plays in (its first in the file), or none.
    const Tournament* tournamentOf(const std::string& name) const;
    const TournamentStanding* standing(int32_t id, const std::string& name) const;

    // The player's tournament fields from the book (tournamentId -1 when in none).
    void applyTo(PlayerData& player, const std::string& name) const;
    // Both in running tournaments that are compatible, both with battles left.
    bool allowed(const std::string& a, const std::string& b) const;

    // One tournament game decided: a battle off each side, the loser's value to the winner,
    // ranks and values made again.
    void settle(const std::string& winner, const std::string& loser);
    std::vector<int32_t> end(int32_t id, const std::function<void(const std::string&, int)>& award);

    // Trophies for a name that had no record when they were won, handed over at its log-in.
    void keepTrophy(const std::string& name, int kind);
    Trophies takeTrophies(const std::string& name);

    // What the records kept since the file was written: a standing replaces the file's (ranks
    // made again), an ended tournament is over without its trophies given again, trophies
    // not yet handed over are kept for their name.
    void restoreStanding(int32_t id, const std::string& name, int32_t battles, int32_t victories);
    void restoreEnded(int32_t id);
    void restoreTrophies(const std::string& name, const Trophies& trophies);
    Trophies unclaimed(const std::string& name) const;

    // Called after each change of a standing: where storage keeps the book.
    void setChangeListener(std::function<void(const Tournament&)> listener) { mChanged = std::move(listener); }

private:
    Tournament* findMutable(int32_t id);
    TournamentStanding* standingMutable(const std::string& name, Tournament** in);
    static void rank(Tournament& t);
    void changed(const Tournament& t);

    std::map<int32_t, Tournament> mTournaments;
    std::map<std::string, Trophies> mUnclaimed;
    std::function<void(const Tournament&)> mChanged;
};

} // namespace lobbyd
