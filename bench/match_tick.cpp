// links: korvana_match
// Cost of the match engine's fixed step during rallies, and of a whole simulated challenge.

#include "framework/Settings.h"
#include "match/Ball.h"
#include "match/CourtGeometry.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "match/MathHelpers.h"
#include "match/Paddle.h"
#include "match/Records.h"
#include "platform/CRand.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// A current record and a mouse that a scripted local player moves.
class BenchHooks : public GameHooks {
public:
    GameRecord record;
    ScreenPoint mouse{512, 384};
    GameRecord* currentGame() override { return &record; }
    ScreenPoint mousePosition() override { return mouse; }
};

BenchHooks gHooksForBench;

void StartMatch(GameKind kind, uint8_t court, uint8_t rules, uint32_t seed)
{
    SetGameHooks(&gHooksForBench);
    ResetSettingsToDefaults();
    gCameraMode = 4;
    gGame.endGame();
    gGame.phase = GamePhase::Connecting;
    ResetMatchCounters();
    platform::Srand(seed);
    InviteData invite;
    invite.sender.playerId = 1;
    invite.receiver.playerId = AiPlayerId;
    invite.court = court;
    invite.rules = rules;
    invite.drag = 1;
    invite.maxScore = kind == GameKind::Challenge ? 2 : 0;
    invite.gameId = LocalAiGameId;
    gHooksForBench.record = GameRecord();
    gHooksForBench.record.init(invite, 1);
    PlayerData me;
    me.playerId = 1;
    PlayerData ai;
    ai.playerId = AiPlayerId;
    gGame.startGame(&me, kind == GameKind::Challenge ? &me : &ai, kind, true, nullptr);
    gGame.beginPlay();
}

// The local player: serve when due, aim at the straight-line crossing of the local plane.
int gReadySteps = 0;
void PlayLocal()
{
    if (gGame.phase == GamePhase::Ready && gGame.iServe) {
        if (++gReadySteps > 40) {
            gGame.serveOrSwingByKey();
            gReadySteps = 0;
        }
    }
    float x = gBall.position.x * 0.5f, y = gBall.position.y * 0.5f;
    if (gBall.velocity.z < -0.01f) {
        float t = -gBall.position.z / gBall.velocity.z;
        x = gBall.position.x + gBall.velocity.x * t;
        y = gBall.position.y + gBall.velocity.y * t;
    }
    x = std::clamp(x, -gCourtHalfWidthBottom + 0.1f, gCourtHalfWidthBottom - 0.1f);
    y = std::clamp(y, -gCourtFloorDepth + 0.1f, gCourtCeilingHeight - 0.1f);
    gHooksForBench.mouse =
        WorldToScreen(gHooksForBench.camera(), gHooksForBench.viewport(), gfx::Vec3(x, y, 0));
}

void BM_TickInRally(benchmark::State& state)
{
    const uint8_t court = static_cast<uint8_t>(state.range(0));
    StartMatch(GameKind::LobbyAiMatch, court, 0, 5);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        // Only steps of a running rally are measured; the pauses between them are not.
        while (!gGame.inRally()) {
            if (gGame.phase == GamePhase::GameOver)
                StartMatch(GameKind::LobbyAiMatch, court, 0, 5);
            PlayLocal();
            gGame.stepOnce();
        }
        PlayLocal();
        auto start = std::chrono::steady_clock::now();
        gGame.tick();
        auto end = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1e9);
    }
    // The slow steps matter as much as the typical one: a late step delays the frame.
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))]; };
    state.counters["p50_ns"] = at(0.50);
    state.counters["p99_ns"] = at(0.99);
}
// Standard box, standard tube, standard hexagon; the median over repetitions (p50_ns and
// p99_ns are the step's own percentiles within each run).
BENCHMARK(BM_TickInRally)
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(20000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_WholeChallenge(benchmark::State& state)
{
    long steps = 0;
    for (auto _ : state) {
        StartMatch(GameKind::Challenge, 0, 0, 3);
        steps = 0;
        while (gGame.phase != GamePhase::GameOver && steps < 240L * 60 * 120) {
            PlayLocal();
            gGame.stepOnce();
            ++steps;
        }
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["level"] = gGame.challengeLevel;
}
BENCHMARK(BM_WholeChallenge)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
