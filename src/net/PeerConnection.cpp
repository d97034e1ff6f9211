#include "net/PeerConnection.h"

// A remote host may ask for this class by name: the arranged match link is requested by
// the other client.
TNL_IMPLEMENT_NETCONNECTION(PeerConnection, TNL::NetClassGroupGame, true);

TNL_IMPLEMENT_RPC(PeerConnection, p2pGameInit, (InviteData invitation, PlayerData player, CourtRotation rotation),
                  (invitation, player, rotation), TNL::NetClassGroupGameMask, TNL::RPCGuaranteedOrdered, TNL::RPCDirAny, 0)
{
    (void)invitation;
    (void)player;
    (void)rotation;
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pSurrender, (), (), TNL::NetClassGroupGameMask, TNL::RPCGuaranteedOrdered,
                  TNL::RPCDirAny, 0)
{
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pChat, (std::wstring text), (text), TNL::NetClassGroupGameMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirAny, 0)
{
    (void)text;
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pChatWindow, (bool open), (open), TNL::NetClassGroupGameMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirAny, 0)
{
    (void)open;
}

TNL_IMPLEMENT_RPC(PeerConnection, p2pGameReady, (), (), TNL::NetClassGroupGameMask, TNL::RPCGuaranteedOrdered,
                  TNL::RPCDirAny, 0)
{
}
