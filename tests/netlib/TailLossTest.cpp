// The loss tail of a link: a lost packet that no later one reveals is probed for, and events
// marked for it ride in the following packets until acknowledged. The clock moves only once
// every packet sent has been read, so what is measured is the link's own schedule.
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace nettest;

namespace {

constexpr U32 Period = 33;

// Reads until every connection packet handed to the sockets has arrived (a generous real
// limit), without moving the clock.
bool settle(Pair& p)
{
    auto quiet = [&] {
        return p.client.connectionPacketsPassed == p.server.connectionPacketsReceived &&
               p.server.connectionPacketsPassed == p.client.connectionPacketsReceived;
    };
    for (int i = 0; i < 10000 && !quiet(); ++i) {
        p.client.checkIncomingPackets();
        p.server.checkIncomingPackets();
        if (!quiet())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return quiet();
}

// Moves the clock 1 ms at a time, the network settled before each step, until done().
bool runSettled(Pair& p, const std::function<bool()>& done, U32 maxMs = 20000)
{
    for (U32 t = 0; t < maxMs && !done(); ++t) {
        if (!settle(p))
            return false;
        p.tick(1);
    }
    return done();
}

// Lets the link run for ms, settled at every step; false when the network never settled.
bool idle(Pair& p, U32 ms)
{
    for (U32 t = 0; t < ms; ++t) {
        if (!settle(p))
            return false;
        p.tick(1);
    }
    return true;
}

U32 countOf(const TestConnection* c, const char* call, U32 value)
{
    U32 n = 0;
    for (const Received& r : c->received)
        n += r.call == call && r.value == value ? 1 : 0;
    return n;
}

// A connected pair at the match link's period, every packet acknowledged and the round
// trip measured.
struct QuietPair : Pair {
    TestConnection* c = nullptr;
    TestConnection* s = nullptr;
    U32 next = 100;
    bool ready()
    {
        if (!connectAndWait(false))
            return false;
        c = clientConn;
        s = serverConn();
        c->setFixedRateParameters(Period, Period, 20000, 20000);
        s->setFixedRateParameters(Period, Period, 20000, 20000);
        for (int i = 0; i < 5; ++i) {
            U32 v = next++;
            c->rpcOrdered(v);
            s->rpcOrdered(v);
            if (!runSettled(*this, [&] { return countOf(s, "ordered", v) == 1 && countOf(c, "ordered", v) == 1; }))
                return false;
        }
        return runSettled(*this, [&] { return c->getDataPacketsInFlight() == 0 && s->getDataPacketsInFlight() == 0; }) &&
               idle(*this, 500); // allowances full again
    }
};

} // namespace

// With nothing sent after it, a lost packet (or its lost acknowledgement) shows no gap; the
// sender probes after about a round trip, so the event arrives, and the link is clear again,
// within two send periods, not after a stall ping and a resend.
TEST(TailLoss, ALossNothingRevealsIsProbedWithinTwoPeriods)
{
    enum Lose { DataPacket, Acknowledgement, DataAndFirstProbe };
    struct Case {
        const char* name;
        bool endOfBurst; // the last of a few packets in a row, rather than a lone one
        Lose lose;
    };
    const Case cases[] = {
        {"lone event, its packet lost", false, DataPacket},
        {"lone event, its acknowledgement lost", false, Acknowledgement},
        {"lone event, its packet and the first probe lost", false, DataAndFirstProbe},
        {"end of a burst, the last packet lost", true, DataPacket},
        {"end of a burst, the last acknowledgement lost", true, Acknowledgement},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QuietPair p;
        ASSERT_TRUE(p.ready());
        if (k.endOfBurst) {
            // Packets one period apart, each acknowledged by the next or by the receiver's
            // own delay; the one that matters is the last.
            for (int i = 0; i < 3; ++i) {
                p.c->rpcOrdered(p.next++);
                ASSERT_TRUE(runSettled(p, [&, sent = p.client.connectionPacketsSent] {
                    return p.client.connectionPacketsSent > sent;
                }));
                ASSERT_TRUE(idle(p, Period - 1));
            }
        }
        const U32 value = p.next++;
        const U32 serverSentBefore = p.server.connectionPacketsSent;
        const U32 clientSentBefore = p.client.connectionPacketsSent;
        if (k.lose != Acknowledgement)
            p.client.lossRate = 1;
        else
            p.server.lossRate = 1;
        const U32 posted = TestClock::now;
        p.c->rpcOrdered(value);
        p.client.processConnections();
        ASSERT_EQ(p.client.connectionPacketsSent, clientSentBefore + 1) << "the event goes when posted";
        if (k.lose == DataPacket)
            p.client.lossRate = 0;
        U32 lostProbes = k.lose == DataAndFirstProbe ? 1 : 0;
        auto done = [&] {
            // Lift the loss once what it was set for has gone.
            if (k.lose == Acknowledgement && p.server.connectionPacketsSent > serverSentBefore)
                p.server.lossRate = 0;
            if (k.lose == DataAndFirstProbe && p.client.connectionPacketsSent > clientSentBefore + lostProbes)
                p.client.lossRate = 0;
            return countOf(p.s, "ordered", value) == 1 && p.c->getDataPacketsInFlight() == 0;
        };
        ASSERT_TRUE(runSettled(p, done));
        EXPECT_LE(TestClock::now - posted, 2 * Period) << "delivered and acknowledged within two send periods";
        EXPECT_EQ(countOf(p.s, "ordered", value), 1u) << "a probe's copy is not processed twice";
        // Order holds: what follows arrives after it, once.
        const U32 after = p.next++;
        p.c->rpcOrdered(after);
        ASSERT_TRUE(runSettled(p, [&] { return countOf(p.s, "ordered", after) == 1; }));
        ASSERT_GE(p.s->received.size(), 2u);
        EXPECT_EQ(p.s->received[p.s->received.size() - 2].value, value);
        EXPECT_EQ(p.s->received.back().value, after);
    }
}

// An event marked to repeat rides in the packet after the one that carried it, whether that
// packet goes for other data or for the copy alone, so a single loss costs it at most one
// send period (here the round trip is far longer than the period, so neither a probe nor the
// news of a gap could bring it as soon); the copies stop once it is acknowledged, and the
// receiver processes it once, in order.
TEST(TailLoss, ARepeatedEventRidesInTheNextPacket)
{
    const U32 latency = 60; // each way
    struct Case {
        const char* name;
        bool otherData;     // something else is posted just after the loss
        bool orderedBehind; // an ordinary ordered event posted with it, lost with it
    };
    const Case cases[] = {
        {"the copy goes alone", false, false},
        {"the copy rides with other data", true, false},
        {"an ordinary ordered event lost with it comes after it", false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QuietPair p;
        ASSERT_TRUE(p.ready());
        p.c->setSimulatedNetParams(0, latency);
        p.s->setSimulatedNetParams(0, latency);
        for (int i = 0; i < 200 && p.c->getRoundTripTime() < F32(2 * latency - 10); ++i) {
            const U32 v = p.next++;
            p.c->rpcOrdered(v);
            ASSERT_TRUE(runSettled(p, [&] { return countOf(p.s, "ordered", v) == 1 && p.c->getDataPacketsInFlight() == 0; }));
        }
        ASSERT_GT(p.c->getRoundTripTime(), F32(2 * latency - 10)) << "the round trip is measured";
        ASSERT_TRUE(idle(p, 500));

        const U32 value = p.next++, behind = p.next++;
        p.client.dropConnectionPackets = 1;
        const U32 posted = TestClock::now;
        p.c->postNetEvent(new RepeatedEvent(value));
        if (k.orderedBehind)
            p.c->rpcOrdered(behind);
        if (k.otherData) {
            ASSERT_TRUE(idle(p, 5));
            p.c->rpcUnguaranteed(7);
        }
        ASSERT_TRUE(runSettled(p, [&] { return countOf(p.s, "repeated", value) == 1; }));
        EXPECT_EQ(p.client.dropConnectionPackets, 0u) << "its first packet was lost";
        EXPECT_LE(TestClock::now - posted, latency + Period + 1) << "one lost packet costs at most a period";
        if (k.otherData) {
            EXPECT_LE(TestClock::now - posted, latency + 5 + 2) << "it rode with the next data";
        }

        ASSERT_TRUE(runSettled(p, [&] { return p.c->getDataPacketsInFlight() == 0 && countOf(p.s, "ordered", behind) == k.orderedBehind; }));
        ASSERT_TRUE(idle(p, 500));
        EXPECT_EQ(countOf(p.s, "repeated", value), 1u) << "copies are dropped by their sequence";
        if (k.orderedBehind) {
            EXPECT_EQ(countOf(p.s, "ordered", behind), 1u);
            EXPECT_EQ(p.s->received.back().value, behind) << "posted order";
        }
        const U32 quiet = p.client.connectionPacketsSent;
        ASSERT_TRUE(idle(p, 1000));
        EXPECT_EQ(p.client.connectionPacketsSent, quiet) << "no copies once acknowledged";
    }
}
