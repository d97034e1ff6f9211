#pragma once
// The direct link between the two clients of a match, in the game class group. Besides the
// match events it carries five calls, guaranteed and ordered, in either direction.

#include "match/Records.h"

#include "netlib/EventConnection.h"
#include "netlib/RPC.h"
#include "net/RecordCodecs.h"

#include <string>

class PeerConnection : public TNL::EventConnection {
public:
    TNL_DECLARE_NETCONNECTION(PeerConnection);

    int32_t gameId() const { return invite.gameId; }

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
};

constexpr int PeerCallCount = 5;
