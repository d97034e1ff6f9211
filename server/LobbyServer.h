#pragma once
// The lobby server: accounts (the first log-in of a name makes it, later ones must give its
// password), four lobbies, chat relay, invitations (one own game at a time), the arrangement
// of the match link between two clients, game announcements and reports, and the settlement
// of each game from both sides' reports (Settlement.h): wagers, spectator bets, experience and
// levels, daily coins (Levels.h), tournament standings and trophies (Tournaments.h). Top-score
// lists too. Every settlement is one transaction in its database (Store.h); the state log
// tells what it did. One at a time per process.

#include "Accounts.h"
#include "StateLog.h"
#include "Store.h"

#include "Settlement.h"
#include "Tournaments.h"

#include "net/ServerInterface.h"

#include "netlib/NetInterface.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lobbyd {

class LobbyServer;

// The server's end of a client's lobby connection; clients ask for it by this name.
class ServerConnection : public ::ServerInterface {
public:
    TNL_DECLARE_CLASS(ServerConnection);
    TNL::NetClassGroup getNetClassGroup() override { return TNL::NetClassGroupMaster; }

    ServerConnection();
    uint32_t protocolRelease() const override;
    void onConnectionEstablished() override;
    void onConnectionTerminated(TerminationReason reason, const char* text) override;

    TNL_DECLARE_RPC_OVERRIDE(c2mSubmitTopScore, (std::string playerName, TNL::S32 score));
    TNL_DECLARE_RPC_OVERRIDE(c2mGetTopScorePageCount, (TopScoreData::Type list));
    TNL_DECLARE_RPC_OVERRIDE(c2mGetTopScorePage, (TopScoreData::Type list, TNL::S32 page));
    TNL_DECLARE_RPC_OVERRIDE(c2mLogin, (TNL::StringPtr name, TNL::StringPtr password));
    TNL_DECLARE_RPC_OVERRIDE(c2mListLobbies, ());
    TNL_DECLARE_RPC_OVERRIDE(c2mGetTournamentData, (TNL::S32 tournamentId));
    TNL_DECLARE_RPC_OVERRIDE(c2mEnterLobby, (TNL::U32 lobbyId));
    TNL_DECLARE_RPC_OVERRIDE(c2mLeaveLobby, (TNL::U32 lobbyId));
    TNL_DECLARE_RPC_OVERRIDE(c2mRequestSkillAssign, (PlayerData player));
    TNL_DECLARE_RPC_OVERRIDE(c2mReportPlayerUpdate, (PlayerState state, PlayerStatus status, PlayerWindow window));
    TNL_DECLARE_RPC_OVERRIDE(c2mChat, (TNL::U32 recipientId, std::wstring text));
    TNL_DECLARE_RPC_OVERRIDE(c2mRequestOpenPort, (TNL::S32 targetPlayerId));
    TNL_DECLARE_RPC_OVERRIDE(c2mSenderCreateAndAcceptInv, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(c2mReceiverAcceptInv, (InviteData invitation, TNL::IPAddress ownAddress, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(c2mDeclineInv, (InviteData invitation, std::wstring message));
    TNL_DECLARE_RPC_OVERRIDE(c2mSenderArrangeResponse,
                             (InviteData invitation, TNL::IPAddress ownAddress, TNL::ByteBufferPtr connectionData));
    TNL_DECLARE_RPC_OVERRIDE(c2mEnterSpectatorWager, (TNL::S32 gameId, TNL::S32 playerId, Coin amount));
    TNL_DECLARE_RPC_OVERRIDE(c2mReportGameDidNotStart, (TNL::S32 gameId));
    TNL_DECLARE_RPC_OVERRIDE(c2mReportGameUpdate, (TNL::S32 gameId, PlayerGameData report));

    // -1 until logged in.
    TNL::S32 playerId = -1;
};

struct LobbyOptions {
    bool requireKeyExchange = true;
    // False: the server has no key and so offers no key exchange (a downgrade, for tests).
    bool offerKeyExchange = true;
    // The release the server accepts; another value makes every client's log-in fail with the
    // update notice.
    uint32_t release = ProtocolRelease;
    TNL::U32 puzzleDifficulty = 2;
    // The server's key pair; null: a new one for this run.
    TNL::RefPtr<TNL::AsymmetricKey> key;
    // The database file; empty: one in memory, gone with the server.
    std::string databasePath;
    // Threads that hash passwords; 0: the log-in handler hashes at once.
    int passwordThreads = 0;
    HashCost passwordCost;
    // Seconds since 1970 (UTC) for the daily coins and tournament ends; null: the system clock.
    std::function<int64_t()> clock;
};

class LobbyServer {
public:
    // Binds to the address (127.0.0.1 in tests); check isValid.
    LobbyServer(const TNL::Address& bindAddress, const LobbyOptions& options = LobbyOptions());
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;

    // Bound and with its database open.
    bool isValid() const { return mInterface->isValid() && mStore->isOpen(); }
    Store& store() { return *mStore; }
    TNL::Address address() const { return mInterface->getBoundAddress(); }
    TNL::NetInterface& netInterface() { return *mInterface; }
    const LobbyOptions& options() const { return mOptions; }
    // One pass: packets in, finished password checks, connections, due game starts.
    void tick();
    // How long the loop may wait for a packet before the next tick has work (ms).
    TNL::U32 idleWait();
    // Readable when a password check has finished (-1 when checks run at once).
    int wakeDescriptor() const { return mPasswords->wakeDescriptor(); }

    static LobbyServer* active();

    struct Player {
        TNL::S32 id = -1;
        std::string name;
        PlayerData data;
        TNL::SafePtr<ServerConnection> connection;
        TNL::S32 lobby = -1;
        int64_t dailyGrantDay = -1; // day (since 1970, UTC) of the last daily coins
    };
    struct Game {
        InviteData invite;
        PlayerGameData senderReport, receiverReport;
        std::vector<SpectatorWager> wagers;
        TNL::U32 startAt = 0;   // real-time ms
        bool started = false;
        bool arranged = false;
        // A report of play came from either side: a start can no longer be abandoned.
        bool played = false;
        bool senderGaveUp = false, receiverGaveUp = false;
        // Real-time ms by which the next step must come, else the game ends: the link
        // arranged, the match under way, or the other side's final report after one side's.
        TNL::U32 deadline = 0;
    };

    // Handlers of the connection.
    void login(ServerConnection* c, const std::string& name, const std::string& password);
    void enterLobby(ServerConnection* c, TNL::U32 lobbyId);
    void leaveLobby(ServerConnection* c, TNL::U32 lobbyId, bool reply);
    void logout(ServerConnection* c);
    void chat(ServerConnection* c, TNL::U32 recipientId, const std::wstring& text);
    void requestOpenPort(ServerConnection* c, TNL::S32 target);
    void invite(ServerConnection* c, InviteData invitation, const std::wstring& message);
    void accept(ServerConnection* c, const InviteData& invitation);
    void decline(ServerConnection* c, const InviteData& invitation, const std::wstring& message);
    void arrangeResponse(ServerConnection* c, const InviteData& invitation, const TNL::ByteBufferPtr& data);
    void wager(ServerConnection* c, TNL::S32 gameId, TNL::S32 playerId, Coin amount);
    void gameDidNotStart(ServerConnection* c, TNL::S32 gameId);
    void gameUpdate(ServerConnection* c, TNL::S32 gameId, const PlayerGameData& report);
    void skillAssign(ServerConnection* c, const PlayerData& wanted);
    void playerUpdate(ServerConnection* c, PlayerState state, PlayerStatus status, PlayerWindow window);
    void submitTopScore(ServerConnection* c, TNL::S32 score);
    void topScorePageCount(ServerConnection* c, TopScoreData::Type list);
    void topScorePage(ServerConnection* c, TopScoreData::Type list, TNL::S32 page);
    void tournamentData(ServerConnection* c, TNL::S32 tournamentId);
    std::vector<LobbyData> lobbies() const;

    // The tournaments played here; load them before clients come, then restore what the
    // records kept of them since.
    TournamentBook& tournaments() { return mTournaments; }
    bool loadTournaments(const std::string& path, std::string* error);
    void restoreTournaments();
    // Ends a tournament now (its time has come, or the operator says so): trophies given.
    void endTournament(TNL::S32 tournamentId);

    Player* player(TNL::S32 id);
    // The player's record whether logged in or not.
    Player* account(TNL::S32 id);
    const std::map<TNL::S32, Game>& games() const { return mGames; }
    // A game accepted and not yet ended, with the player on one side.
    bool hasOwnGame(TNL::S32 playerId) const;

    // Receives one JSON object (a line) per log-in, game report received or refused, settled,
    // disputed or void game, settled spectator bet, level reached, skill assignment, top score,
    // trophy and tournament end, for whole-program tests to read what the server did.
    void setRecorder(std::function<void(const std::string&)> recorder) { mRecorder = std::move(recorder); }

private:
    // A log-in whose password is being hashed or checked.
    struct PendingLogin {
        TNL::SafePtr<ServerConnection> connection;
        std::string key;
        std::string name;
        StoredAccount account; // id -1: a new account
    };

    Player* playerOf(ServerConnection* c);
    std::vector<Player*> lobbyMembers(TNL::S32 lobby);
    TNL::IPAddress observedAddress(const Player& p) const;
    void endGame(TNL::S32 gameId, Outcome outcome, const std::wstring& text);
    // Decides the game when its reports and surrenders allow.
    void settleIfDecided(TNL::S32 gameId);
    // The player left its games (link ended, lobby left): a game under way is given up, one
    // not yet under way is void.
    void cancelGamesOf(TNL::S32 playerId, const std::wstring& text);
    // The log-ins whose password checks have finished.
    void finishLogins();
    void finishLogin(const PendingLogin& pending, const PasswordWorkers::Result& result);
    void giveUp(TNL::S32 gameId, TNL::S32 playerId);
    bool isPlayed(TNL::S32 gameId) const;
    void closeInvitationsOf(TNL::S32 playerId, const std::wstring& text, bool tellSelf);
    void checkDeadlines(TNL::U32 now);
    // Moves coins, experience, bets and standings of a decided game; the players changed.
    std::vector<TNL::S32> payOut(Game& game, Outcome outcome, TNL::S32 gameId, SettledGame* settled,
                                 std::vector<SettledBet>* bets, std::vector<JsonRecord>* lines);
    void sendTournamentAllowances(Player& p);
    int64_t unixNow() const;
    std::string shownName(const Player& p) const;
    // Spendable coins less what open bets and stakes may still take.
    Coin freeCoins(const Player& p) const;
    void record(const JsonRecord& line);
    JsonRecord describe(const Player& p) const;
    // Writes the settlement's changes in one transaction; a failure is logged.
    bool persist(const SettledGame& game, const std::vector<Player*>& players, const std::vector<SettledBet>& bets,
                 const std::vector<StoredStanding>& standings = {});
    // The book's standings of the players with accounts, to the records (or to the
    // settlement being made).
    void saveStandings(const Tournament& t);
    TNL::S32 accountId(const std::string& name);

    LobbyOptions mOptions;
    std::unique_ptr<Store> mStore;
    std::unique_ptr<PasswordWorkers> mPasswords;
    std::map<uint64_t, PendingLogin> mPendingLogins;
    uint64_t mNextTicket = 1;
    TNL::RefPtr<TNL::NetInterface> mInterface;
    std::unique_ptr<TNL::NetConnectionRep> mRegistration;
    std::map<std::string, TNL::S32> mAccounts;
    std::map<TNL::S32, Player> mPlayers;
    std::map<TNL::S32, InviteData> mInvitations;
    std::map<TNL::S32, Game> mGames;
    TNL::S32 mNextInvitationId = 1;
    TNL::S32 mNextGameId = 1;
    std::function<void(const std::string&)> mRecorder;
    TournamentBook mTournaments;
    std::vector<StoredStanding>* mStandingSink = nullptr;
    int64_t mNextTournamentCheck = 0;
};

constexpr int LobbyCount = 4;
constexpr int LobbyCapacity = 32;
constexpr int TopScorePageSize = 10;
constexpr size_t TopScoreListLength = 100;
// How long a game may wait for its link to be arranged, for play to begin after the start
// signal (the clients give up at 45 s), and for the second side's final report.
constexpr TNL::U32 ArrangeLimitMs = 60000;
constexpr TNL::U32 StartLimitMs = 60000;
constexpr TNL::U32 FinalReportLimitMs = 60000;

} // namespace lobbyd
