#pragma once
// The client's lobby connection, in the master class group. It asks for the connection
// itself (never created by a remote request), logs in once established and hands the
// server-to-client calls to the client's state and the screens.

#include "net/ServerInterface.h"

#include <string>

class NetworkManager;

class ServerConnection : public ServerInterface {
public:
    TNL_DECLARE_NETCONNECTION(ServerConnection);

    ServerConnection();
    ~ServerConnection() override;

    void onConnectionEstablished() override;
    void onConnectTerminated(TerminationReason reason, const char* text) override;
    void onConnectionTerminated(TerminationReason reason, const char* text) override;
    void writeConnectRequest(TNL::BitStream* stream) override { ServerInterface::writeConnectRequest(stream); }

    TNL_DECLARE_RPC_OVERRIDE(m2cUpdateTopScorePageCount, (TopScoreData::Type list, TNL::S32 pageCount));
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdateTopScorePage,
                             (TopScoreData::Type list, TNL::S32 page, TNL::Vector<TopScoreData> entries));
    TNL_DECLARE_RPC_OVERRIDE(m2cLoginResult, (bool ok, TNL::S32 playerId, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(m2cCurrentLobbies, (TNL::Vector<LobbyData> lobbies));
    TNL_DECLARE_RPC_OVERRIDE(m2cTournamentData, (TournamentData tournament));
    TNL_DECLARE_RPC_OVERRIDE(m2cReplyEnterLobby, (TNL::U32 lobbyId, bool ok));
    TNL_DECLARE_RPC_OVERRIDE(m2cReplyLeaveLobby, (TNL::U32 lobbyId, bool ok));
    TNL_DECLARE_RPC_OVERRIDE(m2cConfirmSkillAssign, (bool ok));
    TNL_DECLARE_RPC_OVERRIDE(m2cAllowTournament, (TNL::S32 playerId, bool allow));
    TNL_DECLARE_RPC_OVERRIDE(m2cAddPlayer, (std::string name, PlayerData player, TNL::IPAddress address));
    TNL_DECLARE_RPC_OVERRIDE(m2cRemovePlayer, (TNL::S32 playerId));
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdatePlayer, (PlayerData player));
    TNL_DECLARE_RPC_OVERRIDE(m2cChat, (TNL::U32 senderId, std::wstring text));
    TNL_DECLARE_RPC_OVERRIDE(m2cRequestOpenPort, (TNL::S32 requestingPlayerId));
    TNL_DECLARE_RPC_OVERRIDE(m2cArrangeSender, (InviteData invitation, TNL::Vector<TNL::IPAddress> receiverAddresses));
    TNL_DECLARE_RPC_OVERRIDE(m2cArrangeReceiver, (InviteData invitation, TNL::Vector<TNL::IPAddress> senderAddresses,
                                                  TNL::ByteBufferPtr connectionData));
    TNL_DECLARE_RPC_OVERRIDE(m2cAddGame,
                             (InviteData invitation, TNL::S32 serverId, TNL::S32 lastReporterId, TNL::F32 startTimer));
    TNL_DECLARE_RPC_OVERRIDE(m2cUpdateInvitationState, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(m2cAnnounceSpectatorWager, (SpectatorWager wager, TNL::F32 delay));
    TNL_DECLARE_RPC_OVERRIDE(m2cStartGameNow, (TNL::S32 gameId));
    TNL_DECLARE_RPC_OVERRIDE(m2cAnnounceGameUpdate, (TNL::S32 gameId, PlayerGameData report));
    TNL_DECLARE_RPC_OVERRIDE(m2cAnnounceGameEnd, (TNL::S32 gameId, PlayerGameData senderReport,
                                                  PlayerGameData receiverReport, std::wstring message));

    // True when a system line from the lobby belongs in the "My Msgs" window.
    bool isLineForMe(TNL::U32 senderId, const std::wstring& text) const;

    std::string loginName;
    // Kept in memory only, sent once with c2mLogin, wiped when the connection goes.
    std::string loginPassword;
    TNL::S32 myPlayerId = -1;
    PlayerData myPlayerData;
    // The lobby server's address as given ("host:port"): its public key is pinned under it.
    std::string serverAddress;
    // The key the server showed in the key exchange; remembered after the first log-in.
    std::string serverKey;
    // The manager that opened this connection.
    NetworkManager* manager;

private:
    // Creates the match link of an arrangement; false when one exists or the data is unusable.
    void startArrangedPeer(const InviteData& invitation, const TNL::Vector<TNL::IPAddress>& addresses,
                           const TNL::U8* data, bool initiator);
};
