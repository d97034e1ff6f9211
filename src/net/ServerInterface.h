#pragma once
// The lobby protocol: 41 remote calls declared once for both ends of the lobby connection.
// c2m calls travel from client to lobby server, m2c calls from lobby server to client; all are
// guaranteed and ordered, in the master class group, version 0. The ids on the wire follow
// the byte order of the registered names ("RPC_ServerInterface_" + call), not this order.
// The handlers here do nothing: the client's ServerConnection overrides the m2c ones.

#include "match/Records.h"

#include "netlib/Address.h"
#include "netlib/ByteBuffer.h"
#include "netlib/EventConnection.h"
#include "netlib/RPC.h"
#include "netlib/StringPtr.h"
#include "net/RecordCodecs.h"

#include <cstdint>
#include <string>

// The lobby protocol's release; shown on the start screen as "rel%d".
constexpr uint32_t ProtocolRelease = 6;
uint32_t GetProtocolRelease();

// The marker the start screen looks for in a refusal text.
const char* UpdateRequiredText();

// "UPDATE_REQUIRED: this server supports rel<own> clients only. you appear to be running
// rel<theirs>", at most 255 characters.
std::string ReleaseRejectText(uint32_t ownRelease, uint32_t requestRelease);

class ServerInterface : public TNL::EventConnection {
public:
    // Payload of the connect request: the event connection's group, check value and event
    // count, then the release (32 bits each).
    void writeConnectRequest(TNL::BitStream* stream) override;
    // Any failure, of the group check or of the release, is refused with ReleaseRejectText
    // (its last number 0 when the release was never read), so the client offers its update.
    bool readConnectRequest(TNL::BitStream* stream, const char** errorString) override;

    // The release this end speaks. The program's is ProtocolRelease; a test server may differ.
    virtual uint32_t protocolRelease() const { return GetProtocolRelease(); }
    // The release the request carried, 0 until one was read.
    uint32_t requestRelease() const { return mRequestRelease; }

    TNL_DECLARE_RPC(c2mSubmitTopScore, (std::string playerName, TNL::S32 score));
    TNL_DECLARE_RPC(c2mGetTopScorePageCount, (TopScoreData::Type list));
    TNL_DECLARE_RPC(c2mGetTopScorePage, (TopScoreData::Type list, TNL::S32 page));
    TNL_DECLARE_RPC(m2cUpdateTopScorePageCount, (TopScoreData::Type list, TNL::S32 pageCount));
    TNL_DECLARE_RPC(m2cUpdateTopScorePage, (TopScoreData::Type list, TNL::S32 page, TNL::Vector<TopScoreData> entries));
    TNL_DECLARE_RPC(c2mLogin, (TNL::StringPtr name, TNL::StringPtr password));
    TNL_DECLARE_RPC(m2cLoginResult, (bool ok, TNL::S32 playerId, std::wstring message));
    TNL_DECLARE_RPC(c2mListLobbies, ());
    TNL_DECLARE_RPC(m2cCurrentLobbies, (TNL::Vector<LobbyData> lobbies));
    TNL_DECLARE_RPC(c2mGetTournamentData, (TNL::S32 tournamentId));
    TNL_DECLARE_RPC(m2cTournamentData, (TournamentData tournament));
    TNL_DECLARE_RPC(c2mEnterLobby, (TNL::U32 lobbyId));
    TNL_DECLARE_RPC(m2cReplyEnterLobby, (TNL::U32 lobbyId, bool ok));
    TNL_DECLARE_RPC(c2mLeaveLobby, (TNL::U32 lobbyId));
    TNL_DECLARE_RPC(m2cReplyLeaveLobby, (TNL::U32 lobbyId, bool ok));
    TNL_DECLARE_RPC(c2mRequestSkillAssign, (PlayerData player));
    TNL_DECLARE_RPC(m2cConfirmSkillAssign, (bool ok));
    TNL_DECLARE_RPC(m2cAllowTournament, (TNL::S32 playerId, bool allow));
    TNL_DECLARE_RPC(m2cAddPlayer, (std::string name, PlayerData player, TNL::IPAddress address));
    TNL_DECLARE_RPC(m2cRemovePlayer, (TNL::S32 playerId));
    TNL_DECLARE_RPC(m2cUpdatePlayer, (PlayerData player));
    TNL_DECLARE_RPC(c2mReportPlayerUpdate, (PlayerState state, PlayerStatus status, PlayerWindow window));
    TNL_DECLARE_RPC(c2mChat, (TNL::U32 recipientId, std::wstring text));
    TNL_DECLARE_RPC(m2cChat, (TNL::U32 senderId, std::wstring text));
    TNL_DECLARE_RPC(c2mRequestOpenPort, (TNL::S32 targetPlayerId));
    TNL_DECLARE_RPC(m2cRequestOpenPort, (TNL::S32 requestingPlayerId));
    TNL_DECLARE_RPC(c2mSenderCreateAndAcceptInv, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC(c2mReceiverAcceptInv, (InviteData invitation, TNL::IPAddress ownAddress, std::wstring message));
    TNL_DECLARE_RPC(c2mDeclineInv, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC(m2cArrangeSender, (InviteData invitation, TNL::Vector<TNL::IPAddress> receiverAddresses));
    TNL_DECLARE_RPC(c2mSenderArrangeResponse,
                    (InviteData invitation, TNL::IPAddress ownAddress, TNL::ByteBufferPtr connectionData));
    TNL_DECLARE_RPC(m2cArrangeReceiver, (InviteData invitation, TNL::Vector<TNL::IPAddress> senderAddresses,
                                         TNL::ByteBufferPtr connectionData));
    TNL_DECLARE_RPC(m2cAddGame, (InviteData invitation, TNL::S32 serverId, TNL::S32 lastReporterId, TNL::F32 startTimer));
    TNL_DECLARE_RPC(m2cUpdateInvitationState, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC(c2mEnterSpectatorWager, (TNL::S32 gameId, TNL::S32 playerId, Coin amount));
    TNL_DECLARE_RPC(m2cAnnounceSpectatorWager, (SpectatorWager wager, TNL::F32 delay));
    TNL_DECLARE_RPC(m2cStartGameNow, (TNL::S32 gameId));
    TNL_DECLARE_RPC(c2mReportGameDidNotStart, (TNL::S32 gameId));
    TNL_DECLARE_RPC(c2mReportGameUpdate, (TNL::S32 gameId, PlayerGameData report));
    TNL_DECLARE_RPC(m2cAnnounceGameUpdate, (TNL::S32 gameId, PlayerGameData report));
    TNL_DECLARE_RPC(m2cAnnounceGameEnd, (TNL::S32 gameId, PlayerGameData senderReport, PlayerGameData receiverReport,
                                         std::wstring message));

protected:
    uint32_t mRequestRelease = 0;
    // The refusal text handed to the library; lives as long as the connection.
    char mRejectText[256] = {0};
};

// The number of calls, c2m and m2c together.
constexpr int LobbyCallCount = 41;
