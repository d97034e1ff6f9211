/*
 * Logs in to the lobby server after checking its key, then turns the server's calls into changes
 * of the manager's state and calls on the installed screens. onConnectionEstablished compares the
 * key with the remembered one and sends the log-in; m2cLoginResult then sets the own player id and
 * remembers a new key. Later handlers rely on that id to recognise the own player. Both
 * arrangement handlers end in startArrangedPeer, which creates the match link in manager->peer and
 * is reached only while there is none.
 */
#include "net/ServerConnection.h"

#include "net/NetUi.h"
#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"
#include "framework/Settings.h"
#include "platform/SettingsFile.h"
#include "platform/Text.h"

#include "netlib/Log.h"
#include "netlib/Random.h"

#include <algorithm>
#include <cstdio>

using namespace TNL;

TNL_IMPLEMENT_NETCONNECTION(ServerConnection, TNL::NetClassGroupMaster, false);

namespace {

// Bytes of one arrangement: two nonces of 8 and a shared secret of 32, cut apart in
// startArrangedPeer.
constexpr U32 ArrangementSize = 48;

// Overwrites the characters first, since clear() by itself only resets the length.
void Wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// A null text becomes an empty one, so the termination handlers can pass on their text as it
// comes.
std::wstring Wide(const char* text)
{
    return platform::FromWindows1252(text ? text : "");
}

} // namespace

ServerConnection::ServerConnection() : manager(&gNetworkManager)
{
    setIsConnectionToServer();
    setPingTimeouts(5000, 9);
}

ServerConnection::~ServerConnection()
{
    Wipe(loginPassword);
}

void ServerConnection::onConnectionEstablished()
{
    // The password goes only to the server whose key was seen at the first log-in to this
    // address (or that the settings expect): anyone else answering there gets nothing.
    ByteBufferPtr key = getPeerPublicKey();
    // Built with an explicit length because a key is binary and may hold zero bytes. A missing key
    // becomes the empty string, which the check below refuses.
    serverKey = key.isValid() ? std::string(reinterpret_cast<const char*>(key->getBuffer()), key->getBufferSize())
                              : std::string();
    const std::string pinned = LoadServerKey(serverAddress);
    // With no pin, any key that is present passes, which is the first log-in to this address. With
    // a pin, only the identical key passes. Without a key the log-in is refused even when nothing
    // is pinned.
    if (serverKey.empty() || (!pinned.empty() && pinned != serverKey)) {
        Wipe(loginPassword);
        logprintf("lobby server %s: its key is not the one pinned for it; log-in refused", serverAddress.c_str());
        // What to do when the key was changed on purpose: the pin's own line, and the
        // setting that is checked in its place when present.
        const std::wstring address = Wide(serverAddress.c_str());
        GetNetUi().messageBox(L"The lobby server at " + address +
                                  L" is not the one this computer logged in to before: its key has changed. "
                                  L"Your password was not sent.\n\n"
                                  L"If the server's key was changed on purpose (ask whoever runs it), "
                                  L"delete the line \"lobbyServerKey:" + address + L"=...\" from " +
                                  Wide(platform::SettingsFilePath().c_str()) +
                                  L" and log in again: the new key is then remembered. If that file has a "
                                  L"\"lobbyServerKey=...\" line, it is checked instead of the remembered key "
                                  L"for every server: replace it with the new key, or delete it.",
                              L"Lobby Server Changed");
        // Closing from this side is reported as ReasonSelfDisconnect, so onConnectionTerminated
        // does not add a second message box.
        disconnect("lobby server key changed");
        return;
    }
    c2mLogin(StringPtr(loginName), StringPtr(loginPassword));
    // Sent once; nothing needs it afterwards.
    Wipe(loginPassword);
}

// Handles an attempt that ended before the connection stood. The password was not sent yet, so it
// is wiped here; a new attempt needs it set again.
void ServerConnection::onConnectTerminated(TerminationReason reason, const char* text)
{
    Wipe(loginPassword);
    // The attempt was given up on this side, so there is no failure to show.
    if (reason == ReasonSelfDisconnect)
        return;
    // The text of a refusal comes unauthenticated; the start screen only offers an update.
    if (StartScreenHooks* start = manager->startScreen())
        start->onLoginFailed(Wide(text), false);
}

void ServerConnection::onConnectionTerminated(TerminationReason reason, const char* text)
{
    // A program on its way out asks nobody to confirm a lost link.
    if (reason != ReasonSelfDisconnect && !manager->isClosing())
        GetNetUi().messageBox(L"disconnected from server: " + Wide(text), L"Disconnected");
    // From here on the clean-up runs for every reason, our own disconnect included: first out of
    // the lobby, if one was entered, then the start screen is told.
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    if (lobby && lobby->currentLobbyId() != -1)
        lobby->leaveLobby();
    if (StartScreenHooks* start = manager->startScreen())
        start->onDisconnected();
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdateTopScorePageCount, (TopScoreData::Type list, S32 pageCount))
{
    if (ChallengeScreenHooks* challenge = manager->challengeScreen())
        challenge->setPageCount(list, pageCount);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdateTopScorePage,
                           (TopScoreData::Type list, S32 page, Vector<TopScoreData> entries))
{
    // The hooks take standard vectors, so the library's own is copied over at this boundary.
    if (ChallengeScreenHooks* challenge = manager->challengeScreen())
        challenge->addScorePage(list, page, std::vector<TopScoreData>(entries.begin(), entries.end()));
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cLoginResult, (bool ok, S32 playerId, std::wstring message))
{
    // Only an accepted log-in sets the id. After a refusal it is still -1, so a later result is
    // still handled.
    if (myPlayerId != -1)
        return; // a second result changes nothing
    if (ok) {
        myPlayerId = playerId;
        // The key is remembered only once the server has accepted the log-in, and a pin that
        // already exists is never overwritten here.
        if (LoadServerKey(serverAddress).empty())
            SaveServerKey(serverAddress, serverKey);
        if (StartScreenHooks* start = manager->startScreen())
            start->onLoginSucceeded();
        if (LobbyScreenHooks* lobby = manager->lobbyScreen())
            lobby->resetAvailability();
    } else if (StartScreenHooks* start = manager->startScreen()) {
        // In a refusal the player id serves as a flag: -1 shows just the message, while -2 or
        // lower also offers the web site.
        start->onLoginFailed(message, playerId < -1);
    }
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cCurrentLobbies, (Vector<LobbyData> lobbies))
{
    if (LobbyChooserHooks* chooser = manager->lobbyChooser())
        chooser->onLobbyList(std::vector<LobbyData>(lobbies.begin(), lobbies.end()));
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cTournamentData, (TournamentData tournament))
{
    // Stored before the screen is told, because the screen receives only the id and has to find
    // the data under it.
    manager->storeTournament(tournament);
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->onTournamentData(tournament.id);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cReplyEnterLobby, (U32 lobbyId, bool ok))
{
    if (LobbyChooserHooks* chooser = manager->lobbyChooser())
        chooser->onEnterReply(lobbyId, ok);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cReplyLeaveLobby, (U32, bool ok))
{
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    if (!lobby || !lobby->isCurrent())
        return;
    if (ok)
        lobby->leaveLobby();
    else
        GetNetUi().showMessage(L"Cannot leave lobby while game is starting.");
    // Ends the wait for either answer, left or refused.
    GetNetUi().endWait();
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cConfirmSkillAssign, (bool ok))
{
    if (ok) {
        if (DetailsDialogHooks* details = manager->detailsDialog())
            details->finish();
    } else {
        GetNetUi().messageBox(
            L"The server did not accept your assignment. Please report this error to technical support.",
            L"Assignment Failed");
    }
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAllowTournament, (S32 playerId, bool allow))
{
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->setTournamentAllowed(playerId, allow);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAddPlayer, (std::string name, PlayerData player, IPAddress address))
{
    // An id of -1 means no tournament. Data not yet held is requested, but the player is added
    // without waiting for it; m2cTournamentData tells the screen when it arrives.
    if (player.tournamentId != -1) {
        bool cached = false;
        for (const TournamentData& t : manager->tournaments)
            cached = cached || t.id == player.tournamentId;
        if (!cached)
            c2mGetTournamentData(player.tournamentId);
    }
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->addPlayer(name, player, address);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cRemovePlayer, (S32 playerId))
{
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->removePlayer(playerId);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdatePlayer, (PlayerData player))
{
    // Keeps the own record up to date for startArrangedPeer, which falls back on it when the lobby
    // list has no own entry.
    if (player.playerId == myPlayerId)
        myPlayerData = player;
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->updatePlayer(player);
}

bool ServerConnection::isLineForMe(U32 senderId, const std::wstring& text) const
{
    // Lines from other players never count, even when they contain the name.
    if (senderId != U32(SystemPlayerId))
        return false;
    const std::wstring name = platform::FromWindows1252(loginName);
    // Both tests are plain, case-sensitive substring searches: "your" counts as "you", "You" does
    // not. The empty name is excluded because it would be found in every text.
    return (!name.empty() && text.find(name) != std::wstring::npos) || text.find(L"you") != std::wstring::npos;
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cChat, (U32 senderId, std::wstring text))
{
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->addChatLine(S32(senderId), text, true, isLineForMe(senderId, text));
}

// Our side of another player's port opening. The ping carries our id as its first word, which that
// player's onPingRequest compares with its target before it starts measuring. The address comes
// from the lobby list, so an unlisted player gets no ping.
TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cRequestOpenPort, (S32 requestingPlayerId))
{
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    LobbyPlayerView entry;
    if (!lobby || !lobby->findPlayer(requestingPlayerId, entry) || manager->iface.isNull())
        return;
    manager->iface->sendPingRequest(Address(entry.address), U32(myPlayerId), OpenPortPingMarker);
}

// Creates the match link for both roles. The callers have already made sure that no peer exists,
// that the interface is there and that data holds ArrangementSize bytes; none of this is checked
// again here.
void ServerConnection::startArrangedPeer(const InviteData& invitation, const Vector<IPAddress>& addresses,
                                         const U8* data, bool initiator)
{
    Vector<Address> list;
    for (const IPAddress& a : addresses) {
        // Addresses beyond the library's limit are dropped, so the earlier ones in the server's
        // list take precedence.
        if (list.size() >= S32(NetInterface::MaxArrangedAddresses))
            break;
        list.push_back(Address(a));
    }
    if (!list.empty())
        logprintf(initiator ? "Accepting host accepted arranged connection from %s."
                            : "Proposing host accepting arranged connection from %s",
                  list[0].toString().c_str());
    // Bytes 0 to 7 are the first nonce, 8 to 15 the second and 16 to 47 the secret. Both clients
    // cut the block the same way and pass the parts in the same order; initiator tells the roles
    // apart.
    Nonce nonce(data);
    Nonce remoteNonce(data + 8);
    ByteBufferPtr secret = new ByteBuffer(data + 16, 32);

    PeerConnection* peer = new PeerConnection;
    // The manager, player and invitation are filled in before connectArranged, so the link's
    // callbacks find them set. Setting manager->peer also makes both arrangement handlers ignore
    // further calls.
    peer->manager = manager;
    manager->peer = peer;
    // The own entry in the lobby list is preferred; without a screen or an entry, the last record
    // from m2cUpdatePlayer is used.
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    // The own entry may be missing (a server that never listed us): the record stays empty.
    if (!lobby || !lobby->ownPlayer(peer->myPlayer))
        peer->myPlayer = myPlayerData;
    peer->invite = invitation;
    peer->connectArranged(manager->iface, list, nonce, remoteNonce, secret, initiator, false, false);
}

// The inviting client draws the nonces and the secret, sends them to the server for the other
// client, and then waits as the side that does not initiate. The receiver gets the same block in
// m2cArrangeReceiver and initiates.
TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cArrangeSender, (InviteData invitation, Vector<IPAddress> receiverAddresses))
{
    // While a match link exists or the interface is missing, the call is dropped and the server
    // gets no response.
    if (manager->peer || manager->iface.isNull())
        return;
    U8 data[ArrangementSize];
    Random::read(data, ArrangementSize);
    ByteBufferPtr buffer = new ByteBuffer(data, ArrangementSize);
    c2mSenderArrangeResponse(invitation, manager->ownAddress(), buffer);
    startArrangedPeer(invitation, receiverAddresses, data, false);
    // Cleared last, since both the response and startArrangedPeer work from this array.
    std::fill(data, data + ArrangementSize, U8(0));
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cArrangeReceiver,
                           (InviteData invitation, Vector<IPAddress> senderAddresses, ByteBufferPtr connectionData))
{
    // The size has to match exactly, because startArrangedPeer reads up to byte 47 without a check
    // of its own.
    if (connectionData.isNull() || connectionData->getBufferSize() != ArrangementSize || manager->peer ||
        manager->iface.isNull())
        return;
    startArrangedPeer(invitation, senderAddresses, connectionData->getBuffer(), true);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAddGame, (InviteData invitation, S32 serverId, S32 lastReporterId, F32 startTimer))
{
    // Only an accepted invitation with both ids assigned describes a game that can be listed.
    if (invitation.invitationId == -1 || invitation.gameId == -1 || invitation.state != Accepted)
        return;
    GameRecord record;
    // The own player id goes in here so that isMyGame can be asked next.
    record.init(invitation, manager->myPlayerId());
    if (record.isMyGame())
        return; // the own game comes in through the invitation's Accepted state
    record.serverId = serverId;
    record.lastReporterId = lastReporterId;
    record.startTimer = startTimer;
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->addGame(record);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cUpdateInvitationState, (InviteData invitation, std::wstring message))
{
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    // Results 1 to 4 put a line in the chat and end the wait, 6 adds a new invitation, and 5 and 7
    // to 10 update a known one. Any other value is ignored.
    switch (int(invitation.state)) {
    case 1:
    case 4:
        if (lobby)
            lobby->addChatLine(SystemPlayerId, message, true, true);
        GetNetUi().endWait();
        break;
    case 2:
    case 3: {
        LobbyPlayerView entry;
        std::wstring name;
        // The server's message is not used for these two states; the line is built here. An
        // unlisted receiver appears by number: id 17 in state 2 gives "17 is not available to
        // play".
        if (lobby && lobby->findPlayer(invitation.receiver.playerId, entry))
            name = platform::FromWindows1252(entry.name);
        else
            name = std::to_wstring(invitation.receiver.playerId);
        const std::wstring text = invitation.state == 2 ? name + L" is not available to play"
                                                        : L"you have already invited " + name;
        if (lobby)
            lobby->addChatLine(SystemPlayerId, text, true, true);
        GetNetUi().endWait();
        break;
    }
    case 6:
        if (lobby)
            lobby->addInvitation(invitation, message);
        break;
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
        if (lobby)
            lobby->onInvitationState(invitation, message);
        break;
    default: break;
    }
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAnnounceSpectatorWager, (SpectatorWager wager, F32 delay))
{
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    // Wagers, game updates and game ends are passed on only while a lobby is entered; an id of -1
    // drops them. Added games and m2cStartGameNow need just the installed screen.
    if (lobby && lobby->currentLobbyId() != -1)
        lobby->onSpectatorWager(wager, delay);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cStartGameNow, (S32 gameId))
{
    if (LobbyScreenHooks* lobby = manager->lobbyScreen())
        lobby->startGameNow(gameId);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAnnounceGameUpdate, (S32 gameId, PlayerGameData report))
{
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    if (lobby && lobby->currentLobbyId() != -1)
        lobby->onGameUpdate(gameId, report);
}

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, m2cAnnounceGameEnd,
                           (S32 gameId, PlayerGameData senderReport, PlayerGameData receiverReport, std::wstring message))
{
    LobbyScreenHooks* lobby = manager->lobbyScreen();
    if (lobby && lobby->currentLobbyId() != -1)
        lobby->onGameEnd(gameId, senderReport, receiverReport, message);
}
