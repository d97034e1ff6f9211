/*
 * Runs complete connections between interfaces on loopback and checks what each end reports: the
 * callbacks, reasons, reason texts and connection lists. Time is the simulated TestClock::now,
 * moved in small steps, and after each step the interfaces read their packets and run their
 * timers, so timeouts and resend gaps can be checked in milliseconds. Faults are set up through
 * drop counters on an interface or through static overrides on TestConnection. The statics outlive
 * a test, so each one has to be put back before an assertion can leave the function.
 */
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace nettest;

TEST(Connection, DirectHandshakeWithKeyExchangeAndPuzzle)
{
    Pair p;
    // Set before the client connects, so that the whole handshake runs under both demands. The
    // difficulty travels in the challenge response, and a later change would force a restart.
    p.server.setRequiresKeyExchange(true);
    p.server.setPuzzleDifficulty(6);
    ASSERT_TRUE(p.connectAndWait(true));
    TestConnection* c = p.clientConn;
    TestConnection* s = p.serverConn();
    EXPECT_TRUE(c->isSealed());
    EXPECT_TRUE(s->isSealed());
    EXPECT_TRUE(c->isConnectionToServer());
    EXPECT_TRUE(s->isConnectionToClient());
    EXPECT_TRUE(c->isInitiator());
    EXPECT_FALSE(s->isInitiator());
    EXPECT_EQ(c->getEventClassCount(), s->getEventClassCount());

    c->rpcOrdered(7);
    s->rpcOrdered(8);
    // The arguments are picked so that each leaves its own trace in the recorded text: "hi", the
    // 48 bytes of the buffer, 3 matching 1 + 2 from the vector, port 99, 1 for true and 25 for 2.5
    // times ten. The address number arrives separately as the value.
    Vector<U32> v;
    v.push_back(1);
    v.push_back(2);
    IPAddress a;
    a.netNum = 0x7F000001;
    a.port = 99;
    c->rpcMixed("hi", new ByteBuffer(48), v, a, true, 2.5f);
    // Both directions have to be complete before the entries are indexed below. As an ASSERT it
    // also stops the test before an out-of-range access.
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 2 && c->received.size() == 1; }));
    EXPECT_EQ(s->received[0].value, 7u);
    EXPECT_EQ(s->received[1].call, "mixed:hi:48:3:99:1:25");
    EXPECT_EQ(s->received[1].value, 0x7F000001u);
    EXPECT_EQ(c->received[0].value, 8u);
}

TEST(Connection, ClientThatAskedForKeysRefusesServerWithoutOne)
{
    Pair p;
    // The client asks for a key exchange while the server keeps its default of not requiring one.
    // The client has to give up rather than continue unsealed.
    TestConnection* c = p.connect(true);
    ASSERT_TRUE(p.runUntil([&] { return c->connectFailed; }, 5000));
    EXPECT_EQ(c->reason, NetConnection::ReasonFailedConnectHandshake);
    EXPECT_EQ(c->reasonText, "Key exchange refused");
    // The attempt ends before the server has taken on a connection, so there is nothing to clean
    // up at that end.
    EXPECT_EQ(p.serverConn(), nullptr);
}

TEST(Connection, UnsealedConnectionWhenNeitherSideAsks)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    EXPECT_FALSE(p.clientConn->isSealed());
    p.clientConn->rpcOrdered(1);
    ASSERT_TRUE(p.runUntil([&] { return p.serverConn()->received.size() == 1; }));
}

TEST(Connection, RefusalTextReachesTheClient)
{
    Pair p;
    TestConnection::refuseWith = "UPDATE_REQUIRED: go away";
    TestConnection* c = p.connect(false);
    // The result is kept instead of asserted on the spot. ASSERT_TRUE returns from the function on
    // failure, which would leave the static refusal text in force for the tests that follow.
    bool done = p.runUntil([&] { return c->connectFailed; }, 5000);
    TestConnection::refuseWith = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(c->reason, NetConnection::ReasonRemoteHostRejectedConnection);
    EXPECT_EQ(c->reasonText, "UPDATE_REQUIRED: go away");
    EXPECT_EQ(c->getConnectionState(), NetConnection::ConnectRejected);
}

TEST(Connection, AcceptWithMoreClassesThanOursFailsTheAttempt)
{
    Pair p;
    // One more event class than this build has: with 12 classes the accept would claim 13. The
    // client can't serve a class it doesn't know, so it must fail the attempt instead of becoming
    // established.
    TestConnection::acceptCountOverride = NetClassRep::getNetClassCount(NetClassGroupCommunity, NetClassTypeEvent) + 1;
    TestConnection* c = p.connect(false);
    bool done = p.runUntil([&] { return c->connectFailed; }, 5000);
    // Put back before the assertion for the same reason as the refusal text: the override is
    // static.
    TestConnection::acceptCountOverride = 0;
    ASSERT_TRUE(done);
    EXPECT_EQ(c->reason, NetConnection::ReasonFailedConnectHandshake);
    EXPECT_EQ(c->reasonText, "Invalid connect accept");
    EXPECT_FALSE(c->established);
}

namespace {

// When the interface handed out each handshake packet of one type.
std::vector<U32> SendTimes(const TestInterface& from, int type)
{
    // Times come out in the order of sending, so callers can subtract neighbours to get gaps. The
    // resend test also relies on dropped packets being listed, since it counts the lost ones by
    // index.
    std::vector<U32> times;
    for (const TestInterface::HandshakeSend& s : from.handshakeSends)
        if (s.type == type)
            times.push_back(s.time);
    return times;
}

} // namespace

TEST(Connection, ServerThatIsGoneTimesOutTheChallenge)
{
    TestClock clock;
    TestInterface client;
    Address nowhere;
    {
        TestInterface gone; // bound, then closed: nothing answers there
        nowhere = gone.getBoundAddress();
    }
    RefPtr<TestConnection> c = new TestConnection;
    c->connect(&client, nowhere, false);
    U32 start = TestClock::now;
    // The 60 s bound ends the loop if the attempt never fails. Unsigned subtraction keeps the
    // elapsed time right even if the clock value wraps.
    while (!c->connectFailed && TestClock::now - start < 60000) {
        TestClock::now += 100;
        client.checkIncomingPackets();
        client.processConnections();
    }
    ASSERT_TRUE(c->connectFailed);
    EXPECT_EQ(c->reason, NetConnection::ReasonTimedOut);
    EXPECT_EQ(c->reasonText, "Timeout");
    // Challenges backing off towards 2.5 s apart, and the give-up after 12.5 s.
    EXPECT_GE(TestClock::now - start, 12500u);
    EXPECT_LE(TestClock::now - start, 16000u);
    // Quick resends only while the link is young: a server that is gone, or too busy to
    // answer, is not asked more often for long.
    std::vector<U32> sends = SendTimes(client, NetInterface::ConnectChallengeRequest);
    // At least three sends are needed, because the gap checks below index the last three entries.
    ASSERT_GE(sends.size(), 3u);
    EXPECT_LE(sends.size(), 20u);
    // With a 2.5 s interval and a quarter of jitter, the shortest full gap is 1875 ms, so 1800
    // accepts that and still fails if the quick early resends go on to the end.
    EXPECT_GE(sends.back() - sends[sends.size() - 2], 1800u);
    EXPECT_GE(sends[sends.size() - 2] - sends[sends.size() - 3], 1800u);
    // The one reference left is the local c.
    EXPECT_EQ(c->getRefCount(), 1u); // the interface let go of it
    EXPECT_TRUE(client.getPendingConnectionList().empty());
}

TEST(Connection, LocalDisconnectReachesBothEnds)
{
    for (bool sealed : {false, true}) {
        Pair p;
        p.server.setRequiresKeyExchange(sealed);
        ASSERT_TRUE(p.connectAndWait(sealed));
        // Holds a reference of its own, because the server drops the connection from its list when
        // the disconnect arrives and the fields are read after that.
        RefPtr<TestConnection> s = p.serverConn();
        TestConnection* c = p.clientConn;
        c->disconnect("user log out");
        // Checked without running the interfaces in between: the local callback has to come from
        // within disconnect() itself, with the state already changed when it runs.
        EXPECT_TRUE(c->terminated);
        EXPECT_EQ(c->reason, NetConnection::ReasonSelfDisconnect);
        EXPECT_EQ(c->stateInCallback, NetConnection::Disconnected);
        EXPECT_TRUE(p.client.getConnectionList().empty());
        // The short limit shows that the far end learns of it from the disconnect packet and not
        // by waiting for a timeout.
        ASSERT_TRUE(p.runUntil([&] { return s->terminated; }, 1000));
        EXPECT_EQ(s->reason, NetConnection::ReasonRemoteDisconnectPacket);
        EXPECT_EQ(s->reasonText, "user log out");
        EXPECT_EQ(p.serverConn(), nullptr);
    }
}

TEST(Connection, InterfaceShutdownClosesEveryConnection)
{
    TestClock clock;
    // Both references live outside the inner block, so the results can be read after the Pair and
    // its interfaces are destroyed.
    RefPtr<TestConnection> pending = new TestConnection;
    RefPtr<TestConnection> established;
    {
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        established = p.clientConn.getPointer();
        Address other(Address::Localhost, 9); // never answers
        pending->connect(&p.client, other, false);
        // One connection is established and the other still pending, so both lists have to be
        // emptied. The first ends through terminated, the second through connectFailed, with the
        // same text.
        p.client.closeAllConnections();
        EXPECT_TRUE(p.client.getConnectionList().empty());
        EXPECT_TRUE(p.client.getPendingConnectionList().empty());
    }
    EXPECT_TRUE(established->terminated);
    EXPECT_EQ(established->reasonText, "server shutdown");
    EXPECT_TRUE(pending->connectFailed);
    EXPECT_EQ(pending->reason, NetConnection::ReasonSelfDisconnect);
    EXPECT_EQ(pending->reasonText, "server shutdown");
}

TEST(Connection, LostAcceptIsSentAgainForTheRepeatedRequest)
{
    Pair p;
    p.server.setRequiresKeyExchange(true);
    // When the accept is lost the server already has its connection, while the client still waits
    // and repeats its request. The repeat must bring the same accept again and not a second
    // connection, hence the list size of 1.
    p.server.dropNextHandshakeType = NetInterface::ConnectAccept;
    ASSERT_TRUE(p.connectAndWait(true));
    EXPECT_EQ(p.server.getConnectionList().size(), 1);
    // Back at -1 means the drop really took place; otherwise the test would pass without any loss.
    EXPECT_EQ(p.server.dropNextHandshakeType, -1);
    // A call that arrives shows that both ends agree on the keys after the repeated accept.
    p.clientConn->rpcOrdered(3);
    ASSERT_TRUE(p.runUntil([&] { return p.serverConn()->received.size() == 1; }));
}

// A lost handshake packet costs a fraction of a second, not a full retry period, in each
// phase and on both handshake kinds' paths.
TEST(Connection, LostHandshakePacketIsResentWithinASecond)
{
    struct Case {
        const char* what;
        bool clientSide;
        int type;
    };
    const Case cases[] = {
        {"challenge request", true, NetInterface::ConnectChallengeRequest},
        {"challenge response", false, NetInterface::ConnectChallengeResponse},
        {"connect request", true, NetInterface::ConnectRequest},
        {"connect accept", false, NetInterface::ConnectAccept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        // The drop is set on the side that sends the packet type: the client for the two requests,
        // the server for the two answers.
        p.server.setRequiresKeyExchange(true);
        (c.clientSide ? p.client : p.server).dropNextHandshakeType = c.type;
        U32 start = TestClock::now;
        ASSERT_TRUE(p.connectAndWait(true));
        EXPECT_EQ((c.clientSide ? p.client : p.server).dropNextHandshakeType, -1);
        EXPECT_LT(TestClock::now - start, 1000u);
    }
}

// Clients that lost their packets together must not all retry at the same moment.
TEST(Connection, HandshakeRetriesOfManyClientsAreSpreadOut)
{
    TestClock clock;
    Socket sink(Address("127.0.0.1:0")); // receives the challenges and never answers
    ASSERT_TRUE(sink.isValid());
    // One interface per client, as separate programs would have.
    std::vector<std::unique_ptr<TestInterface>> interfaces;
    std::vector<RefPtr<TestConnection>> conns;
    for (int i = 0; i < 50; ++i) {
        interfaces.push_back(std::make_unique<TestInterface>());
        RefPtr<TestConnection> c = new TestConnection;
        c->connect(interfaces.back().get(), sink.getBoundAddress(), false);
        conns.push_back(c);
    }
    // Keyed by sender port, which tells the clients apart because each has an interface and socket
    // of its own.
    std::map<U16, int> sends;
    std::set<U32> secondSendTimes;
    U8 in[MaxPacketDataSize];
    Address from;
    S32 n = 0;
    for (U32 t = 0; t < 3000; t += 5) {
        TestClock::now += 5;
        for (auto& i : interfaces)
            i->processConnections();
        // The count is raised before the comparison, so a client's second challenge is noted once,
        // at the 5 ms step in which it was read.
        while (sink.recvfrom(&from, in, sizeof in, &n) == NoError)
            if (++sends[from.port] == 2)
                secondSendTimes.insert(t);
    }
    // Loopback delivery may trail the simulated clock on a loaded machine: count what is still on its way.
    for (int quiet = 0; quiet < 20; ++quiet) {
        // Waits in real time until about 200 ms pass with nothing new; each arrival starts the
        // count again. Only the totals are updated here, as a late packet no longer belongs to a
        // known step.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (sink.recvfrom(&from, in, sizeof in, &n) == NoError) {
            quiet = 0;
            ++sends[from.port];
        }
    }
    ASSERT_EQ(sends.size(), 50u);
    for (auto& [port, count] : sends)
        EXPECT_GE(count, 2) << port;
    // Fixed intervals would put every second challenge in the same 5 ms; jittered ones spread
    // over a quarter of the interval either way.
    ASSERT_FALSE(secondSendTimes.empty());
    // The set holds distinct steps in ascending order, so its size counts the different moments
    // and its ends give the spread: at least 8 moments over at least 50 ms.
    EXPECT_GE(secondSendTimes.size(), 8u);
    EXPECT_GE(*secondSendTimes.rbegin() - *secondSendTimes.begin(), 50u);
}

// A run of losses in one phase of a young link is made up within a second and a half, for
// each phase of both handshakes, without the resends crowding together.
TEST(Connection, HandshakePhaseResendsComeQuicklyWhileTheLinkIsYoung)
{
    struct Case {
        const char* what;
        bool arranged;
        bool initiatorLoses; // else the other side's packets are lost
        int type;
    };
    const Case cases[] = {
        {"challenge request", false, true, NetInterface::ConnectChallengeRequest},
        {"connect request", false, true, NetInterface::ConnectRequest},
        {"punch", true, false, NetInterface::Punch},
        {"arranged connect request", true, true, NetInterface::ArrangedConnectRequest},
    };
    const int lost = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock clock;
        TestInterface initiatorSide, otherSide;
        otherSide.setPuzzleDifficulty(2);
        otherSide.setRequiresKeyExchange(true);
        TestInterface& lossy = c.initiatorLoses ? initiatorSide : otherSide;
        lossy.dropNextHandshakeType = c.type;
        // With five losses, sends[0] to sends[4] vanish and sends[5] is the first that can arrive.
        // The time limit below is therefore measured from index 0 to index lost.
        lossy.dropHandshakeCount = lost;
        RefPtr<TestConnection> initiator = new TestConnection;
        RefPtr<TestConnection> other = new TestConnection;
        if (c.arranged) {
            // One random block is cut into bytes 0-7 for the first nonce, 8-15 for the second and
            // 16-47 for the 32-byte secret. Both sides get the same values in the same order; only
            // the last argument tells the initiator from the other.
            U8 data[48];
            Random::read(data, sizeof data);
            Nonce nonce(data), remoteNonce(data + 8);
            ByteBufferPtr secret = new ByteBuffer(data + 16, 32);
            Vector<Address> toInitiator, toOther;
            toInitiator.push_back(initiatorSide.getBoundAddress());
            toOther.push_back(otherSide.getBoundAddress());
            other->connectArranged(&otherSide, toInitiator, nonce, remoteNonce, secret, false);
            initiator->connectArranged(&initiatorSide, toOther, nonce, remoteNonce, secret, true);
        } else {
            initiator->connect(&initiatorSide, otherSide.getBoundAddress(), true);
        }
        // The loopback may lag on a loaded machine: the clock moves on only once everything
        // sent has been read, so the young link's time is the timers' alone.
        auto inFlight = [&] {
            // Compares totals over both interfaces, since what one sends the other receives. Equal
            // sums mean nothing is still on its way.
            return initiatorSide.datagramsOut + otherSide.datagramsOut != initiatorSide.datagramsIn + otherSide.datagramsIn;
        };
        for (U32 t = 0; t < 60000 && !initiator->established && !initiator->connectFailed; t += 5) {
            TestClock::now += 5;
            auto waitStart = std::chrono::steady_clock::now();
            // Reads at least once per step. The ten-second limit is real time, so a datagram the
            // system loses can't hang the test.
            do {
                initiatorSide.checkIncomingPackets();
                otherSide.checkIncomingPackets();
                if (inFlight())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            } while (inFlight() && std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(10));
            initiatorSide.processConnections();
            otherSide.processConnections();
        }
        ASSERT_TRUE(initiator->established);
        EXPECT_EQ(lossy.dropNextHandshakeType, -1);
        std::vector<U32> sends = SendTimes(lossy, c.type);
        // Guards the access to sends[lost] below, which needs six entries.
        ASSERT_GT(sends.size(), size_t(lost));
        EXPECT_LE(sends[lost] - sends[0], 1600u);
        for (size_t i = 1; i < sends.size(); ++i)
            EXPECT_GE(sends[i] - sends[i - 1], 100u) << "send " << i;
    }
}

TEST(Connection, PuzzleChangedMidwayRestartsOnceWithTheNewOne)
{
    Pair p;
    p.server.setPuzzleDifficulty(1);
    TestConnection* c = p.connect(false);
    // Read by hand at this point so the client gets a puzzle of difficulty 1 before the server
    // moves to 3. Its solution is then out of date when it arrives, and the client has to start
    // over with the new difficulty.
    p.server.checkIncomingPackets(); // the challenge response goes out with difficulty 1
    p.server.setPuzzleDifficulty(3);
    // Stops on failure too, so a refused restart shows up at once in the next check.
    ASSERT_TRUE(p.runUntil([&] { return c->established || c->connectFailed; }));
    EXPECT_TRUE(c->established);
    EXPECT_NE(p.serverConn(), nullptr);
}

TEST(Connection, CallbacksMayCloseOthersAndOpenNewConnections)
{
    TestClock clock;
    TestInterface client, s1, s2;
    s1.setPuzzleDifficulty(1);
    s2.setPuzzleDifficulty(1);
    auto pump = [&] {
        // Every interface reads its packets before any runs its timers, so an answer already
        // delivered counts before a resend or timeout is decided.
        TestClock::now += 10;
        for (TestInterface* i : {&client, &s1, &s2})
            i->checkIncomingPackets();
        for (TestInterface* i : {&client, &s1, &s2})
            i->processConnections();
    };
    auto waitFor = [&](const std::function<bool()>& done) {
        // At 10 ms a step this allows 30 s of simulated time.
        for (int i = 0; i < 3000 && !done(); ++i)
            pump();
        return done();
    };
    RefPtr<TestConnection> a = new TestConnection, b = new TestConnection, c;
    a->connect(&client, s1.getBoundAddress(), false);
    b->connect(&client, s2.getBoundAddress(), false);
    ASSERT_TRUE(waitFor([&] { return a->established && b->established; }));

    // Runs while the client interface is still handling the end of a, so its connection lists
    // change underneath it: b leaves and c is added as pending.
    a->onEnd = [&] {
        b->disconnect("closed from a callback");
        b->rpcOrdered(1); // posting on an ended connection is harmless
        c = new TestConnection;
        c->connect(&client, s1.getBoundAddress(), false);
        // Posted before c is connected. The call has to be kept and delivered once the handshake
        // is done, which the value 5 at the server confirms.
        c->rpcOrdered(5);
    };
    // The first server drops a; everything above happens inside a's callback.
    static_cast<TestConnection*>(s1.getConnectionList()[0].getPointer())->disconnect("game ended");
    ASSERT_TRUE(waitFor([&] { return a->terminated; }));
    EXPECT_EQ(a->reasonText, "game ended");
    EXPECT_TRUE(b->terminated);
    EXPECT_EQ(b->reason, NetConnection::ReasonSelfDisconnect);
    ASSERT_TRUE(c.isValid());
    // Waits for a single connection on the first server, so that entry 0 is the one made by c and
    // not the dropped one.
    ASSERT_TRUE(waitFor([&] {
        return c->established && s1.getConnectionList().size() == 1 &&
               !static_cast<TestConnection*>(s1.getConnectionList()[0].getPointer())->received.empty();
    }));
    EXPECT_EQ(static_cast<TestConnection*>(s1.getConnectionList()[0].getPointer())->received[0].value, 5u);
    EXPECT_TRUE(s2.getConnectionList().empty());
    // The lambda refers to local variables, so it is removed before they go out of scope.
    a->onEnd = nullptr;
}
