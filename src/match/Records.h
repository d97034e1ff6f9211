#pragma once
// The plain records the lobby protocol, the peer link, the match and the screens share,
// their display texts and their bit-exact wire codecs.

#include <cstdint>
#include <string>
#include <vector>

namespace TNL {
class BitStream;
}

// ---------------------------------------------------------------------------------------
// Special ids and constants

constexpr int32_t AiPlayerId = 0x7ffffffe;      // the computer opponent, "AI Zorbit"
constexpr int32_t SystemPlayerId = 0x7ffffffc;  // sender of the lobby's system lines, "SYSTEM"
constexpr int32_t LocalAiGameId = 0x7ffffffb;   // a match against the computer, no lobby game
constexpr int32_t NoId = -1;                    // no player, invitation, game or tournament

inline const wchar_t* const AiPlayerName = L"AI Zorbit";
inline const wchar_t* const SystemPlayerName = L"SYSTEM";

constexpr int MaxSkillValue = 50;

// The one fixed chat text of the protocol: a wake call from the player banner.
inline const wchar_t* const WakeMessage = L"WAKE-WAKE-WAKE";

// Longest wide string a receiver accepts, in UTF-16 units.
constexpr int32_t MaxWideStringLength = 4096;
// Longest narrow string on the wire.
constexpr int MaxNarrowStringLength = 255;

// ---------------------------------------------------------------------------------------
// Coin: hundredths of a coin.

struct Coin {
    int32_t amount = 0;

    Coin() = default;
    explicit constexpr Coin(int32_t hundredths) : amount(hundredths) {}

    static constexpr Coin fromWhole(int32_t coins) { return Coin(coins * 100); }

    // Both truncated toward zero: -150 gives -1 and -50.
    constexpr int32_t whole() const { return amount / 100; }
    constexpr int32_t cents() const { return amount % 100; }

    // "12.34"; a negative amount carries its sign once ("-1.50").
    std::wstring toText() const;

    constexpr Coin operator+(Coin o) const { return Coin(int32_t(uint32_t(amount) + uint32_t(o.amount))); }
    Coin& operator+=(Coin o)
    {
        *this = *this + o;
        return *this;
    }
    constexpr bool operator==(const Coin&) const = default;
    constexpr auto operator<=>(const Coin& o) const { return amount <=> o.amount; }
};

// ---------------------------------------------------------------------------------------
// Player enumerations. Fixed 32-bit bases: values off the table read from the wire are kept.

enum PlayerState : int32_t { InLobby = 0, InGame = 1, Practicing = 2, InChallenge = 3 };
constexpr int PlayerStateBits = 2;

enum PlayerStatus : int32_t { Available = 0, NotAvailable = 1, LevelOne = 2, Away = 3 };
constexpr int PlayerStatusBits = 2;

enum PlayerWindow : int32_t { Minimized = 0, Open = 1 };
constexpr int PlayerWindowBits = 1;

// Lobby list texts; "" for the states that show none, "?" off the table.
std::wstring PlayerStateText(PlayerState state);
std::wstring PlayerStatusText(PlayerStatus status);
std::wstring PlayerWindowText(PlayerWindow window);

// ---------------------------------------------------------------------------------------

struct PlayerData {
    int32_t playerId = NoId;
    uint8_t accountClass = 0;  // kept by the server, passed through unchanged
    int16_t groupCode = 0;     // kept by the server, passed through unchanged
    PlayerState state = InLobby;
    PlayerStatus status = Available;
    PlayerWindow window = Open;
    uint8_t unassignedPoints = 0;
    uint8_t size = 0;
    uint8_t dexterity = 0;
    uint8_t power = 0;
    uint8_t level = 0;
    Coin dailyCoins;
    Coin storedCoins;
    int32_t experience = 0;
    int32_t toNextLevel = 0;
    int32_t experienceRank = 0;
    int32_t tournamentId = NoId;
    int16_t battles = 0;
    int32_t victories = 0;
    int32_t rank = 0;
    int16_t victoryValue = 0;
    int16_t goldTrophies = 0;
    int16_t silverTrophies = 0;
    int16_t bronzeTrophies = 0;

    Coin spendableCoins() const { return dailyCoins + storedCoins; }
    bool operator==(const PlayerData&) const = default;
};
constexpr int PlayerDataBits = 437;

struct InviteParty {
    int32_t playerId = NoId;
    int32_t tournamentId = NoId;  // -1 in a wager invitation
    int32_t worth = 0;            // victoryValue in a tournament invitation
    Coin wager;                   // stake in a wager invitation

    void init() { *this = InviteParty(); }
    bool operator==(const InviteParty&) const = default;
};
constexpr int InvitePartyBits = 128;

enum InviteState : int32_t {
    New = 0,
    Notice1 = 1,
    PlayerUnavailable = 2,
    AlreadyInvited = 3,
    Notice4 = 4,
    AlreadyClosed = 5,
    Pending = 6,
    Accepted = 7,
    Canceled = 8,
    Declined = 9,
    SystemCanceled = 10,
};
constexpr int InviteStateBits = 4;

struct InviteData {
    int32_t invitationId = NoId;
    InviteParty sender;
    InviteParty receiver;
    uint8_t court = 0;     // 0 std box .. 5 large hexagon
    uint8_t drag = 0;      // 0 beginner, 1 standard, 2 expert
    uint8_t rules = 0;     // 0 challenge, 1 competition
    uint8_t gravity = 0;   // 0 free fall, 1 asteroid
    uint8_t rotation = 0;  // 0 off, 1 on
    uint8_t maxScore = 0;  // 0 -> 3, 1 -> 5, 2 -> 7 points
    uint8_t gameWait = 1;  // 0 none, 1 10 s, 2 30 s, 3 60 s
    InviteState state = New;
    int32_t gameId = NoId;
    int32_t firstServerId = NoId;

    int32_t pointsToWin() const;
    int32_t startDelaySeconds() const;
    bool isTournament() const { return sender.tournamentId != NoId && receiver.tournamentId != NoId; }

    // One line describing the match, optionally with the wager prefix.
    std::wstring settingsText(bool showWager) const;
    // The sentence of an invitation row; name is the other player's.
    std::wstring invitationText(const std::wstring& name, bool received) const;

    bool operator==(const InviteData&) const = default;
};
constexpr int InviteDataBits = 412;

// All eight values of the three bits are used.
enum PlayerGameState : int32_t {
    GotBall = 0,
    Hit = 1,
    Miss = 2,
    Finished = 3,
    Surrendered = 4,
    OpponentSurrendered = 5,
    Rejected = 6,
    Waiting = 7,
};
constexpr int PlayerGameStateBits = 3;

struct SpectatorBet {
    int32_t bettorId = NoId;
    Coin amount;
    bool operator==(const SpectatorBet&) const = default;
};

struct PlayerGameData {
    int32_t playerId = NoId;
    uint8_t points = 0;
    uint8_t opponentPoints = 0;
    float ballSpeed = 0.0f;  // shown unit ("mph"): speed times 20
    float ballSpin = 0.0f;   // revolutions per minute
    PlayerGameState state = Waiting;
    // Kept by the client only; never on the wire.
    int32_t wagerTotal = 0;
    std::vector<SpectatorBet> wagers;

    void reset(int32_t id);
    bool isFinished() const;
    void addSpectatorWager(int32_t bettorId, Coin amount);
    Coin wagerBy(int32_t bettorId) const;
    std::wstring stateText() const;
};
constexpr int PlayerGameDataBits = 115;

struct GameRecord {
    InviteData invite;
    PlayerGameData senderData;
    PlayerGameData receiverData;
    int32_t winnerId = NoId;
    int32_t pointsToWin = 3;
    int32_t myPlayerId = NoId;
    int32_t serverId = NoId;
    int32_t lastReporterId = NoId;
    // Seconds. Its sign bit set (-10, -30, -60 or -0.0) while waiting for the start signal,
    // clear after it.
    float startTimer = -0.0f;

    // The invitation must carry a game id; throws std::invalid_argument otherwise.
    void init(const InviteData& inv, int32_t myId);
    // Returns false (and changes nothing) for a report of a player on neither side.
    bool applyUpdate(const PlayerGameData& report);

    bool isMyGame() const;
    PlayerGameData* myData();
    PlayerGameData* opponentData();
    const PlayerGameData* myData() const;
    const PlayerGameData* opponentData() const;
    PlayerGameData* dataFor(int32_t playerId);
    bool opponentIsAi() const { return receiverData.playerId == AiPlayerId; }
    bool anyPointScored() const;
    bool anySurrender() const;
    bool winnerIsMe() const { return winnerId == myPlayerId; }
    void decideWinner();
    bool reportsAgree() const;
    bool isRejected() const;
    bool myReportShowsWin() const;

    // The start signal has come (sign bit of the timer clear). A game without a start delay
    // starts at -0.0 and so still waits for the signal.
    bool hasStarted() const;
    // A waiting timer counts up but never past -0.0001; a started one grows.
    void advanceStartTimer(float elapsedSeconds);
    // The start signal.
    void startNow() { startTimer = 0.0001f; }
};

struct CourtRotation {
    float angle = 0.0f;         // radians about the court's long axis
    float speed = 0.0f;         // radians per tick (1/240 s)
    int32_t ticksToChange = -1; // -1 or below: no change scheduled

    void reset() { *this = CourtRotation(); }
    // As seen from the other end of the court.
    CourtRotation mirrored() const { return CourtRotation{-angle, -speed, ticksToChange}; }
    bool operator==(const CourtRotation&) const = default;
};
constexpr int CourtRotationBits = 96;

struct TournamentData {
    int32_t id = NoId;
    std::string name;  // Windows-1252
    uint8_t exclusive = 0;
    uint8_t court = 0, drag = 0, rules = 0, gravity = 0, rotation = 0, maxScore = 0, gameWait = 0;
    std::string endText;  // Windows-1252

    std::wstring nameText() const;
    std::wstring endingText() const;
    bool isCompatible(const TournamentData& other) const;
    bool operator==(const TournamentData&) const = default;
};

struct LobbyData {
    uint32_t id = 0;
    std::string name;  // Windows-1252
    uint8_t playerCount = 0;
    uint8_t maxPlayers = 0;

    bool hasRoom() const { return playerCount < maxPlayers; }
    std::wstring nameText() const;
    bool operator==(const LobbyData&) const = default;
};

struct TopScoreData {
    enum Type : int32_t { Daily = 0, AllTime = 1 };

    std::string name;  // Windows-1252
    int32_t score = 0;
    // Daily: hour, minute, unused. AllTime: year, month, day.
    uint8_t stamp[3] = {0, 0, 0};

    bool operator==(const TopScoreData&) const = default;
};

struct SpectatorWager {
    int32_t bettorId = NoId;
    int32_t gameId = NoId;
    int32_t playerId = NoId;
    Coin amount;

    void init() { *this = SpectatorWager(); }
    bool isComplete() const { return bettorId != NoId && gameId != NoId && playerId != NoId; }
    bool operator==(const SpectatorWager&) const = default;
};
constexpr int SpectatorWagerBits = 128;

// ---------------------------------------------------------------------------------------
// Setting texts; a byte off its row (possible from the network) gives "?".

std::wstring GameWaitText(uint8_t gameWait);
std::wstring MaxScoreText(uint8_t maxScore);
std::wstring OnOffText(uint8_t onOff);
std::wstring CourtText(uint8_t court);
std::wstring DragText(uint8_t drag);
std::wstring RulesText(uint8_t rules);
std::wstring GravityText(uint8_t gravity);

// ---------------------------------------------------------------------------------------
// Wire codecs. Fields in order, no padding, no framing. A read past the data sets the stream's
// error flag; a reader then leaves its target unchanged, so no half-read record is used.

void ReadPlayerState(TNL::BitStream* s, PlayerState& v);
void WritePlayerState(TNL::BitStream* s, PlayerState v);
void ReadPlayerStatus(TNL::BitStream* s, PlayerStatus& v);
void WritePlayerStatus(TNL::BitStream* s, PlayerStatus v);
void ReadPlayerWindow(TNL::BitStream* s, PlayerWindow& v);
void WritePlayerWindow(TNL::BitStream* s, PlayerWindow v);
void ReadCoin(TNL::BitStream* s, Coin& v);
void WriteCoin(TNL::BitStream* s, Coin v);
void ReadPlayerData(TNL::BitStream* s, PlayerData& v);
void WritePlayerData(TNL::BitStream* s, const PlayerData& v);
void ReadInviteParty(TNL::BitStream* s, InviteParty& v);
void WriteInviteParty(TNL::BitStream* s, const InviteParty& v);
void ReadInviteData(TNL::BitStream* s, InviteData& v);
void WriteInviteData(TNL::BitStream* s, const InviteData& v);
// Leaves wagerTotal and wagers of the target unchanged.
void ReadPlayerGameData(TNL::BitStream* s, PlayerGameData& v);
void WritePlayerGameData(TNL::BitStream* s, const PlayerGameData& v);
void ReadCourtRotation(TNL::BitStream* s, CourtRotation& v);
void WriteCourtRotation(TNL::BitStream* s, const CourtRotation& v);
void ReadTournamentData(TNL::BitStream* s, TournamentData& v);
void WriteTournamentData(TNL::BitStream* s, const TournamentData& v);
void ReadLobbyData(TNL::BitStream* s, LobbyData& v);
void WriteLobbyData(TNL::BitStream* s, const LobbyData& v);
void ReadTopScoreData(TNL::BitStream* s, TopScoreData& v);
void WriteTopScoreData(TNL::BitStream* s, const TopScoreData& v);
void ReadTopScoreType(TNL::BitStream* s, TopScoreData::Type& v);
void WriteTopScoreType(TNL::BitStream* s, TopScoreData::Type v);
void ReadSpectatorWager(TNL::BitStream* s, SpectatorWager& v);
void WriteSpectatorWager(TNL::BitStream* s, const SpectatorWager& v);
// Windows-1252 bytes, at most 255 (longer text is cut).
void ReadNarrowString(TNL::BitStream* s, std::string& v);
void WriteNarrowString(TNL::BitStream* s, const std::string& v);
// 32-bit length in UTF-16 units, then the units. A length other than -1 or 0..4096 fails the
// read (error flag, nothing allocated). The writer cuts at 4096 units, the most a receiver takes.
void ReadWideString(TNL::BitStream* s, std::wstring& v);
void WriteWideString(TNL::BitStream* s, const std::wstring& v);

