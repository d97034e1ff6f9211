#pragma once

// What the fuzz targets share: an input cut into pieces, and a connection put straight into the
// connected state so that a packet's event part (the decoder that network input reaches once
// a link is up) can be fed to it without a handshake.

#include "netlib/BitStream.h"
#include "netlib/EventConnection.h"
#include "netlib/NetClassRep.h"
#include "netlib/NetInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace TNL {

struct NetTestAccess {
    // Connected over the given interface to a silent address, with every event class of its
    // group agreed on.
    static void makeConnected(EventConnection* c, NetInterface* iface, bool toServer)
    {
        c->mInterface = iface;
        c->mAddress = Address("127.0.0.1:9");
        c->mConnectionState = NetConnection::Connected;
        c->mConnectionToServer = toServer;
        c->mConnectionToClient = !toServer;
        c->mEventClassCount = NetClassRep::getNetClassCount(U32(c->getNetClassGroup()), NetClassTypeEvent);
        c->mEventClassBitSize = getNextBinLog2(c->mEventClassCount);
    }
    static void readEvents(EventConnection* c, BitStream* s) { c->readPacket(s); }
    static void makeDisconnected(EventConnection* c)
    {
        c->mConnectionState = NetConnection::Disconnected;
        c->mInterface = nullptr;
    }
};

} // namespace TNL

namespace fuzz {

// Splits the input into pieces, each led by a one-byte length (the rest of the input when it
// runs out): several packets or files from one input.
inline std::vector<std::vector<std::uint8_t>> Pieces(const std::uint8_t* data, std::size_t size, std::size_t max = 16)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t i = 0;
    while (i < size && out.size() < max) {
        std::size_t n = data[i++];
        if (n > size - i)
            n = size - i;
        out.emplace_back(data + i, data + i + n);
        i += n;
    }
    return out;
}

} // namespace fuzz
