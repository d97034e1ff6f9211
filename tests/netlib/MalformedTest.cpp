/*
 * Feeds altered and hand-made packets to a live link and checks how the receiving end reacts.
 * Packets that must be dropped go through inject(), which hands their bytes straight to the
 * server's interface under the client's address; the link has to stay up and go on working.
 * Packets that must end the link come from the peer itself, either through TestConnection::script,
 * which replaces the payload behind a genuine header, or through ordinary remote calls. Where an
 * end is expected the server's connection is held in a RefPtr, so its fields can be read after the
 * interface has let go of it.
 */
#include "NetTestSupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace {

// The name must be that of a registered class, since the result of findClass is used unchecked.
// Remote calls are registered as RPC, the class and the method, joined by underscores.
U32 classIdOf(const char* name)
{
    return NetClassRep::findClass(name)->getClassId(NetClassGroupCommunity);
}

// The first captured data packet (type bits 0) that carries at least one event.
std::vector<U8> firstDataPacket(const TestInterface& i)
{
    // TestInterface captures connection packets only, so handshake packets need no test here and
    // the two low bits are enough.
    for (const auto& p : i.captured)
        if ((p[0] & 3) == 0)
            return p;
    return {};
}

// The bytes are taken by value: the stream works on its own copy, and the caller's packet stays as
// it was for the next variant. The socket, the loss settings and the sender's own counters are all
// bypassed.
void inject(TestInterface& to, const Address& from, std::vector<U8> bytes)
{
    BitStream s(bytes.data(), U32(bytes.size()));
    to.processPacket(from, &s);
}

} // namespace

TEST(Malformed, ForgedReplayedAndTruncatedSealedPacketsAreDroppedSilently)
{
    Pair p;
    p.server.setRequiresKeyExchange(true);
    ASSERT_TRUE(p.connectAndWait(true));
    TestConnection* s = p.serverConn();
    p.client.capture = true;
    p.clientConn->rpcOrdered(1);
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 1; }));
    std::vector<U8> packet = firstDataPacket(p.client);
    ASSERT_FALSE(packet.empty());
    Address from = p.client.getBoundAddress();

    // Nothing is altered, so its seal is right; it must be dropped because the server has already
    // taken this packet.
    std::vector<U8> replayed = packet;
    std::vector<U8> badTag = packet;
    badTag.back() ^= 0x01;
    std::vector<U8> badBody = packet;
    badBody[8] ^= 0x40;
    std::vector<U8> newerNumber = packet; // header is authenticated too
    // Byte 1 is the low byte of the packet number, so 5 becomes 105. Body and tag still belong to
    // the old number, which is why the seal must no longer fit.
    newerNumber[1] += 100;
    std::vector<U8> truncated(packet.begin(), packet.end() - 3);
    // Three bytes hold the flags and the packet number and stop there, so the reader meets the end
    // inside the header.
    std::vector<U8> tiny(packet.begin(), packet.begin() + 3);
    for (const auto& bad : {replayed, badTag, badBody, newerNumber, truncated, tiny})
        inject(p.server, from, bad);

    EXPECT_EQ(s->received.size(), 1u);
    EXPECT_TRUE(s->isEstablished());
    EXPECT_FALSE(s->terminated);
    // The connection still works afterwards.
    p.clientConn->rpcOrdered(2);
    ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 2; }));
    // A replayed call that ran late would show here as a second 1 in place of the 2.
    EXPECT_EQ(s->received[1].value, 2u);
}

// A link without key exchange: someone who never saw the handshake sends data packets in
// the peer's name and guesses the packet number and data sequence right. Without the link's
// check they must neither deliver an event nor end the link.
TEST(Malformed, UnsealedPacketsInThePeersNameAreDroppedWithoutTheLinksCheck)
{
    // The class tables must be ready before the count and the ids are read, and no interface or
    // connection exists yet at this point.
    NetClassRep::initialize();
    const U32 count = NetClassRep::getNetClassCount(NetClassGroupCommunity, NetClassTypeEvent);
    const U32 bits = getNextBinLog2(count);
    const U32 guaranteed = classIdOf("RPC_TestConnection_rpcGuaranteed");
    struct Case {
        const char* name;
        std::function<void(BitStream*)> payload;
    } cases[] = {
        {"a call the handlers take",
         [&](BitStream* s) {
             // A true flag announces an event of the unordered section, followed by its class id
             // and arguments. The two false flags then close the unordered and the ordered
             // section.
             s->writeFlag(true);
             s->writeInt(guaranteed, U8(bits));
             s->write(U32(7));
             s->writeFlag(false);
             s->writeFlag(false);
         }},
        {"an id past the agreed count",
         [&](BitStream* s) {
             // Ids run from 0 to count - 1, so count itself is the first one that names no class.
             s->writeFlag(true);
             s->writeInt(count, U8(bits));
             s->writeFlag(false);
             s->writeFlag(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        RefPtr<TestConnection> s = p.serverConn();
        p.client.capture = true;
        p.clientConn->rpcOrdered(1);
        ASSERT_TRUE(p.runUntil([&] { return s->received.size() == 1; }));
        ASSERT_FALSE(p.client.captured.empty());
        std::vector<U8> lastData;
        for (const auto& packet : p.client.captured)
            if ((packet[0] & 3) == 0)
                lastData = packet;
        ASSERT_GE(lastData.size(), 5u);
        // The two numbers come from different packets: the packet number from the newest packet of
        // any type, the data sequence from the newest data packet. Both are stored low byte first,
        // so the bytes 34 12 (hex) read as 0x1234.
        const std::vector<U8>& last = p.client.captured.back();
        U16 packetNumber = U16(last[1] | (last[2] << 8));
        U16 dataSequence = U16(lastData[3] | (lastData[4] << 8));

        // The next numbers the peer would use; a wrong guess of the check follows the payload.
        U8 buf[MaxPacketDataSize] = {};
        BitStream forged(buf, sizeof buf);
        // The high bit marks a connection packet, and the two low bits, both 0, make it a data
        // packet.
        forged.write(U8(0x80));
        // The cast keeps the sum to 16 bits, so 65535 is followed by 0.
        forged.write(U16(packetNumber + 1));
        forged.write(U16(dataSequence + 1));
        c.payload(&forged);
        // Takes eight more bytes of the zeroed buffer into the packet; they stand as the guessed
        // check.
        U32 size = forged.getBytePosition() + 8;
        inject(p.server, p.client.getBoundAddress(), std::vector<U8>(buf, buf + size));

        EXPECT_FALSE(s->terminated) << s->reasonText;
        EXPECT_TRUE(s->isEstablished());
        EXPECT_EQ(s->received.size(), 1u);
        // The peer's own next packets still count.
        p.clientConn->rpcOrdered(2);
        // Waiting for at least 2, or for an end, lets a doubled event or a dead link fail at once
        // in the next assertion rather than run out the time.
        ASSERT_TRUE(p.runUntil([&] { return s->received.size() >= 2 || s->terminated; }));
        ASSERT_EQ(s->received.size(), 2u);
        EXPECT_EQ(s->received[1].value, 2u);
    }
}

// The first two cases put a sound call ahead of the bad one, yet nothing may be received. The
// events of a packet may therefore run only once the whole packet has been read.
TEST(Malformed, BadEventsEndTheConnectionAndDispatchNothing)
{
    NetClassRep::initialize();
    const U32 count = NetClassRep::getNetClassCount(NetClassGroupCommunity, NetClassTypeEvent);
    const U32 bits = getNextBinLog2(count);
    // With 12 classes an id takes 4 bits and 12 still fits. With 16 it would also take 4 bits, and
    // 16 would be written as 0, a valid id.
    ASSERT_LT(count, 1u << bits) << "the test needs an unused id below the id width";
    struct Case {
        const char* name;
        std::function<void(BitStream*)> payload;
        const char* reason;
    } cases[] = {
        {"id past the agreed count",
         [&](BitStream* s) {
             s->writeFlag(true);
             s->writeInt(classIdOf("RPC_TestConnection_rpcGuaranteed"), U8(bits));
             s->write(U32(1));
             s->writeFlag(true);
             s->writeInt(count, U8(bits));
             s->writeFlag(false);
             s->writeFlag(false);
         },
         "Invalid packet."},
        {"arguments cut short",
         [&](BitStream* s) {
             s->writeFlag(true);
             s->writeInt(classIdOf("RPC_TestConnection_rpcGuaranteed"), U8(bits));
             s->write(U32(1));
             s->writeFlag(true);
             s->writeInt(classIdOf("RPC_TestConnection_rpcGuaranteed"), U8(bits));
             s->writeInt(3, 5); // 5 of 32 bits, then the packet ends
         },
         "Invalid Packet."},
        {"string in another coding",
         [&](BitStream* s) {
             // The false flag closes the empty unordered section and the true one announces an
             // ordered event. Ordered events carry seven more bits between that flag and the class
             // id.
             s->writeFlag(false);
             s->writeFlag(true);
             s->writeInt(0, 7);
             s->writeInt(classIdOf("RPC_TestConnection_rpcMixed"), U8(bits));
             s->writeFlag(true); // prefix-compressed string
             s->writeFlag(false);
             s->writeInt(0, 8);
         },
         "Invalid Packet."},
        {"sections never end",
         [&](BitStream* s) {
             s->writeFlag(false);
             s->writeFlag(true);
             s->writeInt(0, 7);
             s->writeInt(classIdOf("RPC_TestConnection_rpcOrdered"), U8(bits));
             s->write(U32(9));
             // No terminator, and set padding bits: the reader runs off the end.
             while (s->getBitPosition() % 8)
                 s->writeFlag(true);
         },
         nullptr}, // either text: where the bits run out decides which check trips

    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        RefPtr<TestConnection> s = p.serverConn();
        // The script alone makes hasDataToSend() true, so no call need be posted. It is cleared
        // after one packet, and later packets are ordinary again.
        p.clientConn->script = c.payload;
        ASSERT_TRUE(p.runUntil([&] { return s->terminated; }, 2000));
        EXPECT_EQ(s->reason, NetConnection::ReasonError);
        if (c.reason) {
            // The texts differ in one letter: the small p answers a bad class id, the capital P
            // arguments that cannot be read.
            EXPECT_EQ(s->reasonText, c.reason);
        } else {
            EXPECT_TRUE(s->reasonText == "Invalid Packet." || s->reasonText == "Invalid packet.") << s->reasonText;
        }
        EXPECT_TRUE(s->received.empty());
        // The sender hears why.
        ASSERT_TRUE(p.runUntil([&] { return p.clientConn->terminated; }, 2000));
        EXPECT_EQ(p.clientConn->reason, NetConnection::ReasonRemoteDisconnectPacket);
        EXPECT_EQ(p.clientConn->reasonText, s->reasonText);
    }
}

TEST(Malformed, EventInTheWrongDirectionIsRefused)
{
    for (bool fromClient : {true, false}) {
        SCOPED_TRACE(fromClient ? "client sends a server-to-client call" : "server sends a client-to-server call");
        Pair p;
        ASSERT_TRUE(p.connectAndWait(false));
        RefPtr<TestConnection> s = p.serverConn();
        TestConnection* c = p.clientConn;
        // Raw pointers are enough here, as s holds the server's object and the Pair's clientHold
        // the client's until the end of the round.
        TestConnection* sender = fromClient ? c : s.getPointer();
        TestConnection* receiver = fromClient ? s.getPointer() : c;
        if (fromClient)
            sender->rpcToClient(1);
        else
            sender->rpcToServer(1);
        sender->rpcOrdered(2); // in the same packet: must not run either
        ASSERT_TRUE(p.runUntil([&] { return receiver->terminated; }, 2000));
        EXPECT_EQ(receiver->reasonText, "Invalid Event Direction.");
        EXPECT_TRUE(receiver->received.empty());
    }
    // Allowed directions pass.
    Pair p;
    // A fresh Pair is needed because each link above was ended by its refused call.
    ASSERT_TRUE(p.connectAndWait(false));
    p.clientConn->rpcToServer(1);
    p.serverConn()->rpcToClient(2);
    ASSERT_TRUE(p.runUntil([&] { return p.clientConn->received.size() == 1 && p.serverConn()->received.size() == 1; }));
}

TEST(Malformed, HandlerThatDisconnectsStopsTheRestOfThePacket)
{
    Pair p;
    ASSERT_TRUE(p.connectAndWait(false));
    RefPtr<TestConnection> s = p.serverConn();
    // rpcOrdered records its value before it disconnects, so 1 is still received, while 2, next in
    // order, must not be.
    s->disconnectOn = 1;
    // Posted together, so they travel in one packet.
    p.clientConn->rpcOrdered(1);
    p.clientConn->rpcOrdered(2);
    p.clientConn->rpcGuaranteed(3);
    ASSERT_TRUE(p.runUntil([&] { return s->terminated; }, 2000));
    EXPECT_EQ(s->reason, NetConnection::ReasonSelfDisconnect);
    // The unordered call runs first, then the ordered ones until the handler disconnected.
    ASSERT_EQ(s->received.size(), 2u);
    EXPECT_EQ(s->received[0].value, 3u);
    EXPECT_EQ(s->received[1].value, 1u);
    ASSERT_TRUE(p.runUntil([&] { return p.clientConn->terminated; }, 2000));
    // The text given to disconnect() inside the server's handler reaches the client as its reason.
    EXPECT_EQ(p.clientConn->reasonText, "game ended");
}
