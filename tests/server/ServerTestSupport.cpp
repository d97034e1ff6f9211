/*
 * Plays the client end of the lobby connection for tests and keeps the server's answers in plain
 * fields that a test can poll. Client opens its socket and starts connecting; the log-in goes out
 * once the connection stands. The handlers run only while a client is pumped, so PumpUntil drives
 * its clients, and the server's tick if given, in turn on the calling thread. TempFolder is
 * separate and gives a test its own directory.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace TNL;

namespace servertest {

TNL_IMPLEMENT_NETCONNECTION(ServerConnection, NetClassGroupMaster, false);

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cLoginResult, (bool ok, S32 id, std::wstring message))
{
    answered = true;
    loggedIn = ok;
    playerId = ok ? id : -1;
    refusal = ok ? L"" : message;
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdatePlayer, (PlayerData player))
{
    // playerId is -1 until m2cLoginResult accepts, so an update for a real id handled before that
    // is dropped.
    if (player.playerId == playerId)
        own = player;
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cReplyEnterLobby, (U32 lobbyId, bool ok))
{
    if (ok)
        lobby = S32(lobbyId);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdateInvitationState, (InviteData invitation, std::wstring))
{
    invitations.push_back(invitation);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdateTopScorePage,
                           (TopScoreData::Type, S32, Vector<TopScoreData> entries))
{
    scores.assign(entries.begin(), entries.end());
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAnnounceGameEnd,
                           (S32 gameId, PlayerGameData, PlayerGameData, std::wstring))
{
    endedGames.push_back(gameId);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cArrangeSender, (InviteData invitation, Vector<IPAddress>))
{
    arrangeGames.push_back(invitation.gameId);
    // The link's bytes are the clients' own business; the server only passes on 48 of them.
    c2mSenderArrangeResponse(invitation, IPAddress(), new ByteBuffer(48));
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cStartGameNow, (S32 gameId))
{
    startedGames.push_back(gameId);
}

Client::Client(const Address& server, const std::string& name, const std::string& password)
{
    // Port 0 lets the system pick a free port, so many clients can run side by side.
    mInterface = new NetInterface(Address("127.0.0.1:0"));
    EXPECT_TRUE(mInterface->isValid());
    mConnection = new ServerConnection;
    // Set before connect: onConnectionEstablished logs in with both.
    mConnection->name = name;
    mConnection->password = password;
    mConnection->connect(mInterface, server, true);
}

Client::~Client()
{
    leave();
}

void Client::leave()
{
    if (mConnection && mConnection->getConnectionState() == NetConnection::Connected)
        mConnection->disconnect("user log out");
}

void Client::pump()
{
    mInterface->checkIncomingPackets();
    mInterface->processConnections();
}

bool PumpUntil(const std::vector<Client*>& clients, const std::function<void()>& serverTick,
               const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Tested before the deadline, so a condition already true returns without pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        for (Client* c : clients)
            c->pump();
        if (serverTick)
            serverTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TempFolder::TempFolder()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/korvana-server-test-XXXXXX";
    // mkdtemp overwrites the X's in base itself; an empty path marks failure, and the destructor
    // then removes nothing.
    mPath = ::mkdtemp(base.data()) ? base : std::string();
    EXPECT_FALSE(mPath.empty());
}

TempFolder::~TempFolder()
{
    // With an error code, remove_all reports a failed removal without throwing out of the
    // destructor.
    std::error_code ec;
    if (!mPath.empty())
        std::filesystem::remove_all(mPath, ec);
}

} // namespace servertest
