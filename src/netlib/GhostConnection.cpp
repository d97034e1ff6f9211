// The three remote calls of the library's ghost connection. Ghosting is not part of this
// library, but the calls are registered in the game group so the ids and class count match
// what the other end expects. No program class is a GhostConnection, so when one arrives it
// is read and dropped.

#include "netlib/RPC.h"

namespace TNL {

class GhostConnection : public EventConnection {
public:
    TNL_DECLARE_RPC(rpcStartGhosting, (U32 sequence));
    TNL_DECLARE_RPC(rpcReadyForNormalGhosts, (U32 sequence));
    TNL_DECLARE_RPC(rpcEndGhosting, ());
};

TNL_IMPLEMENT_RPC(GhostConnection, rpcStartGhosting, (U32 sequence), (sequence), NetClassGroupGameMask,
                  RPCGuaranteedOrdered, RPCDirAny, 0)
{
    (void)sequence;
}

TNL_IMPLEMENT_RPC(GhostConnection, rpcReadyForNormalGhosts, (U32 sequence), (sequence), NetClassGroupGameMask,
                  RPCGuaranteedOrdered, RPCDirAny, 0)
{
    (void)sequence;
}

TNL_IMPLEMENT_RPC(GhostConnection, rpcEndGhosting, (), (), NetClassGroupGameMask, RPCGuaranteedOrdered, RPCDirAny, 0)
{
}

void linkGhostConnectionCalls()
{
}

} // namespace TNL
