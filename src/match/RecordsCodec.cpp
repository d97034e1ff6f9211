// Bit-exact wire forms of the records. Every reader decodes into a copy and hands it over only
// when the stream is still valid, so a short packet never leaves a half-filled record behind.

#include "match/Records.h"

#include "netlib/BitStream.h"
#include "platform/Text.h"

namespace {

using TNL::BitStream;

// The type of a record's member picks the overload and with it the wire width: turning an int16_t
// into an int32_t in Records.h changes the wire format and the record's bit count.
void Put(BitStream* s, uint8_t v) { s->writeInt(v, 8); }
// Goes through uint16_t so that a negative value is not sign-extended past its 16 bits: -1 is sent
// as 0xFFFF.
void Put(BitStream* s, int16_t v) { s->writeInt(uint16_t(v), 16); }
void Put(BitStream* s, int32_t v) { s->writeInt(uint32_t(v), 32); }
void Put(BitStream* s, uint32_t v) { s->writeInt(v, 32); }
void Put(BitStream* s, float v) { s->write(v); }

void Get(BitStream* s, uint8_t& v) { v = uint8_t(s->readInt(8)); }
// The int16_t cast restores the sign that Put folded into 16 bits: 0xFFFF becomes -1 again.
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

// The four bits of an InviteState can carry 11 to 15, which the enum does not name; its fixed
// int32_t base makes holding them well defined.
template <class E>
void GetEnum(BitStream* s, E& v, int bits)
{
    v = E(int32_t(s->readInt(uint8_t(bits))));
}

// One check after the last read is enough, because a read past the data leaves the error flag set.
template <class T>
void Commit(BitStream* s, const T& decoded, T& target)
{
    if (s->isValid())
        target = decoded;
}

template <class E>
void DecodeEnum(BitStream* s, E& v, int bits)
{
    E t;
    GetEnum(s, t, bits);
    Commit(s, t, v);
}

// Each record lists its wire fields once, in one field function that both directions run, so
// a writer and its reader can never disagree on order or width.
struct Out {
    // Out and In offer the same four operations, so a field function taking auto& io compiles
    // against either. With Out the record is deduced as const, so writing cannot alter it.
    BitStream* s;
    template <class T>
    void operator()(const T& v) { Put(s, v); }
    template <class E>
    void Enum(E v, int bits) { PutEnum(s, v, bits); }
    void Narrow(const std::string& v) { WriteNarrowString(s, v); }
    template <class R, class Fields>
    void Record(const R& v, Fields fields) { fields(*this, v); }
};

struct In {
    BitStream* s;
    template <class T>
    void operator()(T& v) { Get(s, v); }
    template <class E>
    void Enum(E& v, int bits) { GetEnum(s, v, bits); }
    void Narrow(std::string& v) { ReadNarrowString(s, v); }
    // A nested record gets no Commit of its own: it is decoded into part of the outer temporary,
    // which Decode hands over as a whole.
    template <class R, class Fields>
    void Record(R& v, Fields fields) { fields(*this, v); }
};

template <class R, class Fields>
void Encode(BitStream* s, const R& v, Fields fields)
{
    Out out{s};
    fields(out, v);
}

template <class R, class Fields>
void Decode(BitStream* s, R& v, Fields fields)
{
    // Starts from a default record, so a member that the field function does not list is set back
    // to its default in the target after a successful read.
    R t;
    In in{s};
    fields(in, t);
    Commit(s, t, v);
}

// Order and widths are the protocol, so both ends must change together. Nine 32-bit, six 16-bit
// and six 8-bit fields plus 5 enum bits make 288 + 96 + 48 + 5 = 437, which PlayerDataBits must
// match.
constexpr auto PlayerDataFields = [](auto& io, auto& v) {
    io(v.playerId);
    io(v.accountClass);
    io(v.groupCode);
    io.Enum(v.state, PlayerStateBits);
    io.Enum(v.status, PlayerStatusBits);
    io.Enum(v.window, PlayerWindowBits);
    io(v.unassignedPoints);
    io(v.size);
    io(v.dexterity);
    io(v.power);
    io(v.level);
    io(v.dailyCoins.amount);
    io(v.storedCoins.amount);
    io(v.experience);
    io(v.toNextLevel);
    io(v.experienceRank);
    io(v.tournamentId);
    io(v.battles);
    io(v.victories);
    io(v.rank);
    io(v.victoryValue);
    io(v.goldTrophies);
    io(v.silverTrophies);
    io(v.bronzeTrophies);
};

constexpr auto InvitePartyFields = [](auto& io, auto& v) {
    io(v.playerId);
    io(v.tournamentId);
    io(v.worth);
    io(v.wager.amount);
};

// Two parties of 128 bits, three 32-bit ids, seven setting bytes and the 4-bit state make 256 + 96
// + 56 + 4 = 412 bits.
constexpr auto InviteDataFields = [](auto& io, auto& v) {
    io(v.invitationId);
    io.Record(v.sender, InvitePartyFields);
    io.Record(v.receiver, InvitePartyFields);
    io(v.court);
    io(v.drag);
    io(v.rules);
    io(v.gravity);
    io(v.rotation);
    io(v.maxScore);
    io(v.gameWait);
    io.Enum(v.state, InviteStateBits);
    io(v.gameId);
    io(v.firstServerId);
};

// 32 + 8 + 8 + 32 + 32 + 3 = 115 bits, not a whole number of bytes, so the next field in the
// stream need not start on a byte boundary.
constexpr auto PlayerGameDataFields = [](auto& io, auto& v) {
    io(v.playerId);
    io(v.points);
    io(v.opponentPoints);
    io(v.ballSpeed);
    io(v.ballSpin);
    io.Enum(v.state, PlayerGameStateBits);
};

constexpr auto CourtRotationFields = [](auto& io, auto& v) {
    io(v.angle);
    io(v.speed);
    io(v.ticksToChange);
};

// The two strings make the length vary, which is why this record has no bit constant.
constexpr auto TournamentDataFields = [](auto& io, auto& v) {
    io(v.id);
    io.Narrow(v.name);
    io(v.exclusive);
    io(v.court);
    io(v.drag);
    io(v.rules);
    io(v.gravity);
    io(v.rotation);
    io(v.maxScore);
    io(v.gameWait);
    io.Narrow(v.endText);
};

constexpr auto LobbyDataFields = [](auto& io, auto& v) {
    io(v.id);
    io.Narrow(v.name);
    io(v.playerCount);
    io(v.maxPlayers);
};

constexpr auto TopScoreDataFields = [](auto& io, auto& v) {
    io.Narrow(v.name);
    io(v.score);
    // The bytes are sent without a count; the size of stamp in Records.h fixes it at three.
    for (auto& b : v.stamp)
        io(b);
};

constexpr auto SpectatorWagerFields = [](auto& io, auto& v) {
    io(v.bettorId);
    io(v.gameId);
    io(v.playerId);
    io(v.amount.amount);
};

} // namespace

void WritePlayerState(BitStream* s, PlayerState v) { PutEnum(s, v, PlayerStateBits); }
void WritePlayerStatus(BitStream* s, PlayerStatus v) { PutEnum(s, v, PlayerStatusBits); }
void WritePlayerWindow(BitStream* s, PlayerWindow v) { PutEnum(s, v, PlayerWindowBits); }

void ReadPlayerState(BitStream* s, PlayerState& v) { DecodeEnum(s, v, PlayerStateBits); }

void ReadPlayerStatus(BitStream* s, PlayerStatus& v) { DecodeEnum(s, v, PlayerStatusBits); }

void ReadPlayerWindow(BitStream* s, PlayerWindow& v) { DecodeEnum(s, v, PlayerWindowBits); }

void WriteCoin(BitStream* s, Coin v) { Put(s, v.amount); }

void ReadCoin(BitStream* s, Coin& v)
{
    Coin t;
    Get(s, t.amount);
    Commit(s, t, v);
}

void WritePlayerData(BitStream* s, const PlayerData& v) { Encode(s, v, PlayerDataFields); }
void ReadPlayerData(BitStream* s, PlayerData& v) { Decode(s, v, PlayerDataFields); }

void WriteInviteParty(BitStream* s, const InviteParty& v) { Encode(s, v, InvitePartyFields); }
void ReadInviteParty(BitStream* s, InviteParty& v) { Decode(s, v, InvitePartyFields); }

void WriteInviteData(BitStream* s, const InviteData& v) { Encode(s, v, InviteDataFields); }
void ReadInviteData(BitStream* s, InviteData& v) { Decode(s, v, InviteDataFields); }

void WritePlayerGameData(BitStream* s, const PlayerGameData& v) { Encode(s, v, PlayerGameDataFields); }

void ReadPlayerGameData(BitStream* s, PlayerGameData& v)
{
    // Decoded over a copy: the client-only wager fields stay as they are.
    PlayerGameData t = v;
    // The steps of Decode, written out because its default record would wipe the wagers on Commit.
    In in{s};
    PlayerGameDataFields(in, t);
    Commit(s, t, v);
}

void WriteCourtRotation(BitStream* s, const CourtRotation& v) { Encode(s, v, CourtRotationFields); }
void ReadCourtRotation(BitStream* s, CourtRotation& v) { Decode(s, v, CourtRotationFields); }

void WriteTournamentData(BitStream* s, const TournamentData& v) { Encode(s, v, TournamentDataFields); }
void ReadTournamentData(BitStream* s, TournamentData& v) { Decode(s, v, TournamentDataFields); }

void WriteLobbyData(BitStream* s, const LobbyData& v) { Encode(s, v, LobbyDataFields); }
void ReadLobbyData(BitStream* s, LobbyData& v) { Decode(s, v, LobbyDataFields); }

void WriteTopScoreData(BitStream* s, const TopScoreData& v) { Encode(s, v, TopScoreDataFields); }
void ReadTopScoreData(BitStream* s, TopScoreData& v) { Decode(s, v, TopScoreDataFields); }

// Sent in the full 32 bits, unlike the lobby enums; the reader below must use the same width.
void WriteTopScoreType(BitStream* s, TopScoreData::Type v) { PutEnum(s, v, 32); }

void ReadTopScoreType(BitStream* s, TopScoreData::Type& v) { DecodeEnum(s, v, 32); }

void WriteSpectatorWager(BitStream* s, const SpectatorWager& v) { Encode(s, v, SpectatorWagerFields); }
void ReadSpectatorWager(BitStream* s, SpectatorWager& v) { Decode(s, v, SpectatorWagerFields); }

void WriteNarrowString(BitStream* s, const std::string& v)
{
    // The stream's coding stops at a NUL; cut there and at 255 characters.
    s->writeString(v.c_str(), MaxNarrowStringLength);
}

void ReadNarrowString(BitStream* s, std::string& v)
{
    // Room for 255 characters and the terminator. readString is given no size, so this must not
    // shrink.
    char buf[256];
    s->readString(buf);
    // Guarantees an end within the buffer for the assignment below.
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
        // A high surrogate at index 4095 has its partner at 4096, beyond the cut; dropping it
        // leaves 4095 units.
        if (units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF)
            --n;
        units.resize(n);
    }
    // Taken after the cut, so the count matches the units that follow. It is at most 4096 and
    // never collides with the -1 that the reader accepts.
    s->writeInt(uint32_t(units.size()), 32);
    for (char16_t u : units)
        s->writeInt(u, 16);
}

void ReadWideString(BitStream* s, std::wstring& v)
{
    // Read as signed, so 0xFFFFFFFF becomes -1. Validity is tested at once, because the length
    // steers everything after it.
    int32_t length = int32_t(s->readInt(32));
    if (!s->isValid())
        return;
    if (length == -1) {
        v.clear();
        return;
    }
    // Refuse before allocating: a length off the range, or more units than the packet holds.
    if (length < 0 || length > MaxWideStringLength || uint64_t(length) * 16 > s->getBitsLeftToRead()) {
        // No read has failed yet, so the error is set by hand; otherwise a caller would go on and
        // take the unread units for its next fields.
        s->setError();
        return;
    }
    std::u16string units(size_t(length), u'\0');
    for (char16_t& u : units)
        u = char16_t(s->readInt(16));
    // The target changes only once all units have arrived.
    if (s->isValid())
        v = platform::FromUtf16(units);
}
