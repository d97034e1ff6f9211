// The program's registrations as both ends must hold them: 10 event classes in the game
// group, 41 in the master group, with the ids their sorted names give.

#include "net/NetworkClasses.h"
#include "net/PeerConnection.h"
#include "net/ServerConnection.h"

#include "match/GameEventsNet.h"
#include "netlib/NetClassRep.h"

#include <gtest/gtest.h>

#include <string>

using namespace TNL;

// Checks the network class tables and the events created from them: ids and counts per group, the
// connection classes, delivery guarantees and packed sizes. Linking the classes and then
// initialising the tables must come before a lookup, so both tests do this themselves and can run
// alone. The first test looks classes up by id and by name, then creates events and connections
// from the tables. The second builds the peer calls through a connection and measures what they
// write.
TEST(ClassRegistration, GroupsAndIds)
{
    LinkNetworkClasses();
    NetClassRep::initialize();

    // The position in this list is the id. A new event class whose name sorts between these would
    // shift the ids after it, and both ends would have to change together.
    const char* game[] = {"NetBallEvent",
                          "NetControlEvent",
                          "RPC_GhostConnection_rpcEndGhosting",
                          "RPC_GhostConnection_rpcReadyForNormalGhosts",
                          "RPC_GhostConnection_rpcStartGhosting",
                          "RPC_PeerConnection_p2pChat",
                          "RPC_PeerConnection_p2pChatWindow",
                          "RPC_PeerConnection_p2pGameInit",
                          "RPC_PeerConnection_p2pGameReady",
                          "RPC_PeerConnection_p2pSurrender"};
    ASSERT_EQ(NetClassRep::getNetClassCount(NetClassGroupGame, NetClassTypeEvent), 10u);
    for (U32 id = 0; id < 10; ++id)
        EXPECT_STREQ(NetClassRep::getClass(NetClassGroupGame, NetClassTypeEvent, id)->getClassName(), game[id]);
    // Three bits reach only 8 ids, so 10 classes need four, which reach 16.
    EXPECT_EQ(getNextBinLog2(10), 4u);

    EXPECT_EQ(NetClassRep::getNetClassCount(NetClassGroupMaster, NetClassTypeEvent), 41u);
    EXPECT_STREQ(NetClassRep::getClass(NetClassGroupMaster, NetClassTypeEvent, 0)->getClassName(),
                 "RPC_ServerInterface_c2mChat");
    EXPECT_STREQ(NetClassRep::getClass(NetClassGroupMaster, NetClassTypeEvent, 40)->getClassName(),
                 "RPC_ServerInterface_m2cUpdateTopScorePageCount");
    EXPECT_EQ(NetClassRep::getNetClassCount(1, NetClassTypeEvent), 0u);
    EXPECT_EQ(NetClassRep::getNetClassCount(3, NetClassTypeEvent), 0u);

    // The connection classes are in no group and of no type.
    for (const char* name : {"ServerConnection", "PeerConnection"}) {
        NetClassRep* rep = NetClassRep::findClass(name);
        ASSERT_NE(rep, nullptr) << name;
        EXPECT_EQ(rep->getClassGroupMask(), 0u);
        EXPECT_EQ(rep->getClassType(), NetClassTypeNone);
    }
    // A remote host can never have the client's lobby connection made; the one it may get by
    // that name in this test program is the stand-in lobby side.
    RefPtr<NetConnection> made = NetConnectionRep::create("ServerConnection");
    // The cast gives null both for an object of another class and for no object at all, so either
    // result passes.
    EXPECT_EQ(dynamic_cast<ServerConnection*>(made.getPointer()), nullptr);
    RefPtr<NetConnection> peer = NetConnectionRep::create("PeerConnection");
    EXPECT_NE(dynamic_cast<PeerConnection*>(peer.getPointer()), nullptr);
    ServerConnection sc;
    PeerConnection pc;
    // The classes are registered in no group, yet their connections still name the group whose
    // events they carry.
    EXPECT_EQ(sc.getNetClassGroup(), NetClassGroupMaster);
    EXPECT_EQ(pc.getNetClassGroup(), NetClassGroupGame);

    // The match events and the peer calls: types and guarantees.
    RefPtr<NetEvent> ball = dynamic_cast<NetEvent*>(NetClassRep::create(NetClassGroupGame, NetClassTypeEvent, 0));
    RefPtr<NetEvent> control = dynamic_cast<NetEvent*>(NetClassRep::create(NetClassGroupGame, NetClassTypeEvent, 1));
    ASSERT_NE(dynamic_cast<NetBallEvent*>(ball.getPointer()), nullptr);
    ASSERT_NE(dynamic_cast<NetControlEvent*>(control.getPointer()), nullptr);
    EXPECT_EQ(ball->getGuaranteeType(), NetEvent::GuaranteedOrdered);
    // A lost control event is not sent again, whereas ball events must all arrive and in order.
    EXPECT_EQ(control->getGuaranteeType(), NetEvent::Unguaranteed);
    // Ids 5 to 9 are the five peer calls. Ids 2 to 4, the ghosting calls, are left out.
    for (U32 id = 5; id < 10; ++id) {
        RefPtr<NetEvent> call = dynamic_cast<NetEvent*>(NetClassRep::create(NetClassGroupGame, NetClassTypeEvent, id));
        ASSERT_TRUE(call.isValid());
        EXPECT_EQ(call->getGuaranteeType(), NetEvent::GuaranteedOrdered) << game[id];
        EXPECT_EQ(call->getEventDirection(), NetEvent::DirAny) << game[id];
    }
}

TEST(ClassRegistration, PeerCallBits)
{
    LinkNetworkClasses();
    NetClassRep::initialize();
    PeerConnection pc;
    InviteData inv;
    PlayerData p;
    struct Case {
        NetEvent* event;
        // Size of the packed arguments alone: the calls without arguments write 0 bits, so no
        // class id is counted. The game init call adds up to 412 + 437 + 96 = 945.
        U32 bits;
    } cases[] = {
        {pc.p2pGameInit_construct(inv, p, CourtRotation{}), 412 + 437 + 96},
        {pc.p2pSurrender_construct(), 0},
        {pc.p2pChat_construct(L"gg"), 32 + 32},
        {pc.p2pChatWindow_construct(true), 1},
        {pc.p2pGameReady_construct(), 0},
    };
    for (Case& c : cases) {
        // Holds a reference for the length of the pass, so the newly made event is released when
        // the pass ends.
        RefPtr<NetEvent> hold = c.event;
        // A new stream per case starts at bit 0, so its position after packing is the event's
        // size.
        BitStream s;
        c.event->pack(nullptr, &s);
        EXPECT_EQ(s.getBitPosition(), c.bits) << c.event->getClassRep()->getClassName();
    }
}
