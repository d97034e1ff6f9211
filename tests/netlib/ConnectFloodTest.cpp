#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace nettest;

namespace {

// A sender of hand-made connect requests: each asks for its own challenge (so the identity
// token and puzzle are genuine), solves the puzzle, then sends a request whose sealed part
// is garbage. Only the key agreement stands between it and the refusal.
struct Forger {
    Socket socket{Address("127.0.0.1:0")};
    NetInterface& server;
    explicit Forger(NetInterface& s) : server(s) {}

    // Returns false when the server did not answer the challenge.
    bool sendForged(const ByteBuffer* clientKey)
    {
        Nonce nonce;
        nonce.getRandom();
        PacketStream c;
        c.write(U8(NetInterface::ConnectChallengeRequest));
        nonce.write(&c);
        c.writeFlag(true);
        c.writeFlag(false);
        socket.sendto(server.getBoundAddress(), c.getBuffer(), c.getBytePosition());
        server.checkIncomingPackets();

        U8 in[MaxPacketDataSize];
        Address from;
        S32 n = 0;
        if (socket.recvfrom(&from, in, sizeof in, &n) != NoError)
            return false;
        BitStream r(in, U32(n));
        U8 type = 0;
        r.read(&type);
        Nonce echoed, serverNonce;
        U32 identity = 0, difficulty = 0;
        echoed.read(&r);
        r.read(&identity);
        serverNonce.read(&r);
        r.read(&difficulty);
        lastDifficulty = difficulty;
        U32 solution = 0;
        ClientPuzzleManager::solvePuzzle(&solution, nonce, serverNonce, difficulty, identity, 60000);

        PacketStream q;
        q.write(U8(NetInterface::ConnectRequest));
        nonce.write(&q);
        serverNonce.write(&q);
        q.write(identity);
        q.write(difficulty);
        q.write(solution);
        q.writeFlag(true);
        q.write(clientKey);
        U32 pad = (8 - (q.getBitPosition() & 7)) & 7;
        if (pad)
            q.writeInt(0, U8(pad));
        for (int i = 0; i < 64; ++i)
            q.write(U8(i * 37));
        socket.sendto(server.getBoundAddress(), q.getBuffer(), q.getBytePosition());
        server.checkIncomingPackets();
        while (socket.recvfrom(&from, in, sizeof in, &n) == NoError) {
        }
        return true;
    }
    U32 lastDifficulty = 0;
};

struct FloodedServer {
    TestClock clock;
    TestInterface server;
    FloodedServer()
    {
        server.setRequiresKeyExchange(true);
        server.setPrivateKey(new AsymmetricKey(20));
        server.setPuzzleDifficulty(2);
        server.processConnections();
    }
    // One request after the other, as fast as the server takes them: the server's clock
    // moves with real time, so the key agreements fill its seconds.
    bool sendTimed(Forger& forger, const ByteBuffer* key)
    {
        auto start = std::chrono::steady_clock::now();
        bool ok = forger.sendForged(key);
        auto spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        carryMicros += U32(spent.count());
        TestClock::now += carryMicros / 1000;
        carryMicros %= 1000;
        server.processConnections();
        return ok;
    }
    U32 carryMicros = 0;
};

} // namespace

// A request carrying the server's own public key is refused before any key agreement, so a
// flood of them costs the server no more than hashing: the difficulty stays where it was.
TEST(ConnectFlood, OwnKeyIsRefusedBeforeTheKeyAgreement)
{
    FloodedServer f;
    Forger forger(f.server);
    ByteBufferPtr own = f.server.getPrivateKey()->getPublicKey();
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(f.sendTimed(forger, own));
    EXPECT_EQ(f.server.getPuzzleDifficulty(), 2u);
    EXPECT_TRUE(f.server.getConnectionList().empty());
}

// Requests that do cost a key agreement, faster than the server can serve them, raise the
// difficulty it asks for; a real client still gets in, and quiet brings the difficulty back.
TEST(ConnectFlood, KeyAgreementLoadRaisesTheDifficultyUntilItIsQuiet)
{
    FloodedServer f;
    Forger forger(f.server);
    RefPtr<AsymmetricKey> stranger = new AsymmetricKey(20);
    ByteBufferPtr strangerKey = stranger->getPublicKey();
    int sent = 0;
    while (f.server.getPuzzleDifficulty() <= 4 && sent < 5000) {
        ASSERT_TRUE(f.sendTimed(forger, strangerKey));
        ++sent;
    }
    EXPECT_GT(f.server.getPuzzleDifficulty(), 4u) << sent << " requests";
    EXPECT_GT(forger.lastDifficulty, 2u); // the senders were asked for more
    EXPECT_TRUE(f.server.getConnectionList().empty());

    // A genuine client during the raised difficulty.
    TestInterface client;
    RefPtr<TestConnection> c = new TestConnection;
    c->connect(&client, f.server.getBoundAddress(), true);
    for (int i = 0; i < 500 && !c->established && !c->connectFailed; ++i) {
        TestClock::now += 10;
        client.checkIncomingPackets();
        f.server.checkIncomingPackets();
        client.processConnections();
        f.server.processConnections();
    }
    EXPECT_TRUE(c->established);

    for (int i = 0; i < 60; ++i) {
        TestClock::now += 1000;
        f.server.processConnections();
    }
    EXPECT_EQ(f.server.getPuzzleDifficulty(), 2u);
}
