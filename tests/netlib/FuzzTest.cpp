// Seeded random input through the packet and event decoders: nothing may crash or hang.

#include "NetTestSupport.h"

#include <gtest/gtest.h>

using namespace nettest;

TEST(Fuzz, RandomDatagramsAtAnInterface)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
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
        BitStream s(buf, size);
        p.server.processPacket(i % 2 ? client : stranger, &s);
        if (i % 500 == 0)
            p.tick();
    }
    // Nothing random got through the header checks of the established connection.
    ASSERT_NE(p.serverConn(), nullptr);
    EXPECT_TRUE(p.serverConn()->received.empty());
}

TEST(Fuzz, RandomEventPayloadsThroughARealConnection)
{
    Pair p;
    std::mt19937 rng(42);
    int connections = 0, dispatched = 0;
    for (int round = 0; round < 300; ++round) {
        if (!p.clientConn.isValid() || !p.clientConn->isEstablished() || !p.serverConn()) {
            if (p.clientConn.isValid())
                p.clientConn->disconnect("again");
            ASSERT_TRUE(p.connectAndWait(false));
            ++connections;
        }
        TestConnection* s = p.serverConn();
        U32 bits = rng() % 600;
        std::vector<U32> words(bits / 32 + 1);
        for (U32& w : words)
            w = rng();
        // Mostly valid section marks in front, so the decoders past them are reached too.
        bool prefix = rng() % 2;
        p.clientConn->script = [words, bits, prefix](BitStream* st) {
            if (prefix)
                st->writeFlag(true);
            for (U32 b = 0; b < bits; b += 32)
                st->writeInt(words[b / 32], U8(getMin(U32(32), bits - b)));
        };
        size_t before = s->received.size();
        RefPtr<TestConnection> hold = s;
        p.runUntil([&] { return hold->terminated || !p.clientConn->script; }, 500);
        p.tick();
        p.tick();
        dispatched += int(hold->received.size() - before);
    }
    EXPECT_GT(connections, 1);
    (void)dispatched;
}
