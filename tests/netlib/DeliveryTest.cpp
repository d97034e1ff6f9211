#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace nettest;

namespace {

// Two interfaces and an arranged connection between them from one block of 48 bytes.
struct ArrangedPair {
    TestClock clock;
    TestInterface a;
    TestInterface b;
    RefPtr<TestConnection> initiator = new TestConnection;
    RefPtr<TestConnection> other = new TestConnection;

    void start(const U8 data[48])
    {
        // The block is split into nonce at bytes 0 to 7, remote nonce at 8 to 15 and the 32-byte
        // secret at 16 to 47.
        Nonce nonce(data), remoteNonce(data + 8);
        ByteBufferPtr secret = new ByteBuffer(data + 16, 32);
        Vector<Address> toB, toA;
        toB.push_back(b.getBoundAddress());
        toA.push_back(a.getBoundAddress());
        // Both ends get the nonces in the same order and the same secret. They differ in the
        // address list, which names the other side, and in the initiator flag.
        other->connectArranged(&b, toA, nonce, remoteNonce, secret, false, false, false);
        initiator->connectArranged(&a, toB, nonce, remoteNonce, secret, true, false, false);
    }
    void tick(U32 ms = 10)
    {
        // The clock moves first, then both ends read, then both process. What processConnections
        // sends is therefore read in the next tick at the earliest.
        TestClock::now += ms;
        a.checkIncomingPackets();
        b.checkIncomingPackets();
        a.processConnections();
        b.processConnections();
    }
    bool runUntil(const std::function<bool()>& done, U32 maxMs = 30000)
    {
        // The condition is tested before each tick and once more on return, so a condition that
        // already holds costs no time.
        for (U32 t = 0; t < maxMs && !done(); t += 10)
            tick();
        return done();
    }
};

// Both ends of the pair at one fixed packet period and bandwidth.
void FixRates(Pair& p, U32 period, U32 bandwidth)
{
    p.clientConn->setFixedRateParameters(period, period, bandwidth, bandwidth);
    p.serverConn()->setFixedRateParameters(period, period, bandwidth, bandwidth);
}

} // namespace

TEST(Arranged, ConnectsFromTheSameArrangementData)
{
    ArrangedPair p;
    U8 data[48];
    Random::read(data, sizeof data);
    p.start(data);
    ASSERT_TRUE(p.runUntil([&] { return p.initiator->established && p.other->established; }));
    EXPECT_TRUE(p.initiator->isSealed());
    EXPECT_TRUE(p.other->isSealed());
    EXPECT_TRUE(p.initiator->isConnectionToServer());
    EXPECT_TRUE(p.other->isConnectionToClient());
    // The initiator was given a list of candidates, so its address has to be the one that
    // answered.
    EXPECT_EQ(p.initiator->getNetAddress(), p.b.getBoundAddress());

    p.initiator->rpcOrdered(1);
    p.other->rpcOrdered(2);
    ASSERT_TRUE(p.runUntil([&] { return p.initiator->received.size() == 1 && p.other->received.size() == 1; }));
    EXPECT_EQ(p.other->received[0].value, 1u);
    EXPECT_EQ(p.initiator->received[0].value, 2u);
}

TEST(Arranged, DifferentSecretsNeverConnect)
{
    ArrangedPair p;
    U8 data[48], wrong[48];
    Random::read(data, sizeof data);
    std::memcpy(wrong, data, sizeof wrong);
    // Byte 40 lies in the secret, at offset 24 of its 32 bytes, so the nonces still match and only
    // the secret can keep the two apart.
    wrong[40] ^= 1; // same nonces, another secret
    Nonce nonce(data), remoteNonce(data + 8);
    Vector<Address> toB, toA;
    toB.push_back(p.b.getBoundAddress());
    toA.push_back(p.a.getBoundAddress());
    p.other->connectArranged(&p.b, toA, nonce, remoteNonce, new ByteBuffer(wrong + 16, 32), false);
    p.initiator->connectArranged(&p.a, toB, nonce, remoteNonce, new ByteBuffer(data + 16, 32), true);
    // Neither end is told of the mismatch: both have to run into their timeout, hence the long
    // limit.
    ASSERT_TRUE(p.runUntil([&] { return p.initiator->connectFailed && p.other->connectFailed; }, 60000));
    EXPECT_EQ(p.initiator->reason, NetConnection::ReasonTimedOut);
    EXPECT_FALSE(p.initiator->established);
    EXPECT_FALSE(p.other->established);
}

TEST(Arranged, SecretOfWrongSizeIsRefused)
{
    TestClock clock;
    TestInterface a;
    RefPtr<TestConnection> c = new TestConnection;
    Nonce n1, n2;
    Vector<Address> list;
    list.push_back(Address("127.0.0.1:9"));
    // 16 bytes where 32 are needed. The refusal comes inside the call, before any tick, and the
    // connection never enters the pending list.
    c->connectArranged(&a, list, n1, n2, new ByteBuffer(16), true);
    EXPECT_TRUE(c->connectFailed);
    EXPECT_EQ(c->reason, NetConnection::ReasonFailedConnectHandshake);
    EXPECT_TRUE(a.getPendingConnectionList().empty());
}

TEST(Delivery, TenThousandOrderedEventsThroughALossyLink)
{
    Pair p;
    p.server.setPrivateKey(new AsymmetricKey(20));
    ASSERT_TRUE(p.connectAndWait(true));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    FixRates(p, 20, 20000);
    for (TestInterface* i : {&p.client, &p.server}) {
        i->lossRate = 0.3f;
        i->duplicateRate = 0.1f;
        i->reorderRate = 0.2f;
    }
    const U32 total = 10000;
    for (U32 i = 0; i < total; ++i)
        c->rpcOrdered(i);
    // Traffic the other way too, so acknowledgements ride on data as well.
    for (U32 i = 0; i < 500; ++i)
        s->rpcOrdered(i);
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() >= total && c->received.size() >= 500; }, 600000))
        << s->received.size() << " " << c->received.size() << " state " << c->getConnectionState() << " "
        << (s->terminated ? s->reasonText : "") << " in flight " << c->getDataPacketsInFlight() << " pending "
        << c->getPendingEventCount();
    p.runUntil([] { return false; }, 2000); // late duplicates must not show up
    ASSERT_EQ(s->received.size(), total);
    for (U32 i = 0; i < total; ++i)
        ASSERT_EQ(s->received[i].value, i) << "at " << i;
    ASSERT_EQ(c->received.size(), 500u);
    for (U32 i = 0; i < 500; ++i)
        ASSERT_EQ(c->received[i].value, i);
    EXPECT_TRUE(c->isEstablished());
    EXPECT_EQ(c->getPendingEventCount(), 0u);
}

TEST(Delivery, GuaranteedArrivesOnceAndUnguaranteedIsNeverResent)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    p.client.lossRate = 0.3f;
    p.client.duplicateRate = 0.2f;
    std::vector<RefPtr<CountedEvent>> events;
    for (U32 i = 0; i < 300; ++i) {
        c->rpcGuaranteed(i);
        // The list keeps a reference to each event, so that sentCount can be read after the
        // connection has let go of it.
        RefPtr<CountedEvent> e = new CountedEvent(i);
        events.push_back(e);
        c->postNetEvent(e);
    }
    // Unguaranteed events also leave the pending count, by being sent once, so zero does not mean
    // they arrived.
    ASSERT_TRUE(p.runUntil([&] { return c->getPendingEventCount() == 0; }, 120000));
    p.runUntil([] { return false; }, 1000);

    std::vector<int> guaranteed(300, 0), counted(300, 0);
    for (const Received& r : s->received) {
        if (r.call == "guaranteed")
            guaranteed[r.value]++;
        else if (r.call == "counted")
            counted[r.value]++;
    }
    int lost = 0;
    for (U32 i = 0; i < 300; ++i) {
        EXPECT_EQ(guaranteed[i], 1) << i;
        EXPECT_LE(counted[i], 1) << i;
        // Holds for the lost ones too: a second send would raise the count to 2.
        EXPECT_EQ(events[i]->sentCount, 1u) << i;
        lost += counted[i] == 0;
    }
    EXPECT_GT(lost, 0); // with 30 % loss some unguaranteed events are gone for good
}

// What a closing link waits for: each guaranteed event, ordered or not, counts until the far
// end has it, through lost packets both ways; unguaranteed events never hold a link.
TEST(Delivery, UndeliveredGuaranteedLastsUntilTheFarEndHasEveryOne)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    c->postNetEvent(new CountedEvent(0));
    c->rpcUnguaranteed(0);
    // Checked without a tick in between, so both events are still unsent and yet do not count as
    // undelivered.
    EXPECT_FALSE(c->hasUndeliveredGuaranteed());
    // Loss on both sides also hits acknowledgements. An event may have arrived while the sender
    // still has to treat it as undelivered.
    p.client.lossRate = 0.3f;
    p.server.lossRate = 0.3f;
    for (const char* call : {"guaranteed", "ordered"}) {
        SCOPED_TRACE(call);
        // Leaves only this pass's events to be counted.
        s->received.clear();
        const bool ordered = std::string(call) == "ordered";
        for (U32 i = 0; i < 40; ++i) {
            if (ordered)
                c->rpcOrdered(i);
            else
                c->rpcGuaranteed(i);
        }
        EXPECT_TRUE(c->hasUndeliveredGuaranteed());
        ASSERT_TRUE(p.runUntil([&] { return !c->hasUndeliveredGuaranteed(); }, 120000));
        // Counted at the moment the flag clears, with no further ticks. If it cleared too early,
        // some of the 40 would still be missing here.
        size_t arrived = 0;
        for (const Received& r : s->received)
            arrived += r.call == call;
        EXPECT_EQ(arrived, 40u) << "the link looked settled with events still on their way";
    }
}

TEST(Delivery, EventsPostedWhileConnectingGoOutOnceConnected)
{
    Pair p;
    TestConnection* c = p.connect(false);
    c->rpcOrdered(5);
    c->rpcOrdered(6);
    // serverConn() is null until the server has accepted, so it is tested before it is used.
    ASSERT_TRUE(p.runUntil([&] { return p.serverConn() && p.serverConn()->received.size() == 2; }));
    EXPECT_EQ(p.serverConn()->received[0].value, 5u);
    EXPECT_EQ(p.serverConn()->received[1].value, 6u);
}

TEST(Delivery, AQuietConnectionSendsAPostedEventAtOnce)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    p.runUntil([] { return false; }, 2000);
    // A pass that looks at every connection, then one a moment later that looks only at
    // those with work: the posted event must be among them.
    TestClock::now += NetInterface::FullSendCheckInterval;
    p.client.processConnections();
    EXPECT_GT(p.client.idleWait(), U32(NetInterface::BusyTickMs)) << "quiet, the client has nothing to do";
    p.clientConn->rpcOrdered(7);
    TestClock::now += 1;
    p.client.processConnections();
    p.server.checkIncomingPackets();
    ASSERT_EQ(p.serverConn()->received.size(), 1u);
    EXPECT_EQ(p.serverConn()->received[0].value, 7u);
}

TEST(Delivery, EventTooLargeForOnePacketIsRefusedAtPosting)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    Vector<U32> many;
    // The values take 255 * 32 = 8160 bits, or 1020 bytes. With the 1023-byte buffer the event
    // needs at least 2043 bytes.
    many.setSize(255);
    // 255 * 32 bits plus a 1023-byte buffer: more than one datagram holds.
    p.clientConn->rpcMixed("x", new ByteBuffer(1023), many, IPAddress(), false, 0);
    Vector<U32> tooMany;
    tooMany.setSize(256); // refused by the vector codec
    p.clientConn->rpcMixed("x", nullptr, tooMany, IPAddress(), false, 0);
    // Both events must be gone at once. One left in the queue could never be sent and would hold
    // up what follows; the ordered call below shows that the connection still works.
    EXPECT_EQ(p.clientConn->getPendingEventCount(), 0u);
    p.clientConn->rpcOrdered(1);
    ASSERT_TRUE(p.runUntil([&] { return p.serverConn()->received.size() == 1; }));
}

TEST(KeepAlive, IdleConnectionStaysUpAndSilentPeerTimesOut)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    // A period of 5000 ms with 9 retries makes ten waits, 10 * 5000 = 50000 ms, which is the lower
    // bound checked at the end.
    c->setPingTimeouts(5000, 9);
    p.serverConn()->setPingTimeouts(5000, 9);
    // Two idle minutes with both ends running: pings keep it up.
    p.runUntil([] { return false; }, 120000, 100);
    ASSERT_TRUE(c->isEstablished());
    ASSERT_TRUE(p.serverConn());

    // Now the server goes silent.
    U32 silentFrom = TestClock::now;
    // Only the client is pumped from here on. The server's connection still exists but neither
    // reads nor answers.
    while (!c->terminated && TestClock::now - silentFrom < 120000) {
        TestClock::now += 100;
        p.client.checkIncomingPackets();
        p.client.processConnections();
    }
    ASSERT_TRUE(c->terminated);
    EXPECT_EQ(c->reason, NetConnection::ReasonTimedOut);
    EXPECT_EQ(c->reasonText, "Timeout");
    EXPECT_EQ(c->stateInCallback, NetConnection::TimedOut);
    U32 after = TestClock::now - silentFrom;
    EXPECT_GE(after, 50000u);
    // The upper bound leaves 15 seconds above the ten waits, as the last packet heard and the
    // first ping need not fall on the start of the silence.
    EXPECT_LE(after, 65000u);
}

TEST(Rates, BudgetFollowsBothEndsSettings)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    EXPECT_EQ(c->getSendPeriod(), 96u);
    EXPECT_EQ(c->getPacketBudget(), 240u);
    FixRates(p, 33, 20000);
    c->rpcOrdered(1);
    p.serverConn()->rpcOrdered(1);
    ASSERT_TRUE(p.runUntil([&] { return c->received.size() == 1 && p.serverConn()->received.size() == 1; }));
    EXPECT_EQ(c->getSendPeriod(), 33u);
    EXPECT_EQ(c->getPacketBudget(), 660u);
    EXPECT_GE(c->getRoundTripTime(), 0.0f);
}

// Data goes out when it is posted, not at the next fixed slot, while the packet rate still
// holds on average: one packet per send period, two at most in a row.
TEST(Rates, PostedDataGoesAtOnceWhileTheRateHoldsOnAverage)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    FixRates(p, 33, 20000);
    c->rpcOrdered(0);
    s->rpcOrdered(0);
    ASSERT_TRUE(p.runUntil([&] { return c->received.size() == 1 && s->received.size() == 1; }));
    p.runUntil([] { return false; }, 1000); // quiet: the allowance fills up again

    p.client.capture = true;
    auto dataPackets = [&] {
        int n = 0;
        for (auto& d : p.client.captured)
            n += (d[0] & 3) == 0;
        return n;
    };
    c->rpcOrdered(1);
    p.client.processConnections(); // same ms as the post
    EXPECT_EQ(dataPackets(), 1);
    TestClock::now += 5;
    c->rpcOrdered(2);
    p.client.processConnections(); // 5 ms later: the second of a pair still goes at once
    EXPECT_EQ(dataPackets(), 2);

    // A post every millisecond for two seconds: never more than the rate allows.
    p.client.captured.clear();
    for (U32 ms = 0; ms < 2000; ++ms) {
        c->rpcOrdered(100 + ms);
        p.tick(1);
    }
    EXPECT_LE(dataPackets(), 2000 / 33 + 2);
    EXPECT_GE(dataPackets(), 2000 / 33 - 2);
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 2003; }));
}

// Our receive rate travels until the remote echoes it, also to a side that only
// acknowledges and never sends data that could be acknowledged.
TEST(Rates, RateBlockStopsOnceTheRemoteEchoesIt)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    // Two seconds of one-way traffic before capture starts, enough for the rates to be sent and
    // echoed.
    for (U32 i = 0; i < 40; ++i) {
        c->rpcOrdered(i);
        p.tick(50);
    }
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 40; }));
    p.client.capture = p.server.capture = true;
    for (U32 i = 0; i < 40; ++i) {
        c->rpcOrdered(100 + i);
        p.tick(50);
    }
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 80; }));
    int acksFromServer = 0;
    for (auto* i : {&p.client, &p.server})
        for (auto& d : i->captured) {
            // Bit 0x08 of the first byte marks a rate block; by now neither side may set it.
            EXPECT_EQ(d[0] & 0x08, 0) << "rate block still sent";
            acksFromServer += i == &p.server && (d[0] & 3) == 2;
        }
    // Keeps the loop from passing on too little traffic: the server posts nothing, so its
    // acknowledgements must be among the captured packets.
    EXPECT_GT(acksFromServer, 5);
}

// A changed receive rate goes in every packet until the remote echoes it: it still gets
// there when the first packets carrying it are lost, and from a side that only acknowledges.
TEST(Rates, AChangedRateGoesUntilEchoedThroughLossAndFromASideThatOnlyAcknowledges)
{
    struct Case {
        const char* name;
        bool serverChanges; // the server only acknowledges the client's data
        bool loseFirst;
    } cases[] = {
        {"the data sender, its first packets lost", false, true},
        {"a side that only acknowledges", true, false},
        {"a side that only acknowledges, its first packets lost", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        TestConnection* c = p.clientConn;
        TestConnection* s = p.serverConn();
        U32 posted = 0;
        auto feed = [&] {
            c->rpcOrdered(posted++);
            p.tick(20);
        };
        for (int i = 0; i < 20; ++i)
            feed();
        ASSERT_TRUE(p.runUntil([&] { return s->received.size() == posted; }));
        ASSERT_EQ(c->getSendPeriod(), 96u);
        ASSERT_EQ(s->getSendPeriod(), 96u);

        TestConnection* changer = k.serverChanges ? s : c;
        TestConnection* other = k.serverChanges ? c : s;
        TestInterface& changerSide = k.serverChanges ? p.server : p.client;
        changer->setFixedRateParameters(96, 300, 2500, 2500);
        if (k.loseFirst) {
            changerSide.lossRate = 1;
            const U32 from = changerSide.connectionPacketsSent;
            for (int i = 0; i < 200 && changerSide.connectionPacketsSent < from + 3; ++i)
                feed();
            changerSide.lossRate = 0;
            ASSERT_GE(changerSide.connectionPacketsSent, from + 3);
            EXPECT_EQ(other->getSendPeriod(), 96u) << "nothing carrying the new rate got through";
        }
        for (int i = 0; i < 500 && other->getSendPeriod() != 300; ++i)
            feed();
        EXPECT_EQ(other->getSendPeriod(), 300u);

        // Echoed: it stops.
        for (int i = 0; i < 20; ++i)
            feed();
        changerSide.capture = true;
        for (int i = 0; i < 40; ++i)
            feed();
        ASSERT_FALSE(changerSide.captured.empty());
        for (const auto& d : changerSide.captured)
            EXPECT_EQ(d[0] & 0x08, 0) << "rate block still sent";
        ASSERT_TRUE(p.runUntil([&] { return s->received.size() == posted; }));
    }
}

namespace {

// Connection packets as the tests read them: type, and the acknowledgement block's mask.
U32 packetType(const std::vector<U8>& d)
{
    return d[0] & 3;
}
bool carriesAck(const std::vector<U8>& d)
{
    return (d[0] & 0x04) != 0;
}
// In a bare acknowledgement: after the 3-byte header, the 16-bit sequence, then the mask.
U32 ackMask(const std::vector<U8>& d)
{
    return U32(d[5]) | (U32(d[6]) << 8) | (U32(d[7]) << 16) | (U32(d[8]) << 24);
}

// Reads what the other interface sent until done(), without moving the clock.
bool receiveUntil(TestInterface& at, const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i) {
        at.checkIncomingPackets();
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

bool receivedValue(const TestConnection* c, U32 value)
{
    for (const Received& r : c->received)
        if (r.value == value)
            return true;
    return false;
}

} // namespace

// A data packet lost shows as a gap in the next one: the receiver tells of it at once, in
// two acknowledgements back to back, not after its usual wait.
TEST(Acks, AGapInTheDataIsAcknowledgedAtOnceTwiceBackToBack)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    c->rpcGuaranteed(0);
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 1; }));
    p.runUntil([] { return false; }, 1000); // quiet: all acknowledged, allowances full

    p.client.lossRate = 1;
    const U32 before = p.client.connectionPacketsSent;
    c->rpcGuaranteed(1);
    p.client.processConnections();
    ASSERT_EQ(p.client.connectionPacketsSent, before + 1) << "the data goes when posted, and is lost";
    p.client.lossRate = 0;
    TestClock::now += 5;
    c->rpcGuaranteed(2);
    p.client.processConnections();
    ASSERT_EQ(p.client.connectionPacketsSent, before + 2);

    p.server.capture = true;
    ASSERT_TRUE(receiveUntil(p.server, [&] { return receivedValue(s, 2); }));
    EXPECT_FALSE(receivedValue(s, 1));
    p.server.processConnections(); // the same millisecond
    std::vector<std::vector<U8>> acks;
    for (const auto& d : p.server.captured)
        if (packetType(d) == 2 && carriesAck(d))
            acks.push_back(d);
    ASSERT_EQ(acks.size(), 2u) << "a gap is acknowledged at once, twice";
    for (const auto& d : acks)
        EXPECT_EQ(ackMask(d) & 3u, 1u) << "the newest packet arrived, the one before it did not";

    // The sender learns its loss and resends.
    ASSERT_TRUE(p.runUntil([&] { return receivedValue(s, 1); }));
}

// An acknowledgement without a loss to report waits for company, but never longer than its
// cap, which the 8-bit hold time it carries can still state: a slow link's round trip stays
// true.
TEST(Acks, AnAcknowledgementIsHeldNoLongerThanItsCap)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    FixRates(p, 1000, 2500);
    U32 value = 0;
    for (int i = 0; i < 100 && (c->getSendPeriod() != 1000 || s->getSendPeriod() != 1000); ++i) {
        c->rpcGuaranteed(value++);
        s->rpcGuaranteed(value++);
        p.tick(100);
    }
    ASSERT_EQ(c->getSendPeriod(), 1000u);
    ASSERT_EQ(s->getSendPeriod(), 1000u);
    p.runUntil([] { return false; }, 10000, 100); // quiet: all acknowledged, allowances full
    ASSERT_EQ(c->getDataPacketsInFlight(), 0u);
    // A lone packet asks for its acknowledgement at once; the one right behind it does not.
    const U32 lone = value++;
    c->rpcGuaranteed(lone);
    ASSERT_TRUE(p.runUntil([&] { return receivedValue(s, lone) && c->getDataPacketsInFlight() == 0; }, 2000));
    const F32 roundTripBefore = c->getRoundTripTime();

    p.server.capture = true;
    const U32 last = value;
    c->rpcGuaranteed(last);
    ASSERT_TRUE(p.runUntil([&] { return receivedValue(s, last); }, 2000));
    const U32 arrived = TestClock::now;
    auto ackSent = [&] {
        for (const auto& d : p.server.captured)
            if (carriesAck(d))
                return true;
        return false;
    };
    ASSERT_TRUE(p.runUntil(ackSent, 10000));
    const U32 held = TestClock::now - arrived;
    EXPECT_LE(held, U32(NetConnection::MaxAckHoldMs) + 10) << "three periods would be 3000 ms";
    EXPECT_GE(held, U32(NetConnection::MaxAckHoldMs) - 10) << "held for company up to the cap";
    ASSERT_TRUE(p.runUntil([&] { return c->getDataPacketsInFlight() == 0; }, 2000));
    EXPECT_LT(c->getRoundTripTime(), roundTripBefore + 20) << "the hold time told matches the wait";
}

TEST(Delivery, OlderPeerAgreesOnTheVersionBorderAndNewerCallsStayHome)
{
    NetClassRep::initialize();
    const U32 all = NetClassRep::getNetClassCount(NetClassGroupCommunity, NetClassTypeEvent);
    const U32 older = all - 2; // the version-0 calls only
    ASSERT_TRUE(NetClassRep::isVersionBorderCount(NetClassGroupCommunity, NetClassTypeEvent, older));
    Pair p;
    // Static, so it also applies to connections made later. It is cleared before the assertion,
    // which could otherwise leave it set for other tests.
    TestConnection::claimCount = older;
    bool ok = p.connectAndWait(false);
    TestConnection::claimCount = 0;
    ASSERT_TRUE(ok);
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    // The server knows more classes but settles on the smaller count; both ends must agree on it.
    EXPECT_EQ(s->getEventClassCount(), older);
    EXPECT_EQ(c->getEventClassCount(), older);
    c->rpcNewer(1); // an id the connection does not use: dropped without a word
    s->rpcNewest(2);
    // Dropped at posting on both ends, as no tick has run since. The ordered call that follows
    // must not be held up by them.
    EXPECT_EQ(c->getPendingEventCount(), 0u);
    EXPECT_EQ(s->getPendingEventCount(), 0u);
    c->rpcOrdered(3);
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 1; }));
    p.runUntil([] { return false; }, 500);
    EXPECT_EQ(s->received[0].value, 3u);
    EXPECT_TRUE(c->received.empty());
    EXPECT_TRUE(c->isEstablished());

    // A claimed count that is no border is refused.
    Pair q;
    // One above the border would take in one of the two newer calls without the other, so the
    // server refuses the attempt.
    TestConnection::claimCount = older + 1;
    TestConnection* r = q.connect(false);
    bool failed = q.runUntil([&] { return r->connectFailed; }, 5000);
    TestConnection::claimCount = 0;
    ASSERT_TRUE(failed);
    EXPECT_EQ(r->reasonText, "CHR_INVALID");
}

TEST(Delivery, AtMost126OrderedEventsAreInFlightUnacknowledged)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    for (U32 i = 0; i < 300; ++i)
        c->rpcOrdered(i);
    // Only the client runs: nothing it sends is acknowledged yet.
    for (int t = 0; t < 300; ++t) {
        // 300 steps of 10 ms give the client three seconds to send all it may, so the window is
        // what stops it and not the rate.
        TestClock::now += 10;
        c->getInterface()->processConnections();
    }
    // The server reads everything waiting in its socket for the first time. It must find 126
    // events; the other 174 are still held back by the client.
    p.server.checkIncomingPackets();
    EXPECT_EQ(s->received.size(), size_t(EventConnection::OrderedWindowSize));
    // Once acknowledgements flow, the rest follows in order.
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 300; }));
    for (U32 i = 0; i < 300; ++i)
        ASSERT_EQ(s->received[i].value, i);
}
