#pragma once

// The match engine: what kind of match runs, its phase, who serves, the challenge's levels
// and bonuses, the match time stamp, the other side's event queue and the court rotation.

#include "framework/RkList.h"
#include "framework/RkSimpleGame.h"
#include "framework/RkTimestamp.h"
#include "match/GameEvents.h"
#include "match/Records.h"

#include <atomic>
#include <cstdint>
#include <string>

enum class GameKind : int32_t { PeerMatch = 0, LobbyAiMatch = 1, AutoPlayPeerMatch = 2, Challenge = 3, NoGame = 4 };

enum class GamePhase : int32_t {
    Connecting = 0,
    Ready = 1,
    PointOver = 2,
    BallSend = 3,
    BallRecv = 4,
    NetWait = 5,
    GameOver = 6,
};

const wchar_t* GamePhaseName(GamePhase phase);

constexpr float gControlSendInterval = 1.0f / 15.0f;

class Game : public RkSimpleGame {
public:
    Game();
    ~Game() override;

    // Match life (the match screen, the lobby screen, the challenge screen, the peer link).
    void startGame(const PlayerData* mine, const PlayerData* opponent, GameKind kind, bool iServe,
                   const CourtRotation* rotation);
    void setupMatch(int level, const CourtRotation* rotation, const PlayerData* mine, const PlayerData* opponent);
    void beginPlay();
    void enterPhase(bool iServe, GamePhase phase, bool endedAtEnd);
    void surrender(bool byMe);
    void endGame();

    // Player commands.
    void serveOrSwing();
    void serveOrSwingByKey();
    void serveOrSwingByClick();
    void resetPaddleTurn();
    void turnPaddleByKeys();

    // The fixed step.
    void tick() override;
    // One tick and its period of simulated time, as the clock's catch-up does it; for the
    // single-step key and headless drivers.
    void stepOnce();
    // Simulated time back to 0 (see ResetMatchCounters).
    void resetSimulatedTime() { simulatedTime = 0.0; }

    // Events.
    void onLocalBallEvent(const BallEvent& event);
    bool onRemoteBallEvent(const BallEvent& event);
    bool onRemoteControlEvent(const ControlEvent& event);
    bool queueOrHandle(const GameEvent& event);
    void checkQueueOrder() const;
    void clearQueue();
    bool delayTick();
    void sendControlEvent(bool mine, bool send);
    void scheduleRotationChange();
    void addGoalBonus() { goalBonus += pointValue; }

    // Queries.
    bool isAgainstAi() const { return kind == GameKind::LobbyAiMatch || kind == GameKind::Challenge; }
    bool isChallenge() const { return kind == GameKind::Challenge; }
    bool ownsBall() const { return (phase == GamePhase::Ready && iServe) || phase == GamePhase::BallRecv; }
    bool inRally() const { return (phase == GamePhase::BallSend || phase == GamePhase::BallRecv) && !stalled; }
    bool isRunning() const
    {
        return phase >= GamePhase::Ready && phase <= GamePhase::BallRecv && !stalled;
    }
    // A copy of the opponent's display name.
    std::wstring opponentName() const { return opponentDisplayName; }
    int finalChallengeScore() const { return levelBonus + goalBonus + victoryBonus; }
    size_t queuedEvents() const { return queueLength; }

    // The render thread reads kind, stalled and the three bonuses without a lock, one step
    // apart at most; only the main thread writes them.
    float serveCountdown;
    bool countdownOn = false;
    std::atomic<GameKind> kind{GameKind::NoGame};
    int32_t challengeLevel = 0;
    int32_t pointValue = 0;
    std::atomic<int32_t> levelBonus{0};
    std::atomic<int32_t> goalBonus{0};
    std::atomic<int32_t> victoryBonus{0};
    GamePhase phase = GamePhase::Connecting;
    bool iServe = false;
    std::atomic<bool> stalled{false};
    bool speedCheckArmed = false;
    double strikeTime;
    double pointOverTime;
    std::wstring opponentDisplayName;
    EventTime now;
    float stepAccumulator = 0;
    float controlAccumulator = 0;
    RkList<GameEvent*> eventQueue;
    int32_t delayTicks = 0;
    int32_t ticksSinceSkip = 0;
    float turnRamp[4] = {0, 0, 0, 0};
    CourtRotation shownRotation;
    CourtRotation targetRotation;

    // How the match clock kept up in a peer match: steps run and the peer's events dropped
    // as stale since play began; logged once when the match ends.
    uint64_t clockSteps = 0;
    uint32_t staleDrops = 0;

private:
    void logMatchClock();
    bool mClockRunning = false;
    RkTimestamp mClockStart;

    void step();
    void runServeCountdown();
    void rotationStep();
    void publishStep();
    void applyOpponentControl(const ControlEvent& event);
    void reportOwnData();
    void finishAgainstAi(PlayerGameState opponentState);
    void logEvent(const char* what, const BallEvent& event);
    void insertQueued(GameEvent* event);
    GameEvent* popQueued();
    bool acceptablePeerBallEvent(const BallEvent& event) const;

    size_t queueLength = 0;
};

extern Game gGame;

// The one turning of a court: angle 0, no change scheduled, one turn in 120 s either way.
CourtRotation RandomCourtRotation();
float RampTurnInput(float ramp);
// A Swing control for the local paddle (mine) or the computer's.
void SwingPaddle(bool mine);

// Puts the program-wide step counters (the computer's think counter, the ball's spin-sound
// counter, the rotation step counter and its minimum step), the clock's simulated time and
// what the ball, the paddles and the strategies carry from one match into the next back to
// their start values, so a replay or a test reproduces a match bit for bit within one
// process. Not for use during a match.
void ResetMatchCounters();

// The current game record (the lobby's first own game), or null.
GameRecord* CurrentGameRecord();

// Settings of the current match, with the values used when there is no record.
bool IsRotatingCourt();
bool IsBoxCourt();
bool IsTubeCourt();
bool IsHexCourt();
bool IsLargeCourt();
bool IsChallengeRules();
bool AllWallsBounce();
bool IsStandardDrag();
bool IsExpertDrag();
bool IsAsteroidGravity();
