// Raw datagrams into a network interface: the handshake (challenges, connect requests and
// answers, punches, arranged requests, disconnects), data packets of unknown addresses, and
// the packets a pending connection of its own is waiting for. A server side (key, puzzles)
// and a client side with a connection in progress see the same input.
#include "FuzzSupport.h"

#include "netlib/Crypto.h"
#include "netlib/Platform.h"

using namespace TNL;

namespace {

U32 gNow = 10000;

class Link : public EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(Link);
};
TNL_IMPLEMENT_NETCONNECTION(Link, NetClassGroupGame, true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NetInterface* server = [] {
        Platform::setRealMillisecondsSource([] { return gNow; });
        NetInterface* s = new NetInterface(Address("127.0.0.1:0"));
        s->incRef();
        s->setPrivateKey(new AsymmetricKey(20));
        s->setPuzzleDifficulty(0);
        return s;
    }();
    static NetInterface* client = [] {
        NetInterface* c = new NetInterface(Address("127.0.0.1:0"));
        c->incRef();
        return c;
    }();
    const Address from("127.0.0.1:9");
    RefPtr<Link> pending = new Link;
    pending->connect(client, from, size > 0 && (data[0] & 1), false);
    for (auto& piece : fuzz::Pieces(data, size)) {
        if (piece.empty())
            continue;
        for (NetInterface* iface : {server, client}) {
            std::vector<std::uint8_t> copy = piece;
            BitStream s(copy.data(), U32(copy.size()));
            iface->processPacket(from, &s);
        }
        gNow += 50;
        server->processConnections();
        client->processConnections();
    }
    pending->disconnect("");
    server->closeAllConnections("");
    client->closeAllConnections("");
    return 0;
}
