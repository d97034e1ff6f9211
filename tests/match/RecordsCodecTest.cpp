// Wire forms of the records: exact bit counts, golden bytes, round trips of extreme values,
// values off the tables passing through, and truncated input refused without partial records.

#include "match/Records.h"

#include "netlib/BitStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using TNL::BitStream;

// Each field holds the value whose bits are all ones: -1 for signed fields, 0xFF for bytes, 3 for
// the two enums sent in 2 bits and 1 for the enum sent in 1 bit. PlayerDataRoundTrips relies on
// this when it looks for an unbroken run of one bits, so a new wire field needs its all-ones value
// here too.
PlayerData ExtremePlayer()
{
    PlayerData p;
    p.playerId = -1;
    p.accountClass = 0xFF;
    p.groupCode = -1;
    p.state = PlayerState(3);
    p.status = PlayerStatus(3);
    p.window = PlayerWindow(1);
    p.unassignedPoints = p.size = p.dexterity = p.power = p.level = 0xFF;
    p.dailyCoins = Coin(-1);
    p.storedCoins = Coin(-1);
    p.experience = -1;
    p.toNextLevel = -1;
    p.experienceRank = -1;
    p.tournamentId = -1;
    p.battles = -1;
    p.victories = -1;
    p.rank = -1;
    p.victoryValue = -1;
    p.goldTrophies = -1;
    p.silverTrophies = -1;
    p.bronzeTrophies = -1;
    return p;
}

// Neighbouring counters hold different values, so swapping two fields of the same width shows up
// as a mismatch. The int32_t and int16_t limits check that signed fields survive at both ends of
// their range.
PlayerData MixedPlayer()
{
    PlayerData p;
    p.playerId = 1234567;
    p.accountClass = 0x80;
    p.groupCode = -2;
    p.state = InChallenge;
    p.status = LevelOne;
    p.window = Minimized;
    p.unassignedPoints = 3;
    p.size = 50;
    p.dexterity = 17;
    p.power = 0;
    p.level = 9;
    p.dailyCoins = Coin(-150);
    p.storedCoins = Coin(std::numeric_limits<int32_t>::min());
    p.experience = std::numeric_limits<int32_t>::max();
    p.toNextLevel = 40;
    p.experienceRank = 2;
    p.tournamentId = 77;
    p.battles = std::numeric_limits<int16_t>::min();
    p.victories = 5;
    p.rank = 1;
    p.victoryValue = std::numeric_limits<int16_t>::max();
    p.goldTrophies = 1;
    p.silverTrophies = 2;
    p.bronzeTrophies = 3;
    return p;
}

// The two parties differ in every field, so a decoder that mixes up sender and receiver fails the
// comparison.
InviteData SampleInvite()
{
    InviteData inv;
    inv.invitationId = 0x12345678;
    inv.sender = InviteParty{7, -1, 0, Coin(500)};
    inv.receiver = InviteParty{std::numeric_limits<int32_t>::min(), 3, 99, Coin(-300)};
    inv.court = 5;
    inv.drag = 2;
    inv.rules = 1;
    inv.gravity = 1;
    inv.rotation = 1;
    inv.maxScore = 2;
    inv.gameWait = 7;             // no meaning, but the byte is sent whole
    inv.state = InviteState(11);  // off the table, fits the 4 bits
    inv.gameId = LocalAiGameId;
    inv.firstServerId = AiPlayerId;
    return inv;
}

// A stream that holds exactly the first `bits` bits of what `out` wrote.
struct Reader {
    // Must stay declared before stream: members are initialised in declaration order, and stream
    // is given a pointer into this storage. The copy lets many readers with different limits be
    // made from one written stream, and its one extra byte keeps the vector from being empty.
    std::vector<uint8_t> bytes;
    BitStream stream;
    Reader(BitStream& out, uint32_t bits)
        : bytes(out.getBuffer(), out.getBuffer() + out.getBytePosition() + 1), stream(bytes.data(), uint32_t(bytes.size()))
    {
        // The limit is in bits because a record can end inside a byte: the 437 bits of PlayerData
        // stop 5 bits into the 55th byte. Without it the padding behind a cut would be readable,
        // and a truncated record could still decode.
        stream.setMaxBitSizes(bits, 0);
    }
};

// Wrapping the codecs in std::function lets the helpers take plain functions and lambdas alike.
// Callers spell out T, since it cannot be deduced from a plain function passed for a std::function
// parameter.
template <class T>
using Writer = std::function<void(BitStream*, const T&)>;
template <class T>
using ReaderFn = std::function<void(BitStream*, T&)>;

// Writes, checks the bit count, reads back from a stream limited to exactly those bits.
template <class T>
T RoundTrip(const Writer<T>& write, const ReaderFn<T>& read, const T& value, int expectedBits, T target = T())
{
    // The target starts as the caller's copy and is returned after the read, so fields that the
    // reader leaves alone keep the values they came in with and can be checked.
    BitStream out;
    write(&out, value);
    EXPECT_TRUE(out.isValid());
    // A writer and a reader that share the same wrong field width would still round-trip, so the
    // size is compared with a number given by the caller.
    EXPECT_EQ(int(out.getBitPosition()), expectedBits);
    Reader in(out, out.getBitPosition());
    read(&in.stream, target);
    EXPECT_TRUE(in.stream.isValid());
    // The reader has to stop exactly where the writer did, or whatever follows the record in the
    // same stream would be read from the wrong bit.
    EXPECT_EQ(in.stream.getBitPosition(), out.getBitPosition());
    return target;
}

// Every shortened form of a record sets the error flag and leaves the target untouched.
template <class T>
void ExpectTruncationRefused(const Writer<T>& write, const ReaderFn<T>& read, const T& value, const T& sentinel)
{
    BitStream out;
    write(&out, value);
    uint32_t full = out.getBitPosition();
    // An empty encoding would make the loop below run zero times and pass without testing
    // anything. The fatal assertion returns from the function, which is why this helper returns
    // void.
    ASSERT_GT(full, 0u);
    // Starts with no bits at all and ends one bit short of the full record, so each field is cut
    // at its edges and in its middle.
    for (uint32_t cut = 0; cut < full; ++cut) {
        Reader in(out, cut);
        // Each cut gets a fresh copy. The sentinel must differ from the encoded value, or a record
        // that was stored in spite of the error would look untouched.
        T target = sentinel;
        read(&in.stream, target);
        EXPECT_FALSE(in.stream.isValid()) << "cut at " << cut << " of " << full;
        EXPECT_TRUE(target == sentinel) << "partial record kept, cut at " << cut;
    }
}

bool SameGameData(const PlayerGameData& a, const PlayerGameData& b)
{
    // Floats are compared by their bits, because a NaN is unequal to itself and -0.0 compares
    // equal to 0.0. The wagers are included so that a failed read cannot disturb them unnoticed.
    return a.playerId == b.playerId && a.points == b.points && a.opponentPoints == b.opponentPoints &&
           std::bit_cast<uint32_t>(a.ballSpeed) == std::bit_cast<uint32_t>(b.ballSpeed) &&
           std::bit_cast<uint32_t>(a.ballSpin) == std::bit_cast<uint32_t>(b.ballSpin) && a.state == b.state &&
           a.wagerTotal == b.wagerTotal && a.wagers == b.wagers;
}

} // namespace

TEST(RecordsCodec, PlayerEnumsGoldenByte)
{
    BitStream s;
    WritePlayerState(&s, InGame);
    WritePlayerStatus(&s, LevelOne);
    WritePlayerWindow(&s, Open);
    EXPECT_EQ(s.getBitPosition(), 5u);
    // Fields fill a byte from the low bit up: InGame is 01 in bits 0 and 1, LevelOne is 10 in bits
    // 2 and 3, and Open is 1 in bit 4. That gives 1 + 8 + 16 = 0x19. The mask drops the three bits
    // that were not written.
    EXPECT_EQ(s.getBuffer()[0] & 0x1F, 0x19);

    Reader in(s, 5);
    // The starting values differ from the written ones, so a reader that stores nothing fails the
    // checks below.
    PlayerState st = InLobby;
    PlayerStatus su = Available;
    PlayerWindow w = Minimized;
    ReadPlayerState(&in.stream, st);
    ReadPlayerStatus(&in.stream, su);
    ReadPlayerWindow(&in.stream, w);
    EXPECT_EQ(st, InGame);
    EXPECT_EQ(su, LevelOne);
    EXPECT_EQ(w, Open);
}

// The prefix pushes the fields off byte boundaries, so the test pins down how a value is split
// across bytes and not just that reader and writer agree with each other.
TEST(RecordsCodec, SignedFieldAtOddOffsetGoldenBytes)
{
    // After a 3-bit prefix, the S16 -2 (0xFFFE) of groupCode starts at bit 3 + 32 + 8.
    PlayerData p;
    p.playerId = 0;
    p.accountClass = 0;
    p.groupCode = -2;
    BitStream s;
    s.writeInt(5, 3);
    WritePlayerData(&s, p);
    EXPECT_EQ(s.getBitPosition(), 3u + 437u);
    const uint8_t* b = s.getBuffer();
    // Bits 43..58 hold 0xFFFE: byte 5 gets bit 43's low bit 0 then ones; byte 6 all ones; byte 7 low 3 bits.
    EXPECT_EQ(b[0], 0x05);
    // Byte 5 covers bits 40 to 47, and its low three bits are the end of accountClass. The mask
    // leaves bits 43 to 47, a zero followed by four ones, which is 0xF0.
    EXPECT_EQ(b[5] & 0xF8, 0xF0);
    EXPECT_EQ(b[6], 0xFF);
    // Only bits 56 to 58 still belong to groupCode; the bits above them are the start of the next
    // field.
    EXPECT_EQ(b[7] & 0x07, 0x07);

    Reader in(s, s.getBitPosition());
    EXPECT_EQ(in.stream.readInt(3), 5u);
    PlayerData back;
    ReadPlayerData(&in.stream, back);
    // The 16 bits must come back with their sign, as -2 and not as 65534.
    EXPECT_EQ(back.groupCode, -2);
}

TEST(RecordsCodec, PlayerDataRoundTrips)
{
    for (const PlayerData& p : {ExtremePlayer(), MixedPlayer(), PlayerData()}) {
        PlayerData back = RoundTrip<PlayerData>(WritePlayerData, ReadPlayerData, p, PlayerDataBits);
        EXPECT_EQ(back, p);
    }
    // All bits set: 437 one bits.
    BitStream s;
    WritePlayerData(&s, ExtremePlayer());
    // Bit i sits in byte i / 8 under the mask 1 << (i % 8), so bit 43 is mask 0x08 of byte 5. A
    // zero bit means a field was narrowed, skipped or padded, and the fatal assertion stops at the
    // first one.
    for (uint32_t i = 0; i < 437; ++i)
        ASSERT_TRUE(s.getBuffer()[i >> 3] & (1u << (i & 7))) << "bit " << i;
}

TEST(RecordsCodec, FixedSizeRecordsRoundTrip)
{
    InviteData inv = SampleInvite();
    InviteData backInv = RoundTrip<InviteData>(WriteInviteData, ReadInviteData, inv, InviteDataBits);
    EXPECT_EQ(backInv, inv);
    EXPECT_EQ(backInv.state, 11);
    EXPECT_EQ(backInv.gameWait, 7);
    // The lowest value, one in between and 15, the largest that four bits can hold. Only the state
    // changes, so the record size must stay the same.
    for (int st : {0, 10, 15}) {
        inv.state = InviteState(st);
        EXPECT_EQ(RoundTrip<InviteData>(WriteInviteData, ReadInviteData, inv, InviteDataBits).state, st);
    }

    InviteParty party{-1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), Coin(-1)};
    EXPECT_EQ(RoundTrip<InviteParty>(WriteInviteParty, ReadInviteParty, party, InvitePartyBits), party);

    // Infinity works with the plain comparison because it equals itself; a NaN would not, which is
    // why PlayerGameData has a test of its own.
    CourtRotation rot{-3.5f, std::numeric_limits<float>::infinity(), -7};
    EXPECT_EQ(RoundTrip<CourtRotation>(WriteCourtRotation, ReadCourtRotation, rot, CourtRotationBits), rot);

    SpectatorWager w{1, -1, std::numeric_limits<int32_t>::max(), Coin(-12345)};
    EXPECT_EQ(RoundTrip<SpectatorWager>(WriteSpectatorWager, ReadSpectatorWager, w, SpectatorWagerBits), w);

    Coin c(std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RoundTrip<Coin>([](BitStream* s, const Coin& v) { WriteCoin(s, v); }, ReadCoin, c, 32), c);

    // Type(-1) is sent as 32 one bits and has to come back unchanged, not mapped to a known table.
    // The target starts as AllTime, so a reader that stores nothing is caught by the other two
    // values.
    for (TopScoreData::Type t : {TopScoreData::Daily, TopScoreData::AllTime, TopScoreData::Type(-1)}) {
        auto back = RoundTrip<TopScoreData::Type>([](BitStream* s, const TopScoreData::Type& v) { WriteTopScoreType(s, v); },
                                                  ReadTopScoreType, t, 32, TopScoreData::AllTime);
        EXPECT_EQ(back, t);
    }
}

TEST(RecordsCodec, PlayerGameDataKeepsNaNBitsAndClientOnlyFields)
{
    PlayerGameData d;
    d.playerId = -5;
    d.points = 255;
    d.opponentPoints = 7;
    d.ballSpeed = std::bit_cast<float>(0x7FC01234u);  // a NaN with a payload
    // Negative zero equals 0.0 in a comparison, so the sign bit is what has to be checked after
    // the read.
    d.ballSpin = -0.0f;
    d.state = Waiting;  // 7 in 3 bits
    // Not part of the wire form: the target must end with its own total of 300, not this 999.
    d.wagerTotal = 999;

    // The target already has a wager before the read, as a client would when an update arrives for
    // a player it knows. Decoding must overwrite the sent fields and leave this list and its total
    // in place.
    PlayerGameData target;
    target.addSpectatorWager(42, Coin(300));
    PlayerGameData back = RoundTrip<PlayerGameData>(WritePlayerGameData, ReadPlayerGameData, d, PlayerGameDataBits, target);
    EXPECT_EQ(back.playerId, -5);
    EXPECT_EQ(back.points, 255);
    EXPECT_EQ(back.opponentPoints, 7);
    EXPECT_EQ(std::bit_cast<uint32_t>(back.ballSpeed), 0x7FC01234u);
    EXPECT_TRUE(std::signbit(back.ballSpin));
    EXPECT_EQ(back.state, Waiting);
    // The target's wagers are its own, not the sender's.
    EXPECT_EQ(back.wagerTotal, 300);
    ASSERT_EQ(back.wagers.size(), 1u);
    EXPECT_EQ(back.wagers[0].bettorId, 42);
}

TEST(RecordsCodec, StringRecordsRoundTripWithStringCost)
{
    TournamentData t;
    t.id = 9;
    t.name = "Winter \x80 Cup";  // a Windows-1252 byte passes unchanged
    t.exclusive = 1;
    t.court = 3;
    t.drag = 1;
    t.rules = 1;
    t.gravity = 0;
    t.rotation = 1;
    t.maxScore = 2;
    t.gameWait = 3;
    t.endText = "Jan 5";
    // A string costs 10 bits plus 8 for each character. With 12 and 5 characters and eight
    // single-byte fields that is 32 + 106 + 64 + 50 = 252 bits.
    int bits = 32 + (10 + 8 * int(t.name.size())) + 8 * 8 + (10 + 8 * int(t.endText.size()));
    EXPECT_EQ(RoundTrip<TournamentData>(WriteTournamentData, ReadTournamentData, t, bits), t);

    // The empty name still costs its 10 bits, so the record takes 58. The other values have their
    // top bit set and would show a wrong sign or a narrowed field.
    LobbyData l{0xFFFFFFFFu, "", 200, 255};
    EXPECT_EQ(RoundTrip<LobbyData>(WriteLobbyData, ReadLobbyData, l, 32 + 10 + 16), l);

    TopScoreData s;
    s.name = "ace";
    s.score = -17;
    s.stamp[0] = 26;
    s.stamp[1] = 12;
    s.stamp[2] = 255;
    EXPECT_EQ(RoundTrip<TopScoreData>(WriteTopScoreData, ReadTopScoreData, s, 10 + 24 + 32 + 24), s);
}

TEST(RecordsCodec, NarrowStringsAreCutTo255)
{
    struct Case {
        size_t length;
        size_t expected;
    } cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 255}, {1000, 255}};
    // Lengths on both sides of the limit: 255 characters pass whole, while 256 and 1000 both give
    // 10 + 8 * 255 = 2050 bits.
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        if (c.length)
            text[0] = 'A';
        // The leading 'A' marks the front of the text, so the comparison shows that the cut takes
        // characters from the end.
        BitStream s;
        WriteNarrowString(&s, text);
        EXPECT_EQ(s.getBitPosition(), 10 + 8 * c.expected) << c.length;
        Reader in(s, s.getBitPosition());
        // Starts non-empty so that the zero-length case proves the old content is replaced.
        std::string back = "old";
        ReadNarrowString(&in.stream, back);
        EXPECT_TRUE(in.stream.isValid());
        EXPECT_EQ(back, text.substr(0, c.expected));
    }
}

TEST(RecordsCodec, WideStringLengths)
{
    // Hand-built streams: a 32-bit length, then as many 16-bit units as the length says
    // (capped so that the refused cases carry no units at all).
    struct Case {
        int32_t length;
        bool valid;
        size_t expectedSize;
    } cases[] = {{-2, false, 0}, {-1, true, 0}, {0, true, 0}, {1, true, 1}, {4096, true, 4096},
                 {4097, false, 0}, {std::numeric_limits<int32_t>::max(), false, 0}, {std::numeric_limits<int32_t>::min(), false, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> buf(4 + 2 * 4097 + 8, 0);
        BitStream out(buf.data(), uint32_t(buf.size()));
        out.writeInt(uint32_t(c.length), 32);
        int32_t units = c.length > 0 && c.length <= 4096 ? c.length : 0;
        for (int32_t i = 0; i < units; ++i)
            out.writeInt(uint32_t('a' + i % 26), 16);
        BitStream in(buf.data(), uint32_t(buf.size()));
        // Limits the reader to what was written, 48 bits for a length of 1, so the spare zero
        // bytes of the buffer cannot stand in for units.
        in.setMaxBitSizes(out.getBitPosition(), 0);
        std::wstring text = L"unchanged";
        ReadWideString(&in, text);
        EXPECT_EQ(in.isValid(), c.valid) << c.length;
        if (c.valid) {
            EXPECT_EQ(text.size(), c.expectedSize) << c.length;
            if (c.expectedSize) {
                // The letters repeat every 26 units, so a lost or doubled unit shifts the last
                // one. For 4096 units the last index is 4095, and 4095 % 26 = 13 gives 'n'.
                EXPECT_EQ(text[c.expectedSize - 1], wchar_t('a' + (c.expectedSize - 1) % 26));
            }
        } else {
            EXPECT_EQ(text, L"unchanged") << c.length;
        }
    }
}

TEST(RecordsCodec, WideStringClaimingMoreUnitsThanThePacketIsRefused)
{
    BitStream out;
    // 4000 is below the limit of 4096, so the length alone is acceptable. The refusal has to come
    // from the missing data: 64000 bits are claimed and 16 are there.
    out.writeInt(4000, 32);
    out.writeInt('x', 16);
    Reader in(out, out.getBitPosition());
    std::wstring text = L"keep";
    ReadWideString(&in.stream, text);
    EXPECT_FALSE(in.stream.isValid());
    EXPECT_EQ(text, L"keep");
}

TEST(RecordsCodec, WideStringWriting)
{
    // The empty string is 32 zero bits and nothing else.
    {
        BitStream s;
        // Fills the buffer with ones first, so the zero bytes below must have been written and
        // were not just left over.
        std::memset(s.getBuffer(), 0xFF, 8);
        WriteWideString(&s, L"");
        EXPECT_EQ(s.getBitPosition(), 32u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.getBuffer()[i], 0);
        Reader in(s, 32);
        std::wstring back = L"x";
        ReadWideString(&in.stream, back);
        EXPECT_TRUE(in.stream.isValid());
        EXPECT_EQ(back, L"");
    }
    // Lengths count UTF-16 units: a character above U+FFFF is two.
    {
        // Three units for "hi ", two for the character above U+FFFF and one for "!" make 6. On
        // platforms with a 32-bit wchar_t the string holds that character as one element, so
        // writing splits it and reading has to join the halves again.
        std::wstring text = L"hi \U0001F600!";
        BitStream s;
        WriteWideString(&s, text);
        EXPECT_EQ(s.getBitPosition(), 32u + 16u * 6u);
        EXPECT_EQ(s.getBuffer()[0], 6);
        Reader in(s, s.getBitPosition());
        std::wstring back;
        ReadWideString(&in.stream, back);
        EXPECT_EQ(back, text);
    }
    // Longer text is cut to what a receiver accepts, never inside a surrogate pair.
    {
        std::vector<uint8_t> buf(16000);
        BitStream s(buf.data(), uint32_t(buf.size()));
        // 4095 letters leave room for one more unit under the limit of 4096, but the next
        // character needs two. Filling that last place would send half a pair, so the writer stops
        // at 4095.
        std::wstring text(4095, L'a');
        text += L"\U0001F600tail";
        WriteWideString(&s, text);
        EXPECT_TRUE(s.isValid());
        EXPECT_EQ(s.getBitPosition(), 32u + 16u * 4095u);
        BitStream in(buf.data(), uint32_t(buf.size()));
        in.setMaxBitSizes(s.getBitPosition(), 0);
        std::wstring back;
        ReadWideString(&in, back);
        EXPECT_TRUE(in.isValid());
        EXPECT_EQ(back, std::wstring(4095, L'a'));
    }
}

// Each sentinel carries a value that the encoded record does not have, mostly 555 in one field,
// which keeps a partly stored record from passing as untouched.
TEST(RecordsCodec, TruncatedInputIsRefusedByEveryDecoder)
{
    PlayerData pSentinel;
    pSentinel.playerId = 555;
    ExpectTruncationRefused<PlayerData>(WritePlayerData, ReadPlayerData, MixedPlayer(), pSentinel);

    InviteData iSentinel;
    iSentinel.invitationId = 555;
    ExpectTruncationRefused<InviteData>(WriteInviteData, ReadInviteData, SampleInvite(), iSentinel);

    InviteParty ipSentinel{555, 1, 2, Coin(3)};
    ExpectTruncationRefused<InviteParty>(WriteInviteParty, ReadInviteParty, InviteParty{1, 2, 3, Coin(4)}, ipSentinel);

    CourtRotation crSentinel{9.0f, 9.0f, 9};
    ExpectTruncationRefused<CourtRotation>(WriteCourtRotation, ReadCourtRotation, CourtRotation{1.0f, 2.0f, 3},
                                           crSentinel);

    SpectatorWager swSentinel{555, 5, 5, Coin(5)};
    ExpectTruncationRefused<SpectatorWager>(WriteSpectatorWager, ReadSpectatorWager, SpectatorWager{1, 2, 3, Coin(4)},
                                            swSentinel);

    TournamentData t;
    t.id = 4;
    t.name = "Cup";
    t.endText = "soon";
    TournamentData tSentinel;
    tSentinel.id = 555;
    ExpectTruncationRefused<TournamentData>(WriteTournamentData, ReadTournamentData, t, tSentinel);

    LobbyData lSentinel{555, "s", 1, 1};
    // Cuts inside a string matter as much as cuts between fields: the header may already be
    // complete while the characters run out.
    ExpectTruncationRefused<LobbyData>(WriteLobbyData, ReadLobbyData, LobbyData{3, "Main", 4, 8}, lSentinel);

    TopScoreData sSentinel;
    sSentinel.score = 555;
    TopScoreData s;
    s.name = "ace";
    s.score = 10;
    ExpectTruncationRefused<TopScoreData>(WriteTopScoreData, ReadTopScoreData, s, sSentinel);

    ExpectTruncationRefused<Coin>([](BitStream* st, const Coin& v) { WriteCoin(st, v); }, ReadCoin, Coin(7), Coin(555));
    ExpectTruncationRefused<TopScoreData::Type>(
        [](BitStream* st, const TopScoreData::Type& v) { WriteTopScoreType(st, v); }, ReadTopScoreType,
        TopScoreData::AllTime, TopScoreData::Type(555));
    ExpectTruncationRefused<PlayerState>([](BitStream* st, const PlayerState& v) { WritePlayerState(st, v); },
                                         ReadPlayerState, InChallenge, PlayerState(555));
    ExpectTruncationRefused<PlayerStatus>([](BitStream* st, const PlayerStatus& v) { WritePlayerStatus(st, v); },
                                          ReadPlayerStatus, Away, PlayerStatus(555));
    ExpectTruncationRefused<PlayerWindow>([](BitStream* st, const PlayerWindow& v) { WritePlayerWindow(st, v); },
                                          ReadPlayerWindow, Open, PlayerWindow(555));
    ExpectTruncationRefused<std::string>(WriteNarrowString, ReadNarrowString, std::string("name"), std::string("keep"));
    // The 96 bits of "chat" cover both ways to fail: cuts below 32 break the length itself, and
    // later ones leave a valid length of 4 with too few units behind it.
    ExpectTruncationRefused<std::wstring>(WriteWideString, ReadWideString, std::wstring(L"chat"), std::wstring(L"keep"));

    // PlayerGameData compares field-wise (its floats may be NaN elsewhere; here plain).
    PlayerGameData g;
    g.playerId = 8;
    g.points = 2;
    g.state = Hit;
    g.ballSpeed = 3.0f;
    BitStream out;
    WritePlayerGameData(&out, g);
    for (uint32_t cut = 0; cut < out.getBitPosition(); ++cut) {
        Reader in(out, cut);
        PlayerGameData target;
        // Gives the target its own id, and the copy taken next records the full state, so any
        // field changed by a failed read is seen.
        target.reset(555);
        PlayerGameData before = target;
        ReadPlayerGameData(&in.stream, target);
        EXPECT_FALSE(in.stream.isValid());
        EXPECT_TRUE(SameGameData(target, before)) << cut;
    }
}
