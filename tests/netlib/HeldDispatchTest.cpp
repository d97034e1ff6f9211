// Held dispatch: while the program waits in a modal loop its links go on (received,
// acknowledged, resent, kept alive), but nothing of the program's runs until the hold ends;
// then everything runs once, in the order it came.

#include "NetTestSupport.h"

#include <map>

using namespace nettest;

namespace {

std::vector<U32> Values(const TestConnection* c, const std::string& call)
{
    std::vector<U32> out;
    for (const Received& r : c->received)
        if (r.call == call)
            out.push_back(r.value);
    return out;
}

// Only the client runs, for ms of the clock: the server is gone silent.
void RunClientAlone(Pair& p, U32 ms)
{
    for (U32 t = 0; t < ms; t += 100) {
        TestClock::now += 100;
        p.client.checkIncomingPackets();
        p.client.processConnections();
    }
}

} // namespace

TEST(HeldDispatch, WhatArrivesWhileHeldIsAcknowledgedThenRunsOnceInOrder)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    // A silent link ends after about 8 s; the hold lasts far longer.
    c->setPingTimeouts(2000, 3);
    s->setPingTimeouts(2000, 3);
    for (TestInterface* i : {&p.client, &p.server}) {
        i->lossRate = 0.2f;
        i->duplicateRate = 0.1f;
        i->reorderRate = 0.2f;
    }
    p.client.setDispatchHeld(true);
    // Far more ordered events than one receive window of them, and more than their
    // sequence numbers count on the wire before they wrap.
    const U32 total = 1500;
    for (U32 i = 0; i < total; ++i) {
        s->rpcOrdered(i);
        if (i % 10 == 0)
            s->rpcGuaranteed(i);
    }
    ASSERT_TRUE(p.runUntil([&] { return !s->hasUndeliveredGuaranteed(); }, 600000))
        << "the held end did not acknowledge what came";
    EXPECT_TRUE(c->received.empty()) << "a handler ran while dispatch was held";

    for (TestInterface* i : {&p.client, &p.server})
        i->lossRate = i->duplicateRate = i->reorderRate = 0;
    p.runUntil([] { return false; }, 30000, 100);
    EXPECT_TRUE(c->received.empty()) << "a handler ran while dispatch was held";
    ASSERT_TRUE(c->isEstablished()) << "the held link timed out";
    ASSERT_EQ(p.serverConn(), s) << "the far end timed the held link out";
    EXPECT_FALSE(c->terminated);

    p.client.setDispatchHeld(false);
    p.client.processConnections();
    const std::vector<U32> ordered = Values(c, "ordered");
    ASSERT_EQ(ordered.size(), total) << "held events were lost or doubled";
    for (U32 i = 0; i < total; ++i)
        ASSERT_EQ(ordered[i], i) << "at " << i;
    std::map<U32, int> guaranteed;
    for (U32 v : Values(c, "guaranteed"))
        ++guaranteed[v];
    EXPECT_EQ(guaranteed.size(), size_t(total / 10));
    for (const auto& [value, count] : guaranteed)
        EXPECT_EQ(count, 1) << value;

    // And the link goes on as before.
    s->rpcOrdered(total);
    ASSERT_TRUE(p.runUntil([&] { return Values(c, "ordered").size() == total + 1; }));
    EXPECT_EQ(Values(c, "ordered").back(), total);
}

TEST(HeldDispatch, AnEndByTheFarEndOrTheClockWaitsBehindWhatCameBeforeIt)
{
    struct Case {
        const char* name;
        bool silent; // the far end stops answering rather than saying goodbye
        NetConnection::TerminationReason reason;
        const char* text;
    };
    for (const Case& k : {Case{"goodbye", false, NetConnection::ReasonRemoteDisconnectPacket, "bye"},
                          Case{"time-out", true, NetConnection::ReasonTimedOut, "Timeout"}}) {
        SCOPED_TRACE(k.name);
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        TestConnection* c = p.clientConn;
        RefPtr<TestConnection> s = p.serverConn();
        c->setPingTimeouts(1000, 2);
        size_t seenAtEnd = 99;
        c->onEnd = [&] { seenAtEnd = c->received.size(); };
        p.client.setDispatchHeld(true);
        for (U32 i = 0; i < 5; ++i)
            s->rpcOrdered(i);
        ASSERT_TRUE(p.runUntil([&] { return !s->hasUndeliveredGuaranteed(); }));
        if (k.silent) {
            RunClientAlone(p, 60000);
        } else {
            s->disconnect("bye");
            p.runUntil([] { return false; }, 2000);
        }
        EXPECT_FALSE(c->terminated) << "the end was told while dispatch was held";
        EXPECT_TRUE(c->received.empty());

        p.client.setDispatchHeld(false);
        p.client.checkIncomingPackets();
        EXPECT_EQ(Values(c, "ordered"), (std::vector<U32>{0, 1, 2, 3, 4}));
        EXPECT_TRUE(c->terminated);
        EXPECT_EQ(seenAtEnd, 5u) << "the end came before what had arrived ahead of it";
        EXPECT_EQ(c->reason, k.reason);
        EXPECT_EQ(c->reasonText, k.text);
        EXPECT_FALSE(c->isEstablished());
        EXPECT_TRUE(p.client.getConnectionList().empty());
    }
}

TEST(HeldDispatch, TheProgramsOwnDisconnectCallsBackAtOnceAndDropsWhatWasHeldForIt)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    p.client.setDispatchHeld(true);
    for (U32 i = 0; i < 3; ++i)
        s->rpcOrdered(i);
    ASSERT_TRUE(p.runUntil([&] { return !s->hasUndeliveredGuaranteed(); }));
    p.client.setDispatchHeld(false);
    // The program, once its wait is over, closes the link before the next tick.
    c->disconnect("closed");
    EXPECT_TRUE(c->terminated);
    EXPECT_EQ(c->reason, NetConnection::ReasonSelfDisconnect);
    p.client.checkIncomingPackets();
    p.client.processConnections();
    EXPECT_TRUE(c->received.empty()) << "events ran for a link the program had closed";
}

TEST(HeldDispatch, AHandshakeEndedWhileHeldIsToldAfterwardsAheadOfTheLinksEvents)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        Pair p;
        TestConnection::refuseWith = refused ? "no room" : nullptr;
        p.client.setDispatchHeld(true);
        TestConnection* c = p.connect(false);
        ASSERT_TRUE(p.runUntil([&] {
            return refused ? p.client.getPendingConnectionList().empty() : c->isEstablished() && p.serverConn();
        }));
        TestConnection::refuseWith = nullptr;
        bool establishedFirst = false;
        if (!refused) {
            c->onOrdered = [&](U32) { establishedFirst = c->established; };
            TestConnection* s = p.serverConn();
            s->rpcOrdered(7);
            ASSERT_TRUE(p.runUntil([&] { return !s->hasUndeliveredGuaranteed(); }));
        }
        EXPECT_FALSE(c->established);
        EXPECT_FALSE(c->connectFailed);
        EXPECT_TRUE(c->received.empty());

        p.client.setDispatchHeld(false);
        p.client.processConnections();
        EXPECT_EQ(c->established, !refused);
        EXPECT_EQ(c->connectFailed, refused);
        if (refused) {
            EXPECT_EQ(c->reason, NetConnection::ReasonRemoteHostRejectedConnection);
            EXPECT_EQ(c->reasonText, "no room");
        } else {
            EXPECT_EQ(Values(c, "ordered"), std::vector<U32>{7});
            EXPECT_TRUE(establishedFirst) << "an event came before the link's establishment";
        }
    }
}

// A box asked for by a handler: the hold begins in the middle of a packet's events. The
// rest of that packet and what was already waiting still come first, then what arrived
// during the hold, then what arrives once it is over.
TEST(HeldDispatch, AHoldBegunInsideAHandlerKeepsTheOrder)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    const U32 before = 300, during = 100, after = 9999;
    size_t seenOverTheHold = 0;
    bool held = false;
    c->onOrdered = [&](U32 n) {
        if (n != 50 || held)
            return;
        held = true;
        p.client.setDispatchHeld(true);
        const size_t seen = c->received.size();
        for (U32 i = before; i < before + during; ++i) {
            s->rpcOrdered(i);
            s->rpcGuaranteed(i);
        }
        for (int t = 0; t < 500; ++t)
            p.tick();
        seenOverTheHold = c->received.size() - seen;
        p.client.setDispatchHeld(false);
        // Sent before this handler returns: it is read behind what the hold kept.
        s->rpcGuaranteed(after);
        TestClock::now += 200;
        p.server.processConnections();
    };
    for (U32 i = 0; i < before; ++i)
        s->rpcOrdered(i);
    ASSERT_TRUE(p.runUntil([&] { return c->received.size() >= before + 2 * during + 1; }, 120000));
    p.runUntil([] { return false; }, 1000);
    EXPECT_TRUE(held);
    EXPECT_EQ(seenOverTheHold, 0u) << "a handler ran while dispatch was held";
    const std::vector<U32> ordered = Values(c, "ordered");
    ASSERT_EQ(ordered.size(), size_t(before + during));
    for (U32 i = 0; i < before + during; ++i)
        ASSERT_EQ(ordered[i], i) << "at " << i;
    ASSERT_EQ(c->received.size(), size_t(before + 2 * during + 1));
    EXPECT_EQ(c->received.back().value, after) << "what came after the hold ran before what it held";
}
