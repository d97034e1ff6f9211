// The client's end of the lobby link: packets of server-to-client calls, decoded and handled
// by the real ServerConnection of the program's network manager (no screens attached).
#include "FuzzSupport.h"

#include "net/NetworkClasses.h"
#include "net/NetworkManager.h"
#include "net/ServerConnection.h"

using namespace TNL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool ready = [] {
        LinkNetworkClasses();
        gNetworkManager.setLoopbackOnly(true);
        gNetworkManager.createInterface();
        return true;
    }();
    (void)ready;
    auto pieces = fuzz::Pieces(data, size);
    if (!pieces.empty()) {
        // The first piece is also read as the connect accept's own part.
        BitStream s(pieces[0].data(), U32(pieces[0].size()));
        const char* error = nullptr;
        RefPtr<ServerConnection> fresh = new ServerConnection;
        fresh->readConnectAccept(&s, &error);
    }
    RefPtr<ServerConnection> conn = new ServerConnection;
    NetTestAccess::makeConnected(conn, gNetworkManager.iface, true);
    gNetworkManager.server = conn.getPointer();
    for (auto& piece : pieces) {
        BitStream s(piece.data(), U32(piece.size()));
        NetTestAccess::readEvents(conn, &s);
    }
    if (gNetworkManager.peer.isValid())
        gNetworkManager.peer->disconnect("");
    gNetworkManager.server = nullptr;
    NetTestAccess::makeDisconnected(conn);
    return 0;
}
