/*
 * Runs the lobby: calls from clients arrive on a ServerConnection, are forwarded to the active
 * LobbyServer and change its maps of players, invitations and games. A log-in waits for the
 * password workers and is completed by finishLogins. An accepted invitation becomes a game, which
 * is arranged, started by tick, reported on by its players and closed in endGame, where stakes,
 * bets and experience move. Player entries outlive their connections, so a game can be settled
 * with someone who has left. Nothing here takes a lock, so the methods belong on one thread.
 */
#include "LobbyServer.h"

#include "Names.h"
#include "ChatRules.h"
#include "Levels.h"

#include "net/NetworkClasses.h"
#include "platform/Text.h"

#include "netlib/Crypto.h"
#include "netlib/Log.h"
#include "netlib/Platform.h"
#include "netlib/Random.h"

#include <algorithm>
#include <ctime>
#include <set>

using namespace TNL;

namespace lobbyd {

namespace {
// Set as the last step of the constructor and cleared in the destructor. Connections reach the
// server only through it, so a process has one active server at a time and calls that come while
// it is null are dropped.
LobbyServer* gActive = nullptr;
// As the recipient of a chat line this means the sender's whole lobby. No account is looked up for
// it.
constexpr U32 AllPlayers = 0xFFFFFFFF;
const wchar_t* const DidNotStartText = L"the game did not start";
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

// Each use defines one RPC handler whose body can name the server as s. The body has to be a
// single expression statement, which is why the lobby list below is built inside a lambda.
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
    if (LobbyServer* s = gActive)
        s->tournamentData(this, tournamentId);
}

// ---- the server ---------------------------------------------------------------------------

LobbyServer::LobbyServer(const Address& bindAddress, const LobbyOptions& options) : mOptions(options)
{
    LinkNetworkClasses();
    mStore = std::make_unique<Store>(options.databasePath);
    if (!mStore->isOpen())
        logprintf("lobbyd: %s", mStore->error().c_str());
    // Numbering goes on after the last game id the store reports, so games of this run do not
    // reuse the ids of settled ones.
    mNextGameId = mStore->lastGameId() + 1;
    mPasswords = std::make_unique<PasswordWorkers>(options.passwordThreads, options.passwordCost);
    // Registered only while this server runs, so a client in the same process still finds
    // its own class under the same name.
    mRegistration = std::make_unique<NetConnectionRep>(&ServerConnection::dynClassRep, true);
    mInterface = new NetInterface(bindAddress);
    // Required only when it is also offered: demanding a key exchange without having a key to
    // offer would leave clients no way in.
    mInterface->setRequiresKeyExchange(options.requireKeyExchange && options.offerKeyExchange);
    // Without a valid key in the options a fresh one is made for this run. It differs at the next
    // start, so a client that pins the server's key needs the one from the options.
    if (options.offerKeyExchange)
        mInterface->setPrivateKey(options.key.isValid() ? options.key.getPointer() : new AsymmetricKey(20));
    mInterface->setPuzzleDifficulty(options.puzzleDifficulty);
    // The book reports its changes through this listener and does not know the store. During a
    // settlement saveStandings collects the rows instead of writing them.
    mTournaments.setChangeListener([this](const Tournament& t) { saveStandings(t); });
    gActive = this;
}

bool LobbyServer::loadTournaments(const std::string& path, std::string* error)
{
    if (!mTournaments.load(path, error))
        return false;
    restoreTournaments();
    return true;
}

void LobbyServer::restoreTournaments()
{
    // The file gives the line-up and where it started; the records what happened since.
    for (S32 id : mStore->endedTournaments())
        mTournaments.restoreEnded(id);
    for (const auto& [id, t] : mTournaments.all()) {
        const std::vector<StoredStanding> rows = mStore->loadTournamentStandings(id);
        if (rows.empty())
            continue;
        // Matches are gathered first and applied after the loop, so that t.players is not modified
        // while it is being walked.
        std::vector<std::pair<std::string, StoredStanding>> found;
        for (const auto& [key, standing] : t.players) {
            // Stored rows carry account ids while the line-up is keyed by name, so each key is
            // turned into an id. A name without an account gives NoId and matches no row.
            const S32 playerId = accountId(key);
            for (const StoredStanding& row : rows)
                if (row.playerId == playerId && playerId != NoId)
                    found.emplace_back(key, row);
        }
        for (const auto& [key, row] : found)
            mTournaments.restoreStanding(id, key, row.battles, row.victories);
    }
    for (const StoredTrophies& kept : mStore->unclaimedTrophies())
        mTournaments.restoreTrophies(kept.key, {int16_t(kept.gold), int16_t(kept.silver), int16_t(kept.bronze)});
}

// Looks among the accounts logged in during this run first, then in the store. A hit in the store
// is not added to mAccounts, because entries there go together with a Player in mPlayers.
S32 LobbyServer::accountId(const std::string& name)
{
    const std::string key = NameKey(name);
    if (auto it = mAccounts.find(key); it != mAccounts.end())
        return it->second;
    StoredAccount account;
    return mStore->findAccount(key, &account) ? account.id : NoId;
}

// Runs whenever the tournament book reports a change. A member without an account has no id to
// store a row under and is left out.
void LobbyServer::saveStandings(const Tournament& t)
{
    std::vector<StoredStanding> rows;
    for (const auto& [key, s] : t.players)
        if (const S32 id = accountId(key); id != NoId)
            rows.push_back({t.data.id, id, s.battles, s.victories, s.rank, s.victoryValue});
    // While endGame pays out a game, the sink points at that settlement's list: the rows are only
    // appended, and reach the store together with the coins and experience of the same game.
    // Outside a payout they are stored alone, with an empty SettledGame.
    if (mStandingSink) {
        mStandingSink->insert(mStandingSink->end(), rows.begin(), rows.end());
        return;
    }
    if (!rows.empty() && !mStore->saveSettlement(SettledGame(), {}, {}, rows))
        logprintf("lobbyd: cannot store the standings of tournament %d: %s", int(t.data.id), mStore->error().c_str());
}

LobbyServer::~LobbyServer()
{
    // Closed while gActive is still set, so that a logout caused by the closing still reaches this
    // server and ends the player's games. Clearing the pointer first would turn
    // onConnectionTerminated into a no-op.
    mInterface->closeAllConnections("server shutdown");
    gActive = nullptr;
    mInterface = nullptr;
    mRegistration.reset();
}

// The order lets one pass do as much as possible: packets are read first so their handlers act
// now, and finished password checks are answered before processConnections, so the answers can go
// out in the same tick.
void LobbyServer::tick()
{
    // A reference of its own keeps the interface alive for the calls below even if mInterface is
    // reset meanwhile.
    RefPtr<NetInterface> hold = mInterface;
    hold->checkIncomingPackets();
    finishLogins();
    hold->processConnections();
    const U32 now = Platform::getRealMilliseconds();
    for (auto& [id, game] : mGames) {
        // The unsigned difference read as signed stays right when the millisecond counter wraps.
        // With startAt 0xFFFFFFF0 and now 0x10 the difference is 32, so the start is due, although
        // now is the smaller number.
        if (game.arranged && !game.started && S32(now - game.startAt) >= 0) {
            game.started = true;
            // From the start signal on, a report must come within this limit. If none does,
            // checkDeadlines finds the game unplayed and voids it.
            game.deadline = now + StartLimitMs;
            for (auto& [pid, p] : mPlayers)
                if (p.connection && p.lobby != -1)
                    p.connection->m2cStartGameNow(id);
        }
    }
    checkDeadlines(now);
    const int64_t seconds = unixNow();
    // Looked at no more than once a second, since end times are whole seconds while tick may run
    // far more often.
    if (seconds >= mNextTournamentCheck) {
        mNextTournamentCheck = seconds + 1;
        // Collected before ending them, so that endTournament is free to change the book without
        // disturbing this loop.
        std::vector<S32> due;
        for (const auto& [id, t] : mTournaments.all())
            if (!t.over && seconds >= t.endsAt)
                due.push_back(id);
        for (S32 id : due)
            endTournament(id);
    }
}

int64_t LobbyServer::unixNow() const
{
    return mOptions.clock ? mOptions.clock() : int64_t(std::time(nullptr));
}

void LobbyServer::checkDeadlines(U32 now)
{
    // endGame erases from mGames, which would invalidate the iterator of this loop, so the ids are
    // gathered first. A deadline of 0 means that none is running, and the signed difference copes
    // with a wrapped counter as in tick.
    std::vector<S32> due;
    for (const auto& [id, game] : mGames)
        if (game.deadline != 0 && S32(now - game.deadline) >= 0)
            due.push_back(id);
    for (S32 id : due) {
        // Under way, one side's result stands alone; else the start never came about.
        if (isPlayed(id))
            endGame(id, Outcome::Disputed, L"the other player never reported the result");
        else
            endGame(id, Outcome::Void, DidNotStartText);
    }
}

// Tells the caller how long it may sleep without delaying a start signal. If the interface allows
// 1000 ms and an arranged game starts in 300 ms, the answer is 300. A start already past gives 0;
// without the signed test its unsigned difference would look like a wait of weeks.
U32 LobbyServer::idleWait()
{
    U32 wait = mInterface->idleWait();
    const U32 now = Platform::getRealMilliseconds();
    for (const auto& [id, game] : mGames)
        if (game.arranged && !game.started)
            wait = std::min(wait, S32(game.startAt - now) > 0 ? game.startAt - now : 0);
    return wait;
}

// Finds a player only while connected, so callers may use the connection of the result without
// testing it.
LobbyServer::Player* LobbyServer::player(S32 id)
{
    auto it = mPlayers.find(id);
    return it == mPlayers.end() || it->second.connection.isNull() ? nullptr : &it->second;
}

// Also finds players who have left since they logged in. Settling needs this: a loser who hangs up
// still pays, and a bettor who is gone is still paid.
LobbyServer::Player* LobbyServer::account(S32 id)
{
    auto it = mPlayers.find(id);
    return it == mPlayers.end() ? nullptr : &it->second;
}

// True from the moment an invitation is accepted until endGame removes the game. invite and accept
// both ask it, which keeps a player to one game of its own; bets on other people's games do not
// count.
bool LobbyServer::hasOwnGame(S32 playerId) const
{
    for (const auto& [id, game] : mGames)
        if (game.invite.sender.playerId == playerId || game.invite.receiver.playerId == playerId)
            return true;
    return false;
}

Coin LobbyServer::freeCoins(const Player& p) const
{
    // Coins move at the end only: what the open bets and stakes may still take is not there
    // to put up again.
    Coin committed;
    for (const auto& [id, g] : mGames) {
        for (const SpectatorWager& bet : g.wagers)
            if (bet.bettorId == p.id)
                committed += bet.amount;
        if (g.invite.sender.playerId == p.id)
            committed += g.invite.sender.wager;
        else if (g.invite.receiver.playerId == p.id)
            committed += g.invite.receiver.wager;
    }
    // With 110 spendable coins, a stake of 20 in an own game and a bet of 15 on another one, 75
    // are left to put up.
    return Coin(p.data.spendableCoins().amount - committed.amount);
}

// Cleaned only for display. p.name stays as stored, because the tournament book is asked by that
// name.
std::string LobbyServer::shownName(const Player& p) const
{
    return CleanName(p.name);
}

// Turns a connection into its logged-in player, or null before log-in and when the player is now
// on another connection. Handlers use it rather than an id from the message, so a client can act
// only for itself.
LobbyServer::Player* LobbyServer::playerOf(ServerConnection* c)
{
    Player* p = player(c->playerId);
    return p && p->connection.getPointer() == c ? p : nullptr;
}

// A lobby of -1 means being in none. It yields an empty list, so that players outside the lobbies
// are not treated as if they shared one.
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
        // Counted from mPlayers on each call, so there is no separate counter to keep in step when
        // someone enters, leaves or loses the connection.
        for (const auto& [id, p] : mPlayers)
            if (p.connection && p.lobby == i)
                ++l.playerCount;
        list.push_back(l);
    }
    return list;
}

// First half of a log-in: whatever can be refused without hashing is refused here, then the
// password goes to the workers. mPlayers is left alone until finishLogin knows the result.
void LobbyServer::login(ServerConnection* c, const std::string& name, const std::string& password)
{
    if (c->playerId != -1)
        return;
    // One check at a time for each connection: a repeated request is ignored without an answer
    // while the first is still pending.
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
    // A name is busy when its player is connected or when another connection is having a password
    // checked for it. Without the second test two clients could pass side by side, and both take
    // over or create the same account.
    bool busy = found != mAccounts.end() && player(found->second);
    for (const auto& [ticket, other] : mPendingLogins)
        busy = busy || other.key == pending.key;
    if (busy) {
        c->m2cLoginResult(false, -1, L"That player is already logged in.");
        return;
    }
    // For an unknown name the account stays blank. Its empty hash makes the worker create a new
    // one instead of checking, so the first log-in under a name also sets its password.
    if (!mStore->findAccount(pending.key, &pending.account))
        pending.account = StoredAccount();
    PasswordWorkers::Job job;
    // The ticket is all that links a result to its log-in, since the job carries neither the
    // connection nor the name.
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
        // Copied because the entry is erased before it is used. Once erased, it no longer blocks
        // the name or the connection, so a refused client can try again straight away.
        const PendingLogin pending = it->second;
        mPendingLogins.erase(it);
        finishLogin(pending, result);
    }
}

void LobbyServer::finishLogin(const PendingLogin& pending, const PasswordWorkers::Result& result)
{
    ServerConnection* c = pending.connection.getPointer();
    // The client may have gone while the hash was computed. The result is then dropped, and a new
    // name gets no account.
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
        // Start values of a new player, set before the record is first stored. The 100 is
        // LevelThresholds[1] less zero experience, the same figure SetLevelFields works out
        // further down.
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
    // An id of -1 marks an entry that the line above has just made. A player who logged in earlier
    // in this run keeps the data in memory, which settlements have kept current, while
    // pending.account was read before the password check.
    if (p.id == -1) {
        p.id = id;
        p.name = account.name;
        p.data = account.data;
        p.data.playerId = id;
        p.dailyGrantDay = account.dailyGrantDay;
    }
    p.connection = c;
    p.lobby = -1;
    // Each log-in starts afresh: in the lobby, available, awake; the day's coins once a day.
    p.data.state = InLobby;
    p.data.status = Available;
    p.data.window = Open;
    // Whole days since 1970 in UTC: 86399 seconds is still day 0 and 86400 is day 1. The call also
    // updates p.dailyGrantDay, so a second log-in on the same day grants nothing.
    const bool granted = GrantDailyCoins(p.data, p.dailyGrantDay, unixNow() / 86400);
    SetLevelFields(p.data);
    mTournaments.applyTo(p.data, p.name);
    // Trophies won while the name had no account yet. They move into the player's own record here,
    // which is saved before the kept row is set to zero; the other order could lose them in a
    // crash between the two writes.
    const Trophies won = mTournaments.takeTrophies(p.name);
    const bool hasWon = won.gold != 0 || won.silver != 0 || won.bronze != 0;
    p.data.goldTrophies = S16(p.data.goldTrophies + won.gold);
    p.data.silverTrophies = S16(p.data.silverTrophies + won.silver);
    p.data.bronzeTrophies = S16(p.data.bronzeTrophies + won.bronze);
    if ((granted || hasWon) && !mStore->savePlayer(id, p.data, p.dailyGrantDay))
        logprintf("lobbyd: cannot store player %d: %s", int(id), mStore->error().c_str());
    if (hasWon && !mStore->saveUnclaimedTrophies({pending.key, 0, 0, 0}))
        logprintf("lobbyd: cannot store the trophies of player %d: %s", int(id), mStore->error().c_str());
    // From here on playerOf accepts the connection. Until this line its other requests are ignored
    // or refused as coming from nobody.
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

// The log-in, skill and game lines of the state log all take their player fields from here, so a
// field added or renamed changes each of them.
JsonRecord LobbyServer::describe(const Player& p) const
{
    const PlayerData& d = p.data;
    JsonRecord r;
    r.add("player", p.name)
        .add("id", p.id)
        .add("coins", d.storedCoins.amount)
        .add("daily", d.dailyCoins.amount)
        .add("level", int(d.level))
        .add("experience", d.experience)
        .add("battles", int(d.battles))
        .add("victories", d.victories)
        .add("size", int(d.size))
        .add("dexterity", int(d.dexterity))
        .add("power", int(d.power))
        .add("unassigned", int(d.unassignedPoints));
    return r;
}

// Stores one settlement in a single call. Player data is copied as it stands now, so all changes
// must be made before calling. Null players are skipped, and one listed twice is stored once.
bool LobbyServer::persist(const SettledGame& game, const std::vector<Player*>& players,
                          const std::vector<SettledBet>& bets, const std::vector<StoredStanding>& standings)
{
    std::vector<std::pair<S32, PlayerData>> changed;
    for (Player* q : players)
        if (q && std::none_of(changed.begin(), changed.end(), [&](const auto& e) { return e.first == q->id; }))
            changed.emplace_back(q->id, q->data);
    if (mStore->saveSettlement(game, changed, bets, standings))
        return true;
    logprintf("lobbyd: cannot store the settlement of game %d: %s", int(game.id), mStore->error().c_str());
    return false;
}

void LobbyServer::enterLobby(ServerConnection* c, U32 lobbyId)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    // Tested before the old lobby is left, so a refused player stays where it was. The id is
    // compared unsigned, which rules out negative lobby numbers before the cast.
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
    c->m2cAddPlayer(shownName(*p), p->data, observedAddress(*p));
    // Introductions go both ways in one pass: the newcomer receives each member, and each member
    // receives the newcomer.
    for (Player* other : lobbyMembers(p->lobby)) {
        if (other == p)
            continue;
        c->m2cAddPlayer(shownName(*other), other->data, observedAddress(*other));
        other->connection->m2cAddPlayer(shownName(*p), p->data, observedAddress(*p));
    }
    // Sent after the player entries, because an allowance names the other player by id.
    sendTournamentAllowances(*p);
    for (const auto& [id, game] : mGames) {
        // A game holds no lobby number of its own; it is listed in the lobby where its sender is
        // now. A game whose sender is no longer connected is not listed.
        Player* sender = player(game.invite.sender.playerId);
        if (sender && sender->lobby == p->lobby)
            c->m2cAddGame(game.invite, game.invite.firstServerId, -1, game.started ? 0.0001f : -0.0f);
    }
    c->m2cChat(U32(SystemPlayerId), L"Welcome to the lobby, " + platform::FromWindows1252(shownName(*p)) + L".");
}

void LobbyServer::leaveLobby(ServerConnection* c, U32 lobbyId, bool reply)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    // An own game that is accepted but not yet started holds the player here, and the request is
    // refused. A started one does not: it is given up below. logout has no such test, since a lost
    // connection cannot be refused.
    for (const auto& [id, game] : mGames) {
        if ((game.invite.sender.playerId == p->id || game.invite.receiver.playerId == p->id) && !game.started) {
            if (reply)
                c->m2cReplyLeaveLobby(lobbyId, false);
            return;
        }
    }
    // Leaving gives up a game in play and closes the invitations: the other side is told.
    cancelGamesOf(p->id, L"the other player left");
    closeInvitationsOf(p->id, L"the invitation was canceled", false);
    // The old lobby is remembered and p->lobby cleared before the others are told, so the leaver
    // is not among them. Games were ended earlier, while the player still had a lobby and so
    // belonged to the audience of endGame.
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
    closeInvitationsOf(p->id, L"the invitation was canceled", false);
    const S32 old = p->lobby;
    p->lobby = -1;
    // Only the connection is dropped. The entry stays in mPlayers because open bets may still have
    // to be settled against this player's coins, and the next log-in picks up the same data.
    p->connection = nullptr;
    for (Player* other : lobbyMembers(old))
        other->connection->m2cRemovePlayer(p->id);
    logprintf("lobbyd: player %d left", int(p->id));
}

// Withdraws the open invitations that a player sent or received. tellSelf is false when the player
// is leaving and true when a new game displaces them, since then both screens have a row to close.
void LobbyServer::closeInvitationsOf(S32 playerId, const std::wstring& text, bool tellSelf)
{
    for (auto it = mInvitations.begin(); it != mInvitations.end();) {
        const InviteData& inv = it->second;
        if (inv.sender.playerId == playerId || inv.receiver.playerId == playerId) {
            InviteData closed = inv;
            closed.state = SystemCanceled;
            for (S32 id : {inv.sender.playerId, inv.receiver.playerId})
                if (Player* q = player(id); q && (tellSelf || id != playerId))
                    q->connection->m2cUpdateInvitationState(closed, text);
            it = mInvitations.erase(it);
        } else {
            ++it;
        }
    }
}

void LobbyServer::chat(ServerConnection* c, U32 recipientId, const std::wstring& text)
{
    Player* p = playerOf(c);
    if (!p || p->lobby == -1)
        return;
    // Cleaned before the empty test, so a text made up of control characters alone is dropped like
    // an empty one.
    const std::wstring line = CleanChat(text);
    if (line.empty())
        return;
    if (recipientId == AllPlayers) {
        // The sender shows its own line itself.
        for (Player* other : lobbyMembers(p->lobby))
            if (other != p)
                other->connection->m2cChat(U32(p->id), line);
    } else if (Player* to = player(S32(recipientId))) {
        // A private line needs no shared lobby, only a connected recipient. For an absent one it
        // is dropped without notice to the sender.
        to->connection->m2cChat(U32(p->id), line);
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
    // Answers the sender alone, with the invitation as it stands and a new state. Nothing is
    // stored and the receiver hears nothing.
    auto refuse = [&](InviteState state, const std::wstring& text) {
        InviteData answer = invitation;
        answer.state = state;
        c->m2cUpdateInvitationState(answer, text);
    };
    if (hasOwnGame(p->id)) {
        refuse(Notice1, L"You cannot invite while your own game is starting or running.");
        return;
    }
    // One answer covers all the reasons, from being in another lobby to having a game of one's
    // own. Inviting oneself ends here too.
    if (!to || to == p || to->lobby != p->lobby || to->data.state != InLobby || to->data.status == NotAvailable ||
        hasOwnGame(to->id)) {
        refuse(PlayerUnavailable, L"");
        return;
    }
    // Only the same direction counts as a repeat: while A's invitation to B is open, B may still
    // invite A.
    for (const auto& [id, inv] : mInvitations) {
        if (inv.sender.playerId == p->id && inv.receiver.playerId == to->id) {
            refuse(AlreadyInvited, L"");
            return;
        }
    }
    if (invitation.isTournament()) {
        // The sides, their worth and the settings are the tournaments', whatever came.
        const Tournament* mine = mTournaments.tournamentOf(p->name);
        const Tournament* theirs = mTournaments.tournamentOf(to->name);
        if (!mine || !theirs || !mTournaments.allowed(p->name, to->name)) {
            refuse(Notice1, L"A tournament game with that player is not possible now.");
            return;
        }
        // Sender and receiver may come from different tournaments, so each keeps its own id, while
        // the court and rules are taken from the sender's. Wagers are cleared because payOut moves
        // no stake in a tournament game.
        invitation.sender.tournamentId = mine->data.id;
        invitation.receiver.tournamentId = theirs->data.id;
        invitation.sender.worth = p->data.victoryValue;
        invitation.receiver.worth = to->data.victoryValue;
        invitation.sender.wager = invitation.receiver.wager = Coin();
        const TournamentData& t = mine->data;
        invitation.court = t.court;
        invitation.drag = t.drag;
        invitation.rules = t.rules;
        invitation.gravity = t.gravity;
        invitation.rotation = t.rotation;
        invitation.maxScore = t.maxScore;
        invitation.gameWait = t.gameWait;
    } else {
        // Clears whatever the client put in the tournament fields, so an ordinary game cannot
        // carry a worth or a tournament id.
        invitation.sender.tournamentId = invitation.receiver.tournamentId = -1;
        invitation.sender.worth = invitation.receiver.worth = 0;
    }
    // Negative wagers are refused because freeCoins subtracts stakes, and a negative one would add
    // to what a player may put up. Whether the receiver can afford its side is checked in accept,
    // when that player agrees to it.
    if (invitation.sender.wager > freeCoins(*p) || invitation.sender.wager.amount < 0 ||
        invitation.receiver.wager.amount < 0) {
        refuse(Notice1, L"You do not have enough coins for that wager.");
        return;
    }
    // These fields are the server's to set, so values sent by the client are overwritten before
    // anything is stored. The game id stays -1 until the invitation is accepted.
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
    // The stored terms are used from here on; of the client's message only the invitation id
    // counted. Wagers and rules are therefore those that invite checked.
    InviteData inv = it->second;
    // Removed at once, whatever follows: an invitation can be accepted a single time, even when
    // the answer is a refusal. It also keeps the closing of other invitations below from canceling
    // this one.
    mInvitations.erase(it);
    Player* sender = player(inv.sender.playerId);
    if (!sender) {
        InviteData closed = inv;
        closed.state = AlreadyClosed;
        c->m2cUpdateInvitationState(closed, L"that invitation is closed");
        return;
    }
    // Refused: the receiver reads why, both rows are closed.
    auto refuse = [&](const std::wstring& why, const std::wstring& toSender) {
        InviteData answer = inv;
        answer.state = Notice4;
        c->m2cUpdateInvitationState(answer, why);
        answer.state = SystemCanceled;
        c->m2cUpdateInvitationState(answer, why);
        sender->connection->m2cUpdateInvitationState(answer, toSender);
    };
    if (hasOwnGame(p->id)) {
        refuse(L"You cannot accept while your own game is starting or running.", L"the other player is in another game");
        return;
    }
    // Asked again although invite asked it too, because either side may have started another game
    // while the invitation was open.
    if (hasOwnGame(sender->id)) {
        refuse(L"That player is already in another game.", L"you are already in another game");
        return;
    }
    if (inv.isTournament() && !mTournaments.allowed(sender->name, p->name)) {
        refuse(L"That tournament game is no longer possible.", L"that tournament game is no longer possible");
        return;
    }
    if (inv.receiver.wager > freeCoins(*p)) {
        refuse(L"You do not have enough coins for that wager.", L"the other player has not enough coins for that wager");
        return;
    }
    inv.gameId = mNextGameId++;
    // The lowest bit of a random number chooses: 1 gives the sender, 0 the receiver.
    inv.firstServerId = (Random::readI() & 1) ? inv.sender.playerId : inv.receiver.playerId;
    inv.state = Accepted;
    Game& game = mGames[inv.gameId];
    game.invite = inv;
    game.senderReport.reset(inv.sender.playerId);
    game.receiverReport.reset(inv.receiver.playerId);
    // The sender's arrangement data must come within this time. arrangeResponse clears the limit;
    // otherwise checkDeadlines voids the game.
    game.deadline = Platform::getRealMilliseconds() + ArrangeLimitMs;
    sender->connection->m2cUpdateInvitationState(inv, L"the invitation was accepted");
    c->m2cUpdateInvitationState(inv, L"the invitation was accepted");
    // One own game at a time: the two players' other invitations are closed.
    closeInvitationsOf(sender->id, L"the player has started another game", true);
    closeInvitationsOf(p->id, L"the player has started another game", true);
    for (Player* other : lobbyMembers(sender->lobby))
        if (other != sender && other != p)
            other->connection->m2cAddGame(inv, inv.firstServerId, -1, -float(inv.startDelaySeconds()) - 0.0f);
    Vector<IPAddress> receiverAddresses;
    // The exchange has two halves. The sender first gets the receiver's address as seen from here,
    // and its answer comes in through arrangeResponse, which passes the sender's address and data
    // on to the receiver.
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
    // Either side may close an open invitation, and its state tells them apart: Canceled when the
    // sender did it, Declined when the receiver did. An id that is no longer open was ignored
    // above, so two closing messages that cross do no harm.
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
    // Only the sender's first valid answer counts. A later one would move the start time that the
    // receiver has been working with.
    if (!p || it == mGames.end() || it->second.invite.sender.playerId != p->id || it->second.arranged)
        return;
    // Data of another size is ignored and the game stays unarranged, so the limit set in accept
    // keeps running.
    if (data.isNull() || data->getBufferSize() != 48)
        return; // the bytes themselves are never logged
    Game& game = it->second;
    Player* receiver = player(game.invite.receiver.playerId);
    if (!receiver)
        return;
    game.arranged = true;
    game.deadline = 0; // the start signal sets the next
    // A delay of 5 seconds puts the start 5000 ms from now; tick sends the start signal once that
    // moment has passed.
    game.startAt = Platform::getRealMilliseconds() + U32(game.invite.startDelaySeconds()) * 1000;
    Vector<IPAddress> senderAddresses;
    senderAddresses.push_back(observedAddress(*p));
    receiver->connection->m2cArrangeReceiver(game.invite, senderAddresses, data);
}

void LobbyServer::wager(ServerConnection* c, S32 gameId, S32 playerId, Coin amount)
{
    Player* p = playerOf(c);
    auto it = mGames.find(gameId);
    // Bets close with the start signal. The comparison with all spendable coins is a first sieve;
    // freeCoins below also subtracts what is already put up elsewhere.
    if (!p || it == mGames.end() || it->second.started || amount.amount <= 0 || amount > p->data.spendableCoins())
        return;
    Game& game = it->second;
    if (p->id == game.invite.sender.playerId || p->id == game.invite.receiver.playerId)
        return;
    if (playerId != game.invite.sender.playerId && playerId != game.invite.receiver.playerId)
        return;
    if (amount > freeCoins(*p))
        return;
    // No coins move yet. The entry in game.wagers makes freeCoins hold the amount back, and payOut
    // settles it; if the game is voided, the bet disappears with it.
    SpectatorWager w;
    w.bettorId = p->id;
    w.gameId = gameId;
    w.playerId = playerId;
    w.amount = amount;
    game.wagers.push_back(w);
    // Signed, so a start already past comes out negative and is announced as 0. A start 2500 ms
    // ahead is announced as 2.5.
    const float delay = float(S32(game.startAt - Platform::getRealMilliseconds())) / 1000.0f;
    for (Player* other : lobbyMembers(p->lobby))
        other->connection->m2cAnnounceSpectatorWager(w, delay > 0 ? delay : 0.0f);
}

void LobbyServer::gameDidNotStart(ServerConnection* c, S32 gameId)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    // -1: the player's own game, whichever it is. A start given up before play voids the game;
    // once play is under way only the side that says so loses.
    std::vector<S32> ids;
    for (const auto& [id, game] : mGames)
        if ((gameId == -1 || id == gameId) &&
            (game.invite.sender.playerId == p->id || game.invite.receiver.playerId == p->id))
            ids.push_back(id);
    // Only a named game is worth a log line. With -1 and no game of one's own there is simply
    // nothing to end.
    if (ids.empty() && gameId != -1)
        logprintf("lobbyd: player %d reported game %d, not its own, as not started", int(p->id), int(gameId));
    for (S32 id : ids) {
        if (!isPlayed(id))
            endGame(id, Outcome::Void, DidNotStartText);
        else
            giveUp(id, p->id);
    }
}

// For a player who leaves or drops out. A game without a report is voided and costs nobody
// anything; one under way counts as given up. The ids are collected first because both paths can
// erase from mGames.
void LobbyServer::cancelGamesOf(S32 playerId, const std::wstring& text)
{
    std::vector<S32> ids;
    for (const auto& [id, game] : mGames)
        if (game.invite.sender.playerId == playerId || game.invite.receiver.playerId == playerId)
            ids.push_back(id);
    for (S32 id : ids) {
        if (!isPlayed(id))
            endGame(id, Outcome::Void, text);
        else
            giveUp(id, playerId);
    }
}

// played is set by the first accepted report, not by the start signal. A game that was started but
// never reported on can thus still be voided.
bool LobbyServer::isPlayed(S32 gameId) const
{
    auto it = mGames.find(gameId);
    return it != mGames.end() && it->second.played;
}

void LobbyServer::giveUp(S32 gameId, S32 playerId)
{
    auto it = mGames.find(gameId);
    if (it == mGames.end())
        return;
    Game& game = it->second;
    // An id that is not the sender's is taken for the receiver's, so callers must pass one of the
    // two players.
    const bool sender = playerId == game.invite.sender.playerId;
    // A side that already gave its final report leaves a result, not a surrender.
    if (!(sender ? game.senderReport : game.receiverReport).isFinished())
        (sender ? game.senderGaveUp : game.receiverGaveUp) = true;
    settleIfDecided(gameId);
}

// Called after a report or a surrender has changed the game. Decide weighs both reports and both
// flags; while it answers Open the game stays in mGames and waits.
void LobbyServer::settleIfDecided(S32 gameId)
{
    auto it = mGames.find(gameId);
    if (it == mGames.end())
        return;
    // This refers into mGames, and endGame erases the entry, so g must not be used after that
    // call.
    const Game& g = it->second;
    const Outcome outcome = Decide(g.invite, g.senderReport, g.receiverReport, g.senderGaveUp, g.receiverGaveUp);
    if (outcome != Outcome::Open)
        endGame(gameId, outcome, outcome == Outcome::Disputed ? L"the two players' reports disagree" : L"");
}

void LobbyServer::gameUpdate(ServerConnection* c, S32 gameId, const PlayerGameData& report)
{
    Player* p = playerOf(c);
    auto it = mGames.find(gameId);
    if (!p || it == mGames.end())
        return; // a late report on a game already ended
    const bool party = (p->id == it->second.invite.sender.playerId || p->id == it->second.invite.receiver.playerId);
    // Only an own report on an own game in play counts, and a final report stands; Rejected
    // is the server's word, never a client's.
    PlayerGameData* slot = !party ? nullptr
                           : p->id == it->second.invite.sender.playerId ? &it->second.senderReport
                                                                        : &it->second.receiverReport;
    // The order of the tests matters: slot is null for someone who is not a party, and the first
    // test keeps it from being followed.
    if (!party || report.playerId != p->id || !it->second.started || slot->isFinished() || report.state == Rejected) {
        logprintf("lobbyd: refused a report on game %d from player %d", int(gameId), int(p->id));
        record(JsonRecord("refused_report")
                   .add("game", gameId)
                   .add("player", p->name)
                   .add("as", report.playerId)
                   .add("state", int(report.state)));
        return;
    }
    Game& game = it->second;
    const bool isSender = slot == &game.senderReport;
    *slot = report;
    // From now on leaving or missing a deadline no longer voids the game: it is given up or
    // disputed instead.
    game.played = true;
    logprintf("lobbyd: game %d report from player %d: state %d, points %d:%d", int(gameId), int(p->id),
              int(report.state), int(report.points), int(report.opponentPoints));
    record(JsonRecord("report")
               .add("game", gameId)
               .add("player", p->name)
               .add("state", int(report.state))
               .add("points", std::to_string(report.points) + ":" + std::to_string(report.opponentPoints)));
    for (Player* other : lobbyMembers(p->lobby))
        other->connection->m2cAnnounceGameUpdate(gameId, report);
    // A surrender also sets the flag that giveUp would set, so Decide sees the same thing whether
    // a player concedes in a report or by leaving.
    if (report.state == Surrendered)
        (isSender ? game.senderGaveUp : game.receiverGaveUp) = true;
    // One side's final report waits a while for the other's, no longer.
    if (game.senderReport.isFinished() != game.receiverReport.isFinished())
        game.deadline = game.deadline ? game.deadline : Platform::getRealMilliseconds() + FinalReportLimitMs;
    else
        game.deadline = 0;
    // Comes last because it may erase the game that game and slot refer to.
    settleIfDecided(gameId);
}

void LobbyServer::endGame(S32 gameId, Outcome outcome, const std::wstring& text)
{
    auto it = mGames.find(gameId);
    // A game that is already gone is ignored, so two triggers for the same end, such as a report
    // and a deadline, settle it once.
    if (it == mGames.end() || outcome == Outcome::Open)
        return;
    // Worked on as a copy, with the entry erased first. From here on hasOwnGame and freeCoins no
    // longer count this game, and nothing called below can end it a second time.
    Game game = it->second;
    mGames.erase(it);
    // Looked up with account rather than player, so a side that has hung up is still charged, paid
    // and named in the records.
    Player* sender = account(game.invite.sender.playerId);
    Player* receiver = account(game.invite.receiver.playerId);
    PlayerGameData& s = game.senderReport;
    PlayerGameData& r = game.receiverReport;
    std::wstring message = text;
    std::vector<S32> changed;
    SettledGame settled;
    settled.id = gameId;
    settled.invite = game.invite;
    std::vector<SettledBet> bets;
    std::vector<StoredStanding> standings;
    // Written after the settlement is stored, so a line read means the records hold it.
    std::vector<JsonRecord> lines;
    auto sides = [&](const char* event) {
        JsonRecord line(event);
        line.add("game", gameId).add("points", std::to_string(s.points) + ":" + std::to_string(r.points));
        for (const Player* q : {sender, receiver}) {
            const char* key = q == sender ? "sender" : "receiver";
            if (q)
                line.add(key, q->name);
            else
                line.addNull(key);
        }
        return line;
    };
    switch (outcome) {
    case Outcome::Open:
        return;
    case Outcome::Void:
        if (message.empty())
            message = DidNotStartText;
        // Neither void nor disputed calls payOut, so coins, experience and standings stay as they
        // were. Stakes and bets need no refund, because they were never taken, only counted by
        // freeCoins.
        settled.outcome = "void";
        lines.push_back(sides("void"));
        break;
    case Outcome::Disputed:
        // Told as the rank server's refusal: the results panel reads it so.
        s.state = r.state = Rejected;
        if (message.empty())
            message = L"the two players' reports disagree";
        settled.outcome = "disputed";
        lines.push_back(sides("disputed"));
        break;
    case Outcome::SenderWins:
    case Outcome::ReceiverWins: {
        // The states tell the clients who won: a side that gave up surrendered.
        if (game.senderGaveUp || game.receiverGaveUp) {
            (game.senderGaveUp ? s : r).state = Surrendered;
            (game.senderGaveUp ? r : s).state = OpponentSurrendered;
        }
        settled.outcome = "won";
        // The standings the game moves go in the same transaction.
        mStandingSink = &standings;
        changed = payOut(game, outcome, gameId, &settled, &bets, &lines);
        // Reset straight away: it points at a local list, and a change reported after this
        // function returns would otherwise write through a dangling pointer.
        mStandingSink = nullptr;
        const Player* w = outcome == Outcome::SenderWins ? sender : receiver;
        if (message.empty() && w)
            message = platform::FromWindows1252(shownName(*w)) + L" wins the game";
        break;
    }
    }
    // Copied after the switch, which may have changed the states to Rejected, Surrendered or
    // OpponentSurrendered.
    settled.senderReport = s;
    settled.receiverReport = r;
    std::vector<Player*> changedPlayers;
    for (S32 id : changed)
        changedPlayers.push_back(account(id));
    // The state log says only what the records hold.
    if (persist(settled, changedPlayers, bets, standings))
        for (const JsonRecord& line : lines)
            record(line);
    std::vector<Player*> audience;
    // The audience is everyone in a lobby, not only the sender's, because a bettor may be in
    // another one. The changed records go along, so each screen shows the new coins and levels.
    for (auto& [id, p] : mPlayers)
        if (p.connection && p.lobby != -1)
            audience.push_back(&p);
    for (Player* q : audience) {
        q->connection->m2cAnnounceGameEnd(gameId, s, r, message);
        for (Player* c : changedPlayers)
            if (c)
                q->connection->m2cUpdatePlayer(c->data);
    }
    if (outcome == Outcome::Void && !game.started) {
        // The two players last saw this invitation as Accepted. When the game is voided before its
        // start signal, it is sent once more as canceled so that it does not stay open on their
        // side.
        InviteData canceled = game.invite;
        canceled.state = SystemCanceled;
        for (Player* q : {sender, receiver})
            if (q && q->connection)
                q->connection->m2cUpdateInvitationState(canceled, message);
    }
    // A settled tournament game can change who may still play whom, so both players' pairings are
    // worked out again.
    if (game.invite.isTournament() && !changed.empty())
        for (Player* q : {sender, receiver})
            if (q && q->connection && q->lobby != -1)
                sendTournamentAllowances(*q);
}

std::vector<S32> LobbyServer::payOut(Game& game, Outcome outcome, S32 gameId, SettledGame* settled,
                                     std::vector<SettledBet>* bets, std::vector<JsonRecord>* lines)
{
    // Everything a decided game moves, in one place.
    const bool senderWon = outcome == Outcome::SenderWins;
    const S32 winnerId = senderWon ? game.invite.sender.playerId : game.invite.receiver.playerId;
    Player* w = account(winnerId);
    Player* l = account(senderWon ? game.invite.receiver.playerId : game.invite.sender.playerId);
    std::vector<S32> changed;
    // Both accounts must be loaded before anything moves, so coins are never taken from one side
    // without reaching the other.
    if (!w || !l)
        return changed;
    changed = {game.invite.sender.playerId, game.invite.receiver.playerId};
    Coin stake;
    // The stake is what the loser could really pay, which may be less than the wager: with 50
    // wagered and 30 coins left, 30 change hands. In a tournament game it stays zero.
    if (!game.invite.isTournament())
        stake = TakeCoins(l->data, senderWon ? game.invite.receiver.wager : game.invite.sender.wager);
    GiveCoins(w->data, stake);
    settled->winnerId = w->id;
    settled->stake = stake;
    for (Player* q : {w, l}) {
        const int before = q->data.level;
        // The loser gets 5 and the winner 5 + 10 = 15. From 90 experience the winner reaches 105,
        // which is level 2 and brings 2 skill points, while a loser with 90 stays on level 1 with
        // 95.
        AddExperience(q->data, BattleExperience + (q == w ? VictoryExperience : 0));
        if (q->data.level != before)
            lines->push_back(JsonRecord("level")
                                 .add("player", q->name)
                                 .add("level", int(q->data.level))
                                 .add("experience", q->data.experience));
    }
    for (const SpectatorWager& bet : game.wagers)
        if (Player* b = account(bet.bettorId)) {
            // A won bet adds its amount on top of the bettor's coins, as they were never taken
            // away: betting 10 gains 10. The payment does not come from the losing bettors, so the
            // two sides need not balance.
            const bool won = bet.playerId == winnerId;
            if (won)
                GiveCoins(b->data, bet.amount);
            else
                TakeCoins(b->data, bet.amount);
            bets->push_back({gameId, b->id, bet.playerId, bet.amount, won});
            lines->push_back(JsonRecord("bet")
                                 .add("game", gameId)
                                 .add("bettor", b->name)
                                 .add("on", bet.playerId)
                                 .add("amount", bet.amount.amount)
                                 .add("won", won)
                                 .add("coins", b->data.storedCoins.amount));
            // A bettor with several bets on this game is listed once.
            if (std::find(changed.begin(), changed.end(), b->id) == changed.end())
                changed.push_back(b->id);
        }
    if (game.invite.isTournament()) {
        // The book may report changed standings from inside this call. endGame has set
        // mStandingSink by then, so the rows join this game's settlement.
        mTournaments.settle(w->name, l->name);
        // Ranks and values of the whole tournament may move.
        std::set<S32> tournaments = {w->data.tournamentId, l->data.tournamentId};
        // Goes over players who have logged out too, since their copies in memory must show the
        // same ranks as the rest.
        for (auto& [id, q] : mPlayers)
            if (tournaments.count(q.data.tournamentId)) {
                mTournaments.applyTo(q.data, q.name);
                if (std::find(changed.begin(), changed.end(), id) == changed.end())
                    changed.push_back(id);
            }
    }
    const PlayerGameData& s = game.senderReport;
    const PlayerGameData& r = game.receiverReport;
    JsonRecord line("game");
    line.add("id", gameId)
        .add("winner", w->name)
        .add("stake", stake.amount)
        .add("points", std::to_string(s.points) + ":" + std::to_string(r.points))
        .add("speed", int(std::max(s.ballSpeed, r.ballSpeed)))
        .add("tournament", game.invite.isTournament());
    // Described last, after stakes, bets and tournament values have moved, so the line shows the
    // final balances.
    for (Player* q : {account(game.invite.sender.playerId), account(game.invite.receiver.playerId)})
        line.add(q->id == game.invite.sender.playerId ? "sender" : "receiver", describe(*q));
    lines->push_back(line);
    return changed;
}

// Tells a player and the members of its lobby whether they may play each other in a tournament.
// Pairs in which neither has a tournament are skipped. The book is asked once for each pair and
// both get that answer, so allowed must not depend on the order of the names.
void LobbyServer::sendTournamentAllowances(Player& p)
{
    if (!p.connection || p.lobby == -1)
        return;
    for (Player* other : lobbyMembers(p.lobby)) {
        if (other == &p || (p.data.tournamentId == -1 && other->data.tournamentId == -1))
            continue;
        const bool allowed = mTournaments.allowed(p.name, other->name);
        p.connection->m2cAllowTournament(other->id, allowed);
        other->connection->m2cAllowTournament(p.id, allowed);
    }
}

// An unknown id gets no reply.
void LobbyServer::tournamentData(ServerConnection* c, S32 tournamentId)
{
    if (const Tournament* t = mTournaments.find(tournamentId))
        c->m2cTournamentData(t->data);
}

void LobbyServer::endTournament(S32 tournamentId)
{
    std::vector<Player*> changed;
    std::vector<std::pair<S32, PlayerData>> notLoaded; // accounts not logged in this run
    // The callback runs for each trophy, with the winner's name key and a kind: 0 gold, 1 silver,
    // otherwise bronze. A winner may be loaded in memory, known only to the store, or without an
    // account, and each case keeps the trophy in a different place.
    const std::vector<S32> ended = mTournaments.end(tournamentId, [&](const std::string& key, int kind) {
        // Returns a reference to the matching counter, so one increment serves all three kinds,
        // for a loaded player as well as a stored record.
        auto count = [kind](PlayerData& d) -> S16& {
            return kind == 0 ? d.goldTrophies : kind == 1 ? d.silverTrophies : d.bronzeTrophies;
        };
        const char* const kindName = kind == 0 ? "gold" : kind == 1 ? "silver" : "bronze";
        auto found = mAccounts.find(key);
        StoredAccount stored;
        // A loaded player takes the trophy in memory even when logged out. Changing only the
        // stored copy would let the next save from memory overwrite it.
        if (Player* q = found == mAccounts.end() ? nullptr : account(found->second)) {
            count(q->data) = S16(count(q->data) + 1);
            changed.push_back(q);
            record(JsonRecord("trophy").add("player", q->name).add("kind", kindName));
        } else if (mStore->findAccount(key, &stored)) {
            count(stored.data) = S16(count(stored.data) + 1);
            notLoaded.emplace_back(stored.id, stored.data);
            record(JsonRecord("trophy").add("player", stored.name).add("kind", kindName));
        } else {
            // No account yet: handed over at its first log-in.
            mTournaments.keepTrophy(key, kind);
            // Read back after adding, so the row holds the total: a second gold for the same name
            // is stored as 2, not as another 1.
            const Trophies kept = mTournaments.unclaimed(key);
            if (!mStore->saveUnclaimedTrophies({key, kept.gold, kept.silver, kept.bronze}))
                logprintf("lobbyd: cannot store unclaimed trophies: %s", mStore->error().c_str());
            record(JsonRecord("trophy").addNull("player").add("kind", kindName));
        }
    });
    // An empty answer means that nothing ended, so nothing is stored or announced.
    if (ended.empty())
        return;
    std::vector<Player*> members;
    for (auto& [id, q] : mPlayers)
        if (q.data.tournamentId == tournamentId) {
            // The membership test above needs the tournament id still in the player's data, so
            // applyTo comes after it.
            mTournaments.applyTo(q.data, q.name);
            members.push_back(&q);
            changed.push_back(&q);
        }
    // Despite its name the list now takes the loaded players as well, so that trophies, final
    // values and the end of the tournament are stored by one call. A member who also won a trophy
    // is in changed more than once and is added once.
    for (Player* q : changed)
        if (std::none_of(notLoaded.begin(), notLoaded.end(), [&](const auto& e) { return e.first == q->id; }))
            notLoaded.emplace_back(q->id, q->data);
    if (!mStore->saveSettlement(SettledGame(), notLoaded, {}, {}, tournamentId))
        logprintf("lobbyd: cannot store the end of tournament %d: %s", int(tournamentId), mStore->error().c_str());
    record(JsonRecord("tournament_end").add("id", tournamentId));
    for (auto& [id, q] : mPlayers)
        if (q.connection && q.lobby != -1)
            for (Player* m : members)
                q.connection->m2cUpdatePlayer(m->data);
    for (Player* m : members)
        sendTournamentAllowances(*m);
}

void LobbyServer::skillAssign(ServerConnection* c, const PlayerData& wanted)
{
    Player* p = playerOf(c);
    if (!p)
        return;
    PlayerData& d = p->data;
    // From 5/5/5 with 3 free points, a wish for 6/5/7 adds 1 + 0 + 2 = 3 and leaves none.
    const int added = (int(wanted.size) - d.size) + (int(wanted.dexterity) - d.dexterity) + (int(wanted.power) - d.power);
    // No single value may go down. Judging by the sum alone would let a player lower one skill to
    // pay for another.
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
    // Sent after a refusal too: the client then gets its unchanged values back and can drop what
    // it was showing.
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
    // Taken as reported by the client. invite reads state and status to decide whether the player
    // can be invited.
    p->data.state = state;
    p->data.status = status;
    p->data.window = window;
    // Outside a lobby the player is in no member list, so its own update is sent directly; inside
    // one the loop below reaches it with the others.
    if (p->lobby == -1)
        c->m2cUpdatePlayer(p->data);
    for (Player* other : lobbyMembers(p->lobby))
        other->connection->m2cUpdatePlayer(p->data);
}

void LobbyServer::submitTopScore(ServerConnection* c, S32 score)
{
    Player* p = playerOf(c);
    // Scores of zero or less are dropped without a reply, as are those sent before log-in.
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
    // Rounded up, so a part-filled last page counts: if a page held 10 entries, 21 scores would
    // make 3 pages and an empty list 0.
    c->m2cUpdateTopScorePageCount(list, S32((count + TopScorePageSize - 1) / TopScorePageSize));
}

void LobbyServer::topScorePage(ServerConnection* c, TopScoreData::Type list, S32 page)
{
    const std::vector<TopScoreData> l = mStore->topScores(list, int64_t(std::time(nullptr)), TopScoreListLength);
    Vector<TopScoreData> entries;
    // A negative page is caught before the cast to size_t, which would turn it into a huge index.
    // It and a page past the end are answered with an empty list, so the client still gets a
    // reply.
    if (page >= 0)
        for (size_t i = size_t(page) * TopScorePageSize; i < l.size() && entries.size() < TopScorePageSize; ++i)
            entries.push_back(l[i]);
    c->m2cUpdateTopScorePage(list, page, entries);
}

} // namespace lobbyd
