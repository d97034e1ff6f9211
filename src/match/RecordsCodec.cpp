// Bit-exact wire forms of the records. Every reader decodes into a copy and hands it over only
// when the stream is still valid, so a short packet never leaves a half-filled record behind.

#include "match/Records.h"

#include "netlib/BitStream.h"
#include "platform/Text.h"

namespace {

using TNL::BitStream;

void Put(BitStream* s, uint8_t v) { s->writeInt(v, 8); }
void Put(BitStream* s, int16_t v) { s->writeInt(uint16_t(v), 16); }
void Put(BitStream* s, int32_t v) { s->writeInt(uint32_t(v), 32); }
void Put(BitStream* s, uint32_t v) { s->writeInt(v, 32); }
void Put(BitStream* s, float v) { s->write(v); }

void Get(BitStream* s, uint8_t& v) { v = uint8_t(s->readInt(8)); }
void Get(BitStream* s, int16_t& v) { v = int16_t(uint16_t(s->readInt(16))); }
void Get(BitStream* s, int32_t& v) { v = int32_t(s->readInt(32)); }
void Get(BitStream* s, uint32_t& v) { v = s->readInt(32); }
void Get(BitStream* s, float& v) { s->read(&v); }

// Enumerations travel in their own width; the value is taken as read, off the table or not.
template <class E>
void PutEnum(BitStream* s, E v, int bits)
{
    s->writeInt(uint32_t(int32_t(v)), uint8_t(bits));
}

template <class E>
void GetEnum(BitStream* s, E& v, int bits)
{
    v = E(int32_t(s->readInt(uint8_t(bits))));
}

template <class T>
void Commit(BitStream* s, const T& decoded, T& target)
{
    if (s->isValid())
        target = decoded;
}

} // namespace

void WritePlayerState(BitStream* s, PlayerState v) { PutEnum(s, v, PlayerStateBits); }
void WritePlayerStatus(BitStream* s, PlayerStatus v) { PutEnum(s, v, PlayerStatusBits); }
void WritePlayerWindow(BitStream* s, PlayerWindow v) { PutEnum(s, v, PlayerWindowBits); }

void ReadPlayerState(BitStream* s, PlayerState& v)
{
    PlayerState t;
    GetEnum(s, t, PlayerStateBits);
    Commit(s, t, v);
}

void ReadPlayerStatus(BitStream* s, PlayerStatus& v)
{
    PlayerStatus t;
    GetEnum(s, t, PlayerStatusBits);
    Commit(s, t, v);
}

void ReadPlayerWindow(BitStream* s, PlayerWindow& v)
{
    PlayerWindow t;
    GetEnum(s, t, PlayerWindowBits);
    Commit(s, t, v);
}

void WriteCoin(BitStream* s, Coin v) { Put(s, v.amount); }

void ReadCoin(BitStream* s, Coin& v)
{
    Coin t;
    Get(s, t.amount);
    Commit(s, t, v);
}

void WritePlayerData(BitStream* s, const PlayerData& v)
{
    Put(s, v.playerId);
    Put(s, v.accountClass);
    Put(s, v.groupCode);
    PutEnum(s, v.state, PlayerStateBits);
    PutEnum(s, v.status, PlayerStatusBits);
    PutEnum(s, v.window, PlayerWindowBits);
    Put(s, v.unassignedPoints);
    Put(s, v.size);
    Put(s, v.dexterity);
    Put(s, v.power);
    Put(s, v.level);
    Put(s, v.dailyCoins.amount);
    Put(s, v.storedCoins.amount);
    Put(s, v.experience);
    Put(s, v.toNextLevel);
    Put(s, v.experienceRank);
    Put(s, v.tournamentId);
    Put(s, v.battles);
    Put(s, v.victories);
    Put(s, v.rank);
    Put(s, v.victoryValue);
    Put(s, v.goldTrophies);
    Put(s, v.silverTrophies);
    Put(s, v.bronzeTrophies);
}

void ReadPlayerData(BitStream* s, PlayerData& v)
{
    PlayerData t;
    Get(s, t.playerId);
    Get(s, t.accountClass);
    Get(s, t.groupCode);
    GetEnum(s, t.state, PlayerStateBits);
    GetEnum(s, t.status, PlayerStatusBits);
    GetEnum(s, t.window, PlayerWindowBits);
    Get(s, t.unassignedPoints);
    Get(s, t.size);
    Get(s, t.dexterity);
    Get(s, t.power);
    Get(s, t.level);
    Get(s, t.dailyCoins.amount);
    Get(s, t.storedCoins.amount);
    Get(s, t.experience);
    Get(s, t.toNextLevel);
    Get(s, t.experienceRank);
    Get(s, t.tournamentId);
    Get(s, t.battles);
    Get(s, t.victories);
    Get(s, t.rank);
    Get(s, t.victoryValue);
    Get(s, t.goldTrophies);
    Get(s, t.silverTrophies);
    Get(s, t.bronzeTrophies);
    Commit(s, t, v);
}

void WriteInviteParty(BitStream* s, const InviteParty& v)
{
    Put(s, v.playerId);
    Put(s, v.tournamentId);
    Put(s, v.worth);
    Put(s, v.wager.amount);
}

void ReadInviteParty(BitStream* s, InviteParty& v)
{
    InviteParty t;
    Get(s, t.playerId);
    Get(s, t.tournamentId);
    Get(s, t.worth);
    Get(s, t.wager.amount);
    Commit(s, t, v);
}

void WriteInviteData(BitStream* s, const InviteData& v)
{
    Put(s, v.invitationId);
    WriteInviteParty(s, v.sender);
    WriteInviteParty(s, v.receiver);
    Put(s, v.court);
    Put(s, v.drag);
    Put(s, v.rules);
    Put(s, v.gravity);
    Put(s, v.rotation);
    Put(s, v.maxScore);
    Put(s, v.gameWait);
    PutEnum(s, v.state, InviteStateBits);
    Put(s, v.gameId);
    Put(s, v.firstServerId);
}

void ReadInviteData(BitStream* s, InviteData& v)
{
    InviteData t;
    Get(s, t.invitationId);
    ReadInviteParty(s, t.sender);
    ReadInviteParty(s, t.receiver);
    Get(s, t.court);
    Get(s, t.drag);
    Get(s, t.rules);
    Get(s, t.gravity);
    Get(s, t.rotation);
    Get(s, t.maxScore);
    Get(s, t.gameWait);
    GetEnum(s, t.state, InviteStateBits);
    Get(s, t.gameId);
    Get(s, t.firstServerId);
    Commit(s, t, v);
}

void WritePlayerGameData(BitStream* s, const PlayerGameData& v)
{
    Put(s, v.playerId);
    Put(s, v.points);
    Put(s, v.opponentPoints);
    Put(s, v.ballSpeed);
    Put(s, v.ballSpin);
    PutEnum(s, v.state, PlayerGameStateBits);
}

void ReadPlayerGameData(BitStream* s, PlayerGameData& v)
{
    int32_t playerId;
    uint8_t points, opponentPoints;
    float speed, spin;
    PlayerGameState state;
    Get(s, playerId);
    Get(s, points);
    Get(s, opponentPoints);
    Get(s, speed);
    Get(s, spin);
    GetEnum(s, state, PlayerGameStateBits);
    if (!s->isValid())
        return;
    // The client-only wager fields stay as they are.
    v.playerId = playerId;
    v.points = points;
    v.opponentPoints = opponentPoints;
    v.ballSpeed = speed;
    v.ballSpin = spin;
    v.state = state;
}

void WriteCourtRotation(BitStream* s, const CourtRotation& v)
{
    Put(s, v.angle);
    Put(s, v.speed);
    Put(s, v.ticksToChange);
}

void ReadCourtRotation(BitStream* s, CourtRotation& v)
{
    CourtRotation t;
    Get(s, t.angle);
    Get(s, t.speed);
    Get(s, t.ticksToChange);
    Commit(s, t, v);
}

void WriteTournamentData(BitStream* s, const TournamentData& v)
{
    Put(s, v.id);
    WriteNarrowString(s, v.name);
    Put(s, v.exclusive);
    Put(s, v.court);
    Put(s, v.drag);
    Put(s, v.rules);
    Put(s, v.gravity);
    Put(s, v.rotation);
    Put(s, v.maxScore);
    Put(s, v.gameWait);
    WriteNarrowString(s, v.endText);
}

void ReadTournamentData(BitStream* s, TournamentData& v)
{
    TournamentData t;
    Get(s, t.id);
    ReadNarrowString(s, t.name);
    Get(s, t.exclusive);
    Get(s, t.court);
    Get(s, t.drag);
    Get(s, t.rules);
    Get(s, t.gravity);
    Get(s, t.rotation);
    Get(s, t.maxScore);
    Get(s, t.gameWait);
    ReadNarrowString(s, t.endText);
    Commit(s, t, v);
}

void WriteLobbyData(BitStream* s, const LobbyData& v)
{
    Put(s, v.id);
    WriteNarrowString(s, v.name);
    Put(s, v.playerCount);
    Put(s, v.maxPlayers);
}

void ReadLobbyData(BitStream* s, LobbyData& v)
{
    LobbyData t;
    Get(s, t.id);
    ReadNarrowString(s, t.name);
    Get(s, t.playerCount);
    Get(s, t.maxPlayers);
    Commit(s, t, v);
}

void WriteTopScoreData(BitStream* s, const TopScoreData& v)
{
    WriteNarrowString(s, v.name);
    Put(s, v.score);
    for (uint8_t b : v.stamp)
        Put(s, b);
}

void ReadTopScoreData(BitStream* s, TopScoreData& v)
{
    TopScoreData t;
    ReadNarrowString(s, t.name);
    Get(s, t.score);
    for (uint8_t& b : t.stamp)
        Get(s, b);
    Commit(s, t, v);
}

void WriteTopScoreType(BitStream* s, TopScoreData::Type v) { PutEnum(s, v, 32); }

void ReadTopScoreType(BitStream* s, TopScoreData::Type& v)
{
    TopScoreData::Type t;
    GetEnum(s, t, 32);
    Commit(s, t, v);
}

void WriteSpectatorWager(BitStream* s, const SpectatorWager& v)
{
    Put(s, v.bettorId);
    Put(s, v.gameId);
    Put(s, v.playerId);
    Put(s, v.amount.amount);
}

void ReadSpectatorWager(BitStream* s, SpectatorWager& v)
{
    SpectatorWager t;
    Get(s, t.bettorId);
    Get(s, t.gameId);
    Get(s, t.playerId);
    Get(s, t.amount.amount);
    Commit(s, t, v);
}

void WriteNarrowString(BitStream* s, const std::string& v)
{
    // The stream's coding stops at a NUL; cut there and at 255 characters.
    s->writeString(v.c_str(), MaxNarrowStringLength);
}

void ReadNarrowString(BitStream* s, std::string& v)
{
    char buf[256];
    s->readString(buf);
    buf[255] = 0;
    if (s->isValid())
        v = buf;
}

void WriteWideString(BitStream* s, const std::wstring& v)
{
    std::u16string units = platform::ToUtf16(v);
    // A receiver refuses more than MaxWideStringLength units and drops the whole connection;
    // cut here instead, never inside a surrogate pair.
    if (units.size() > size_t(MaxWideStringLength)) {
        size_t n = size_t(MaxWideStringLength);
        if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF)
            --n;
        units.resize(n);
    }
    s->writeInt(uint32_t(units.size()), 32);
    for (char16_t u : units)
        s->writeInt(u, 16);
}

void ReadWideString(BitStream* s, std::wstring& v)
{
    int32_t length = int32_t(s->readInt(32));
    if (!s->isValid())
        return;
    if (length == -1) {
        v.clear();
        return;
    }
    // Refuse before allocating: a length off the range, or more units than the packet holds.
    if (length < 0 || length > MaxWideStringLength || uint64_t(length) * 16 > s->getBitsLeftToRead()) {
        s->setError();
        return;
    }
    std::u16string units(size_t(length), u'\0');
    for (char16_t& u : units)
        u = char16_t(s->readInt(16));
    if (s->isValid())
        v = platform::FromUtf16(units);
}
