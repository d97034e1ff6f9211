/*
 * Defines the lobby protocol shared by both ends: the release check made while connecting, then
 * the remote calls. The connecting side appends its release to the library's connect request, and
 * the accepting side reads it back and either lets the connection through or answers with a text
 * that asks for an update. After that, calling one of the c2m or m2c methods sends it, and its
 * body runs at the other end. The bodies here only discard their arguments, so an end that wants
 * to react overrides the handler. Adding or renaming a call can shift the ids of others, so both
 * ends must be built from the same set.
 */
#include "net/ServerInterface.h"

#include <cstdio>

// The default that the virtual protocolRelease returns; an override there changes what one end
// announces and accepts without touching the constant.
uint32_t GetProtocolRelease()
{
    return ProtocolRelease;
}

// Placed at the front of the refusal text by ReleaseRejectText. Changing the wording on one end
// only would keep a client from recognising the refusal.
const char* UpdateRequiredText()
{
    return "UPDATE_REQUIRED";
}

// For own release 6 and requested release 5 the result reads "UPDATE_REQUIRED: this server
// supports rel6 clients only. you appear to be running rel5". snprintf cuts and terminates at the
// buffer size, so the text cannot overrun it.
std::string ReleaseRejectText(uint32_t ownRelease, uint32_t requestRelease)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s: this server supports rel%d clients only. you appear to be running rel%d",
                  UpdateRequiredText(), int(ownRelease), int(requestRelease));
    return text;
}

void ServerInterface::writeConnectRequest(TNL::BitStream* stream)
{
    // The library's part goes first and the release after it; readConnectRequest reads in this
    // same order, and both sides use 32 bits.
    TNL::EventConnection::writeConnectRequest(stream);
    stream->writeInt(protocolRelease(), 32);
}

// Accepts only an exact match of releases, so a newer client is refused just like an older one.
// The library's part must be read first, since the release follows it in the stream.
bool ServerInterface::readConnectRequest(TNL::BitStream* stream, const char** errorString)
{
    // Reset first, so that a request failing early reports 0 instead of a value left from before.
    mRequestRelease = 0;
    if (TNL::EventConnection::readConnectRequest(stream, errorString)) {
        uint32_t release = stream->readInt(32);
        // Reading past the end of a short request does not stop the code but marks the stream
        // invalid, so the value counts only after this test. Without it, a request carrying no
        // release would be reported with a meaningless number.
        if (stream->isValid()) {
            mRequestRelease = release;
            if (release == protocolRelease())
                return true;
        }
    }
    // Replaces whatever the library's own check said: an old client is told to update.
    std::snprintf(mRejectText, sizeof mRejectText, "%s", ReleaseRejectText(protocolRelease(), mRequestRelease).c_str());
    // Points at the member buffer because the caller uses the text after this method has returned;
    // the string from ReleaseRejectText is a temporary and is gone by then.
    if (errorString)
        *errorString = mRejectText;
    return false;
}

// Declaration order of the protocol; the ids come from the sorted names.
TNL_IMPLEMENT_RPC(ServerInterface, c2mSubmitTopScore, (std::string playerName, TNL::S32 score), (playerName, score), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)playerName;
    (void)score;
}

// The parameters are listed twice, first with types and then as bare names; both lists must keep
// the same order and agree with the declaration in the class. The void casts only keep the
// compiler from warning about unused parameters.
TNL_IMPLEMENT_RPC(ServerInterface, c2mGetTopScorePageCount, (TopScoreData::Type list), (list), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)list;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mGetTopScorePage, (TopScoreData::Type list, TNL::S32 page), (list, page), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)list;
    (void)page;
}

// The client passes this to its challenge screen if there is one and otherwise drops it.
TNL_IMPLEMENT_RPC(ServerInterface, m2cUpdateTopScorePageCount, (TopScoreData::Type list, TNL::S32 pageCount), (list, pageCount), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)list;
    (void)pageCount;
}

// list and page travel with the entries, so the client can place a page without remembering what
// it asked for.
TNL_IMPLEMENT_RPC(ServerInterface, m2cUpdateTopScorePage, (TopScoreData::Type list, TNL::S32 page, TNL::Vector<TopScoreData> entries), (list, page, entries), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)list;
    (void)page;
    (void)entries;
}

// The client sends this from onConnectionEstablished, and only after the server's key has passed
// its check.
TNL_IMPLEMENT_RPC(ServerInterface, c2mLogin, (TNL::StringPtr name, TNL::StringPtr password), (name, password), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)name;
    (void)password;
}

// playerId has two uses on the client: after a success it becomes the client's own id, and after a
// refusal a value below -1 sets a flag for the start screen. Once a success has been taken, the
// client ignores further results.
TNL_IMPLEMENT_RPC(ServerInterface, m2cLoginResult, (bool ok, TNL::S32 playerId, std::wstring message), (ok, playerId, message), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)ok;
    (void)playerId;
    (void)message;
}

// A call without arguments still needs both lists, each written as an empty pair of parentheses.
TNL_IMPLEMENT_RPC(ServerInterface, c2mListLobbies, (), (), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
}

TNL_IMPLEMENT_RPC(ServerInterface, m2cCurrentLobbies, (TNL::Vector<LobbyData> lobbies), (lobbies), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)lobbies;
}

// The client sends this when an added player names a tournament that is not in its cache.
TNL_IMPLEMENT_RPC(ServerInterface, c2mGetTournamentData, (TNL::S32 tournamentId), (tournamentId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)tournamentId;
}

// The client stores the record in its manager and then gives the lobby screen just the id.
TNL_IMPLEMENT_RPC(ServerInterface, m2cTournamentData, (TournamentData tournament), (tournament), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)tournament;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mEnterLobby, (TNL::U32 lobbyId), (lobbyId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)lobbyId;
}

TNL_IMPLEMENT_RPC(ServerInterface, m2cReplyEnterLobby, (TNL::U32 lobbyId, bool ok), (lobbyId, ok), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)lobbyId;
    (void)ok;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mLeaveLobby, (TNL::U32 lobbyId), (lobbyId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)lobbyId;
}

// The client acts on ok alone and ignores lobbyId, so a reply is taken to concern the lobby it is
// in.
TNL_IMPLEMENT_RPC(ServerInterface, m2cReplyLeaveLobby, (TNL::U32 lobbyId, bool ok), (lobbyId, ok), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)lobbyId;
    (void)ok;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mRequestSkillAssign, (PlayerData player), (player), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)player;
}

// On success the client finishes its details dialog; on failure it shows an error box.
TNL_IMPLEMENT_RPC(ServerInterface, m2cConfirmSkillAssign, (bool ok), (ok), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)ok;
}

TNL_IMPLEMENT_RPC(ServerInterface, m2cAllowTournament, (TNL::S32 playerId, bool allow), (playerId, allow), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)playerId;
    (void)allow;
}

// The tournamentId inside player may make the client answer with c2mGetTournamentData; -1 there
// means no tournament.
TNL_IMPLEMENT_RPC(ServerInterface, m2cAddPlayer, (std::string name, PlayerData player, TNL::IPAddress address), (name, player, address), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)name;
    (void)player;
    (void)address;
}

TNL_IMPLEMENT_RPC(ServerInterface, m2cRemovePlayer, (TNL::S32 playerId), (playerId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)playerId;
}

// Also sent for the receiving player itself: the client compares playerId with its own id and
// keeps a copy. Ordered delivery ensures that an update sent after m2cAddPlayer cannot overtake
// it.
TNL_IMPLEMENT_RPC(ServerInterface, m2cUpdatePlayer, (PlayerData player), (player), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)player;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mReportPlayerUpdate, (PlayerState state, PlayerStatus status, PlayerWindow window), (state, status, window), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)state;
    (void)status;
    (void)window;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mChat, (TNL::U32 recipientId, std::wstring text), (recipientId, text), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)recipientId;
    (void)text;
}

// The client converts senderId back to a signed number, so a negative id keeps its value across
// the link. Lines from the system sender are also searched for the player's name.
TNL_IMPLEMENT_RPC(ServerInterface, m2cChat, (TNL::U32 senderId, std::wstring text), (senderId, text), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)senderId;
    (void)text;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mRequestOpenPort, (TNL::S32 targetPlayerId), (targetPlayerId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)targetPlayerId;
}

// The client answers with a ping straight to the requesting player and not with a call back to the
// server.
TNL_IMPLEMENT_RPC(ServerInterface, m2cRequestOpenPort, (TNL::S32 requestingPlayerId), (requestingPlayerId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)requestingPlayerId;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mSenderCreateAndAcceptInv, (InviteData invitation, std::wstring message), (invitation, message), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)invitation;
    (void)message;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mReceiverAcceptInv, (InviteData invitation, TNL::IPAddress ownAddress, std::wstring message), (invitation, ownAddress, message), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)invitation;
    (void)ownAddress;
    (void)message;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mDeclineInv, (InviteData invitation, std::wstring message), (invitation, message), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)invitation;
    (void)message;
}

// First step of a match link, sent to the inviting player. That client answers with
// c2mSenderArrangeResponse and starts its own end in the same handler, without waiting for
// anything more from the server.
TNL_IMPLEMENT_RPC(ServerInterface, m2cArrangeSender, (InviteData invitation, TNL::Vector<TNL::IPAddress> receiverAddresses), (invitation, receiverAddresses), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)invitation;
    (void)receiverAddresses;
}

// connectionData holds the 48 random bytes from which the inviting client has taken its nonces and
// secret; the other player needs the identical block for the two ends to fit.
TNL_IMPLEMENT_RPC(ServerInterface, c2mSenderArrangeResponse, (InviteData invitation, TNL::IPAddress ownAddress, TNL::ByteBufferPtr connectionData), (invitation, ownAddress, connectionData), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)invitation;
    (void)ownAddress;
    (void)connectionData;
}

// The receiving client drops this call unless connectionData is exactly 48 bytes long, and also
// when it already has a match link.
TNL_IMPLEMENT_RPC(ServerInterface, m2cArrangeReceiver, (InviteData invitation, TNL::Vector<TNL::IPAddress> senderAddresses, TNL::ByteBufferPtr connectionData), (invitation, senderAddresses, connectionData), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)invitation;
    (void)senderAddresses;
    (void)connectionData;
}

// The client lists the game only if the invitation is accepted and both its ids are set, and it
// skips a game of its own, so this call serves to show the games of others.
TNL_IMPLEMENT_RPC(ServerInterface, m2cAddGame, (InviteData invitation, TNL::S32 serverId, TNL::S32 lastReporterId, TNL::F32 startTimer), (invitation, serverId, lastReporterId, startTimer), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)invitation;
    (void)serverId;
    (void)lastReporterId;
    (void)startTimer;
}

// The state inside invitation decides what the client does: 1 and 4 print message, 2 and 3 replace
// it with a text built on the client, 6 adds an invitation, 5 and 7 to 10 are passed to the lobby
// screen, and other values do nothing.
TNL_IMPLEMENT_RPC(ServerInterface, m2cUpdateInvitationState, (InviteData invitation, std::wstring message), (invitation, message), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)invitation;
    (void)message;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mEnterSpectatorWager, (TNL::S32 gameId, TNL::S32 playerId, Coin amount), (gameId, playerId, amount), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)gameId;
    (void)playerId;
    (void)amount;
}

// Like the game update and game end calls, this has no effect on a client that has not entered a
// lobby.
TNL_IMPLEMENT_RPC(ServerInterface, m2cAnnounceSpectatorWager, (SpectatorWager wager, TNL::F32 delay), (wager, delay), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)wager;
    (void)delay;
}

// Needs only a lobby screen on the client; the id of the entered lobby is not checked, unlike for
// the announcements around it.
TNL_IMPLEMENT_RPC(ServerInterface, m2cStartGameNow, (TNL::S32 gameId), (gameId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)gameId;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mReportGameDidNotStart, (TNL::S32 gameId), (gameId), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)gameId;
}

TNL_IMPLEMENT_RPC(ServerInterface, c2mReportGameUpdate, (TNL::S32 gameId, PlayerGameData report), (gameId, report), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirClientToServer, 0)
{
    (void)gameId;
    (void)report;
}

TNL_IMPLEMENT_RPC(ServerInterface, m2cAnnounceGameUpdate, (TNL::S32 gameId, PlayerGameData report), (gameId, report), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)gameId;
    (void)report;
}

// Carries a final report for each of the two players, so the client need not have seen the earlier
// updates. Ordered delivery puts it after any m2cAnnounceGameUpdate sent before it.
TNL_IMPLEMENT_RPC(ServerInterface, m2cAnnounceGameEnd, (TNL::S32 gameId, PlayerGameData senderReport, PlayerGameData receiverReport, std::wstring message), (gameId, senderReport, receiverReport, message), TNL::NetClassGroupMasterMask,
                  TNL::RPCGuaranteedOrdered, TNL::RPCDirServerToClient, 0)
{
    (void)gameId;
    (void)senderReport;
    (void)receiverReport;
    (void)message;
}
