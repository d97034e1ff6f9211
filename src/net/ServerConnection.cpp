#include "net/ServerConnection.h"

TNL_IMPLEMENT_NETCONNECTION(ServerConnection, TNL::NetClassGroupMaster, false);
