// The match link over an arranged connection on 127.0.0.1: both ends agree on the 10 game
// classes, the five calls travel either way, ball events arrive in order and intact.

#include "match/GameEventsNet.h"
#include "net/NetworkClasses.h"
#include "net/PeerConnection.h"

#include "netlib/NetInterface.h"
#include "netlib/Platform.h"
#include "netlib/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace TNL;

namespace {

// Simulated clock in milliseconds. PeerLink installs it as the platform's time source and only
// tick() advances it, so timing inside the link depends on the number of ticks and not on how fast
// the machine runs.
U32 gPeerNow = 5000;

// Records what one end of the link sees. Each received call becomes a string in calls, so a single
// vector comparison checks the arguments and the arrival order together.
class Peer : public PeerConnection {
public:
    void onConnectionEstablished() override { established = true; }
    void onConnectTerminated(TerminationReason, const char* text) override
    {
        failed = true;
        // Assigning a null pointer to std::string is undefined, hence the fallback to an empty
        // text.
        reasonText = text ? text : "";
    }
    void onConnectionTerminated(TerminationReason, const char* text) override
    {
        ended = true;
        reasonText = text ? text : "";
    }
    TNL_DECLARE_RPC_OVERRIDE(p2pGameInit, (InviteData inv, PlayerData player, CourtRotation rotation))
    {
        calls.push_back("init:" + std::to_string(inv.gameId) + ":" + std::to_string(player.playerId) + ":" +
                        std::to_string(rotation.ticksToChange));
    }
    TNL_DECLARE_RPC_OVERRIDE(p2pSurrender, ()) { calls.push_back("surrender"); }
    // Copies each wide character into a char, which keeps the plain ASCII text sent here
    // unchanged.
    TNL_DECLARE_RPC_OVERRIDE(p2pChat, (std::wstring text)) { calls.push_back("chat:" + std::string(text.begin(), text.end())); }
    TNL_DECLARE_RPC_OVERRIDE(p2pChatWindow, (bool open)) { calls.push_back(open ? "window:open" : "window:closed"); }
    TNL_DECLARE_RPC_OVERRIDE(p2pGameReady, ()) { calls.push_back("ready"); }

    bool established = false, failed = false, ended = false;
    std::string reasonText;
    std::vector<std::string> calls;
};

// One sink serves both ends, so each event is stored with the connection that delivered it.
struct Sink : RemoteEventSink {
    std::vector<std::pair<EventConnection*, BallEvent>> balls;
    std::vector<EventConnection*> controls;
    void onRemoteBallEvent(EventConnection* from, const BallEvent& e) override { balls.push_back({from, e}); }
    void onRemoteControlEvent(EventConnection* from, const ControlEvent&) override { controls.push_back(from); }
};

struct PeerLink {
    // The clock and the sink are in place before arrange() creates any connection.
    PeerLink()
    {
        LinkNetworkClasses();
        Platform::setRealMillisecondsSource([] { return gPeerNow; });
        SetRemoteEventSink(&sink);
    }
    // Connections are closed while the sink and the clock are still installed. The global sink
    // pointer is then cleared because sink dies with this object.
    ~PeerLink()
    {
        a.closeAllConnections();
        b.closeAllConnections();
        SetRemoteEventSink(nullptr);
        Platform::setRealMillisecondsSource(nullptr);
    }
    // One step of 10 ms. Both ends read before either processes its connections, so what
    // processConnections() sends is read in a later tick.
    void tick()
    {
        gPeerNow += 10;
        a.checkIncomingPackets();
        b.checkIncomingPackets();
        a.processConnections();
        b.processConnections();
    }
    // The default limit is 3000 ticks, or 30 simulated seconds. The condition is tested again
    // after the loop, so success on the last tick still counts.
    bool runUntil(const std::function<bool()>& done, int maxTicks = 3000)
    {
        for (int i = 0; i < maxTicks && !done(); ++i)
            tick();
        return done();
    }
    // The 48 bytes of arrangement data: nonce, remote nonce, shared secret; both sides pass
    // them in the same order.
    void arrange()
    {
        U8 data[48];
        Random::read(data, sizeof data);
        // Bytes 0 to 7 and 8 to 15 are the two nonces and bytes 16 to 47 the secret: 8 + 8 + 32 =
        // 48.
        Nonce nonce(data), remoteNonce(data + 8);
        ByteBufferPtr secretA = new ByteBuffer(data + 16, 32);
        ByteBufferPtr secretB = new ByteBuffer(data + 16, 32);
        Vector<Address> toB, toA;
        // The interfaces bind to port 0, so the real port is known only from the bound address.
        toB.push_back(b.getBoundAddress());
        toA.push_back(a.getBoundAddress());
        inviting = new Peer;
        invited = new Peer;
        Nonce n1 = nonce, r1 = remoteNonce, n2 = nonce, r2 = remoteNonce;
        inviting->connectArranged(&a, toB, n1, r1, secretA, false);
        // Only the target address and the last flag differ between the ends; the end given true
        // reports itself as initiator.
        invited->connectArranged(&b, toA, n2, r2, secretB, true);
    }

    NetInterface a{Address("127.0.0.1:0")};
    NetInterface b{Address("127.0.0.1:0")};
    // Members are destroyed in reverse order, so these references are dropped before the
    // interfaces.
    RefPtr<Peer> inviting, invited;
    Sink sink;
};

} // namespace

TEST(PeerLink, CallsAndMatchEventsBothWays)
{
    PeerLink link;
    link.arrange();
    ASSERT_TRUE(link.runUntil([&] { return link.inviting->established && link.invited->established; }));
    EXPECT_EQ(link.inviting->getEventClassCount(), 10u);
    EXPECT_EQ(link.invited->getEventClassCount(), 10u);
    // Ten classes need 4 bits, as 3 bits give only 8 values.
    EXPECT_EQ(link.invited->getEventClassBitSize(), 4u);
    EXPECT_TRUE(link.invited->isInitiator());
    EXPECT_FALSE(link.inviting->isInitiator());

    InviteData inv;
    inv.gameId = 321;
    PlayerData me;
    me.playerId = 11;
    link.inviting->p2pGameInit(inv, me, CourtRotation{0.0f, 0.0002f, -1});
    link.invited->p2pGameReady();
    link.invited->p2pChat(L"good luck");
    link.inviting->p2pChatWindow(true);
    link.inviting->p2pSurrender();

    for (U32 i = 0; i < 20; ++i) {
        // Time i + 1 and x = 0.1 * i differ for each event, so a lost, swapped or damaged one
        // shows up in the comparison below.
        BallEvent e(BallEventType::Strike, {0.1f * i, 0, 3}, {0, 0, -9}, {0, 1, 0}, 1.0f, CourtRotation{}, EventTime(i + 1, 0));
        link.invited->postNetEvent(new NetBallEvent(e));
    }
    ControlEvent c(EventTime(0, 1));
    c.type = ControlEventType::Move;
    link.inviting->postNetEvent(new NetControlEvent(c));

    ASSERT_TRUE(link.runUntil([&] {
        // Counts are those at the receiver: the inviting end made three calls and the invited end
        // two.
        return link.invited->calls.size() == 3 && link.inviting->calls.size() == 2 && link.sink.balls.size() == 20;
    }));
    EXPECT_EQ(link.invited->calls, (std::vector<std::string>{"init:321:11:-1", "window:open", "surrender"}));
    EXPECT_EQ(link.inviting->calls, (std::vector<std::string>{"ready", "chat:good luck"}));
    for (U32 i = 0; i < 20; ++i) {
        // The sink gets the receiving end's own connection: the invited end posted these events,
        // and they are reported from inviting.
        EXPECT_EQ(link.sink.balls[i].first, link.inviting.getPointer());
        EXPECT_EQ(link.sink.balls[i].second.time, EventTime(i + 1, 0));
        EXPECT_FLOAT_EQ(link.sink.balls[i].second.position.x, 0.1f * i);
    }
    // Unguaranteed: on a clean loopback link it arrives once.
    ASSERT_TRUE(link.runUntil([&] { return link.sink.controls.size() == 1; }, 200));
    EXPECT_EQ(link.sink.controls[0], link.invited.getPointer());
}
