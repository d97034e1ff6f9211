#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace nettest;

TEST(Address, ParsesAndPrints)
{
    struct Case {
        const char* text;
        bool ok;
        U32 net;
        U16 port;
        const char* printed;
    } cases[] = {
        {"127.0.0.1:28000", true, 0x7F000001, 28000, "IP:127.0.0.1:28000"},
        {"IP:127.0.0.2:5", true, 0x7F000002, 5, "IP:127.0.0.2:5"},
        {"localhost:80", true, 0x7F000001, 80, "IP:127.0.0.1:80"},
        {"localhost", true, 0x7F000001, 0, "IP:127.0.0.1:0"},
        {"any:7", true, 0, 7, "IP:Any:7"},
        {"broadcast:9", true, 0xFFFFFFFF, 9, "IP:Broadcast:9"},
        {"127.0.0.1:99999", false, 0, 0, nullptr},
        {"127.0.0.1:", false, 0, 0, nullptr},
        {"127.0.0.1:8x", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Address a;
        EXPECT_EQ(a.set(c.text), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(a.netNum, c.net) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
        EXPECT_EQ(a.toString(), c.printed);
        EXPECT_EQ(Address(a.toIPAddress()), a);
    }
    EXPECT_EQ(Address(Address::Localhost, 1).netNum, 0x7F000001u);
    Address x("127.0.0.1:1"), y("127.0.0.1:2");
    EXPECT_FALSE(x == y);
    // isEqualAddress leaves the port out, unlike the comparison above.
    EXPECT_TRUE(x.isEqualAddress(y));
}

// A burst of handshakes from many clients must not overflow the receive queue: the socket
// never gets less room than the system gives a plain socket.
TEST(Socket, ReceiveBufferIsAtLeastTheSystemDefault)
{
    int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(plain, 0);
    int systemDefault = 0;
    socklen_t len = sizeof systemDefault;
    ASSERT_EQ(getsockopt(plain, SOL_SOCKET, SO_RCVBUF, &systemDefault, &len), 0);
    ::close(plain);

    Socket s(Address("127.0.0.1:0"));
    ASSERT_TRUE(s.isValid());
    int ours = 0;
    // getsockopt writes the length back, so it is set again before the second call.
    len = sizeof ours;
    ASSERT_EQ(getsockopt(s.getDescriptor(), SOL_SOCKET, SO_RCVBUF, &ours, &len), 0);
    EXPECT_GE(ours, systemDefault);

    // And it holds what a thousand clients send at once when the system allows that much.
    Socket sender(Address("127.0.0.1:0"));
    U8 msg[40] = {};
    int sent = 0;
    // Only successful sends are counted, so a refused one is not later taken for a lost one.
    for (int i = 0; i < 1000; ++i)
        if (sender.sendto(s.getBoundAddress(), msg, sizeof msg) == NoError)
            ++sent;
    U8 in[MaxPacketDataSize];
    Address from;
    S32 n = 0;
    int received = 0;
    // Reads until the queue is empty; this ends because the socket reports WouldBlock instead of
    // waiting.
    while (s.recvfrom(&from, in, sizeof in, &n) == NoError)
        ++received;
    // 1 << 21 is 2097152 bytes, about 2 KB for each of the 1000 datagrams. With a smaller buffer
    // some may be dropped, so then only a nonzero count is required.
    if (ours >= (1 << 21)) {
        EXPECT_EQ(received, sent);
    }
    EXPECT_GT(received, 0);
}

TEST(Socket, BindsSendsAndControlsTimeToLive)
{
    Socket a(Address("127.0.0.1:0")), b(Address("127.0.0.1:0"));
    ASSERT_TRUE(a.isValid());
    Address to = b.getBoundAddress();
    EXPECT_EQ(to.netNum, 0x7F000001u);
    EXPECT_NE(to.port, 0);
    U8 msg[3] = {1, 2, 3};
    ASSERT_EQ(a.sendto(to, msg, 3), NoError);
    U8 in[MaxPacketDataSize];
    Address from;
    S32 n = 0;
    ASSERT_EQ(b.recvfrom(&from, in, sizeof in, &n), NoError);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(from, a.getBoundAddress());
    // The one datagram has been read, so a second read must return at once.
    EXPECT_EQ(b.recvfrom(&from, in, sizeof in, &n), WouldBlock);

    EXPECT_TRUE(SetSocketTTL(a, 3));
    EXPECT_EQ(GetSocketTTL(a), 3);

    // A second bind to a taken port fails and says so.
    struct Capture : LogConsumer {
        std::string lines;
        void logString(const char* s) override { lines += s; }
    } log;
    // b still holds this port, and log was created first so that it catches the message.
    Socket c(to);
    EXPECT_FALSE(c.isValid());
    EXPECT_NE(log.lines.find("socket bind failed"), std::string::npos);
}

namespace {
class PingCatcher : public TestInterface {
public:
    std::vector<U32> got;
    U32 type = 0;
    U32 bytes = 0;
    void handleInfoPacket(const Address&, U8 packetType, BitStream* stream) override
    {
        type = packetType;
        // Measures the whole datagram, type included: 1 byte of type and two 32-bit values make 9.
        bytes = stream->getMaxReadBitPosition() / 8;
        got.push_back(stream->readInt(32));
        got.push_back(stream->readInt(32));
    }
};
} // namespace

TEST(InfoPackets, PingRequestIsNineBytes)
{
    TestClock clock;
    TestInterface a;
    PingCatcher b;
    EXPECT_GT(a.initialTTL, 0);
    a.sendPingRequest(b.getBoundAddress(), 0x60101010, 42);
    b.checkIncomingPackets();
    EXPECT_EQ(b.type, 8u);
    EXPECT_EQ(b.bytes, 9u);
    ASSERT_EQ(b.got.size(), 2u);
    EXPECT_EQ(b.got[0], 0x60101010u);
    EXPECT_EQ(b.got[1], 42u);
    // The low value must be undone by restoreTTL, which returns to the value kept in initialTTL.
    a.setLowTTL();
    EXPECT_EQ(GetSocketTTL(a.getSocket()), 3);
    a.restoreTTL();
    EXPECT_EQ(GetSocketTTL(a.getSocket()), a.initialTTL);
}

TEST(ByteMeter, RatesAndCatchUp)
{
    ByteMeter full;
    for (int i = 0; i < 20; ++i) {
        // Each advance opens a new slot before bytes are added, so this loop fills 20 of them.
        full.advance();
        full.add(1000);
    }
    // The rate is the sum of the slots divided by 2 seconds: 20 slots of 1000 give 10000.
    EXPECT_EQ(full.rate(), 10000.0f);
    ByteMeter five;
    for (int i = 0; i < 5; ++i) {
        five.advance();
        five.add(1000);
    }
    // Unfilled slots count as zero and the divisor stays the same: 5000 / 2 = 2500.
    EXPECT_EQ(five.rate(), 2500.0f);
    EXPECT_EQ(ByteMeter().rate(), 0.0f);

    TestClock clock;
    TestInterface i;
    for (int k = 0; k < 20; ++k) {
        i.meterAdd(i.sentMeter, 1000);
        TestClock::now += 100;
    }
    // Leaves room for a slot at the edge: 19 slots of 1000 would still give 9500.
    EXPECT_GT(i.sentRate(), 9000.0f);
    TestClock::now += 10000; // a full ring of silence
    i.meterAdd(i.sentMeter, 50);
    // The old slots must all have been cleared during the gap, leaving 50 / 2 = 25.
    EXPECT_EQ(i.sentRate(), 25.0f);
}
