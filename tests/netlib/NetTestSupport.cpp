/*
 * Implements the test connection's remote calls, its handshake overrides and the two test events.
 * Handlers append a name and a value to the connection's received list in the order they run,
 * which is what the tests compare. The overrides obey static switches shared by all connections,
 * so a test that sets one must put it back before others connect.
 */
#include "NetTestSupport.h"

namespace nettest {

// TestClock's constructor does not reset this, so time runs on from one test to the next.
U32 TestClock::now = 1000;
U32 TestConnection::acceptCountOverride = 0;
const char* TestConnection::refuseWith = nullptr;
U32 TestConnection::claimCount = 0;

void TestConnection::writeConnectRequest(BitStream* stream)
{
    if (!claimCount)
        return EventConnection::writeConnectRequest(stream);
    // Calls NetConnection directly, past EventConnection, so that the claimed count takes the
    // place of the real one instead of following it.
    NetConnection::writeConnectRequest(stream);
    stream->write(claimCount);
}

TNL_IMPLEMENT_NETCONNECTION(TestConnection, NetClassGroupCommunity, true);

void TestConnection::writeConnectAccept(BitStream* stream)
{
    if (acceptCountOverride) {
        NetConnection::writeConnectAccept(stream);
        stream->write(acceptCountOverride);
        return;
    }
    EventConnection::writeConnectAccept(stream);
}

bool TestConnection::readConnectRequest(BitStream* stream, const char** error)
{
    // The base reads first, which keeps the stream in step and leaves its own error text in place
    // when it fails.
    if (!EventConnection::readConnectRequest(stream, error))
        return false;
    if (refuseWith) {
        *error = refuseWith;
        return false;
    }
    return true;
}

TNL_IMPLEMENT_RPC(TestConnection, rpcOrdered, (U32 n), (n), NetClassGroupCommunityMask, RPCGuaranteedOrdered, RPCDirAny, 0)
{
    // Recorded before the callback runs, so onOrdered already finds this call counted in received.
    received.push_back({"ordered", n});
    if (onOrdered)
        onOrdered(n);
    if (n == disconnectOn)
        disconnect("game ended");
}

TNL_IMPLEMENT_RPC(TestConnection, rpcGuaranteed, (U32 n), (n), NetClassGroupCommunityMask, RPCGuaranteed, RPCDirAny, 0)
{
    received.push_back({"guaranteed", n});
}

TNL_IMPLEMENT_RPC(TestConnection, rpcUnguaranteed, (U32 n), (n), NetClassGroupCommunityMask, RPCUnguaranteed, RPCDirAny, 0)
{
    received.push_back({"unguaranteed", n});
}

TNL_IMPLEMENT_RPC(TestConnection, rpcToClient, (U32 n), (n), NetClassGroupCommunityMask, RPCGuaranteedOrdered,
                  RPCDirServerToClient, 0)
{
    received.push_back({"toClient", n});
}

TNL_IMPLEMENT_RPC(TestConnection, rpcToServer, (U32 n), (n), NetClassGroupCommunityMask, RPCGuaranteedOrdered,
                  RPCDirClientToServer, 0)
{
    received.push_back({"toServer", n});
}

TNL_IMPLEMENT_RPC(TestConnection, rpcNewer, (U32 n), (n), NetClassGroupCommunityMask, RPCGuaranteedOrdered, RPCDirAny, 1)
{
    received.push_back({"newer", n});
}

TNL_IMPLEMENT_RPC(TestConnection, rpcNewest, (U32 n), (n), NetClassGroupCommunityMask, RPCGuaranteedOrdered, RPCDirAny, 1)
{
    received.push_back({"newest", n});
}

TNL_IMPLEMENT_RPC(TestConnection, rpcMixed, (StringPtr s, ByteBufferPtr b, Vector<U32> v, IPAddress a, bool f, F32 x),
                  (s, b, v, a, f, x), NetClassGroupCommunityMask, RPCGuaranteedOrdered, RPCDirAny, 0)
{
    U32 sum = 0;
    for (U32 i : v)
        sum += i;
    // For example "hi", a 3-byte buffer, {1, 2, 3}, port 80, true and 1.5 give
    // "mixed:hi:3:6:80:1:15". A null buffer counts as size 0.
    received.push_back({std::string("mixed:") + s.getString() + ":" + std::to_string(b.isValid() ? b->getBufferSize() : 0) +
                            ":" + std::to_string(sum) + ":" + std::to_string(a.port) + ":" + (f ? "1" : "0") + ":" +
                            std::to_string(int(x * 10)),
                        a.netNum});
}

TNL_IMPLEMENT_NETEVENT(CountedEvent, NetClassGroupCommunityMask, 0);
TNL_IMPLEMENT_NETEVENT(RepeatedEvent, NetClassGroupCommunityMask, 0);

void RepeatedEvent::process(EventConnection* c)
{
    // The cast is unchecked: these events may be posted on a TestConnection only.
    static_cast<TestConnection*>(c)->received.push_back({"repeated", value});
}

void CountedEvent::process(EventConnection* c)
{
    static_cast<TestConnection*>(c)->received.push_back({"counted", value});
}

} // namespace nettest
