#pragma once
// The client's one UDP interface: the library's interface plus ping request and reply packets
// (types 8 and 9) answered outside any connection, used to measure the round trip to the
// player shown in the banner after the lobby server had that player open our port.

#include "netlib/NetInterface.h"

#include <cstdint>

// A ping word that marks a port-opening ping.
constexpr uint32_t OpenPortPingMarker = 0x60101010;

class NetworkManager;

enum class PingState : int32_t { Idle = 0, OpeningPort = 1, Pinging = 2 };

class PingableInterface : public TNL::NetInterface {
public:
    PingableInterface(const TNL::Address& bindAddress, NetworkManager* manager);
    // Closes the connections here, while their callbacks can still reach this object whole.
    ~PingableInterface() override;

    void processPacket(const TNL::Address& address, TNL::BitStream* stream) override;
    void onPingRequest(const TNL::Address& address, TNL::U32 word1, TNL::U32 word2) override;
    void onPingReply(const TNL::Address& address, TNL::U32 word1, TNL::U32 word2) override;

    void startPinging(const TNL::Address& address, int32_t playerId);
    void stopPinging();
    void requestOpenPort();
    void pingTick();

    PingState pingState = PingState::Idle;
    int32_t targetPlayerId = -1;
    TNL::Address targetAddress;
    uint32_t pingSequence = 0;
    uint32_t lastPingTime = 0;
    uint32_t lastOpenPortTime = 0;

private:
    NetworkManager* mManager;
    void sendPingReply(const TNL::Address& address, TNL::U32 word1, TNL::U32 word2);
};
