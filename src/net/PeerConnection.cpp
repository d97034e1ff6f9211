#include "net/PeerConnection.h"

#include "match/Game.h"
#include "net/NetUi.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"
#include "platform/Text.h"

#include "netlib/Log.h"

#include <exception>

using namespace TNL;

// A remote host may ask for this class by name; such a link is never the current match link
// and is dropped once established.
TNL_IMPLEMENT_NETCONNECTION(PeerConnection, TNL::NetClassGroupGame, true);

PeerConnection::PeerConnection()
{
    setPingTimeouts(5000, 6);
    setFixedRateParameters(33, 33, 20000, 20000);
}

bool PeerConnection::isCurrent() const
{
    return manager && manager->peer.getPointer() == this;
}

void PeerConnection::sendGameInit()
{
    myRotation = RandomCourtRotation();
    p2pGameInit(invite, myPlayer, myRotation.mirrored());
    gameInitSent = true;
}

void PeerConnection::onConnectionEstablished()
{
    if (!isCurrent()) {
        disconnect("not an arranged match");
        return;
    }
    logprintf("connection to %s - %s established.", getNetAddress().toString().c_str(),
              isInitiator() ? "server" : "client");
}

void PeerConnection::onConnectTerminated(TerminationReason, const char* text)
{
    if (!isCurrent())
        return;
    GetNetUi().showMessage(L"Failed to connect to the opponent.\r\nGame is canceled. Reason: " +
                           platform::FromWindows1252(text ? text : ""));
    GetNetUi().endWait();
    const int32_t id = gameId();
    NetworkManager* m = manager;
    m->peer = nullptr;
    // The game id is known here: the server can tell which game failed.
    if (m->server)
        m->server->c2mReportGameDidNotStart(id);
}

void PeerConnection::onConnectionTerminated(TerminationReason reason, const char*)
{
    if (!isCurrent())
        return;
    NetworkManager* m = manager;
    if (!gameInitSent)
        m->abortGameStart();
    else if (gGame.kind != GameKind::NoGame && gGame.phase != GamePhase::GameOver)
        gGame.surrender(reason == ReasonSelfDisconnect);
    if (m->peer.getPointer() == this)
        m->peer = nullptr;
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pGameInit, (InviteData invitation, PlayerData player, CourtRotation rotation),
                  (invitation, player, rotation), TNL::NetClassGroupGameMask, TNL::RPCGuaranteedOrdered, TNL::RPCDirAny, 0)
{
    // Once per match, and only from the invitation's other party: a peer may not restart the
    // match or play under someone else's record.
    if (!isCurrent() || gameInitReceived)
        return;
    const int32_t me = manager->myPlayerId();
    const int32_t other = invite.sender.playerId == me ? invite.receiver.playerId : invite.sender.playerId;
    if (player.playerId != other) {
        logprintf("match set-up from player %d refused: the invitation names %d", int(player.playerId), int(other));
        return;
    }
    (void)invitation; // who serves comes from the lobby's copy of the invitation
    opponentPlayer = player;
    const bool iServe = me == invite.firstServerId;
    if (iServe && !gameInitSent)
        sendGameInit(); // the first server's rotation must exist before it is played
    const CourtRotation played = iServe ? myRotation : rotation;
    const GameKind kind = manager->autoPlayRequested ? GameKind::AutoPlayPeerMatch : GameKind::PeerMatch;
    try {
        gGame.startGame(&myPlayer, &opponentPlayer, kind, iServe, &played);
    } catch (const std::exception& e) {
        // No lobby record of this game: nothing to play; the start window gives up in time.
        logprintf("match set-up failed: %s", e.what());
        return;
    }
    gGame.resume();
    gameInitReceived = true;
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pSurrender, (), (), TNL::NetClassGroupGameMask, TNL::RPCGuaranteedOrdered,
                  TNL::RPCDirAny, 0)
{
    if (!isCurrent())
        return;
    logprintf("the opponent surrendered game %d", int(gameId()));
    RefPtr<PeerConnection> hold = this;
    gGame.surrender(false);
    disconnect("received surrender");
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pChat, (std::wstring text), (text), TNL::NetClassGroupGameMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirAny, 0)
{
    if (!isCurrent())
        return;
    if (MatchScreenHooks* match = manager->matchScreen())
        match->addChatLine(text);
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pChatWindow, (bool open), (open), TNL::NetClassGroupGameMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirAny, 0)
{
    if (!isCurrent())
        return;
    if (MatchScreenHooks* match = manager->matchScreen())
        match->showOpponentTyping(open);
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pGameReady, (), (), TNL::NetClassGroupGameMask, TNL::RPCGuaranteedOrdered,
                  TNL::RPCDirAny, 0)
{
    if (!isCurrent())
        return;
    gGame.beginPlay();
}
