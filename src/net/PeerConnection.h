#pragma once
// The direct link between the two clients of a match, in the game class group. The lobby
// arranges it; besides the match events it carries five calls, guaranteed and ordered, in
// either direction.

#include "match/Records.h"

#include "netlib/EventConnection.h"
#include "netlib/RPC.h"
#include "net/RecordCodecs.h"

#include <string>

class NetworkManager;

class PeerConnection : public TNL::EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(PeerConnection);

    PeerConnection();

    int32_t gameId() const { return invite.gameId; }
    // Sends this side's match set-up with a freshly drawn court rotation.
    void sendGameInit();
    // This link is its manager's current match link.
    bool isCurrent() const;

    void onConnectionEstablished() override;
    void onConnectTerminated(TerminationReason reason, const char* text) override;
    void onConnectionTerminated(TerminationReason reason, const char* text) override;

    TNL_DECLARE_RPC(p2pGameInit, (InviteData invitation, PlayerData player, CourtRotation rotation));
    TNL_DECLARE_RPC(p2pSurrender, ());
    TNL_DECLARE_RPC(p2pChat, (std::wstring text));
    TNL_DECLARE_RPC(p2pChatWindow, (bool open));
    TNL_DECLARE_RPC(p2pGameReady, ());

    InviteData invite;
    PlayerData myPlayer;
    PlayerData opponentPlayer;
    bool gameInitSent = false;
    bool gameInitReceived = false;
    CourtRotation myRotation;
    // The manager whose match link this is; set by the arrangement.
    NetworkManager* manager = nullptr;
};

constexpr int PeerCallCount = 5;
