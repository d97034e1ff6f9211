/*
 * Checks how the TNL class registry sorts, numbers and creates event and connection classes, and
 * how a connect request is judged against those numbers. The file-scope objects below register
 * their classes during static initialisation, before a test body runs. The tests that look classes
 * up by id call NetClassRep::initialize() first, since ids follow the sorted order. The last test
 * ties the pieces together: a group's event count goes into the request, and the receiver weighs
 * it against its own registry.
 */
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TNL;

namespace {

// Three events in group 3: two of version 0 and one of version 1 whose name sorts first.
template <int N> struct VersionedEvent : NetEvent {
    void pack(EventConnection*, BitStream*) override {}
    void unpack(EventConnection*, BitStream*) override {}
    void process(EventConnection*) override {}
};
// Registration order is Zulu, Mike, Alpha, but ids follow version and then name, so Mike gets 0,
// Zulu 1 and Alpha 2. The template number makes each a distinct type with a registration object of
// its own.
NetClassRepInstance<VersionedEvent<0>> gZulu("ZuluEvent", NetClassGroupUnused2Mask, NetClassTypeEvent, 0);
NetClassRepInstance<VersionedEvent<1>> gMike("MikeEvent", NetClassGroupUnused2Mask, NetClassTypeEvent, 0);
NetClassRepInstance<VersionedEvent<2>> gAlpha("AlphaEvent", NetClassGroupUnused2Mask, NetClassTypeEvent, 1);

} // namespace

// Two connection classes of one name; only one may be created on request.
namespace clientside {
class ServerConnection : public EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);
};
TNL_IMPLEMENT_NETCONNECTION(ServerConnection, NetClassGroupMaster, false);
} // namespace clientside
namespace serverside {
class ServerConnection : public EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);
};
TNL_IMPLEMENT_NETCONNECTION(ServerConnection, NetClassGroupMaster, true);
} // namespace serverside

TEST(Registry, GhostCallsAreNumberedInTheGameGroup)
{
    NetClassRep::initialize();
    const char* expected[] = {"RPC_GhostConnection_rpcEndGhosting", "RPC_GhostConnection_rpcReadyForNormalGhosts",
                              "RPC_GhostConnection_rpcStartGhosting"};
    ASSERT_EQ(NetClassRep::getNetClassCount(NetClassGroupGame, NetClassTypeEvent), 3u);
    for (U32 i = 0; i < 3; ++i) {
        NetClassRep* r = NetClassRep::getClass(NetClassGroupGame, NetClassTypeEvent, i);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->getClassName(), expected[i]);
        EXPECT_EQ(r->getClassId(NetClassGroupGame), i);
    }
    // Ids 0 to 2 need two bits, and two bits can also carry the value 3. An id with no class
    // behind it can thus be encoded, so both lookups below must give null for it.
    EXPECT_EQ(NetClassRep::getNetClassBitSize(NetClassGroupGame, NetClassTypeEvent), 2u);
    EXPECT_EQ(NetClassRep::getClass(NetClassGroupGame, NetClassTypeEvent, 3), nullptr);
    EXPECT_EQ(NetClassRep::create(NetClassGroupGame, NetClassTypeEvent, 3), nullptr);
    // The caller owns what create returns, hence the delete at the end.
    Object* o = NetClassRep::create(NetClassGroupGame, NetClassTypeEvent, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->getClassName(), "RPC_GhostConnection_rpcEndGhosting");
    delete o;
}

TEST(Registry, VersionThenNameOrderAndVersionBorders)
{
    NetClassRep::initialize();
    NetClassRep::initialize(); // idempotent
    const U32 g = NetClassGroupUnused2, t = NetClassTypeEvent;
    ASSERT_EQ(NetClassRep::getNetClassCount(g, t), 3u);
    EXPECT_STREQ(NetClassRep::getClass(g, t, 0)->getClassName(), "MikeEvent");
    EXPECT_STREQ(NetClassRep::getClass(g, t, 1)->getClassName(), "ZuluEvent");
    EXPECT_STREQ(NetClassRep::getClass(g, t, 2)->getClassName(), "AlphaEvent");
    // A border is a count that cuts no version in half. With versions 0, 0, 1 a count of 1 would
    // split version 0, while 2 completes it and 3 is the full set. Zero and counts past the total
    // are not borders.
    struct {
        U32 count;
        bool border;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {100, false}};
    for (auto& c : cases)
        EXPECT_EQ(NetClassRep::isVersionBorderCount(g, t, c.count), c.border) << c.count;
    EXPECT_EQ(NetClassRep::getClassGroupCRC(NetClassGroupGame), 0xFFFFFFFFu);
    EXPECT_EQ(NetClassRep::getClassGroupCRC(NetClassGroupMaster), 0u);
    // Connection classes take no part in any group.
    EXPECT_EQ(NetClassRep::getNetClassCount(NetClassGroupMaster, NetClassTypeEvent), 0u);
}

TEST(Registry, OnlyTheCreatableClassOfANameIsMadeOnRequest)
{
    NetConnection* c = NetConnectionRep::create("ServerConnection");
    ASSERT_NE(c, nullptr);
    RefPtr<NetConnection> hold = c;
    // Both classes carry the same name string, so only the cast can tell which one was made.
    EXPECT_NE(dynamic_cast<serverside::ServerConnection*>(c), nullptr);
    EXPECT_EQ(c->getNetClassGroup(), NetClassGroupMaster);
    EXPECT_EQ(NetConnectionRep::create("NoSuchConnection"), nullptr);
    EXPECT_EQ(NetConnectionRep::create("RPC_TestConnection_rpcOrdered"), nullptr);
}

TEST(Registry, ConnectRequestPayloadAndChecks)
{
    RefPtr<nettest::TestConnection> c = new nettest::TestConnection;
    const U32 count = NetClassRep::getNetClassCount(NetClassGroupCommunity, NetClassTypeEvent);
    BitStream s;
    c->writeConnectRequest(&s);
    EXPECT_EQ(s.getBitPosition(), 96u);
    // Reading and writing share one position, so the stream is rewound before the three 32-bit
    // fields are read back: group, CRC, count.
    s.setBitPosition(0);
    EXPECT_EQ(s.readInt(32), U32(NetClassGroupCommunity));
    EXPECT_EQ(s.readInt(32), 0u);
    EXPECT_EQ(s.readInt(32), count);

    struct Case {
        U32 group, crc, count;
        bool ok;
    } cases[] = {
        {NetClassGroupCommunity, 0, count, true},
        {NetClassGroupCommunity, 0, count + 5, true}, // more than ours: we use our own
        {NetClassGroupCommunity, 0, 0, false},
        {NetClassGroupCommunity, 0xFFFFFFFF, count, false},
        {NetClassGroupGame, 0, count, false},
    };
    for (const Case& k : cases) {
        // A successful read leaves the agreed count in the connection, so each case starts with a
        // fresh one.
        RefPtr<nettest::TestConnection> server = new nettest::TestConnection;
        BitStream r;
        // The fields must go in the order writeConnectRequest uses, because nothing in the stream
        // labels them.
        r.write(k.group);
        r.write(k.crc);
        r.write(k.count);
        r.setBitPosition(0);
        const char* error = nullptr;
        EXPECT_EQ(server->readConnectRequest(&r, &error), k.ok) << k.group << " " << k.crc << " " << k.count;
        if (!k.ok)
            EXPECT_STREQ(error, "CHR_INVALID");
        else
            EXPECT_EQ(server->getEventClassCount(), count);
    }
}
