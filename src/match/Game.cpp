/*
 * Runs a match from setup to its end in fixed steps: startGame prepares it, beginPlay starts the
 * clock, tick runs the steps and endGame tears it down. Each step applies the controls, moves the
 * paddles, then the ball, and publishes the result. Ball events drive the phases: during a rally
 * the side about to receive the ball owns it and decides what became of it, while the other side
 * waits for that verdict. Events from the peer carry a trip:tick stamp and are queued until the
 * local clock reaches it. The paddles, ball, court and computer player are program-wide objects
 * shared with other code, so the order of the calls matters.
 */
#include "match/Game.h"

#include "framework/RkNumeric.h"
#include "framework/Settings.h"
#include "match/AiController.h"
#include "match/Ball.h"
#include "match/CourtGeometry.h"
#include "match/GameHooks.h"
#include "match/MathHelpers.h"
#include "match/Paddle.h"
#include "match/Strategies.h"
#include "platform/CRand.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

using gfx::Vec2;
using gfx::Vec3;

Game gGame;

namespace {

// As a countdown this never runs out: infinity minus 1/240 is still infinity, so runServeCountdown
// neither shows a number nor serves.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Stands for a time that has not come. simulatedTime minus this is hugely negative, so the
// three-second test after a strike stays false until a real strike time is stored.
constexpr double kNever = DBL_MAX;
// Radians per step: one full turn takes 28800 steps, which is 120 seconds at 240 steps a second.
constexpr float kRotationSpeed = 2.0f * 3.1415927f / 28800.0f;
// More queued events than this can only come from a broken or hostile peer.
constexpr size_t kMaxQueuedEvents = 1024;
// Bounds of a ball state a real match can produce; anything beyond is refused.
constexpr float kMaxPeerCoordinate = 100.0f;
constexpr float kMaxPeerSpeed = 1000.0f;
constexpr float kMaxPeerSpin = 10000.0f;

bool RotatingMatchRunning()
{
    return gGame.kind != GameKind::NoGame && IsRotatingCourt();
}

// Registers the query during static initialisation, through the gHookInstaller object below, so
// that other code can ask about a rotating match without calling into this one directly.
struct HookInstaller {
    HookInstaller() { SetRotatingMatchQuery(&RotatingMatchRunning); }
};

// The pointer leads into the current record and is null without one. Each query below picks its
// own answer for that case.
const InviteData* CurrentInvite()
{
    const GameRecord* record = CurrentGameRecord();
    return record ? &record->invite : nullptr;
}

PlayerGameData* MyData()
{
    GameRecord* record = CurrentGameRecord();
    return record ? record->myData() : nullptr;
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Float to int, truncated toward zero, saturating instead of undefined behaviour.
int32_t TruncToInt(float x)
{
    // Only NaN differs from itself; it becomes 0 here, because both range tests below are false
    // for it and the cast would be undefined.
    if (!(x == x))
        return 0;
    // 2147483520 is 2^31 - 128, the largest float below 2^31. The next float up no longer fits an
    // int32_t, so the cut has to be made here and not at INT32_MAX, which a float cannot hold
    // exactly.
    if (x >= 2147483520.0f)
        return INT32_MAX;
    if (x <= -2147483520.0f)
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

void SetTime(EventTime& t, uint32_t trip, uint32_t tick)
{
    t.trip = trip;
    t.tick = tick;
}

// The trip decides first and the tick only within the same trip: 3:0 is later than 2:900. Equal
// stamps are not later, so an event stamped exactly now counts as due.
bool TimeLater(const EventTime& a, const EventTime& b)
{
    return a.trip > b.trip || (a.trip == b.trip && a.tick > b.tick);
}

std::string TimeText(const EventTime& t)
{
    char buf[32];
    // The all-ones stamp that a match carries before beginPlay prints as -1:-1.
    std::snprintf(buf, sizeof buf, "%d:%d", static_cast<int>(t.trip), static_cast<int>(t.tick));
    return buf;
}

int TypeIndex(BallEventType t)
{
    return static_cast<int>(t);
}

const char* TypeName(BallEventType t)
{
    static const char* const kNames[6] = {"Launch", "Strike", "Exit Bounds", "Exit My End", "Exit Opp End",
                                          "Below Min Speed"};
    int i = TypeIndex(t);
    return i >= 0 && i < 6 ? kNames[i] : "?";
}

void Log(const std::string& line)
{
    Hooks().log(line);
}

// Skill bytes come from the peer; a value above the highest skill is held at it.
PlayerData SanitisedSkills(const PlayerData& in)
{
    PlayerData out = in;
    out.size = std::min<uint8_t>(out.size, MaxSkillValue);
    out.dexterity = std::min<uint8_t>(out.dexterity, MaxSkillValue);
    out.power = std::min<uint8_t>(out.power, MaxSkillValue);
    if (out.size != in.size || out.dexterity != in.dexterity || out.power != in.power)
        Log("refused paddle skills above the highest value; held at " + std::to_string(MaxSkillValue));
    return out;
}

// The longest wait for a change of turn that scheduleRotationChange sets (120 s of ticks);
// a count beyond it either way is no rotation a peer of ours sends, and counted down from
// the int limit it would overflow.
constexpr int32_t kMaxRotationTicks = 120 * 240;

bool ValidRotation(const CourtRotation& r)
{
    return std::isfinite(r.angle) && std::isfinite(r.speed) && std::fabs(r.angle) < 1.0e6f &&
           std::fabs(r.speed) < 1.0f && r.ticksToChange >= -kMaxRotationTicks &&
           r.ticksToChange <= kMaxRotationTicks;
}

// One row of the challenge: what setupMatch writes into the invitation, the ball's serve speed,
// and the skills that both paddles get alike.
struct ChallengeLevel {
    uint8_t court;
    bool rotation;
    float serveSpeed;
    uint8_t size, dexterity, power;
};

// Indexed by level - 1. Level 7 reads row 6: court 0 (small box), rotating, serve speed 8.5,
// skills 15, 15 and 10. Court numbers pair up as box 0/1, tube 2/3 and hexagon 4/5, the odd one
// being the large size.
const ChallengeLevel kChallengeLevels[12] = {
    {0, false, 6.0f, 0, 0, 0},    {0, false, 7.0f, 0, 0, 0},    {0, false, 7.5f, 0, 0, 0},
    {2, false, 7.5f, 9, 9, 6},    {2, false, 7.5f, 9, 9, 6},    {0, false, 8.0f, 9, 9, 6},
    {0, true, 8.5f, 15, 15, 10},  {1, false, 8.5f, 15, 15, 10}, {1, false, 8.5f, 15, 15, 10},
    {3, false, 8.5f, 18, 18, 12}, {3, false, 8.5f, 18, 18, 12}, {4, true, 8.5f, 18, 18, 12},
};

// Shown-rotation catch-up state: program-wide, set on first use.
float gRotationMinStep = -1.0f;
// The shown angle closes 1/240 of its remaining gap in each step, so a large gap shrinks quickly
// at first and then ever more slowly, until the minimum step takes over.
constexpr float kRotationCatchUpSteps = 240.0f;
uint32_t gRotationStepCounter = 0;

} // namespace

static HookInstaller gHookInstaller;

// Puts the program-wide match objects back to their freshly built state. The negative
// gRotationMinStep makes the next rotationStep derive it anew from that match's speed. gGame
// itself is not replaced; only its simulated time is reset.
void ResetMatchCounters()
{
    gAiThinkCounter = 0;
    gBallStepCounter = 0;
    gRotationStepCounter = 0;
    gRotationMinStep = -1.0f;
    gStrategyChallenge = StrategyChallenge();
    gStrategyDefault = StrategyDefault();
    gMyPaddle = MyPaddle();
    gOppPaddle = OppPaddle();
    gBall = Ball();
    gGame.resetSimulatedTime();
}

// --------------------------------------------------------------------------------------
// Queries on the current game record

GameRecord* CurrentGameRecord()
{
    return Hooks().currentGame();
}

bool IsRotatingCourt()
{
    const InviteData* i = CurrentInvite();
    return i ? i->rotation != 0 : false;
}

// Without a game record the court counts as a small box under challenge rules with neither drag,
// gravity nor rotation, so these queries can be called when no match exists.
bool IsBoxCourt()
{
    const InviteData* i = CurrentInvite();
    return i ? (i->court == 0 || i->court == 1) : true;
}

bool IsTubeCourt()
{
    const InviteData* i = CurrentInvite();
    return i ? (i->court == 2 || i->court == 3) : false;
}

bool IsHexCourt()
{
    const InviteData* i = CurrentInvite();
    return i ? (i->court == 4 || i->court == 5) : false;
}

bool IsLargeCourt()
{
    const InviteData* i = CurrentInvite();
    return i ? (i->court == 1 || i->court == 3 || i->court == 5) : false;
}

// Reads the rules in the invitation, which is not the same as playing the challenge: setupMatch
// switches the rules to 1 at level 12 while the challenge goes on.
bool IsChallengeRules()
{
    const InviteData* i = CurrentInvite();
    return i ? i->rules == 0 : true;
}

bool AllWallsBounce()
{
    return IsChallengeRules();
}

bool IsStandardDrag()
{
    const InviteData* i = CurrentInvite();
    return i ? i->drag == 1 : false;
}

bool IsExpertDrag()
{
    const InviteData* i = CurrentInvite();
    return i ? i->drag == 2 : false;
}

bool IsAsteroidGravity()
{
    const InviteData* i = CurrentInvite();
    return i ? i->gravity == 1 : false;
}

// Phases without a case, such as PointOver and GameOver, give an empty text, never null.
const wchar_t* GamePhaseName(GamePhase phase)
{
    switch (phase) {
    case GamePhase::Connecting:
        return L"Connecting";
    case GamePhase::Ready:
        return L"Ready";
    case GamePhase::BallSend:
        return L"Ball Send";
    case GamePhase::BallRecv:
        return L"Ball Recv";
    case GamePhase::NetWait:
        return L"Net Wait";
    default:
        return L"";
    }
}

CourtRotation RandomCourtRotation()
{
    CourtRotation r;
    r.angle = 0.0f;
    // Negative means that no change of direction is pending. The turn happens at exactly 0, and
    // counting down from -1 moves away from it, so the court keeps its direction until
    // scheduleRotationChange sets a count.
    r.ticksToChange = -1;
    r.speed = platform::Rand() < 0x4000 ? kRotationSpeed : -kRotationSpeed;
    return r;
}

// Gives the next turning input for a key that stays down. Growth follows the root of the distance
// to the ceiling, so it is fast at first and flattens out. With a ceiling of 4 the first step adds
// 2/240, about 0.008, and the ceiling is reached after roughly 4 seconds of steps.
float RampTurnInput(float ramp)
{
    // The discrete ramp overshoots its ceiling; held there, the root would turn NaN.
    float ceiling = 4.0f * gMyPaddle.turnRate();
    ramp += std::sqrt(std::max(ceiling - ramp, 0.0f)) * (1.0f / 240.0f);
    return std::min(ramp, ceiling);
}

// Starts a swing stamped with the current match time. The own swing is applied here first and then
// posted, so the peer can place it at the same stamp; a swing of the opponent's paddle stays
// local.
void SwingPaddle(bool mine)
{
    ControlEvent event(gGame.now);
    event.type = ControlEventType::Swing;
    event.aimX = 0;
    event.aimY = 0;
    if (mine) {
        gMyPaddle.applyControl(event);
        if (Hooks().peerConnected())
            Hooks().postControlEvent(event);
    } else {
        gOppPaddle.applyControl(event);
    }
}

// --------------------------------------------------------------------------------------
// Match life

Game::Game() : RkSimpleGame(240.0, 0.1)
{
    serveCountdown = kInfinity;
    strikeTime = kNever;
    pointOverTime = kNever;
    // The latest stamp there is. No event can be later than it, so nothing is queued before
    // beginPlay resets the clock to 0:0.
    SetTime(now, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

// The queue holds bare pointers that belong to the game, so events still waiting have to be
// deleted here.
Game::~Game()
{
    clearQueue();
}

// Checks everything before it changes the match: a missing record throws, while an unknown court
// or a record without the own player is logged and leaves the game as it was. A refused rotation
// does not stop the match; setupMatch then draws a random one if the court rotates. It ends in
// Connecting, the one phase from which beginPlay accepts a start.
void Game::startGame(const PlayerData* mine, const PlayerData* opponent, GameKind newKind, bool serve,
                     const CourtRotation* rotation)
{
    GameRecord* record = CurrentGameRecord();
    if (!record)
        throw std::invalid_argument("Game::startGame: no current game record");
    if (record->invite.court > 5) {
        Log("refused a match on unknown court " + std::to_string(record->invite.court));
        return;
    }
    if (!record->myData()) {
        Log("refused a match whose record does not hold the own player");
        return;
    }
    CourtRotation given;
    bool haveRotation = false;
    if (rotation) {
        if (ValidRotation(*rotation)) {
            given = *rotation;
            haveRotation = true;
        } else {
            Log("refused a court rotation with values out of range");
        }
    }
    iServe = serve;
    kind = newKind;
    const PlayerGameData* opp = record->opponentData();
    opponentDisplayName = Hooks().playerName(opp ? opp->playerId : record->receiverData.playerId);
    gBall.initForMatch();
    setupMatch(newKind == GameKind::Challenge ? 1 : -1, haveRotation ? &given : nullptr, mine, opponent);
    levelBonus = goalBonus = victoryBonus = 0;
    SetTime(now, 0xFFFFFFFFu, 0xFFFFFFFFu);
    stepAccumulator = controlAccumulator = 0;
    phase = GamePhase::Connecting;
    pointOverTime = kNever;
}

// Prepares court, paddles, rotation and computer player, both for a new match and, called from
// enterPhase, for the next challenge level. In the challenge the level table supplies the skills
// and both player pointers may be null; in other matches both are required.
void Game::setupMatch(int level, const CourtRotation* rotation, const PlayerData* mine, const PlayerData* opponent)
{
    GameHooks& hooks = Hooks();
    // The render thread is halted while the court and paddles it draws are being replaced. It
    // resumes at the end of this method if a match is already under way, as on a change of level;
    // otherwise beginPlay starts it.
    hooks.setRenderThread(false);
    GameRecord* record = CurrentGameRecord();
    if (!record)
        throw std::invalid_argument("Game::setupMatch: no current game record");

    PlayerData levelPlayer;
    int aiLevel = 0;
    const bool challenge = isChallenge();
    if (challenge) {
        challengeLevel = level;
        if (level >= 1 && level <= 12) {
            const ChallengeLevel& row = kChallengeLevels[level - 1];
            // The level's settings go into the record itself, because gCourt.build and queries
            // such as IsRotatingCourt read them from there. They must be written before the court
            // is built.
            record->invite.court = row.court;
            record->invite.rotation = row.rotation ? 1 : 0;
            if (level == 12)
                record->invite.rules = 1;
            // The level's serve speed belongs to the ball, while its skills are collected in
            // levelPlayer and handed to both paddles further down.
            gBall.serveSpeed = row.serveSpeed;
            levelPlayer.size = row.size;
            levelPlayer.dexterity = row.dexterity;
            levelPlayer.power = row.power;
        } else {
            gBall.serveSpeed = 0.0f;
        }
        aiLevel = level;
    } else {
        if (!mine || !opponent)
            throw std::invalid_argument("Game::setupMatch: both players are needed");
        gBall.serveSpeed = 8.5f;
        int difficulty = GetAIDifficulty();
        // Difficulty 0 plays like challenge level 4, 1 like level 8, and every other value like
        // level 12.
        aiLevel = difficulty == 0 ? 4 : difficulty == 1 ? 8 : 12;
    }

    if (kind == GameKind::LobbyAiMatch || kind == GameKind::Challenge) {
        // The side tells which paddle the computer plays: 0 the opponent's, 1 the own one, 2
        // neither. Step insists on 0 in a match against the computer. The serve countdown runs
        // only with side 2, where people serve on both ends.
        gAiController.setSide(0);
        countdownOn = false;
        gAiController.setLevel(aiLevel);
    } else if (kind == GameKind::AutoPlayPeerMatch) {
        gAiController.setSide(1);
        countdownOn = false;
        gAiController.setLevel(aiLevel);
    } else {
        gAiController.setSide(2);
        countdownOn = true;
    }

    gCourt.build();
    if (challenge) {
        gMyPaddle.setAttributes(levelPlayer);
        gOppPaddle.setAttributes(levelPlayer);
    } else {
        gMyPaddle.setAttributes(SanitisedSkills(*mine));
        gOppPaddle.setAttributes(SanitisedSkills(*opponent));
    }
    hooks.rebuildPaddleQuads();
    // Follows the rules and not the kind of match, so the meter also appears at challenge level
    // 12, where the rules have just been changed.
    hooks.showPowerMeter(!IsChallengeRules());

    gMyPaddle.placeAtHome(challenge && level > 1);
    gOppPaddle.placeAtHome();

    // The target is where the court should be and the shown rotation is what is drawn and played
    // on. Both start equal, so rotationStep has no gap to close until the peer sends a different
    // angle.
    targetRotation.reset();
    if (IsRotatingCourt())
        targetRotation = rotation ? *rotation : RandomCourtRotation();
    shownRotation = targetRotation;
    gCourt.setRotation(0.0f);
    for (float& r : turnRamp)
        r = 0.0f;

    if (challenge) {
        hooks.setBanner(L"LEVEL " + std::to_wstring(level), 3.0f, 300, 100);
        if (level >= 2)
            hooks.playMusic(2, false, false);
    }
    hooks.pumpInputMessages();
    if (IsRotationMusicOn() && IsRotatingCourt())
        hooks.playMusic(4, true, true);
    else
        hooks.fadeMusic(4);
    hooks.setupCamera(!IsCameraModeBeginner());
    if (kind != GameKind::NoGame && phase != GamePhase::Connecting)
        hooks.setRenderThread(true);
}

void Game::beginPlay()
{
    // Reached from the peer's ready call: only a match that is set up and waiting starts.
    if (kind == GameKind::NoGame || !CurrentGameRecord() || phase != GamePhase::Connecting) {
        Log("ignored a match start with no match waiting for it");
        return;
    }
    Hooks().setBanner(L"Start!", 3.0f, 300, 75);
    clockSteps = 0;
    staleDrops = 0;
    mClockStart = RkTimestamp::now();
    // The step rate is measured in peer matches only; this flag also makes logMatchClock write its
    // line once per match.
    mClockRunning = !isAgainstAi();
    if (!isAgainstAi() && Hooks().sendRawPaddleNormal())
        Log("paddle normals go to the peer unmirrored (key I held at the invitation)");
    // Resets the clock to 0:0. Both sides count their stamps from this moment, so events can be
    // compared between them.
    enterPhase(iServe, GamePhase::Ready, true);
    if (iServe) {
        if (PlayerGameData* my = MyData()) {
            my->state = GotBall;
            reportOwnData();
        }
    }
    Hooks().setRenderThread(true);
}

// Sends the own half of the record to the lobby. Without a record, against the computer or without
// a lobby connection it does nothing, so callers need not test for those cases.
void Game::reportOwnData()
{
    GameRecord* record = CurrentGameRecord();
    if (!record || record->opponentIsAi() || !Hooks().lobbyConnected())
        return;
    if (const PlayerGameData* my = record->myData())
        Hooks().reportGameUpdate(record->invite.gameId, *my);
}

// No second program reports the computer's half of the record, so it is filled in as the mirror of
// the own half: 5 to 3 for the player becomes 3 to 5 for the opponent. The own points must be
// final by then, because the winner is decided from this record.
void Game::finishAgainstAi(PlayerGameState opponentState)
{
    GameRecord* record = CurrentGameRecord();
    if (!record)
        return;
    PlayerGameData* my = record->myData();
    PlayerGameData* opp = record->opponentData();
    if (!my || !opp)
        return;
    opp->state = opponentState;
    opp->points = my->opponentPoints;
    opp->opponentPoints = my->points;
    record->decideWinner();
}

// Every change to Ready or PointOver goes through here. The argument serve names who serves next
// and overwrites iServe, so points that depend on who served must be counted before the call. The
// stamp restarts at 0:0 and the queue is emptied, since old stamps would be meaningless against
// the new clock.
void Game::enterPhase(bool serve, GamePhase newPhase, bool endedAtEnd)
{
    strikeTime = kNever;
    iServe = serve;
    phase = newPhase;
    stalled = false;
    speedCheckArmed = false;
    clearQueue();
    SetTime(now, 0, 0);
    serveCountdown = kInfinity;
    GameHooks& hooks = Hooks();

    if (newPhase == GamePhase::Ready) {
        serveCountdown = 30.0f;
        GameRecord* record = CurrentGameRecord();
        PlayerGameData* my = record ? record->myData() : nullptr;
        if (!record || !my)
            throw std::invalid_argument("Game::enterPhase: no own match data");
        const int P = record->pointsToWin;
        bool over = false;
        // In the challenge the match is lost once the opponent has pointsToWin points, while three
        // own points finish a level.
        if (isChallenge()) {
            if (my->opponentPoints >= P) {
                over = true;
            } else if (my->points >= 3) {
                // Level 4 earns 4 * 100 * 1.5 = 600.
                levelBonus += RoundToInt(static_cast<float>(challengeLevel) * 100.0f * 1.5f);
                if (challengeLevel < 12) {
                    // Only the player's points start again; the opponent's carry over, so points
                    // conceded on early levels count to the end.
                    my->points = 0;
                    setupMatch(challengeLevel + 1, nullptr, nullptr, nullptr);
                } else {
                    my->points = static_cast<uint8_t>(P);
                    // Each point left to the opponent is worth 800: with pointsToWin 5 and 2
                    // conceded, that is 3 * 800 = 2400.
                    victoryBonus += (P - my->opponentPoints) * 800;
                    over = true;
                }
            }
            // Comes after the possible change of level, so the new level's number is used. The
            // value then falls with each strike of the opponent.
            pointValue = challengeLevel * 100;
        } else {
            // The score must also differ: 11 to 9 ends a match to 11, a level score never does.
            over = (my->points >= P || my->opponentPoints >= P) && my->points != my->opponentPoints;
        }
        if (over) {
            phase = GamePhase::GameOver;
            logMatchClock();
            my->state = Finished;
            if (isAgainstAi())
                finishAgainstAi(Finished);
            else
                reportOwnData();
            hooks.fadeMusic(4);
            hooks.showGameOver();
        } else {
            gBall.resetForServe();
            gAiController.onNewServe(iServe);
        }
    } else if (newPhase == GamePhase::PointOver) {
        // The glow gets its colour now but no strength; step lets it grow during the second half
        // of the pause. The colour tells whether the ball left through an end of the court or the
        // rally finished otherwise.
        gBall.setGlow(endedAtEnd ? 0xFF00FF00u : 0xFFFF0000u, 0.0f);
        pointOverTime = simulatedTime;
        gAiController.onPointOver();
    }
    hooks.updateSpin(12, 0.0f, 0.0f);
}

// Handles both directions: the own surrender is also sent to the peer, the peer's is just
// recorded. Setting GameOver first makes a second call end at the test above it.
void Game::surrender(bool byMe)
{
    GameRecord* record = CurrentGameRecord();
    PlayerGameData* my = record ? record->myData() : nullptr;
    // Reached from the peer's surrender call: only a running match can be given up.
    if (kind == GameKind::NoGame || !my || phase == GamePhase::GameOver) {
        Log("ignored a surrender with no match running");
        // The caller may free the match connection next: no frame may draw from it after this.
        Hooks().setRenderThread(false);
        return;
    }
    phase = GamePhase::GameOver;
    logMatchClock();
    my->state = byMe ? Surrendered : OpponentSurrendered;
    GameHooks& hooks = Hooks();
    if (byMe && hooks.peerConnected())
        hooks.sendSurrender();
    if (isAgainstAi())
        finishAgainstAi(OpponentSurrendered);
    else
        reportOwnData();
    if (hooks.matchScreenCurrent())
        hooks.showGameOver();
    else
        hooks.messageBox(L"Game Over", byMe ? L"you surrendered" : L"opponent surrendered");
}

// Can be called on every way out of a match, because the flag is cleared on the first call. The
// rate includes steps that delayTick skipped.
void Game::logMatchClock()
{
    if (!mClockRunning)
        return;
    mClockRunning = false;
    const double seconds = (RkTimestamp::now() - mClockStart).toSeconds();
    char line[128];
    std::snprintf(line, sizeof line, "match clock: %.1f steps/s, %u stale peer events dropped",
                  seconds > 0 ? static_cast<double>(clockSteps) / seconds : 0.0, staleDrops);
    Log(line);
}

void Game::endGame()
{
    GameHooks& hooks = Hooks();
    // A peer match ended here before its end (the window closed, the lobby left) is this
    // side's surrender: the peer and the lobby server learn it before the links go, so the
    // player left behind gets the win.
    if ((kind == GameKind::PeerMatch || kind == GameKind::AutoPlayPeerMatch) && phase != GamePhase::GameOver) {
        if (PlayerGameData* my = MyData()) {
            phase = GamePhase::GameOver;
            my->state = Surrendered;
            if (hooks.peerConnected())
                hooks.sendSurrender();
            reportOwnData();
        }
    }
    // A match left before its end still says how its clock kept up.
    if (kind != GameKind::NoGame)
        logMatchClock();
    mClockRunning = false;
    clearQueue();
    // From here on the peer's calls find no match and are turned away, even if one still arrives
    // while the link is being closed below.
    kind = GameKind::NoGame;
    if (hooks.peerConnected())
        hooks.disconnectPeer("game ended");
    gAiController.setSide(2);
    gBall.init();
    gCourt.invalidate(true);
    hooks.fadeMusic(4);
}

// --------------------------------------------------------------------------------------
// Player commands

void Game::serveOrSwing()
{
    if (kind == GameKind::AutoPlayPeerMatch || kind == GameKind::NoGame)
        return;
    // In the own Ready phase the command serves; at any other time it begins a swing, provided
    // none is running and the rules are not the challenge ones, under which paddles do not swing.
    if (phase == GamePhase::Ready && iServe) {
        gBall.serve(true);
        return;
    }
    if (!gMyPaddle.swinging && !IsChallengeRules())
        SwingPaddle(true);
}

void Game::serveOrSwingByKey()
{
    if (kind != GameKind::AutoPlayPeerMatch)
        serveOrSwing();
}

void Game::serveOrSwingByClick()
{
    if (kind != GameKind::AutoPlayPeerMatch)
        serveOrSwing();
}

void Game::resetPaddleTurn()
{
    if (kind != GameKind::AutoPlayPeerMatch)
        gMyPaddle.normal = Vec3(0, 0, 1);
}

// Each of the four directions keeps its own ramp in turnRamp. A held key turns the paddle by the
// current ramp and then raises it, and releasing the key sets it back to 0, so the first step of a
// new press turns by 0 and a short tap stays fine.
void Game::turnPaddleByKeys()
{
    GameHooks& hooks = Hooks();
    if (kind == GameKind::NoGame || kind == GameKind::AutoPlayPeerMatch || hooks.chatOpen() ||
        !CurrentGameRecord() || IsChallengeRules())
        return;
    using namespace matchkeys;
    // The row number is also the switch case and the index into turnRamp, so the order of the rows
    // must not change on its own.
    const int keys[4][2] = {{kA, kLeft}, {kD, kRight}, {kW, kUp}, {kS, kDown}};
    for (int i = 0; i < 4; ++i) {
        if (hooks.isKeyDown(keys[i][0]) || hooks.isKeyDown(keys[i][1])) {
            switch (i) {
            case 0:
                gMyPaddle.turnLeft(turnRamp[i]);
                break;
            case 1:
                gMyPaddle.turnRight(turnRamp[i]);
                break;
            case 2:
                gMyPaddle.turnUp(turnRamp[i]);
                break;
            default:
                gMyPaddle.turnDown(turnRamp[i]);
                break;
            }
            turnRamp[i] = RampTurnInput(turnRamp[i]);
        } else {
            turnRamp[i] = 0.0f;
        }
    }
    if (hooks.isKeyDown(kX) || hooks.isKeyDown(kEnd))
        gMyPaddle.straighten();
}

// --------------------------------------------------------------------------------------
// The step

void Game::tick()
{
    // Each call adds exactly one step's worth of time, so normally one step runs. The control time
    // is collected separately and used up inside step.
    stepAccumulator += gTickSeconds;
    controlAccumulator += gTickSeconds;
    while (stepAccumulator >= gTickSeconds) {
        try {
            step();
        } catch (const std::exception& e) {
            // A broken step ends this match, never the program.
            stepAccumulator = 0;
            Log(std::string("the match ended after an error in its step: ") + e.what());
            pause();
            // In a peer match this also sends the surrender and reports it, so the other player is
            // not left waiting for a side that has stopped.
            endGame();
            Hooks().leaveFailedMatch();
            return;
        }
        stepAccumulator -= gTickSeconds;
    }
}

// The time moves on after the step, so everything inside one step, such as strikeTime and
// pointOverTime, sees the same simulatedTime.
void Game::stepOnce()
{
    tick();
    simulatedTime += period;
}

// One fixed step of the match; its numbered stages depend on their order. Paddles move before the
// ball so that it meets their current positions, and the picture is published last. A step held
// back by delayTick leaves out all of it, including the match clock.
void Game::step()
{
    ++clockSteps;
    ++ticksSinceSkip;
    if (delayTick())
        return;

    // 2. the local control, sent at most 15 times a second
    if (controlAccumulator >= gControlSendInterval) {
        sendControlEvent(true, !isAgainstAi());
        // Subtracting the interval keeps the remainder, so the average sending rate holds even
        // when the interval is not a whole number of steps. The paddle itself follows the control
        // in every step; only the sending is thinned out.
        controlAccumulator -= gControlSendInterval;
    } else {
        sendControlEvent(true, false);
    }

    if (isAgainstAi()) {
        // 3. the computer's control of the opponent's paddle
        if (gAiController.side != 0)
            throw std::invalid_argument("Game::step: the computer must play the opponent's paddle");
        ControlEvent event(gGame.now);
        event.type = ControlEventType::Move;
        event.aimX = gAiController.target.x;
        event.aimY = gAiController.target.y;
        event.pullScale = AiPullScale;
        event.normal = gAiController.aim;
        gOppPaddle.applyControl(event);
    } else {
        // 4. the other side's events that are due
        while (!eventQueue.empty()) {
            // The queue is sorted, so the first event that is not yet due ends the loop. While
            // stalled nothing counts as early: the local rally is over and waits for the peer's
            // verdict whatever its stamp.
            GameEvent* head = eventQueue.head();
            EventTime t = head->getTime();
            if (TimeLater(t, now) && !stalled)
                break;
            // Taken off the queue before it is handled, because handling a ball event can enter a
            // new phase and delete everything still queued.
            std::unique_ptr<GameEvent> event(popQueued());
            // At 3:50 an event stamped 3:50 is handled, and so is one from an earlier trip such as
            // 2:400, but 3:49 is dropped: it belongs to this trip and its tick has passed.
            if (!(t == now) && !(t.trip < now.trip || stalled)) {
                Log("dropped a queued event stamped " + TimeText(t) + " at " + TimeText(now));
                continue;
            }
            if (auto* control = dynamic_cast<ControlEvent*>(event.get())) {
                if (queueOrHandle(*control))
                    applyOpponentControl(*control);
            } else if (auto* ball = dynamic_cast<BallEvent*>(event.get())) {
                onRemoteBallEvent(*ball);
            }
            checkQueueOrder();
        }
    }

    // 5. keys and paddles
    turnPaddleByKeys();
    gMyPaddle.update();
    gOppPaddle.update();

    if (inRally()) {
        // 6. the ball and the minimum-speed check
        gBall.step();
        while (!isAgainstAi() && !eventQueue.empty() && !TimeLater(eventQueue.head()->getTime(), now) && !stalled &&
               inRally()) {
            // A strike moved the time on; what the peer stamped for the trip before no longer applies.
            std::unique_ptr<GameEvent> stale(popQueued());
            ++staleDrops;
            Log("dropped an event stamped " + TimeText(stale->getTime()) + " left over after the ball step");
        }
        // Asked again because the ball's own step may have ended the rally.
        if (inRally()) {
            if (speedCheckArmed) {
                if (gfx::Vec3Length(gBall.velocity) < 0.3f) {
                    // Worked out before the local handling, which can change the phase and with it
                    // the owner of the ball.
                    bool remoteToo = isAgainstAi() && !ownsBall();
                    BallEvent event = MakeBallEvent(BallEventType::BelowMinSpeed, gBall);
                    onLocalBallEvent(event);
                    // The computer's side decides a weak shot that dies on its way, as with the exits.
                    if (remoteToo)
                        onRemoteBallEvent(event);
                }
            } else if (simulatedTime - strikeTime > 3.0) {
                // Three seconds after a strike the speed test is armed and stays so until the next
                // strike. Before the first strike strikeTime is kNever, so a serve cannot end this
                // way.
                speedCheckArmed = true;
            }
        }
    } else if (phase == GamePhase::PointOver) {
        // 7. the pause after a point, the glow growing in its second second
        double d = simulatedTime - pointOverTime;
        if (d < 0)
            throw std::invalid_argument("Game::step: point over before it began");
        if (d >= 2.0) {
            gBall.setGlow(0, 0.0f);
            enterPhase(iServe, GamePhase::Ready, false);
        } else if (d >= 1.0) {
            // The glow grows with the square of the time: 1.5 seconds after the point g is 0.5 and
            // the strength 0.25. At 2 seconds it is cleared and the next Ready begins.
            float g = static_cast<float>(d - 1.0);
            gBall.setGlow(gBall.glowColour, g * g);
        }
    } else {
        // 8. between rallies the ball stands but keeps turning
        gBall.applySpin();
    }

    // 9. the match clock and the court's rotation
    if (isRunning()) {
        if (IsRotatingCourt())
            rotationStep();
        // A skipped step never gets here, so the stamp is held back together with the ball.
        ++now.tick;
    }
    // 10. the computer's thinking
    gAiController.tick();
    // 11. the serve countdown
    if (countdownOn)
        runServeCountdown();
    // 12. the step's picture to the renderer
    publishStep();
}

// Counts down from the 30 seconds set on entering Ready, shows the last 20 in the banner and
// serves for a player who has not done so. The count runs on both sides.
void Game::runServeCountdown()
{
    serveCountdown -= 1.0f / 240.0f;
    GameHooks& hooks = Hooks();
    if (serveCountdown < 20.0f && serveCountdown > 0.0f) {
        hooks.setBanner(std::to_wstring(RoundToInt(serveCountdown)), 60.0f, 300, 75);
    } else if (serveCountdown <= 0.0f) {
        hooks.hideBanner();
        // Set before the serve, so the countdown cannot fire again in the next step.
        serveCountdown = kInfinity;
        // Only the server serves; on the receiver a call here would start a swing.
        if (iServe && phase == GamePhase::Ready)
            serveOrSwing();
    }
}

// Turns both rotations by their own speed and lets the shown one drift toward the target, so a
// correction from the peer does not make the court jump.
void Game::rotationStep()
{
    if (gRotationMinStep < 0.0f)
        gRotationMinStep = 0.2f * std::fabs(targetRotation.speed);
    if (shownRotation.angle != targetRotation.angle) {
        float diff = std::fabs(targetRotation.angle - shownRotation.angle);
        // Closer than two minimum steps the shown angle is set to the target outright, since
        // stepping could swing back and forth around it.
        if (diff < 2.0f * gRotationMinStep) {
            shownRotation.angle = targetRotation.angle;
        } else {
            // A gap of 0.24 radians closes by 0.001 in this step. At the usual speed the minimum
            // step is about 0.000044, which takes over once the gap is below about 0.0105.
            float stepSize = std::max(diff / kRotationCatchUpSteps, gRotationMinStep);
            shownRotation.angle += targetRotation.angle > shownRotation.angle ? stepSize : -stepSize;
        }
    }
    // The direction flips in the step that finds the count at 0, before the angle moves. The count
    // then goes negative, which lets scheduleRotationChange set a new one.
    if (shownRotation.ticksToChange == 0)
        shownRotation.speed = -shownRotation.speed;
    if (targetRotation.ticksToChange == 0)
        targetRotation.speed = -targetRotation.speed;
    shownRotation.angle += shownRotation.speed;
    shownRotation.ticksToChange -= 1;
    targetRotation.ticksToChange -= 1;
    targetRotation.angle += targetRotation.speed;
    // The court itself is turned in every fourth step, 60 times a second, while the angles advance
    // in all of them.
    if (gRotationStepCounter % 4 == 0)
        gCourt.setRotation(shownRotation.angle);
    ++gRotationStepCounter;
}

// Called by the side that owns the ball, just before its event is sent, so both sides learn the
// same moment of change. A change still pending is left alone.
void Game::scheduleRotationChange()
{
    if (targetRotation.ticksToChange >= 0)
        return;
    float r = static_cast<float>(platform::Rand());
    // Maps the random number to 5 to 120 seconds, that is 1200 to 28800 steps. A draw of 16384
    // gives about 62.5 seconds, or 15000 steps; if the last change lies 200 steps back, 14800
    // remain.
    int32_t n = RoundToInt((r / 32767.0f * 115.0f + 5.0f) * 240.0f);
    n += targetRotation.ticksToChange;
    // At least 1, so that the count still passes through 0, where the flip happens.
    n = std::max(n, 1);
    targetRotation.ticksToChange = n;
    shownRotation.ticksToChange = n;
    // The event about to be sent carries the shown rotation, so it is first made equal to the
    // target.
    shownRotation.angle = targetRotation.angle;
    shownRotation.speed = targetRotation.speed;
}

// Gathers paddles, camera and ball into one struct and hands it over in a single call, so that a
// picture does not mix values from two steps.
void Game::publishStep()
{
    GameHooks& hooks = Hooks();
    StepPublish s;
    s.myPaddleWorld = gMyPaddle.worldMatrix;
    s.oppPaddleWorld = gOppPaddle.worldMatrix;
    s.myPaddlePosition = gMyPaddle.position;
    s.myPaddleNormal = gMyPaddle.normal;
    s.oppPaddlePosition = gOppPaddle.position;
    s.oppPaddleNormal = gOppPaddle.normal;
    CameraMatrices cam = hooks.camera();
    s.view = cam.view;
    s.world = hooks.cameraWorld();
    s.projection = cam.projection;
    s.ballPosition = gBall.position;
    s.ballOrientation = gBall.orientation;
    s.glowColour = gBall.glowColour;
    s.glowAmount = gBall.glowAmount;
    hooks.publishStep(s);
}

// Holds the local ball back after an own strike by as many steps as the round trip takes, spread
// over its flight, so that the peer's answer can arrive by the time the ball reaches the far
// paddle. Returns true when the current step is to be skipped.
bool Game::delayTick()
{
    if (delayTicks <= 0)
        return false;
    float span = gCourtLength - gMyPaddle.swingDepth;
    float dist = span - gBall.position.z;
    // The lower bound keeps the divisor positive when the ball hardly moves or flies back.
    float v = gBall.velocity.z > 0.15f ? gBall.velocity.z : 0.15f;
    float v2 = (1.0f - dist / span * 0.5f) * v;
    // The remaining flight is shared out among the skips still owed. With 10 units left of a span
    // of 10 and speed 20, v2 is 10, the flight lasts 1 second or 240 steps, and 24 owed skips fall
    // 10 steps apart. It is worked out anew in each step, so it adapts to the ball.
    if (ticksSinceSkip < TruncToInt(dist / v2 * 240.0f) / delayTicks)
        return false;
    ticksSinceSkip = 0;
    --delayTicks;
    return true;
}

void Game::sendControlEvent(bool mine, bool send)
{
    GameHooks& hooks = Hooks();
    ControlEvent event(gGame.now);
    event.type = ControlEventType::Move;
    if (kind == GameKind::AutoPlayPeerMatch) {
        event.aimX = gAiController.target.x;
        event.aimY = gAiController.target.y;
        event.normal = gAiController.aim;
        event.pullScale = AiPullScale;
    } else {
        // Without a usable view (a window of no size, a camera not yet set up) the paddle
        // keeps its aim rather than taking a point the mouse cannot give.
        Vec2 aim = gMyPaddle.target;
        gfx::Viewport vp = hooks.viewport();
        if (vp.Width > 0 && vp.Height > 0) {
            ScreenPoint mouse = hooks.mousePosition();
            CameraMatrices cam = hooks.camera();
            Vec3 origin, direction;
            ScreenToRay(origin, direction, cam, vp, mouse.x, mouse.y);
            // A ray that does not run forward along z has no usable meeting point with the plane,
            // so the aim then stays at the paddle's present target.
            if (direction.z > 0.0001f && Finite(origin))
                ScreenToPlanePoint(aim, cam, vp, mouse.x, mouse.y, 0.0f);
        }
        event.aimX = aim.x;
        event.aimY = aim.y;
        event.normal = gMyPaddle.normal;
        event.pullScale = gPaddleViewScale;
        if (hooks.isRightButtonDown() || hooks.isKeyDown(matchkeys::kControl))
            event.type = ControlEventType::MoveHeld;
    }
    if (mine)
        gMyPaddle.applyControl(event);
    else
        gOppPaddle.applyControl(event);
    if (send && hooks.peerConnected()) {
        // The local paddle has already used the normal, so only the copy to be sent is mirrored.
        // The aim goes out unmirrored: the receiver flips its x in applyOpponentControl. Both
        // halves must be changed together.
        if (!hooks.sendRawPaddleNormal())
            event.normal = gCourt.mirrorDirection(event.normal);
        hooks.postControlEvent(event);
    }
}

// --------------------------------------------------------------------------------------
// Events

void Game::logEvent(const char* what, const BallEvent& event)
{
    Log(TimeText(now) + "> " + what + " " + TypeName(event.type) + " event for " + TimeText(event.getTime()));
}

// Takes what the local ball did. If this side owns the ball, the event is sent to the peer and
// decides the rally; if not, an exit merely stalls the match until the owner's event arrives.
void Game::onLocalBallEvent(const BallEvent& event)
{
    GameHooks& hooks = Hooks();
    int type = TypeIndex(event.type);
    if (type < 0 || type > 5)
        throw std::invalid_argument("Game::onLocalBallEvent: unknown event type");
    if (ownsBall()) {
        // Must come before the copy below, so that the event carries the newly set count.
        scheduleRotationChange();
        if (hooks.peerConnected()) {
            BallEvent sent(event);
            sent.rotation = shownRotation;
            hooks.postBallEvent(sent);
            logEvent("SENT", sent);
        }
    }
    PlayerGameData* my = MyData();
    switch (event.type) {
    case BallEventType::Launch:
        if (phase != GamePhase::Ready || !iServe)
            throw std::invalid_argument("Game::onLocalBallEvent: a serve outside the own serve");
        // The server strikes its own serve first, so after launching it is the receiving side and
        // owns the ball.
        phase = GamePhase::BallRecv;
        delayTicks = 0;
        serveCountdown = kInfinity;
        hooks.hideBanner();
        break;
    case BallEventType::Strike:
        if (!ownsBall()) {
            // A ball curled back by its spin can meet the local paddle before the owner's
            // strike arrives; the owner decides this rally.
            Log("ignored a local strike while the other side owns the ball");
            return;
        }
        phase = GamePhase::BallSend;
        if (hooks.peerConnected()) {
            // A round trip of 100 ms makes 24 steps for delayTick to skip.
            delayTicks = TruncToInt(static_cast<float>(hooks.roundTripMs()) / 1000.0f * 240.0f);
            ticksSinceSkip = 0;
        } else {
            delayTicks = 0;
        }
        // Each strike opens a new trip at tick 0 on both sides, so differences between the two
        // clocks do not add up over a rally.
        SetTime(now, now.trip + 1, 0);
        strikeTime = simulatedTime;
        speedCheckArmed = false;
        if (now.trip < 2)
            hooks.fadeServePanel();
        gAiController.onLocalStrike();
        hooks.playPositional(0, gBall.distanceToEye(), event.impulse);
        if (gMyPaddle.swingMeter > 0.8f)
            hooks.showBallSpeed();
        if (my) {
            my->state = Hit;
            my->ballSpeed = gBall.speedMph();
            my->ballSpin = static_cast<float>(gBall.rpm());
        }
        reportOwnData();
        break;
    case BallEventType::ExitMyEnd:
        if (phase != GamePhase::BallSend && phase != GamePhase::BallRecv) {
            Log("ignored a local exit outside a rally");
            return;
        }
        if (my) {
            my->ballSpeed = gBall.speedMph();
            my->ballSpin = static_cast<float>(gBall.rpm());
        }
        if (phase == GamePhase::BallSend) {
            // The ball is gone here, but the other side owns it and may still have struck it. Its
            // event settles the matter and, while stalled, is taken whatever its stamp.
            stalled = true;
        } else {
            // Outside the challenge only the server can score. A server who misses loses just the
            // serve, so the opponent gets a point only if it served this rally.
            if (my && (isChallenge() || !iServe))
                my->opponentPoints += 1;
            hooks.playEffect(9);
            enterPhase(false, GamePhase::PointOver, true);
        }
        if (my)
            my->state = Miss;
        reportOwnData();
        break;
    default: // ExitBounds, ExitOppEnd, BelowMinSpeed
        if (phase == GamePhase::BallSend) {
            stalled = true;
        } else if (phase == GamePhase::BallRecv) {
            // The reverse case: the opponent's shot failed, which earns a point if this side
            // served or the challenge is on. Either way this side serves next.
            if (my && (isChallenge() || iServe)) {
                my->points += 1;
                if (isChallenge())
                    addGoalBonus();
            }
            hooks.playEffect(8);
            enterPhase(true, GamePhase::PointOver, event.type == BallEventType::ExitOppEnd);
            if (my) {
                my->state = GotBall;
                my->ballSpeed = gBall.speedMph();
                my->ballSpin = static_cast<float>(gBall.rpm());
            }
            reportOwnData();
        } else {
            Log("ignored a local exit outside a rally");
        }
        break;
    }
}

bool Game::acceptablePeerBallEvent(const BallEvent& e) const
{
    // Tested before the ranges, because every comparison with NaN is false and NaN would slip
    // through them.
    if (!Finite(e.position) || !Finite(e.velocity) || !Finite(e.spinAxis) || !std::isfinite(e.spin) ||
        !std::isfinite(e.impulse))
        return false;
    if (std::fabs(e.position.x) > kMaxPeerCoordinate || std::fabs(e.position.y) > kMaxPeerCoordinate ||
        std::fabs(e.position.z) > kMaxPeerCoordinate)
        return false;
    if (gfx::Vec3Length(e.velocity) > kMaxPeerSpeed || e.spin < 0.0f || e.spin > kMaxPeerSpin)
        return false;
    if (gfx::Vec3Length(e.spinAxis) > 2.0f)
        return false;
    return ValidRotation(e.rotation);
}

// Handles the other side's event, whether from the peer or from the computer's part of the
// simulation. False means it was not handled now: it is waiting in the queue, or the queue was
// full. Refused events return true, as they are finished with.
bool Game::onRemoteBallEvent(const BallEvent& event)
{
    int type = TypeIndex(event.type);
    if (type < 0 || type > 5)
        return true;
    if (kind == GameKind::NoGame || !CurrentGameRecord())
        return true;
    if (!isAgainstAi() && !acceptablePeerBallEvent(event)) {
        Log("refused a ball event from the peer with values out of range");
        return true;
    }
    if (!queueOrHandle(event)) {
        logEvent("QUEUED", event);
        return false;
    }
    // The owner of the ball decides, so an event from the other side about it has no say.
    if (ownsBall())
        return true;

    // Whether the event fits the local phase; an event that does not is dropped unseen.
    bool accepted = false;
    switch (event.type) {
    case BallEventType::Launch:
        accepted = !iServe && (phase == GamePhase::PointOver || phase == GamePhase::Ready);
        break;
    case BallEventType::Strike:
        // The peer strikes only a ball this side sent; in any other phase (a pause, a
        // finished match) the strike would restart a rally that is not there.
        accepted = phase == GamePhase::BallSend;
        break;
    default:
        accepted = phase == GamePhase::BallSend || phase == GamePhase::BallRecv;
        break;
    }
    if (!accepted) {
        logEvent("REFUSED", event);
        return true;
    }
    logEvent("HANDLING", event);

    GameHooks& hooks = Hooks();
    const bool mirrored = !isAgainstAi();
    if (!isAgainstAi()) {
        // The peer looks along the court from the other end, where the same turn runs the other
        // way, so angle and speed change sign and the count does not. The shown angle is left
        // alone; rotationStep closes the gap gradually.
        targetRotation.angle = -event.rotation.angle;
        targetRotation.speed = -event.rotation.speed;
        targetRotation.ticksToChange = event.rotation.ticksToChange;
        shownRotation.ticksToChange = event.rotation.ticksToChange;
        shownRotation.speed = targetRotation.speed;
    }
    PlayerGameData* my = MyData();
    switch (event.type) {
    case BallEventType::Launch:
        if (phase == GamePhase::PointOver)
            gBall.setGlow(0, 0.0f);
        gBall.setFromEvent(event, mirrored);
        // The peer now strikes its own serve first, so for this side the ball counts as sent.
        phase = GamePhase::BallSend;
        stalled = false;
        serveCountdown = kInfinity;
        hooks.hideBanner();
        break;
    case BallEventType::Strike:
        gBall.setFromEvent(event, mirrored);
        gOppPaddle.markBallContact(0);
        phase = GamePhase::BallRecv;
        delayTicks = 0;
        stalled = false;
        SetTime(now, now.trip + 1, 0);
        strikeTime = simulatedTime;
        speedCheckArmed = false;
        // Every return by the opponent takes 5 percent off the point: 400 becomes 380, then 361.
        pointValue = RoundToInt(static_cast<float>(pointValue) * 0.95f);
        if (now.trip < 2)
            hooks.fadeServePanel();
        gAiController.onRemoteStrike();
        hooks.playPositional(0, gBall.distanceToEye(), event.impulse);
        break;
    case BallEventType::ExitMyEnd:
        if (phase == GamePhase::BallSend) {
            // The event is told from the other side's view: its own end is the far one here, so
            // the opponent missed and this side may score.
            if (my && (isChallenge() || iServe)) {
                my->points += 1;
                if (isChallenge())
                    addGoalBonus();
            }
            hooks.playEffect(8);
            enterPhase(true, GamePhase::PointOver, true);
            if (my) {
                my->state = GotBall;
                my->ballSpeed = gBall.speedMph();
                my->ballSpin = static_cast<float>(gBall.rpm());
            }
            reportOwnData();
        }
        break;
    default: // ExitBounds, ExitOppEnd, BelowMinSpeed
        if (phase == GamePhase::BallSend) {
            if (my && (isChallenge() || !iServe))
                my->opponentPoints += 1;
            hooks.playEffect(9);
            enterPhase(false, GamePhase::PointOver, event.type == BallEventType::ExitOppEnd);
        }
        break;
    }
    return true;
}

// Returns true only if the event was applied at once; false covers queued events as well as
// refused ones.
bool Game::onRemoteControlEvent(const ControlEvent& event)
{
    if (kind == GameKind::NoGame || isAgainstAi())
        return false;
    // Only the steering events scale the pull; a swing carries none.
    const bool steers = event.type == ControlEventType::Move || event.type == ControlEventType::MoveHeld;
    // Written as a negated comparison so that zero and negative scales are both refused for
    // steering events.
    if (!std::isfinite(event.aimX) || !std::isfinite(event.aimY) || !std::isfinite(event.pullScale) ||
        !Finite(event.normal) || (steers && !(event.pullScale > 0.0f))) {
        Log("refused a control event from the peer with values out of range");
        return false;
    }
    // The paddle turns toward the normal; one too short to give a direction is refused.
    if (gfx::Vec3Length(event.normal) < 0.001f) {
        Log("refused a control event from the peer without a usable normal");
        return false;
    }
    if (!queueOrHandle(event))
        return false;
    applyOpponentControl(event);
    return true;
}

void Game::applyOpponentControl(const ControlEvent& event)
{
    // Works on a copy, since the event belongs to the caller. Only the aim's x is flipped here,
    // because the sender has dealt with the normal.
    ControlEvent seen(event);
    seen.aimX = -seen.aimX;
    gOppPaddle.applyControl(seen);
    if (event.type == ControlEventType::Swing)
        Log(TimeText(now) + "> the peer swung, stamped " + TimeText(event.getTime()));
}

// Decides whether an event takes effect now (true) or not (false). One with a later stamp is
// copied into the queue, so the caller keeps its own object; against the computer nothing waits.
bool Game::queueOrHandle(const GameEvent& event)
{
    if (isAgainstAi())
        return true;
    EventTime t = event.getTime();
    if (!TimeLater(t, now) || stalled)
        return true;
    // The other side's pause after the point ended sooner and it served: its launch is
    // stamped in a Ready this side has not reached, and queued it would be cleared with the
    // queue when that Ready begins, leaving both sides waiting for each other.
    if (phase == GamePhase::PointOver) {
        auto* ball = dynamic_cast<const BallEvent*>(&event);
        if (ball && ball->type == BallEventType::Launch)
            return true;
    }
    // At the limit the new event is lost and those already waiting stay. The return value is the
    // same as for a queued event.
    if (queueLength >= kMaxQueuedEvents) {
        Log("dropped an event from the peer: too many waiting");
        return false;
    }
    insertQueued(event.clone());
    checkQueueOrder();
    return false;
}

// Takes ownership of the event. The search runs from the tail, where a newly arrived event usually
// belongs, and stops at an equal stamp, so events of the same time keep their order of arrival.
// With no earlier event, after is null.
void Game::insertQueued(GameEvent* event)
{
    EventTime t = event->getTime();
    GameEvent* after = eventQueue.tail();
    while (after && TimeLater(after->getTime(), t))
        after = after->previous();
    eventQueue.insertAfter(event, after);
    ++queueLength;
}

// Ownership passes to the caller. All removals go through here, which keeps queueLength equal to
// the number of waiting events.
GameEvent* Game::popQueued()
{
    GameEvent* e = eventQueue.popFront();
    if (e)
        --queueLength;
    return e;
}

// Equal neighbours are fine. A violation throws, and when that happens inside a step, tick ends
// the match.
void Game::checkQueueOrder() const
{
    for (GameEvent* e = eventQueue.head(); e && e->next(); e = e->next()) {
        if (TimeLater(e->getTime(), e->next()->getTime()))
            throw std::invalid_argument("Game: event queue out of order");
    }
}

void Game::clearQueue()
{
    while (GameEvent* e = popQueued())
        delete e;
}
