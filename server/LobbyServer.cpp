#include "LobbyServer.h"

#include "Names.h"

#include "net/NetworkClasses.h"
#include "platform/Text.h"

#include "netlib/Crypto.h"
#include "netlib/Log.h"
#include "netlib/Platform.h"
#include "netlib/Random.h"

#include <algorithm>
#include <ctime>

using namespace TNL;

namespace lobbyd {

namespace {
LobbyServer* gActive = nullptr;
constexpr U32 AllPlayers = 0xFFFFFFFF;
const Coin StartingCoins = Coin::fromWhole(100);
} // namespace

TNL_IMPLEMENT_CLASS(ServerConnection);

LobbyServer* LobbyServer::active()
{
    return gActive;
}

// ---- the connection: every call goes to the active server ---------------------------------

ServerConnection::ServerConnection()
{
    setIsConnectionToClient();
    setPingTimeouts(5000, 9);
}

uint32_t ServerConnection::protocolRelease() const
{
    return gActive ? gActive->options().release : ProtocolRelease;
}

void ServerConnection::onConnectionEstablished()
{
    logprintf("lobbyd: connection from %s", getNetAddress().toString().c_str());
}

void ServerConnection::onConnectionTerminated(TerminationReason, const char*)
{
    if (gActive)
        gActive->logout(this);
}

#define LOBBYD_FORWARD(call, args, body)                                                                                \
    TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, call, args)                                                            \
    {                                                                                                                   \
        if (LobbyServer* s = gActive)                                                                                  \
            body;                                                                                                       \
    }

LOBBYD_FORWARD(c2mSubmitTopScore, (std::string, S32 score), s->submitTopScore(this, score))
LOBBYD_FORWARD(c2mGetTopScorePageCount, (TopScoreData::Type list), s->topScorePageCount(this, list))
LOBBYD_FORWARD(c2mGetTopScorePage, (TopScoreData::Type list, S32 page), s->topScorePage(this, list, page))
LOBBYD_FORWARD(c2mLogin, (StringPtr name, StringPtr password), s->login(this, name.getString(), password.getString()))
LOBBYD_FORWARD(c2mListLobbies, (), m2cCurrentLobbies([&] {
                   Vector<LobbyData> v;
                   for (const LobbyData& l : s->lobbies())
                       v.push_back(l);
                   return v;
               }()))
LOBBYD_FORWARD(c2mEnterLobby, (U32 lobbyId), s->enterLobby(this, lobbyId))
LOBBYD_FORWARD(c2mLeaveLobby, (U32 lobbyId), s->leaveLobby(this, lobbyId, true))
LOBBYD_FORWARD(c2mRequestSkillAssign, (PlayerData player), s->skillAssign(this, player))
LOBBYD_FORWARD(c2mReportPlayerUpdate, (PlayerState state, PlayerStatus status, PlayerWindow window),
               s->playerUpdate(this, state, status, window))
LOBBYD_FORWARD(c2mChat, (U32 recipientId, std::wstring text), s->chat(this, recipientId, text))
LOBBYD_FORWARD(c2mRequestOpenPort, (S32 target), s->requestOpenPort(this, target))
LOBBYD_FORWARD(c2mSenderCreateAndAcceptInv, (InviteData invitation, std::wstring message),
               s->invite(this, invitation, message))
// The address a client reports is never passed on: only the one this server sees is.
LOBBYD_FORWARD(c2mReceiverAcceptInv, (InviteData invitation, IPAddress, std::wstring), s->accept(this, invitation))
LOBBYD_FORWARD(c2mDeclineInv, (InviteData invitation, std::wstring message), s->decline(this, invitation, message))
LOBBYD_FORWARD(c2mSenderArrangeResponse, (InviteData invitation, IPAddress, ByteBufferPtr data),
               s->arrangeResponse(this, invitation, data))
LOBBYD_FORWARD(c2mEnterSpectatorWager, (S32 gameId, S32 playerId, Coin amount), s->wager(this, gameId, playerId, amount))
LOBBYD_FORWARD(c2mReportGameDidNotStart, (S32 gameId), s->gameDidNotStart(this, gameId))
LOBBYD_FORWARD(c2mReportGameUpdate, (S32 gameId, PlayerGameData report), s->gameUpdate(this, gameId, report))

#undef LOBBYD_FORWARD

TNL_IMPLEMENT_RPC_OVERRIDE(ServerConnection, c2mGetTournamentData, (S32 tournamentId))
{
    TournamentData t;
    t.id = tournamentId;
    t.name = "Tournament " + std::to_string(tournamentId);
    t.maxScore = 1;
    t.endText = "The tournament is over.";
    m2cTournamentData(t);
}

// ---- the server ---------------------------------------------------------------------------

LobbyServer::LobbyServer(const Address& bindAddress, const LobbyOptions& options) : mOptions(options)
{
    LinkNetworkClasses();
    mStore = std::make_unique<Store>(options.databasePath);
    if (!mStore->isOpen())
        logprintf("lobbyd: %s", mStore->error().c_str());
    mNextGameId = mStore->lastGameId() + 1;
    mPasswords = std::make_unique<PasswordWorkers>(options.passwordThreads, options.passwordCost);
    // Registered only while this server runs, so a client in the same process still finds
    // its own class under the same name.
    mRegistration = std::make_unique<NetConnectionRep>(&ServerConnection::dynClassRep, true);
    mInterface = new NetInterface(bindAddress);
    mInterface->setRequiresKeyExchange(options.requireKeyExchange && options.offerKeyExchange);
    if (options.offerKeyExchange)
        mInterface->setPrivateKey(options.key.isValid() ? options.key.getPointer() : new AsymmetricKey(20));
    mInterface->setPuzzleDifficulty(options.puzzleDifficulty);
    gActive = this;
}

LobbyServer::~LobbyServer()
{
    mInterface->closeAllConnections("server shutdown");
    gActive = nullptr;
    mInterface = nullptr;
    mRegistration.reset();
}

void LobbyServer::tick()
{
    RefPtr<NetInterface> hold = mInterface;
    hold->checkIncomingPackets();
    finishLogins();
    hold->processConnections();
    const U32 now = Platform::getRealMilliseconds();
    for (auto& [id, game] : mGames) {
        if (game.arranged && !game.started && S32(now - game.startAt) >= 0) {
            game.started = true;
            for (auto& [pid, p] : mPlayers)
                if (p.connection && p.lobby != -1)
                    p.connection->m2cStartGameNow(id);
        }
    }
}

U32 LobbyServer::idleWait()
{
    U32 wait = mInterface->idleWait();
    const U32 now = Platform::getRealMilliseconds();
    for (const auto& [id, game] : mGames)
        if (game.arranged && !game.started)
            wait = std::min(wait, S32(game.startAt - now) > 0 ? game.startAt - now : 0);
    return wait;
}

LobbyServer::Player* LobbyServer::player(S32 id)
{
    auto it = mPlayers.find(id);
    return it == mPlayers.end() || it->second.connection.isNull() ? nullptr : &it->second;
}

LobbyServer::Player* LobbyServer::playerOf(ServerConnection* c)
{
    Player* p = player(c->playerId);
    return p && p->connection.getPointer() == c ? p : nullptr;
}

std::vector<LobbyServer::Player*> LobbyServer::lobbyMembers(S32 lobby)
{
    std::vector<Player*> list;
    for (auto& [id, p] : mPlayers)
        if (p.connection && p.lobby == lobby && lobby != -1)
            list.push_back(&p);
    return list;
}

IPAddress LobbyServer::observedAddress(const Player& p) const
{
    return p.connection ? p.connection->getNetAddress().toIPAddress() : IPAddress{};
}

std::vector<LobbyData> LobbyServer::lobbies() const
{
    static const char* const names[LobbyCount] = {"Beginners", "Open Court", "Champions", "Night Owls"};
    std::vector<LobbyData> list;
    for (int i = 0; i < LobbyCount; ++i) {
        LobbyData l;
        l.id = U32(i);
        l.name = names[i];
        l.maxPlayers = LobbyCapacity;
        for (const auto& [id, p] : mPlayers)
            if (p.connection && p.lobby == i)
                ++l.playerCount;
        list.push_back(l);
    }
    return list;
}

void LobbyServer::login(ServerConnection* c, const std::string& name, const std::string& password)
{
    if (c->playerId != -1)
        return;
    for (const auto& [ticket, pending] : mPendingLogins)
        if (pending.connection.getPointer() == c)
            return;
    if (name.empty() || password.empty()) {
        c->m2cLoginResult(false, -1, L"Please enter your name and password.");
        return;
    }
    if (const std::wstring refusal = NameRefusal(name); !refusal.empty()) {
        c->m2cLoginResult(false, -1, refusal);
        return;
    }
    PendingLogin pending;
    pending.connection = c;
    pending.key = NameKey(name);
    pending.name = DisplayName(name);
    auto found = mAccounts.find(pending.key);
    bool busy = found != mAccounts.end() && player(found->second);
    for (const auto& [ticket, other] : mPendingLogins)
        busy = busy || other.key == pending.key;
    if (busy) {
        c->m2cLoginResult(false, -1, L"That player is already logged in.");
        return;
    }
    if (!mStore->findAccount(pending.key, &pending.account))
        pending.account = StoredAccount();
    PasswordWorkers::Job job;
    job.ticket = mNextTicket++;
    job.hash = pending.account.passwordHash;
    job.password = password;
    mPendingLogins[job.ticket] = pending;
    mPasswords->submit(std::move(job));
    // Checked at once when there are no worker threads.
    finishLogins();
}

void LobbyServer::finishLogins()
{
    for (const PasswordWorkers::Result& result : mPasswords->take()) {
        auto it = mPendingLogins.find(result.ticket);
        if (it == mPendingLogins.end())
            continue;
        const PendingLogin pending = it->second;
        mPendingLogins.erase(it);
        finishLogin(pending, result);
    }
}

void LobbyServer::finishLogin(const PendingLogin& pending, const PasswordWorkers::Result& result)
{
    ServerConnection* c = pending.connection.getPointer();
    if (!c || c->playerId != -1)
        return;
    if (!result.accepted) {
        logprintf("lobbyd: a log-in as player %d was refused", int(pending.account.id));
        c->m2cLoginResult(false, -1, L"Wrong password for that name.");
        return;
    }
    StoredAccount account = pending.account;
    if (account.id == NoId) {
        account.name = pending.name;
        account.passwordHash = result.hash;
        PlayerData& d = account.data;
        d.level = 1;
        d.size = d.dexterity = d.power = 5;
        d.unassignedPoints = 3;
        d.storedCoins = StartingCoins;
        d.toNextLevel = 100;
        if (!mStore->createAccount(pending.key, &account)) {
            logprintf("lobbyd: cannot store a new account: %s", mStore->error().c_str());
            c->m2cLoginResult(false, -1, L"The server cannot make new accounts now. Please try again later.");
            return;
        }
    }
    const S32 id = account.id;
    mAccounts[pending.key] = id;
    Player& p = mPlayers[id];
    if (p.id == -1) {
        p.id = id;
        p.name = account.name;
        p.data = account.data;
        p.data.playerId = id;
    }
    p.connection = c;
    p.lobby = -1;
    c->playerId = id;
    logprintf("lobbyd: player %d logged in", int(id));
    c->m2cLoginResult(true, id, L"");
    c->m2cUpdatePlayer(p.data);
    record(JsonRecord("login").merge(describe(p)));
}

void LobbyServer::record(const JsonRecord& line)
{
    if (mRecorder)
        mRecorder(line.text());
}

JsonRecord LobbyServer::describe(const Player& p) const
{
    const PlayerData& d = p.data;
    JsonRecord r;
    r.add("player", p.name)
        .add("id", p.id)
        .add("coins", d.storedCoins.amount)
        .add("experience", d.experience)
        .add("battles", int(d.battles))
        .add("victories", d.victories)
        .add("size", int(d.size))
        .add("dexterity", int(d.dexterity))
        .add("power", int(d.power))
        .add("unassigned", int(d.unassignedPoints));
    return r;
}

void LobbyServer::persist(const SettledGame& game, const std::vector<Player*>& players,
                          const std::vector<SettledBet>& bets)
{
    std::vector<std::pair<S32, PlayerData>> changed;
    for (Player* q : players)
        if (q && std::none_of(changed.begin(), changed.end(), [&](const auto& e) { return e.first == q->id; }))
            changed.emplace_back(q->id, q->data);
    if (!mStore->saveSettlement(game, changed, bets))
        logprintf("lobbyd: cannot store the settlement of game %d: %s", int(game.id), mStore->error().c_str());
}

void LobbyServer::enterLobby(ServerConnection* c, U32 lobbyId)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    if (lobbyId >= U32(LobbyCount) || lobbyMembers(S32(lobbyId)).size() >= size_t(LobbyCapacity)) {
        c->m2cReplyEnterLobby(lobbyId, false);
        return;
    }
    if (p->lobby != -1)
        leaveLobby(c, U32(p->lobby), false);
    p->lobby = S32(lobbyId);
    p->data.state = InLobby;
    c->m2cReplyEnterLobby(lobbyId, true);
    // The own entry first: the client's handlers rely on it.
    c->m2cAddPlayer(p->name, p->data, observedAddress(*p));
    for (Player* other : lobbyMembers(p->lobby)) {
        if (other == p)
            continue;
        c->m2cAddPlayer(other->name, other->data, observedAddress(*other));
        other->connection->m2cAddPlayer(p->name, p->data, observedAddress(*p));
    }
    for (const auto& [id, game] : mGames) {
        Player* sender = player(game.invite.sender.playerId);
        if (sender && sender->lobby == p->lobby)
            c->m2cAddGame(game.invite, game.invite.firstServerId, -1, game.started ? 0.0001f : -0.0f);
    }
    c->m2cChat(U32(SystemPlayerId), L"Welcome to the lobby, " + platform::FromWindows1252(p->name) + L".");
}

void LobbyServer::leaveLobby(ServerConnection* c, U32 lobbyId, bool reply)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    for (const auto& [id, game] : mGames) {
        if ((game.invite.sender.playerId == p->id || game.invite.receiver.playerId == p->id) && !game.started) {
            if (reply)
                c->m2cReplyLeaveLobby(lobbyId, false);
            return;
        }
    }
    const S32 old = p->lobby;
    p->lobby = -1;
    if (reply)
        c->m2cReplyLeaveLobby(lobbyId, true);
    for (Player* other : lobbyMembers(old))
        other->connection->m2cRemovePlayer(p->id);
}

void LobbyServer::logout(ServerConnection* c)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    cancelGamesOf(p->id, L"the other player left");
    for (auto it = mInvitations.begin(); it != mInvitations.end();) {
        const InviteData& inv = it->second;
        if (inv.sender.playerId == p->id || inv.receiver.playerId == p->id) {
            InviteData closed = inv;
            closed.state = SystemCanceled;
            const S32 otherId = inv.sender.playerId == p->id ? inv.receiver.playerId : inv.sender.playerId;
            if (Player* other = player(otherId))
                other->connection->m2cUpdateInvitationState(closed, L"the invitation was canceled");
            it = mInvitations.erase(it);
        } else {
            ++it;
        }
    }
    const S32 old = p->lobby;
    p->lobby = -1;
    p->connection = nullptr;
    for (Player* other : lobbyMembers(old))
        other->connection->m2cRemovePlayer(p->id);
    logprintf("lobbyd: player %d left", int(p->id));
}

void LobbyServer::chat(ServerConnection* c, U32 recipientId, const std::wstring& text)
{
    Player* p = playerOf(c);
    if (!p || p->lobby == -1)
        return;
    if (recipientId == AllPlayers) {
        // The sender shows its own line itself.
        for (Player* other : lobbyMembers(p->lobby))
            if (other != p)
                other->connection->m2cChat(U32(p->id), text);
    } else if (Player* to = player(S32(recipientId))) {
        to->connection->m2cChat(U32(p->id), text);
    }
}

void LobbyServer::requestOpenPort(ServerConnection* c, S32 target)
{
    Player* p = playerOf(c);
    Player* to = player(target);
    if (p && to && to != p)
        to->connection->m2cRequestOpenPort(p->id);
}

void LobbyServer::invite(ServerConnection* c, InviteData invitation, const std::wstring& message)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    invitation.sender.playerId = p->id; // nobody invites in another's name
    Player* to = player(invitation.receiver.playerId);
    auto refuse = [&](InviteState state) {
        InviteData answer = invitation;
        answer.state = state;
        c->m2cUpdateInvitationState(answer, L"");
    };
    if (!to || to == p || to->lobby != p->lobby || to->data.state != InLobby || to->data.status == NotAvailable) {
        refuse(PlayerUnavailable);
        return;
    }
    for (const auto& [id, inv] : mInvitations) {
        if (inv.sender.playerId == p->id && inv.receiver.playerId == to->id) {
            refuse(AlreadyInvited);
            return;
        }
    }
    if (invitation.sender.wager > p->data.spendableCoins() || invitation.sender.wager.amount < 0 ||
        invitation.receiver.wager.amount < 0) {
        InviteData answer = invitation;
        answer.state = Notice1;
        c->m2cUpdateInvitationState(answer, L"You do not have enough coins for that wager.");
        return;
    }
    invitation.invitationId = mNextInvitationId++;
    invitation.state = Pending;
    invitation.gameId = -1;
    invitation.firstServerId = -1;
    mInvitations[invitation.invitationId] = invitation;
    c->m2cUpdateInvitationState(invitation, message);
    to->connection->m2cUpdateInvitationState(invitation, message);
}

void LobbyServer::accept(ServerConnection* c, const InviteData& invitation)
{
    Player* p = playerOf(c);
    auto it = mInvitations.find(invitation.invitationId);
    if (!p || it == mInvitations.end() || it->second.receiver.playerId != p->id)
        return;
    InviteData inv = it->second;
    mInvitations.erase(it);
    Player* sender = player(inv.sender.playerId);
    if (!sender) {
        InviteData closed = inv;
        closed.state = AlreadyClosed;
        c->m2cUpdateInvitationState(closed, L"that invitation is closed");
        return;
    }
    if (inv.receiver.wager > p->data.spendableCoins()) {
        inv.state = Notice4;
        c->m2cUpdateInvitationState(inv, L"You do not have enough coins for that wager.");
        return;
    }
    inv.gameId = mNextGameId++;
    inv.firstServerId = (Random::readI() & 1) ? inv.sender.playerId : inv.receiver.playerId;
    inv.state = Accepted;
    Game& game = mGames[inv.gameId];
    game.invite = inv;
    game.senderReport.reset(inv.sender.playerId);
    game.receiverReport.reset(inv.receiver.playerId);
    sender->connection->m2cUpdateInvitationState(inv, L"the invitation was accepted");
    c->m2cUpdateInvitationState(inv, L"the invitation was accepted");
    for (Player* other : lobbyMembers(sender->lobby))
        if (other != sender && other != p)
            other->connection->m2cAddGame(inv, inv.firstServerId, -1, -float(inv.startDelaySeconds()) - 0.0f);
    Vector<IPAddress> receiverAddresses;
    receiverAddresses.push_back(observedAddress(*p));
    sender->connection->m2cArrangeSender(inv, receiverAddresses);
}

void LobbyServer::decline(ServerConnection* c, const InviteData& invitation, const std::wstring& message)
{
    Player* p = playerOf(c);
    auto it = mInvitations.find(invitation.invitationId);
    if (!p || it == mInvitations.end())
        return;
    InviteData inv = it->second;
    if (inv.sender.playerId != p->id && inv.receiver.playerId != p->id)
        return;
    mInvitations.erase(it);
    inv.state = inv.sender.playerId == p->id ? Canceled : Declined;
    for (S32 id : {inv.sender.playerId, inv.receiver.playerId})
        if (Player* q = player(id))
            q->connection->m2cUpdateInvitationState(inv, message);
}

void LobbyServer::arrangeResponse(ServerConnection* c, const InviteData& invitation, const ByteBufferPtr& data)
{
    Player* p = playerOf(c);
    auto it = mGames.find(invitation.gameId);
    if (!p || it == mGames.end() || it->second.invite.sender.playerId != p->id || it->second.arranged)
        return;
    if (data.isNull() || data->getBufferSize() != 48)
        return; // the bytes themselves are never logged
    Game& game = it->second;
    Player* receiver = player(game.invite.receiver.playerId);
    if (!receiver)
        return;
    game.arranged = true;
    game.startAt = Platform::getRealMilliseconds() + U32(game.invite.startDelaySeconds()) * 1000;
    Vector<IPAddress> senderAddresses;
    senderAddresses.push_back(observedAddress(*p));
    receiver->connection->m2cArrangeReceiver(game.invite, senderAddresses, data);
}

void LobbyServer::wager(ServerConnection* c, S32 gameId, S32 playerId, Coin amount)
{
    Player* p = playerOf(c);
    auto it = mGames.find(gameId);
    if (!p || it == mGames.end() || it->second.started || amount.amount <= 0 || amount > p->data.spendableCoins())
        return;
    Game& game = it->second;
    if (p->id == game.invite.sender.playerId || p->id == game.invite.receiver.playerId)
        return;
    if (playerId != game.invite.sender.playerId && playerId != game.invite.receiver.playerId)
        return;
    SpectatorWager w;
    w.bettorId = p->id;
    w.gameId = gameId;
    w.playerId = playerId;
    w.amount = amount;
    game.wagers.push_back(w);
    const float delay = float(S32(game.startAt - Platform::getRealMilliseconds())) / 1000.0f;
    for (Player* other : lobbyMembers(p->lobby))
        other->connection->m2cAnnounceSpectatorWager(w, delay > 0 ? delay : 0.0f);
}

void LobbyServer::gameDidNotStart(ServerConnection* c, S32 gameId)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    if (gameId == -1) {
        cancelGamesOf(p->id, L"the game did not start");
        return;
    }
    auto it = mGames.find(gameId);
    if (it != mGames.end() &&
        (it->second.invite.sender.playerId == p->id || it->second.invite.receiver.playerId == p->id))
        endGame(gameId, L"the game did not start", false);
}

void LobbyServer::cancelGamesOf(S32 playerId, const std::wstring& text)
{
    std::vector<S32> ids;
    for (const auto& [id, game] : mGames)
        if (game.invite.sender.playerId == playerId || game.invite.receiver.playerId == playerId)
            ids.push_back(id);
    for (S32 id : ids) {
        Game& game = mGames[id];
        // Leaving a game in play gives it up, whether or not the Surrendered report (or the
        // other side's OpponentSurrendered report) got here first.
        if (game.started) {
            PlayerGameData& left =
                playerId == game.invite.sender.playerId ? game.senderReport : game.receiverReport;
            PlayerGameData& stayed =
                playerId == game.invite.sender.playerId ? game.receiverReport : game.senderReport;
            if (!left.isFinished() && stayed.state != Finished) {
                left.playerId = playerId;
                left.state = Surrendered;
            }
        }
        endGame(id, text, game.started);
    }
}

void LobbyServer::gameUpdate(ServerConnection* c, S32 gameId, const PlayerGameData& report)
{
    Player* p = playerOf(c);
    auto it = mGames.find(gameId);
    if (!p || it == mGames.end() || report.playerId != p->id)
        return;
    Game& game = it->second;
    PlayerGameData& slot = p->id == game.invite.sender.playerId ? game.senderReport : game.receiverReport;
    if (p->id != game.invite.sender.playerId && p->id != game.invite.receiver.playerId)
        return;
    slot = report;
    logprintf("lobbyd: game %d report from player %d: state %d, points %d:%d", int(gameId), int(p->id),
              int(report.state), int(report.points), int(report.opponentPoints));
    record(JsonRecord("report")
               .add("game", gameId)
               .add("player", p->name)
               .add("state", int(report.state))
               .add("points", std::to_string(report.points) + ":" + std::to_string(report.opponentPoints)));
    for (Player* other : lobbyMembers(p->lobby))
        other->connection->m2cAnnounceGameUpdate(gameId, report);
    // A surrender decides the game at once: the side that gave up may never report again (it
    // left the match, or the lobby), so its report is completed here.
    if (game.started && (report.state == Surrendered || report.state == OpponentSurrendered)) {
        PlayerGameData& other = &slot == &game.senderReport ? game.receiverReport : game.senderReport;
        if (!other.isFinished()) {
            other.playerId = &slot == &game.senderReport ? game.invite.receiver.playerId : game.invite.sender.playerId;
            other.state = report.state == Surrendered ? OpponentSurrendered : Surrendered;
        }
    }
    if (game.senderReport.isFinished() && game.receiverReport.isFinished())
        endGame(gameId, L"", true);
}

void LobbyServer::endGame(S32 gameId, const std::wstring& text, bool settle)
{
    auto it = mGames.find(gameId);
    if (it == mGames.end())
        return;
    Game game = it->second;
    mGames.erase(it);
    Player* sender = player(game.invite.sender.playerId);
    Player* receiver = player(game.invite.receiver.playerId);
    std::wstring message = text;
    if (settle) {
        std::vector<SettledBet> settledBets;
        std::vector<Player*> changed = {sender, receiver};
        // The winner has more points, or the other side gave up.
        const PlayerGameData& s = game.senderReport;
        const PlayerGameData& r = game.receiverReport;
        S32 winner = -1;
        const bool senderGaveUp = s.state == Surrendered || r.state == OpponentSurrendered;
        const bool receiverGaveUp = r.state == Surrendered || s.state == OpponentSurrendered;
        if (senderGaveUp != receiverGaveUp)
            winner = senderGaveUp ? game.invite.receiver.playerId : game.invite.sender.playerId;
        else if (r.points != s.points)
            winner = r.points > s.points ? game.invite.receiver.playerId : game.invite.sender.playerId;
        Player* w = winner == game.invite.sender.playerId ? sender : winner == -1 ? nullptr : receiver;
        Player* l = w == sender ? receiver : w ? sender : nullptr;
        if (w) {
            const Coin stake = w == sender ? game.invite.receiver.wager : game.invite.sender.wager;
            w->data.storedCoins += stake;
            w->data.victories += 1;
            w->data.experience += 10;
            if (l)
                l->data.storedCoins += Coin(-stake.amount);
            for (const SpectatorWager& bet : game.wagers)
                if (Player* b = player(bet.bettorId)) {
                    const bool won = bet.playerId == winner;
                    b->data.storedCoins += won ? bet.amount : Coin(-bet.amount.amount);
                    settledBets.push_back({gameId, b->id, bet.playerId, bet.amount, won});
                    changed.push_back(b);
                    record(JsonRecord("bet")
                               .add("game", gameId)
                               .add("bettor", b->name)
                               .add("on", bet.playerId)
                               .add("amount", bet.amount.amount)
                               .add("won", won)
                               .add("coins", b->data.storedCoins.amount));
                }
            if (message.empty())
                message = platform::FromWindows1252(w->name) + L" wins the game";
        }
        for (Player* q : {sender, receiver})
            if (q) {
                q->data.battles += 1;
                q->data.experience += 5;
            }
        const Coin stake = !w ? Coin() : w == sender ? game.invite.receiver.wager : game.invite.sender.wager;
        SettledGame settled;
        settled.id = gameId;
        settled.invite = game.invite;
        settled.senderReport = s;
        settled.receiverReport = r;
        settled.winnerId = w ? w->id : NoId;
        settled.stake = stake;
        settled.outcome = w ? "won" : "draw";
        persist(settled, changed, settledBets);
        JsonRecord line("game");
        line.add("id", gameId);
        if (w)
            line.add("winner", w->name);
        else
            line.addNull("winner");
        line.add("stake", stake.amount)
            .add("points", std::to_string(s.points) + ":" + std::to_string(r.points))
            .add("speed", int(std::max(s.ballSpeed, r.ballSpeed)));
        for (Player* q : {sender, receiver})
            if (q)
                line.add(q == sender ? "sender" : "receiver", describe(*q));
        record(line);
    }
    std::vector<Player*> audience;
    for (auto& [id, p] : mPlayers)
        if (p.connection && p.lobby != -1)
            audience.push_back(&p);
    for (Player* q : audience) {
        q->connection->m2cAnnounceGameEnd(gameId, game.senderReport, game.receiverReport, message);
        if (settle) {
            if (sender)
                q->connection->m2cUpdatePlayer(sender->data);
            if (receiver)
                q->connection->m2cUpdatePlayer(receiver->data);
            // The bettors' coins changed too.
            for (const SpectatorWager& bet : game.wagers)
                if (Player* b = player(bet.bettorId); b && b != sender && b != receiver)
                    q->connection->m2cUpdatePlayer(b->data);
        }
    }
    if (!settle && !game.started) {
        InviteData canceled = game.invite;
        canceled.state = SystemCanceled;
        for (Player* q : {sender, receiver})
            if (q)
                q->connection->m2cUpdateInvitationState(canceled, text);
    }
}

void LobbyServer::skillAssign(ServerConnection* c, const PlayerData& wanted)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    PlayerData& d = p->data;
    const int added = (int(wanted.size) - d.size) + (int(wanted.dexterity) - d.dexterity) + (int(wanted.power) - d.power);
    const bool ok = wanted.size >= d.size && wanted.dexterity >= d.dexterity && wanted.power >= d.power &&
                    added <= d.unassignedPoints;
    if (ok) {
        d.size = wanted.size;
        d.dexterity = wanted.dexterity;
        d.power = wanted.power;
        d.unassignedPoints = U8(d.unassignedPoints - added);
    }
    if (ok && !mStore->savePlayer(p->id, d))
        logprintf("lobbyd: cannot store player %d: %s", int(p->id), mStore->error().c_str());
    c->m2cConfirmSkillAssign(ok);
    c->m2cUpdatePlayer(d);
    record(JsonRecord("skill").add("ok", ok).merge(describe(*p)));
    if (ok)
        for (Player* other : lobbyMembers(p->lobby))
            if (other != p)
                other->connection->m2cUpdatePlayer(d);
}

void LobbyServer::playerUpdate(ServerConnection* c, PlayerState state, PlayerStatus status, PlayerWindow window)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    p->data.state = state;
    p->data.status = status;
    p->data.window = window;
    if (p->lobby == -1)
        c->m2cUpdatePlayer(p->data);
    for (Player* other : lobbyMembers(p->lobby))
        other->connection->m2cUpdatePlayer(p->data);
}

void LobbyServer::submitTopScore(ServerConnection* c, S32 score)
{
    Player* p = playerOf(c);
    if (!p || score <= 0)
        return;
    // The score is the logged-in player's, whatever name came.
    if (!mStore->addTopScore(p->id, p->name.substr(0, 255), score, int64_t(std::time(nullptr))))
        logprintf("lobbyd: cannot store a top score: %s", mStore->error().c_str());
    record(JsonRecord("topscore").add("player", p->name).add("score", score));
}

void LobbyServer::topScorePageCount(ServerConnection* c, TopScoreData::Type list)
{
    const size_t count = mStore->topScores(list, int64_t(std::time(nullptr)), TopScoreListLength).size();
    c->m2cUpdateTopScorePageCount(list, S32((count + TopScorePageSize - 1) / TopScorePageSize));
}

void LobbyServer::topScorePage(ServerConnection* c, TopScoreData::Type list, S32 page)
{
    const std::vector<TopScoreData> l = mStore->topScores(list, int64_t(std::time(nullptr)), TopScoreListLength);
    Vector<TopScoreData> entries;
    if (page >= 0)
        for (size_t i = size_t(page) * TopScorePageSize; i < l.size() && entries.size() < TopScorePageSize; ++i)
            entries.push_back(l[i]);
    c->m2cUpdateTopScorePage(list, page, entries);
}

} // namespace lobbyd
