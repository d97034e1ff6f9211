// The lobby server's end: packets of client-to-server calls, decoded and handled by the test
// lobby server's connection (the calls a client can send it).
#include "FuzzSupport.h"

#include "LobbyServer.h"

#include "net/NetworkClasses.h"

using namespace TNL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lobbyd::LobbyServer* server = [] {
        LinkNetworkClasses();
        // The cheapest password hash: each input logs a player in.
        lobbyd::LobbyOptions options;
        options.passwordCost.passes = 1;
        options.passwordCost.memoryBytes = 8192;
        return new lobbyd::LobbyServer(Address("127.0.0.1:0"), options);
    }();
    // Two clients, so that invitations and chat have someone to reach.
    RefPtr<lobbyd::ServerConnection> a = new lobbyd::ServerConnection, b = new lobbyd::ServerConnection;
    auto pieces = fuzz::Pieces(data, size);
    if (!pieces.empty()) {
        // The first piece is also read as the connect request's own part (what the sealed
        // request carries after the handshake's fields): group, classes, release.
        BitStream s(pieces[0].data(), U32(pieces[0].size()));
        const char* error = nullptr;
        RefPtr<lobbyd::ServerConnection> fresh = new lobbyd::ServerConnection;
        fresh->readConnectRequest(&s, &error);
    }
    NetTestAccess::makeConnected(a, &server->netInterface(), false);
    NetTestAccess::makeConnected(b, &server->netInterface(), false);
    server->login(b, "other", "pw");
    bool toA = true;
    for (auto& piece : pieces) {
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
