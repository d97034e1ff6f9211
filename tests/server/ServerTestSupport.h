#pragma once
// Lobby clients for the server's tests: a plain client end of the lobby connection over real
// UDP on 127.0.0.1, each with its own socket, that keeps what the server told it.

#include "net/ServerInterface.h"
#include "netlib/TNL.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace servertest {

class ServerConnection : public ::ServerInterface {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);
    TNL_DECLARE_RPC_OVERRIDE(m2cLoginResult, (bool ok, TNL::S32 playerId, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdatePlayer, (PlayerData player));
    TNL_DECLARE_RPC_OVERRIDE(m2cReplyEnterLobby, (TNL::U32 lobbyId, bool ok));
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdateInvitationState, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdateTopScorePage,
                             (TopScoreData::Type list, TNL::S32 page, TNL::Vector<TopScoreData> entries));
    TNL_DECLARE_RPC_OVERRIDE(m2cAnnounceGameEnd,
                             (TNL::S32 gameId, PlayerGameData senderReport, PlayerGameData receiverReport,
                              std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(m2cArrangeSender, (InviteData invitation, TNL::Vector<TNL::IPAddress> receiverAddresses));
    TNL_DECLARE_RPC_OVERRIDE(m2cStartGameNow, (TNL::S32 gameId));

    ServerConnection() { setPingTimeouts(5000, 9); }
    void onConnectionEstablished() override
    {
        c2mLogin(name.c_str(), password.c_str());
        password.clear();
    }
    void onConnectTerminated(TerminationReason, const char* text) override { ended = text ? text : "?"; }
    void onConnectionTerminated(TerminationReason, const char* text) override { ended = text ? text : "?"; }

    std::string name, password;
    // Set once the log-in result came.
    bool answered = false, loggedIn = false;
    TNL::S32 playerId = -1;
    std::wstring refusal;
    std::string ended;
    PlayerData own;
    TNL::S32 lobby = -1;
    std::vector<InviteData> invitations;
    std::vector<TopScoreData> scores;
    std::vector<TNL::S32> endedGames;
    // Games whose link this side, the sender, is asked to arrange; and those started.
    std::vector<TNL::S32> arrangeGames, startedGames;
};

class Client {
public:
    Client(const TNL::Address& server, const std::string& name, const std::string& password);
    ~Client();
    ServerConnection& link() { return *mConnection; }
    void pump();
    void leave();

private:
    TNL::RefPtr<TNL::NetInterface> mInterface;
    TNL::RefPtr<ServerConnection> mConnection;
};

// Pumps the clients (and the server's own pass, when given) until done holds, for up to a
// minute of real time: a loaded machine may be slow, a correct server is never that slow.
bool PumpUntil(const std::vector<Client*>& clients, const std::function<void()>& serverTick,
               const std::function<bool()>& done);

// A fresh temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

} // namespace servertest
