#pragma once
// The client's lobby connection, in the master class group. It asks for the connection
// itself (never created by a remote request) and handles the server-to-client calls.

#include "net/ServerInterface.h"

class ServerConnection : public ServerInterface {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);
};
