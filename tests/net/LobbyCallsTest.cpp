// The 41 lobby calls: their ids on the wire, the exact bits of their arguments, a round trip
// through each argument type's codec to the receiving handler, and truncated arguments.

#include "net/NetworkClasses.h"
#include "net/ServerConnection.h"
#include "net/ServerInterface.h"

#include "netlib/BitStream.h"
#include "netlib/NetClassRep.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace TNL;

namespace {

// Packs the event of a lobby call into a BitStream and then either counts the bits or rebuilds an
// event from its class id, unpacks it and processes it on a Recorder, whose handlers store the
// arguments for comparison. The position of a name in this table is the class id expected for it.
// Ids exist once NetClassRep::initialize() has run, which the fixture does before the first test.
// Events come from the _construct methods as raw pointers to reference-counted objects, so the
// tests put them in a RefPtr that frees them. The last two tests unpack damaged input and stop
// there, without processing it.
const char* const kIdOrder[LobbyCallCount] = {
    "c2mChat", "c2mDeclineInv", "c2mEnterLobby", "c2mEnterSpectatorWager", "c2mGetTopScorePage",
    "c2mGetTopScorePageCount", "c2mGetTournamentData", "c2mLeaveLobby", "c2mListLobbies", "c2mLogin",
    "c2mReceiverAcceptInv", "c2mReportGameDidNotStart", "c2mReportGameUpdate", "c2mReportPlayerUpdate",
    "c2mRequestOpenPort", "c2mRequestSkillAssign", "c2mSenderArrangeResponse", "c2mSenderCreateAndAcceptInv",
    "c2mSubmitTopScore", "m2cAddGame", "m2cAddPlayer", "m2cAllowTournament", "m2cAnnounceGameEnd",
    "m2cAnnounceGameUpdate", "m2cAnnounceSpectatorWager", "m2cArrangeReceiver", "m2cArrangeSender", "m2cChat",
    "m2cConfirmSkillAssign", "m2cCurrentLobbies", "m2cLoginResult", "m2cRemovePlayer", "m2cReplyEnterLobby",
    "m2cReplyLeaveLobby", "m2cRequestOpenPort", "m2cStartGameNow", "m2cTournamentData", "m2cUpdateInvitationState",
    "m2cUpdatePlayer", "m2cUpdateTopScorePage", "m2cUpdateTopScorePageCount",
};

// Gives an equal record on each call, so a test can send one Invite() and compare what arrives
// with another.
InviteData Invite()
{
    InviteData inv;
    inv.invitationId = 41;
    inv.sender = InviteParty{1, -1, 0, Coin(500)};
    inv.receiver = InviteParty{2, -1, 0, Coin(300)};
    inv.court = 4;
    inv.state = Accepted;
    inv.gameId = 900;
    inv.firstServerId = 2;
    return inv;
}

// The negative dailyCoins and bronzeTrophies put signed values through the codec along with the
// positive ones.
PlayerData Player()
{
    PlayerData p;
    p.playerId = 77;
    p.state = InGame;
    p.status = Away;
    p.size = 50;
    p.dailyCoins = Coin(-150);
    p.tournamentId = 3;
    p.bronzeTrophies = -1;
    return p;
}

// Both floats are exact in binary (61.5 is 123/2), so the received values can be compared with ==
// and need no tolerance.
PlayerGameData Report(int32_t id, PlayerGameState state)
{
    PlayerGameData d;
    d.playerId = id;
    d.points = 4;
    d.opponentPoints = 5;
    d.ballSpeed = 61.5f;
    d.ballSpin = -120.0f;
    d.state = state;
    return d;
}

// The step of 7 is odd, so the first 256 bytes all differ and a shifted or repeated byte shows up.
// Values wrap at 256: byte 47 is 47 * 7 + 1 = 330, stored as 74.
ByteBufferPtr Bytes(U32 n)
{
    ByteBufferPtr b = new ByteBuffer(n);
    for (U32 i = 0; i < n; ++i)
        b->getBuffer()[i] = U8(i * 7 + 1);
    return b;
}

// Sets the two parts that travel: 32 bits of netNum and 16 of port, the 48 bits an address costs
// in the size table below.
IPAddress Ip(U32 net, U16 port)
{
    IPAddress a;
    a.netNum = net;
    a.port = port;
    return a;
}

std::string EventName(NetEvent* e)
{
    return e->getClassRep()->getClassName();
}

U32 PackedBits(NetEvent* e)
{
    // No connection is passed, so packing a lobby call must work from its arguments alone. The
    // class id is not part of the result, which is why a call without arguments counts 0 bits.
    BitStream s;
    e->pack(nullptr, &s);
    // Checked before the position is used, because after an overflow the position would not be the
    // size of the event.
    EXPECT_TRUE(s.isValid());
    return s.getBitPosition();
}

// Receives calls and keeps what the handlers were given.
class Recorder : public ServerInterface {
public:
    // Grows by one name per handled call, in order of arrival, so its size tells how many
    // deliveries reached a handler.
    std::vector<std::string> calls;
    bool ok = false;
    // Shared by several handlers, some of which store a combination of two arguments here. A later
    // delivery overwrites it, so it has to be checked before the next one that uses it.
    S32 id = 0;
    std::wstring wide;
    std::string narrow, narrow2;
    // The starting values of the enum fields differ from the ones the tests send (Daily here,
    // AllTime sent), so a handler that did not run cannot pass by accident.
    TopScoreData::Type list = TopScoreData::Daily;
    Vector<TopScoreData> scores;
    Vector<LobbyData> lobbies;
    Vector<IPAddress> addresses;
    ByteBufferPtr data;
    PlayerData player;
    IPAddress address;
    InviteData invite;
    TournamentData tournament;
    PlayerState state = InLobby;
    PlayerStatus status = Available;
    PlayerWindow window = Minimized;
    Coin coin;
    SpectatorWager wager;
    F32 f = 0;
    PlayerGameData report1, report2;

    // The macro declares the receiving _remote method. The matching _construct method stays the
    // one inherited from ServerInterface.
    TNL_DECLARE_RPC_OVERRIDE(m2cLoginResult, (bool o, S32 i, std::wstring m))
    {
        calls.push_back("m2cLoginResult");
        ok = o, id = i, wide = m;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdateTopScorePage, (TopScoreData::Type l, S32 page, Vector<TopScoreData> entries))
    {
        calls.push_back("m2cUpdateTopScorePage");
        list = l, id = page, scores = entries;
    }
    TNL_DECLARE_RPC_OVERRIDE(c2mLogin, (StringPtr name, StringPtr password))
    {
        calls.push_back("c2mLogin");
        // Copied into std::string, so the text outlives the event that owned the StringPtr
        // arguments.
        narrow = name.getString(), narrow2 = password.getString();
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cCurrentLobbies, (Vector<LobbyData> l))
    {
        calls.push_back("m2cCurrentLobbies");
        lobbies = l;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cTournamentData, (TournamentData t))
    {
        calls.push_back("m2cTournamentData");
        tournament = t;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cAddPlayer, (std::string name, PlayerData p, IPAddress a))
    {
        calls.push_back("m2cAddPlayer");
        narrow = name, player = p, address = a;
    }
    TNL_DECLARE_RPC_OVERRIDE(c2mReportPlayerUpdate, (PlayerState st, PlayerStatus su, PlayerWindow w))
    {
        calls.push_back("c2mReportPlayerUpdate");
        state = st, status = su, window = w;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cArrangeReceiver, (InviteData inv, Vector<IPAddress> a, ByteBufferPtr d))
    {
        calls.push_back("m2cArrangeReceiver");
        invite = inv, addresses = a, data = d;
    }
    TNL_DECLARE_RPC_OVERRIDE(c2mEnterSpectatorWager, (S32 game, S32 p, Coin amount))
    {
        calls.push_back("c2mEnterSpectatorWager");
        // Two arguments are folded into one field: game 900 and player 2 are stored as 902.
        id = game + p, coin = amount;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cAnnounceSpectatorWager, (SpectatorWager w, F32 delay))
    {
        calls.push_back("m2cAnnounceSpectatorWager");
        wager = w, f = delay;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cAnnounceGameEnd, (S32 game, PlayerGameData a, PlayerGameData b, std::wstring m))
    {
        calls.push_back("m2cAnnounceGameEnd");
        id = game, report1 = a, report2 = b, wide = m;
    }
    TNL_DECLARE_RPC_OVERRIDE(m2cAddGame, (InviteData inv, S32 server, S32 last, F32 timer))
    {
        calls.push_back("m2cAddGame");
        // The difference depends on the order of the two ids: server 5 and last 2 give 3, while
        // swapped they would give -3.
        invite = inv, id = server - last, f = timer;
    }
};

// Writes the event, then builds a new one of the same class from its id, reads it back and
// processes it on the recorder.
void Deliver(NetEvent* sent, Recorder& to)
{
    // Takes over the raw pointer from the caller and frees the event on return, also when an
    // ASSERT below leaves early. Such an ASSERT ends this function but not the calling test, which
    // goes on with whatever the recorder held before.
    RefPtr<NetEvent> hold = sent;
    BitStream s;
    sent->pack(nullptr, &s);
    ASSERT_TRUE(s.isValid());
    U32 bits = s.getBitPosition();
    U32 classId = sent->getClassRep()->getClassId(NetClassGroupMaster);
    // create() returns the general object type, so the cast is needed, and it gives null if the id
    // does not name an event. The new event has no arguments yet; they come from unpack().
    RefPtr<NetEvent> got = dynamic_cast<NetEvent*>(NetClassRep::create(NetClassGroupMaster, NetClassTypeEvent, classId));
    ASSERT_TRUE(got.isValid());
    BitStream in(s.getBuffer(), s.getBytePosition());
    // The byte length is rounded up, so the last byte can hold unused bits. The exact limit makes
    // a decoder that reads even one bit too many fail.
    in.setMaxBitSizes(bits, 0);
    got->unpack(&to, &in);
    ASSERT_TRUE(in.isValid());
    // Reader and writer must agree on the length. Inside a packet, a decoder that stops early
    // would leave the next event to start at the wrong bit.
    EXPECT_EQ(in.getBitPosition(), bits);
    // Dispatches to the handler through the connection object, which is how the overrides in the
    // recorder get called.
    got->process(&to);
}

// The tests use si as a source of events through its _construct methods, and one passes it to
// unpack() as the connection. It is not connected to anything.
class LobbyCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NetClassRep::initialize(); }
    ServerInterface si;
};

} // namespace

// Since ids follow the sorted names, adding, removing or renaming a call moves the ids of the
// calls sorted after it. Both ends must then change together, as the id is what names a call on
// the wire.
TEST_F(LobbyCalls, IdsFollowTheSortedNames)
{
    ASSERT_EQ(NetClassRep::getNetClassCount(NetClassGroupMaster, NetClassTypeEvent), U32(LobbyCallCount));
    for (U32 id = 0; id < U32(LobbyCallCount); ++id) {
        NetClassRep* rep = NetClassRep::getClass(NetClassGroupMaster, NetClassTypeEvent, id);
        ASSERT_NE(rep, nullptr);
        EXPECT_EQ(std::string(rep->getClassName()), std::string("RPC_ServerInterface_") + kIdOrder[id]) << id;
        EXPECT_EQ(rep->getClassId(NetClassGroupMaster), id);
        // The mask must equal the master group's bit, so the lobby calls take up no ids in the
        // game group.
        EXPECT_EQ(rep->getClassGroupMask(), U32(NetClassGroupMasterMask));
        // One common version means that no smaller number of classes ends at a version border,
        // which is why a connect request offering 40 of them is refused.
        EXPECT_EQ(rep->getClassVersion(), 0);
    }
    // Six bits carry the 41 ids.
    EXPECT_EQ(getNextBinLog2(LobbyCallCount), 6u);
}

TEST_F(LobbyCalls, EveryCallIsGuaranteedOrderedInItsDirection)
{
    for (U32 id = 0; id < U32(LobbyCallCount); ++id) {
        // Creates the event from its id, as a receiver does, so this checks the properties a
        // received call has.
        RefPtr<NetEvent> e = dynamic_cast<NetEvent*>(NetClassRep::create(NetClassGroupMaster, NetClassTypeEvent, id));
        ASSERT_TRUE(e.isValid());
        EXPECT_EQ(e->getGuaranteeType(), NetEvent::GuaranteedOrdered) << kIdOrder[id];
        // The first letter of the name decides: c2m calls travel from client to server, m2c calls
        // from server to client.
        NetEvent::EventDirection expected = kIdOrder[id][0] == 'c' ? NetEvent::DirClientToServer : NetEvent::DirServerToClient;
        EXPECT_EQ(e->getEventDirection(), expected) << kIdOrder[id];
    }
}

// Arguments are packed without padding, so the size of a call is the plain sum of its parts. An
// InviteData takes 412 bits and an address 48. m2cAddGame is therefore 412 + 3 * 32 = 508, and
// c2mSenderArrangeResponse with a 48-byte buffer is 412 + 48 + 10 + 384 = 854.
TEST_F(LobbyCalls, ArgumentBitsAfterTheId)
{
    PlayerData p = Player();
    InviteData inv = Invite();
    Vector<LobbyData> twoLobbies;
    // A list starts with an 8-bit count. Main has 4 letters and takes 10 + 32 = 42 bits, Quiet
    // corner has 12 and takes 10 + 96 = 106, so the whole list is 8 + 90 + 154 = 252 bits.
    twoLobbies.push_back(LobbyData{1, "Main", 3, 8});
    twoLobbies.push_back(LobbyData{2, "Quiet corner", 8, 8});
    Vector<IPAddress> twoAddresses;
    twoAddresses.push_back(Ip(0x7F000001, 28000));
    twoAddresses.push_back(Ip(0x7F000001, 28001));
    Vector<IPAddress> oneAddress;
    oneAddress.push_back(Ip(0x7F000001, 28002));
    TournamentData t;
    t.id = 5;
    // Cup takes 10 + 24 = 34 bits and Friday 10 + 48 = 58, the two text terms in the
    // m2cTournamentData row.
    t.name = "Cup";
    t.endText = "Friday";

    struct Case {
        std::string call;
        // Raw pointers while the table is built; the loop below takes ownership of each.
        NetEvent* event;
        U32 bits;
    } cases[] = {
        {"c2mListLobbies", si.c2mListLobbies_construct(), 0},
        {"m2cConfirmSkillAssign", si.m2cConfirmSkillAssign_construct(true), 1},
        {"c2mReportPlayerUpdate", si.c2mReportPlayerUpdate_construct(InChallenge, Away, Open), 5},
        {"c2mGetTopScorePageCount", si.c2mGetTopScorePageCount_construct(TopScoreData::AllTime), 32},
        {"c2mGetTournamentData", si.c2mGetTournamentData_construct(5), 32},
        {"c2mEnterLobby", si.c2mEnterLobby_construct(5), 32},
        {"c2mLeaveLobby", si.c2mLeaveLobby_construct(5), 32},
        {"m2cRemovePlayer", si.m2cRemovePlayer_construct(9), 32},
        {"c2mRequestOpenPort", si.c2mRequestOpenPort_construct(9), 32},
        {"m2cRequestOpenPort", si.m2cRequestOpenPort_construct(9), 32},
        {"m2cStartGameNow", si.m2cStartGameNow_construct(900), 32},
        {"c2mReportGameDidNotStart", si.c2mReportGameDidNotStart_construct(-1), 32},
        {"m2cReplyEnterLobby", si.m2cReplyEnterLobby_construct(5, true), 33},
        {"m2cReplyLeaveLobby", si.m2cReplyLeaveLobby_construct(5, false), 33},
        {"m2cAllowTournament", si.m2cAllowTournament_construct(9, true), 33},
        {"c2mGetTopScorePage", si.c2mGetTopScorePage_construct(TopScoreData::Daily, 2), 64},
        {"m2cUpdateTopScorePageCount", si.m2cUpdateTopScorePageCount_construct(TopScoreData::Daily, 4), 64},
        {"c2mEnterSpectatorWager", si.c2mEnterSpectatorWager_construct(900, 1, Coin::fromWhole(5)), 96},
        {"c2mReportGameUpdate", si.c2mReportGameUpdate_construct(900, Report(1, Hit)), 147},
        {"m2cAnnounceGameUpdate", si.m2cAnnounceGameUpdate_construct(900, Report(1, Hit)), 147},
        {"m2cAnnounceSpectatorWager", si.m2cAnnounceSpectatorWager_construct(SpectatorWager{3, 900, 1, Coin(100)}, 2.0f), 160},
        {"c2mRequestSkillAssign", si.c2mRequestSkillAssign_construct(p), 437},
        {"m2cUpdatePlayer", si.m2cUpdatePlayer_construct(p), 437},
        {"m2cAddGame", si.m2cAddGame_construct(inv, 1, -1, -10.0f), 508},
        {"c2mSenderArrangeResponse", si.c2mSenderArrangeResponse_construct(inv, Ip(0x7F000001, 1), Bytes(48)), 854},
        // Calls with strings, vectors and buffers: narrow text 10 + 8n, wide 32 + 16n units.
        {"c2mSubmitTopScore", si.c2mSubmitTopScore_construct("ace", 12), 10 + 24 + 32},
        {"c2mLogin", si.c2mLogin_construct(StringPtr("bob"), StringPtr()), 10 + 24 + 10},
        {"m2cLoginResult", si.m2cLoginResult_construct(false, -2, L"no"), 1 + 32 + 32 + 32},
        {"m2cCurrentLobbies", si.m2cCurrentLobbies_construct(twoLobbies), 8 + (32 + 42 + 16) + (32 + 106 + 16)},
        {"m2cTournamentData", si.m2cTournamentData_construct(t), 32 + 34 + 64 + 58},
        {"m2cAddPlayer", si.m2cAddPlayer_construct("zed", p, Ip(0x7F000001, 5)), 34 + 437 + 48},
        {"c2mChat", si.c2mChat_construct(0xFFFFFFFFu, L"abc"), 32 + 32 + 48},
        {"m2cChat", si.m2cChat_construct(SystemPlayerId, WakeMessage), 32 + 32 + 16 * 14},
        {"c2mSenderCreateAndAcceptInv", si.c2mSenderCreateAndAcceptInv_construct(inv, L"let's play!"), 412 + 32 + 16 * 11},
        {"c2mReceiverAcceptInv", si.c2mReceiverAcceptInv_construct(inv, Ip(0x7F000001, 1), L"alright fine!"),
         412 + 48 + 32 + 16 * 13},
        {"c2mDeclineInv", si.c2mDeclineInv_construct(inv, L"no way!"), 412 + 32 + 16 * 7},
        {"m2cArrangeSender", si.m2cArrangeSender_construct(inv, twoAddresses), 412 + 8 + 96},
        {"m2cArrangeReceiver", si.m2cArrangeReceiver_construct(inv, oneAddress, Bytes(48)), 412 + 8 + 48 + 10 + 384},
        {"m2cUpdateInvitationState", si.m2cUpdateInvitationState_construct(inv, L""), 412 + 32},
        {"m2cUpdateTopScorePage", si.m2cUpdateTopScorePage_construct(TopScoreData::AllTime, 3, Vector<TopScoreData>()),
         32 + 32 + 8},
        {"m2cAnnounceGameEnd", si.m2cAnnounceGameEnd_construct(900, Report(1, Finished), Report(2, Finished), L"gg"),
         32 + 115 + 115 + 32 + 32},
    };
    // Counts the distinct names in the table. A row entered twice in place of another call would
    // leave 40 and fail the final check.
    std::map<std::string, int> seen;
    for (Case& c : cases) {
        RefPtr<NetEvent> hold = c.event;
        // Ties the label to the event, so a row whose text and _construct call do not match is
        // caught.
        EXPECT_EQ(EventName(c.event), "RPC_ServerInterface_" + c.call);
        EXPECT_EQ(PackedBits(c.event), c.bits) << c.call;
        seen[c.call]++;
    }
    EXPECT_EQ(seen.size(), size_t(LobbyCallCount));
}

TEST_F(LobbyCalls, ArgumentsReachTheHandlerUnchanged)
{
    Recorder r;

    // The emoji lies beyond the 16-bit range and is the pair D83D DE00 in UTF-16, so it shows that
    // a character needing two 16-bit units comes back whole.
    Deliver(si.m2cLoginResult_construct(true, 1234, L"welcome \U0001F600"), r);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.id, 1234);
    EXPECT_EQ(r.wide, L"welcome \U0001F600");

    // \xe9 is a single byte above 127 and must return as that same byte. The unset StringPtr has
    // to arrive as empty text.
    Deliver(si.c2mLogin_construct(StringPtr("Caf\xe9"), StringPtr()), r);
    EXPECT_EQ(r.narrow, "Caf\xe9");
    EXPECT_EQ(r.narrow2, "");

    Vector<TopScoreData> page;
    // 255 is the largest number of entries the 8-bit count can express.
    for (int i = 0; i < 255; ++i) {
        TopScoreData s;
        s.name = "p" + std::to_string(i);
        s.score = i * 10;
        // The index fits one byte up to 254, so each entry has its own stamp as well as its own
        // name and score.
        s.stamp[0] = U8(i);
        page.push_back(s);
    }
    // 255 entries do not fit one packet; the codec itself carries them all.
    std::vector<U8> big(20000);
    {
        // Does by hand what Deliver does, because Deliver packs into a stream of default size.
        // Both streams here use the memory of big, which must outlive them.
        RefPtr<NetEvent> e = si.m2cUpdateTopScorePage_construct(TopScoreData::AllTime, 7, page);
        BitStream s(big.data(), U32(big.size()));
        e->pack(nullptr, &s);
        ASSERT_TRUE(s.isValid());
        U32 bits = s.getBitPosition();
        RefPtr<NetEvent> got = dynamic_cast<NetEvent*>(
            NetClassRep::create(NetClassGroupMaster, NetClassTypeEvent, e->getClassRep()->getClassId(NetClassGroupMaster)));
        BitStream in(big.data(), U32(big.size()));
        in.setMaxBitSizes(bits, 0);
        got->unpack(&r, &in);
        ASSERT_TRUE(in.isValid());
        got->process(&r);
    }
    EXPECT_EQ(r.list, TopScoreData::AllTime);
    EXPECT_EQ(r.id, 7);
    ASSERT_EQ(r.scores.size(), 255);
    // The last entry is the strictest one to compare: a wrong length in an earlier entry would
    // shift all the bits after it.
    EXPECT_EQ(r.scores[254], page[254]);

    Vector<LobbyData> lobbies;
    // Takes the fields to their limits: an id with all 32 bits set, and 255 as the highest value
    // for 8 bits.
    lobbies.push_back(LobbyData{0xFFFFFFFFu, "Main", 255, 0});
    Deliver(si.m2cCurrentLobbies_construct(lobbies), r);
    ASSERT_EQ(r.lobbies.size(), 1);
    EXPECT_EQ(r.lobbies[0], lobbies[0]);

    TournamentData t;
    t.id = 8;
    t.name = "Spring";
    t.exclusive = 1;
    t.court = 9;
    t.endText = "soon";
    Deliver(si.m2cTournamentData_construct(t), r);
    EXPECT_EQ(r.tournament, t);

    Deliver(si.m2cAddPlayer_construct("zed", Player(), Ip(0x7F000001, 4321)), r);
    EXPECT_EQ(r.narrow, "zed");
    EXPECT_EQ(r.player, Player());
    EXPECT_EQ(r.address.netNum, 0x7F000001u);
    EXPECT_EQ(r.address.port, 4321);

    Deliver(si.c2mReportPlayerUpdate_construct(InChallenge, Away, Open), r);
    EXPECT_EQ(r.state, InChallenge);
    EXPECT_EQ(r.status, Away);
    EXPECT_EQ(r.window, Open);

    Vector<IPAddress> addresses;
    addresses.push_back(Ip(0x7F000001, 1));
    addresses.push_back(Ip(0x7F000001, 2));
    Deliver(si.m2cArrangeReceiver_construct(Invite(), addresses, Bytes(48)), r);
    EXPECT_EQ(r.invite, Invite());
    ASSERT_EQ(r.addresses.size(), 2);
    EXPECT_EQ(r.addresses[1].port, 2);
    // The pointer is checked before the buffer is read through it, so a missing buffer ends the
    // test instead of crashing it.
    ASSERT_TRUE(r.data.isValid());
    ASSERT_EQ(r.data->getBufferSize(), 48u);
    EXPECT_EQ(r.data->getBuffer()[47], U8(47 * 7 + 1));

    Deliver(si.c2mEnterSpectatorWager_construct(900, 2, Coin(-250)), r);
    EXPECT_EQ(r.id, 902);
    EXPECT_EQ(r.coin, Coin(-250));

    Deliver(si.m2cAnnounceSpectatorWager_construct(SpectatorWager{3, 900, 2, Coin(100)}, 2.5f), r);
    EXPECT_EQ(r.wager, (SpectatorWager{3, 900, 2, Coin(100)}));
    EXPECT_EQ(r.f, 2.5f);

    // The two reports carry different states, so a mix-up of first and second would show. The
    // empty text also has to replace the welcome text left in r.wide by the login result.
    Deliver(si.m2cAnnounceGameEnd_construct(900, Report(1, Surrendered), Report(2, OpponentSurrendered), L""), r);
    EXPECT_EQ(r.id, 900);
    EXPECT_EQ(r.report1.state, Surrendered);
    EXPECT_EQ(r.report2.state, OpponentSurrendered);
    EXPECT_EQ(r.report2.ballSpin, -120.0f);
    EXPECT_EQ(r.wide, L"");

    Deliver(si.m2cAddGame_construct(Invite(), 5, 2, -30.0f), r);
    EXPECT_EQ(r.id, 3);
    EXPECT_EQ(r.f, -30.0f);

    // One for each of the recorder's 12 handlers, the long score page included.
    EXPECT_EQ(r.calls.size(), 12u);
}

TEST_F(LobbyCalls, TruncatedArgumentsSetTheErrorFlag)
{
    Vector<IPAddress> addresses;
    addresses.push_back(Ip(0x7F000001, 1));
    // Between them these cover narrow and wide text, player and invitation records, a list of
    // addresses, a byte buffer and a single flag. Holding them in RefPtr keeps each event alive
    // through all of its cuts.
    RefPtr<NetEvent> events[] = {
        si.m2cLoginResult_construct(true, 1, L"hello"),
        si.m2cAddPlayer_construct("zed", Player(), Ip(1, 2)),
        si.m2cArrangeReceiver_construct(Invite(), addresses, Bytes(48)),
        si.m2cAnnounceGameEnd_construct(900, Report(1, Finished), Report(2, Finished), L"done"),
        si.c2mLogin_construct(StringPtr("name"), StringPtr("secret")),
        si.m2cConfirmSkillAssign_construct(true),
    };
    for (RefPtr<NetEvent>& e : events) {
        BitStream s;
        e->pack(nullptr, &s);
        U32 bits = s.getBitPosition();
        // Tries each shorter length, from nothing up to one bit less than the full event. The
        // c2mLogin event here has 10 + 32 + 10 + 48 = 100 bits and is cut at 0 to 99.
        for (U32 cut = 0; cut < bits; ++cut) {
            RefPtr<NetEvent> got = dynamic_cast<NetEvent*>(NetClassRep::create(
                NetClassGroupMaster, NetClassTypeEvent, e->getClassRep()->getClassId(NetClassGroupMaster)));
            // The buffer is given one byte more than was written, so it is the bit limit on the
            // next line that ends the input and not the end of the memory.
            BitStream in(s.getBuffer(), s.getBytePosition() + 1);
            in.setMaxBitSizes(cut, 0);
            got->unpack(&si, &in);
            // A decoder has to report missing input through the stream, since unpack() itself
            // returns nothing here to tell the caller.
            EXPECT_FALSE(in.isValid()) << EventName(e) << " cut at " << cut;
        }
    }
}

TEST_F(LobbyCalls, RandomInputToEveryDecoderIsHarmless)
{
    // Seeded: the same inputs on every run. Any bytes, any length, for every event class of
    // both groups; unpacking ends valid or with the error flag, never a crash or a hang.
    LinkNetworkClasses();
    // The seed must not be zero: shifting and xoring zero gives zero again, and the generator
    // would stay there. The state runs on across classes, so adding a class also changes the
    // inputs of the classes after it.
    U32 state = 0x2545F491u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    Recorder r;
    for (U32 group : {U32(NetClassGroupMaster), U32(NetClassGroupGame)}) {
        U32 count = NetClassRep::getNetClassCount(group, NetClassTypeEvent);
        for (U32 id = 0; id < count; ++id) {
            for (int round = 0; round < 200; ++round) {
                // Lengths run from 0 to 199 bytes, and the empty input is a case of its own.
                std::vector<U8> bytes(next() % 200);
                for (U8& b : bytes)
                    b = U8(next());
                // Some inputs start with a plausible small length or count.
                if (!bytes.empty() && round % 3 == 0)
                    bytes[0] = U8(next() % 8);
                RefPtr<NetEvent> e = dynamic_cast<NetEvent*>(NetClassRep::create(group, NetClassTypeEvent, id));
                ASSERT_TRUE(e.isValid());
                BitStream in(bytes.data(), U32(bytes.size()));
                // The recorder serves just as the connection argument. Nothing is processed, so
                // random values do not reach a handler.
                e->unpack(&r, &in);
                // Allows for a position up to 256 bits past the end of the input. For 10 bytes
                // that is 80 + 256 = 336; a decoder that kept moving on after the input ran out
                // would exceed it.
                EXPECT_LE(in.getBitPosition(), U32(bytes.size()) * 8 + 32 * 8);
            }
        }
    }
}
