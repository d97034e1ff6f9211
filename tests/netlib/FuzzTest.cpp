// Seeded random input through the packet and event decoders: nothing may crash or hang.

#include "NetTestSupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {
// The library's random source, drawn from a seed while it lives.
struct SeededLibraryRandom {
    explicit SeededLibraryRandom(U64 seed) { Random::setDeterministicSeed(seed); }
    ~SeededLibraryRandom() { Random::useSystemSource(); }
};
} // namespace

// Random datagrams from a stranger and from the peer's own address. The connection's random
// state (nonces, initial sequences) is seeded too, so each run meets the same connections;
// over these seeds some random packets fall inside the data window of an unsealed link.
TEST(Fuzz, RandomDatagramsAtAnInterface)
{
    for (U64 seed = 175; seed <= 215; ++seed) {
        SCOPED_TRACE(seed);
        SeededLibraryRandom seeded(seed);
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        RefPtr<TestConnection> s = p.serverConn();
        Address client = p.client.getBoundAddress();
        Address stranger("127.0.0.1:1");
        std::mt19937 rng(20261218);
        U8 buf[MaxPacketDataSize];
        for (int i = 0; i < 20000; ++i) {
            U32 size = rng() % 120;
            for (U32 j = 0; j < size; ++j)
                buf[j] = U8(rng());
            if (size && i % 3 == 0)
                buf[0] = U8(rng() % 8); // a handshake type
            if (size && i % 3 == 1)
                buf[0] |= 0x80; // a connection packet
            BitStream st(buf, size);
            p.server.processPacket(i % 2 ? client : stranger, &st);
            if (i % 500 == 0)
                p.tick();
        }
        // Nothing random got through the checks of the established connection.
        EXPECT_FALSE(s->terminated) << s->reasonText;
        EXPECT_EQ(p.serverConn(), s.getPointer());
        EXPECT_TRUE(s->received.empty());
    }
}

TEST(Fuzz, RandomEventPayloadsThroughARealConnection)
{
    Pair p;
    std::mt19937 rng(42);
    int connections = 0, dispatched = 0;
    for (int round = 0; round < 300; ++round) {
        // A payload may have ended the connection in an earlier round, so both ends are checked
        // first and a new connection is made when either is gone.
        if (!p.clientConn.isValid() || !p.clientConn->isEstablished() || !p.serverConn()) {
            if (p.clientConn.isValid())
                p.clientConn->disconnect("again");
            ASSERT_TRUE(p.connectAndWait(false));
            ++connections;
        }
        TestConnection* s = p.serverConn();
        U32 bits = rng() % 600;
        // The extra word holds the last partial write: 70 bits need three words, written as 32, 32
        // and 6 bits.
        std::vector<U32> words(bits / 32 + 1);
        for (U32& w : words)
            w = rng();
        // Mostly valid section marks in front, so the decoders past them are reached too.
        bool prefix = rng() % 2;
        // Captured by value, because writePacket calls this in a later tick, and a script left
        // over when the wait runs out would outlive this round's locals.
        p.clientConn->script = [words, bits, prefix](BitStream* st) {
            if (prefix)
                st->writeFlag(true);
            for (U32 b = 0; b < bits; b += 32)
                st->writeInt(words[b / 32], U8(getMin(U32(32), bits - b)));
        };
        size_t before = s->received.size();
        // Keeps the object alive past its termination, since terminated and received are still
        // read below.
        RefPtr<TestConnection> hold = s;
        // writePacket clears script after running it, so an empty script means the payload has
        // left the client.
        p.runUntil([&] { return hold->terminated || !p.clientConn->script; }, 500);
        // tick polls the sockets before it processes the connections, so a packet sent at the end
        // of one tick is read by the server in the next.
        p.tick();
        p.tick();
        dispatched += int(hold->received.size() - before);
    }
    // The first connection already counts as 1, so this needs at least one rebuild.
    EXPECT_GT(connections, 1);
    (void)dispatched;
}

namespace TNL {
// Reads the handshake nonces so random packets can get past the nonce checks.
struct NetTestAccess {
    static Nonce nonce(NetConnection* c) { return c->mHandshake.nonce; }
    static Nonce serverNonce(NetConnection* c) { return c->mHandshake.serverNonce; }
};
} // namespace TNL

TEST(Fuzz, HandshakeDecodersPastTheNonceChecks)
{
    TestClock clock;
    TestInterface client;
    Address silent("127.0.0.1:9"); // nothing answers there; we answer by hand
    std::mt19937 rng(7);
    RefPtr<TestConnection> c;
    int restarts = 0;
    auto fresh = [&] {
        if (c.isValid())
            c->disconnect("");
        c = new TestConnection;
        c->connect(&client, silent, false);
        ++restarts;
    };
    fresh();
    U8 buf[MaxPacketDataSize];
    for (int i = 0; i < 3000; ++i) {
        NetConnection::NetConnectionState state = c->getConnectionState();
        // At least 17 bytes, so that the type byte and both nonces fit: 1 + 8 + 8.
        U32 size = 17 + rng() % 150;
        for (U32 j = 0; j < size; ++j)
            buf[j] = U8(rng());
        // Read again each round, because a restart replaces the connection they belong to.
        Nonce n = NetTestAccess::nonce(c), sn = NetTestAccess::serverNonce(c);
        if (state == NetConnection::AwaitingChallengeResponse) {
            buf[0] = NetInterface::ConnectChallengeResponse;
            std::memcpy(buf + 1, n.data, 8);
            // Four rounds in five set bytes 21 to 24 to a value from 0 to 3, low byte first; the
            // fifth keeps the random value.
            if (rng() % 5) { // a difficulty the test can afford to solve
                buf[21] = U8(rng() % 4);
                buf[22] = buf[23] = buf[24] = 0;
            }
        } else if (state == NetConnection::AwaitingConnectResponse) {
            buf[0] = U8(rng() % 2 ? NetInterface::ConnectAccept : NetInterface::ConnectReject);
            std::memcpy(buf + 1, n.data, 8);
            std::memcpy(buf + 9, sn.data, 8);
        } else {
            // In any other state these replies don't apply, so the round goes into a restart and
            // sends nothing.
            fresh();
            continue;
        }
        BitStream s(buf, size);
        client.processPacket(silent, &s);
        if (c->connectFailed || c->established)
            fresh();
        if (i % 100 == 0) {
            TestClock::now += 10;
            client.processConnections();
        }
    }
    // The first call of fresh counts too, so at least ten further attempts must have been started.
    EXPECT_GT(restarts, 10);
    client.closeAllConnections();
}

TEST(Fuzz, ArrangedDecodersPastTheNonceChecks)
{
    TestClock clock;
    TestInterface a;
    U8 data[48];
    Random::read(data, sizeof data);
    // The 48 random bytes are cut into two nonces of 8 and a secret of 32, at offsets 0, 8 and 16.
    Nonce na(data), nb(data + 8);
    Vector<Address> list;
    Address peer("127.0.0.1:9");
    list.push_back(peer);
    RefPtr<TestConnection> initiator = new TestConnection, other = new TestConnection;
    // Both connections get equal nonces and secret bytes and differ in the last argument, so both
    // roles sit behind one interface.
    initiator->connectArranged(&a, list, na, nb, new ByteBuffer(data + 16, 32), true);
    other->connectArranged(&a, list, na, nb, new ByteBuffer(data + 16, 32), false);
    std::mt19937 rng(9);
    U8 buf[MaxPacketDataSize];
    for (int i = 0; i < 3000; ++i) {
        U32 size = 9 + rng() % 120;
        for (U32 j = 0; j < size; ++j)
            buf[j] = U8(rng());
        buf[0] = U8(rng() % 2 ? NetInterface::Punch : NetInterface::ArrangedConnectRequest);
        std::memcpy(buf + 1, (rng() % 2 ? na : nb).data, 8);
        BitStream s(buf, size);
        a.processPacket(peer, &s);
    }
    // Knowing a nonce must not be enough to move either side out of its punching state.
    EXPECT_EQ(initiator->getConnectionState(), NetConnection::SendingPunchPackets);
    EXPECT_EQ(other->getConnectionState(), NetConnection::SendingPunchPackets);
}
