// The lobby server's end: packets of client-to-server calls, decoded and handled by the test
// lobby server's connection (the calls a client can send it).
#include "FuzzSupport.h"

#include "../lobbyd/LobbyServer.h"

#include "net/NetworkClasses.h"

using namespace TNL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lobbyd::LobbyServer* server = [] {
        LinkNetworkClasses();
        return new lobbyd::LobbyServer(Address("127.0.0.1:0"));
    }();
    // Two clients, so that invitations and chat have someone to reach.
    RefPtr<lobbyd::ServerConnection> a = new lobbyd::ServerConnection, b = new lobbyd::ServerConnection;
    NetTestAccess::makeConnected(a, &server->netInterface(), false);
    NetTestAccess::makeConnected(b, &server->netInterface(), false);
    server->login(b, "other", "pw");
    bool toA = true;
    for (auto& piece : fuzz::Pieces(data, size)) {
        BitStream s(piece.data(), U32(piece.size()));
        NetTestAccess::readEvents(toA ? a : b, &s);
        toA = !toA;
    }
    server->logout(a);
    server->logout(b);
    NetTestAccess::makeDisconnected(a);
    NetTestAccess::makeDisconnected(b);
    return 0;
}
