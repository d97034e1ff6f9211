// Ping request and reply packets between two pingable interfaces on 127.0.0.1: answered
// outside any connection with the same words, not counted as sent connection traffic, and
// unknown info packets ignored.

#include "net/NetworkManager.h"
#include "net/PingableInterface.h"

#include "netlib/Platform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TNL;

namespace {

struct Seen {
    Address from;
    U32 word1, word2;
};

class Probe : public PingableInterface {
public:
    explicit Probe(NetworkManager* m) : PingableInterface(Address("127.0.0.1:0"), m) {}
    void onPingRequest(const Address& a, U32 w1, U32 w2) override
    {
        requests.push_back({a, w1, w2});
        PingableInterface::onPingRequest(a, w1, w2);
    }
    void onPingReply(const Address& a, U32 w1, U32 w2) override { replies.push_back({a, w1, w2}); }
    std::vector<Seen> requests, replies;
};

TEST(PingPackets, RequestIsAnsweredWithTheSameWordsAndUncounted)
{
    U32 now = 1000;
    Platform::setRealMillisecondsSource([&] { return now; });
    NetworkManager m;
    RefPtr<Probe> a = new Probe(&m), b = new Probe(&m);
    ASSERT_TRUE(a->isValid() && b->isValid());

    a->sendPingRequest(b->getBoundAddress(), 0x01020304, OpenPortPingMarker);
    // An unknown info packet (type 10) changes nothing.
    const U8 stray[9] = {10, 1, 2, 3, 4, 5, 6, 7, 8};
    a->getSocket().sendto(b->getBoundAddress(), stray, sizeof stray);
    for (int i = 0; i < 50 && a->replies.empty(); ++i) {
        now += 10;
        b->checkIncomingPackets();
        a->checkIncomingPackets();
    }
    ASSERT_EQ(b->requests.size(), 1u) << "the stray packet is no request";
    EXPECT_EQ(b->requests[0].from, a->getBoundAddress());
    EXPECT_EQ(b->requests[0].word1, 0x01020304u);
    ASSERT_EQ(a->replies.size(), 1u);
    EXPECT_EQ(a->replies[0].word1, 0x01020304u);
    EXPECT_EQ(a->replies[0].word2, OpenPortPingMarker);
    EXPECT_EQ(a->sentRate(), 0.0f) << "pings are not connection packets";
    EXPECT_EQ(b->sentRate(), 0.0f);
    EXPECT_GT(b->receivedRate(), 0.0f);
    a = nullptr;
    b = nullptr;
    Platform::setRealMillisecondsSource(nullptr);
}

TEST(PingPackets, OnlyTheTargetsFirstPingOpensThePort)
{
    NetworkManager m; // no lobby connection: own id -1
    RefPtr<Probe> a = new Probe(&m);
    const Address first("127.0.0.1:4001"), second("127.0.0.1:4002"), lobbyKnown("127.0.0.1:4000");
    a->targetPlayerId = 7;
    a->targetAddress = lobbyKnown;
    a->pingState = PingState::OpeningPort;
    a->onPingRequest(first, 8, OpenPortPingMarker); // another player's ping
    EXPECT_EQ(a->pingState, PingState::OpeningPort);
    a->onPingRequest(first, 7, OpenPortPingMarker);
    EXPECT_EQ(a->pingState, PingState::Pinging);
    EXPECT_EQ(a->targetAddress, first);
    a->onPingRequest(second, 7, OpenPortPingMarker); // already pinging: the address stays
    EXPECT_EQ(a->targetAddress, first);
    // Without a lobby connection pinging does not start.
    a->stopPinging();
    a->startPinging(lobbyKnown, 9);
    EXPECT_EQ(a->pingState, PingState::Idle);
}

} // namespace
