#pragma once
// Shared pieces of the connection tests: an injected clock, a test connection class with
// remote calls in the community group, and interfaces on 127.0.0.1 that can lose, repeat
// and reorder connection packets.

#include "netlib/TNL.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace nettest {

using namespace TNL;

// Every test that uses the library's timers runs on this clock.
struct TestClock {
    static U32 now;
    TestClock() { Platform::setRealMillisecondsSource([] { return now; }); }
    ~TestClock() { Platform::setRealMillisecondsSource(nullptr); }
};

struct Received {
    std::string call;
    U32 value;
};

class TestConnection : public EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(TestConnection);

    TNL_DECLARE_RPC(rpcOrdered, (U32 n));
    TNL_DECLARE_RPC(rpcGuaranteed, (U32 n));
    TNL_DECLARE_RPC(rpcUnguaranteed, (U32 n));
    TNL_DECLARE_RPC(rpcToClient, (U32 n));
    TNL_DECLARE_RPC(rpcToServer, (U32 n));
    // Version 1: beyond the version-0 border.
    TNL_DECLARE_RPC(rpcNewer, (U32 n));
    TNL_DECLARE_RPC(rpcNewest, (U32 n));
    TNL_DECLARE_RPC(rpcMixed, (StringPtr s, ByteBufferPtr b, Vector<U32> v, IPAddress a, bool f, F32 x));

    void onConnectionEstablished() override { established = true; }
    void onConnectTerminated(TerminationReason r, const char* text) override
    {
        connectFailed = true;
        reason = r;
        reasonText = text;
        if (onEnd)
            onEnd();
    }
    void onConnectionTerminated(TerminationReason r, const char* text) override
    {
        terminated = true;
        reason = r;
        reasonText = text;
        stateInCallback = getConnectionState();
        if (onEnd)
            onEnd();
    }
    std::function<void()> onEnd; // runs inside either termination callback
    std::function<void(U32)> onOrdered; // runs inside rpcOrdered's handler, after the record
    void writeConnectAccept(BitStream* stream) override;
    void writeConnectRequest(BitStream* stream) override;
    bool readConnectRequest(BitStream* stream, const char** error) override;

    // Replaces the event payload of data packets while set (for hand-made packets).
    std::function<void(BitStream*)> script;
    bool hasDataToSend() override { return script ? true : EventConnection::hasDataToSend(); }
    void writePacket(BitStream* stream, PacketNotify* notify) override
    {
        if (script) {
            script(stream);
            script = nullptr;
            return;
        }
        EventConnection::writePacket(stream, notify);
    }

    std::vector<Received> received;
    U32 disconnectOn = ~0u; // rpcOrdered with this value disconnects from inside the handler
    bool established = false;
    bool connectFailed = false;
    bool terminated = false;
    TerminationReason reason = ReasonError;
    std::string reasonText;
    NetConnectionState stateInCallback = NotConnected;

    // Test switches read by the accepting side.
    static U32 acceptCountOverride; // 0 = honest
    static const char* refuseWith;   // non-null: readConnectRequest fails with it
    static U32 claimCount;           // non-zero: the class count the request claims
};

// Counts how often each posted unguaranteed event was put in a packet.
class CountedEvent : public NetEvent {
public:
    TNL_DECLARE_CLASS(CountedEvent);
    CountedEvent() : NetEvent(Unguaranteed, DirAny) {}
    explicit CountedEvent(U32 v) : NetEvent(Unguaranteed, DirAny), value(v) {}
    void pack(EventConnection*, BitStream* s) override { s->write(value); }
    void unpack(EventConnection*, BitStream* s) override { s->read(&value); }
    void process(EventConnection* c) override;
    void notifySent(EventConnection*) override { ++sentCount; }
    U32 value = 0;
    U32 sentCount = 0;
};

// A guaranteed-ordered event repeated in the following packets until acknowledged.
class RepeatedEvent : public NetEvent {
public:
    TNL_DECLARE_CLASS(RepeatedEvent);
    RepeatedEvent() : NetEvent(GuaranteedOrdered, DirAny) { setRepeatedUntilAcknowledged(true); }
    explicit RepeatedEvent(U32 v) : RepeatedEvent() { value = v; }
    void pack(EventConnection*, BitStream* s) override { s->write(value); }
    void unpack(EventConnection*, BitStream* s) override { s->read(&value); }
    void process(EventConnection* c) override;
    U32 value = 0;
};

// An interface whose outgoing connection packets can be lost, repeated and held back.
class TestInterface : public NetInterface {
public:
    explicit TestInterface(const char* bind = "127.0.0.1:0") : NetInterface(Address(bind)) {}
    ~TestInterface() override { closeAllConnections(); }

    F32 lossRate = 0;
    F32 duplicateRate = 0;
    F32 reorderRate = 0;
    std::mt19937 rng{12345};
    std::vector<std::vector<U8>> captured; // connection packets sent, when capturing
    bool capture = false;
    int dropNextHandshakeType = -1; // drops the next handshake packets of this type,
    int dropHandshakeCount = 1;     // this many of them
    struct HandshakeSend {
        U8 type;
        U32 time; // on the library's clock
    };
    std::vector<HandshakeSend> handshakeSends; // every handshake packet handed to sendDatagram
    U32 datagramsOut = 0; // handed to the socket
    U32 datagramsIn = 0;  // read from it
    U32 connectionPacketsSent = 0;
    U32 dropConnectionPackets = 0;     // the next this many connection packets are lost
    U32 connectionPacketsPassed = 0;   // handed to the socket (not lost or held)
    U32 connectionPacketsReceived = 0; // read from the socket

    void flushHeld(bool all = false)
    {
        std::deque<Held> keep;
        while (!held.empty()) {
            Held h = held.front();
            held.pop_front();
            if (all || --h.ticks <= 0) {
                ++connectionPacketsPassed;
                out(h.to, h.data.data(), U32(h.data.size()));
            } else
                keep.push_back(h);
        }
        held.swap(keep);
    }

    void processPacket(const Address& address, BitStream* stream) override
    {
        ++datagramsIn;
        if (stream->getMaxReadBitPosition() >= 8 && (stream->getBuffer()[0] & 0x80))
            ++connectionPacketsReceived;
        NetInterface::processPacket(address, stream);
    }

protected:
    NetError sendDatagram(const Address& to, const U8* data, U32 size) override
    {
        EXPECT_TRUE(to.isLoopback()) << "tests send to 127.0.0.0/8 only";
        if (!(data[0] & 0x80))
            handshakeSends.push_back({data[0], Platform::getRealMilliseconds()});
        if (!(data[0] & 0x80) && int(data[0]) == dropNextHandshakeType) {
            if (--dropHandshakeCount <= 0) {
                dropNextHandshakeType = -1;
                dropHandshakeCount = 1;
            }
            return NoError;
        }
        if (!(data[0] & 0x80) || !to.isLoopback())
            return to.isLoopback() ? out(to, data, size) : UnknownError;
        ++connectionPacketsSent;
        if (capture)
            captured.emplace_back(data, data + size);
        if (dropConnectionPackets) {
            --dropConnectionPackets;
            return NoError;
        }
        std::uniform_real_distribution<F32> u(0, 1);
        if (u(rng) < lossRate)
            return NoError;
        int copies = u(rng) < duplicateRate ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            if (u(rng) < reorderRate) {
                held.push_back({to, std::vector<U8>(data, data + size), 1 + int(rng() % 4)});
            } else {
                ++connectionPacketsPassed;
                out(to, data, size);
            }
        }
        return NoError;
    }

private:
    NetError out(const Address& to, const U8* data, U32 size)
    {
        ++datagramsOut;
        return NetInterface::sendDatagram(to, data, size);
    }
    struct Held {
        Address to;
        std::vector<U8> data;
        int ticks;
    };
    std::deque<Held> held;
};

// A server and a client interface on 127.0.0.1 driven by the injected clock.
struct Pair {
    TestClock clock;
    TestInterface server;
    TestInterface client;
    SafePtr<TestConnection> clientConn;
    RefPtr<TestConnection> clientHold; // keeps the client's object readable after it ends

    Pair()
    {
        server.setPuzzleDifficulty(2);
    }

    void tick(U32 ms = 10)
    {
        TestClock::now += ms;
        client.flushHeld();
        server.flushHeld();
        client.checkIncomingPackets();
        server.checkIncomingPackets();
        client.processConnections();
        server.processConnections();
    }
    // Ticks until done() or the time runs out; true when done.
    bool runUntil(const std::function<bool()>& done, U32 maxMs = 30000, U32 step = 10)
    {
        for (U32 t = 0; t < maxMs; t += step) {
            if (done())
                return true;
            tick(step);
        }
        return done();
    }
    TestConnection* connect(bool keyExchange)
    {
        TestConnection* c = new TestConnection;
        clientConn = c;
        clientHold = c;
        c->connect(&client, server.getBoundAddress(), keyExchange);
        return c;
    }
    TestConnection* serverConn() const
    {
        const auto& list = server.getConnectionList();
        return list.empty() ? nullptr : static_cast<TestConnection*>(list[0].getPointer());
    }
    bool connectAndWait(bool keyExchange)
    {
        connect(keyExchange);
        return runUntil([&] { return clientConn.isValid() && clientConn->established && serverConn(); });
    }
};

} // namespace nettest
