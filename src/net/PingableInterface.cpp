/*
 * Sorts incoming datagrams by their first byte into connection, handshake, ping and other info
 * traffic, and measures the round trip to one target player. startPinging enters OpeningPort, in
 * which the opening request is repeated until a ping request carrying the target's id arrives.
 * That moves the state to Pinging, where numbered requests go out and the matching reply gives a
 * sample. Nothing here sets a timer: both repeats depend on pingTick being called regularly.
 */
#include "net/PingableInterface.h"

#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"

#include "netlib/Platform.h"

using namespace TNL;

namespace {
constexpr U32 PingInterval = 2000;
constexpr U8 PingRequestType = 8;
constexpr U8 PingReplyType = 9;
} // namespace

PingableInterface::PingableInterface(const Address& bindAddress, NetworkManager* manager)
    : NetInterface(bindAddress), mManager(manager)
{
}

PingableInterface::~PingableInterface()
{
    closeAllConnections("server shutdown");
}

void PingableInterface::processPacket(const Address& address, BitStream* stream)
{
    // The meter counts whole bytes, rounded up: 9 bits count as 2. A datagram of less than one
    // byte is metered too, but has no type to sort by.
    const U32 bits = stream->getMaxReadBitPosition();
    meterAdd(receivedMeter, S32((bits + 7) / 8));
    if (bits < 8)
        return;
    // The high bit marks connection data. The byte is looked at in the buffer, not read, so
    // processConnectionPacket gets the stream still at its start.
    if (stream->getBuffer()[0] & 0x80) {
        processConnectionPacket(address, stream);
        return;
    }
    U8 type = 0;
    stream->read(&type);
    if (type < FirstValidInfoPacketId) {
        processHandshakePacket(address, type, stream);
        return;
    }
    if (type == PingRequestType || type == PingReplyType) {
        U32 word1 = 0, word2 = 0;
        stream->read(&word1);
        stream->read(&word2);
        // A ping too short for both words is dropped before it is answered or changes any state.
        if (!stream->isValid())
            return;
        if (type == PingRequestType) {
            sendPingReply(address, word1, word2);
            onPingRequest(address, word1, word2);
        } else {
            onPingReply(address, word1, word2);
        }
        return;
    }
    handleInfoPacket(address, type, stream);
}

void PingableInterface::sendPingReply(const Address& address, U32 word1, U32 word2)
{
    PacketStream s;
    s.write(PingReplyType);
    s.write(word1);
    s.write(word2);
    sendDatagram(address, s.getBuffer(), s.getBytePosition());
}

void PingableInterface::onPingRequest(const Address& address, U32 word1, U32)
{
    // The first word of a request names its sender. The address it came from replaces the one
    // given to startPinging, as that is where the player can be reached.
    if (pingState == PingState::OpeningPort && S32(word1) == targetPlayerId) {
        targetAddress = address;
        pingState = PingState::Pinging;
    }
}

void PingableInterface::onPingReply(const Address&, U32 word1, U32 word2)
{
    // The reply echoes our own id and the request's number. With pingSequence at 5, a late echo of
    // 4 is ignored, because lastPingTime already belongs to request 5.
    if (pingState != PingState::Pinging || S32(word1) != mManager->myPlayerId() || word2 != pingSequence)
        return;
    // Unsigned subtraction stays right when the clock wraps: sent at 0xFFFFFFF0 and answered at
    // 0x10 gives 32 ms.
    const U32 sample = Platform::getRealMilliseconds() - lastPingTime;
    // Copied now, so a deferred display still names the measured player if the target changes
    // meanwhile.
    const int32_t player = targetPlayerId;
    auto show = [this, player, sample] {
        if (LobbyScreenHooks* lobby = mManager->lobbyScreen())
            lobby->setPlayerPing(player, sample);
    };
    // Measured now; shown when the screens may run again.
    if (defersDispatch())
        deferDispatch(show);
    else
        show();
}

void PingableInterface::startPinging(const Address& address, int32_t playerId)
{
    if (!mManager->server)
        return;
    targetPlayerId = playerId;
    targetAddress = address;
    pingState = PingState::OpeningPort;
    // Counts as a ping sent, so the first measuring request goes out more than 2000 ms after the
    // start.
    lastPingTime = Platform::getRealMilliseconds();
    requestOpenPort();
}

void PingableInterface::stopPinging()
{
    targetPlayerId = -1;
    pingState = PingState::Idle;
}

void PingableInterface::requestOpenPort()
{
    lastOpenPortTime = Platform::getRealMilliseconds();
    if (ServerConnection* server = mManager->server)
        server->c2mRequestOpenPort(targetPlayerId);
    // A short-lived ping opens our own address translation toward the player without
    // reaching that player.
    setLowTTL();
    sendPingRequest(targetAddress, OpenPortPingMarker, OpenPortPingMarker);
    // The same interface carries the connections, whose packets must not keep the short lifetime.
    restoreTTL();
}

void PingableInterface::pingTick()
{
    const U32 now = Platform::getRealMilliseconds();
    switch (pingState) {
    case PingState::OpeningPort:
        if (now - lastOpenPortTime > PingInterval)
            requestOpenPort();
        break;
    case PingState::Pinging:
        if (now - lastPingTime > PingInterval) {
            // Raised before sending, so onPingReply compares with the number that just went out.
            ++pingSequence;
            sendPingRequest(targetAddress, U32(mManager->myPlayerId()), pingSequence);
            lastPingTime = now;
        }
        break;
    case PingState::Idle: break;
    }
}
