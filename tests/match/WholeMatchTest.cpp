// Whole matches against the computer, played headless by a scripted local player.

#include "MatchTestSupport.h"

#include <cstring>

namespace {

// Plays matches from the start and checks the score, record, bonuses and hook calls they leave
// behind. The parametrised test plays one match per table row, while the challenge and determinism
// tests share RunChallenge, which steps the game and calls a watcher around every step. Game, ball
// and paddles are globals, so a run begins by resetting the world with a seed, then makes the
// record, starts the game and begins play. The hooks object holds the record, so it has to outlive
// the checks that read it.
struct WholeMatchCase {
    const char* name;
    MatchSettings settings;
    int difficulty;
    int cameraMode;
};

// Every court shape and size; each drag, gravity, rules and rotation setting and each
// difficulty appears more than once; one row with the following camera.
const WholeMatchCase kCases[] = {
    {"StdBoxBeginnerFreeFallChallenge", {0, 0, 0, 0, 0, 0}, 0, 4},
    {"LargeBoxStandardAsteroidCompetition", {1, 1, 1, 1, 0, 0}, 1, 4},
    {"StdTubeExpertCompetitionRotating", {2, 2, 1, 0, 1, 0}, 2, 4},
    {"LargeTubeBeginnerAsteroidChallengeRotating", {3, 0, 0, 1, 1, 0}, 1, 4},
    {"StdHexStandardCompetitionFivePoints", {4, 1, 1, 0, 0, 1}, 2, 4},
    {"LargeHexExpertAsteroidChallenge", {5, 2, 0, 1, 0, 0}, 0, 4},
    {"StdBoxCompetitionFollowingCamera", {0, 1, 1, 0, 0, 0}, 1, 0},
    {"LargeHexCompetitionRotatingAsteroid", {5, 0, 1, 1, 1, 0}, 0, 2},
};

class WholeMatch : public ::testing::TestWithParam<WholeMatchCase> {};

TEST_P(WholeMatch, PlaysToGameOverWithAValidScore)
{
    const WholeMatchCase& c = GetParam();
    TestHooks hooks;
    ResetMatchWorld(hooks, 7);
    gCameraMode = c.cameraMode;
    gAIDifficulty = c.difficulty;
    hooks.makeRecord(c.settings);
    PlayerData me;
    me.playerId = kMyId;
    me.size = 20;
    me.dexterity = 20;
    me.power = 20;
    PlayerData ai;
    ai.playerId = AiPlayerId;
    gGame.startGame(&me, &ai, GameKind::LobbyAiMatch, true, nullptr);
    EXPECT_EQ(gGame.opponentName(), L"AI Zorbit");
    gGame.beginPlay();

    // The limit is 864000 steps, an hour of play at 240 steps a second. It turns a match that
    // never ends into a failure at the next line.
    long steps = PlayOut(hooks, 240L * 60 * 60);
    ASSERT_EQ(gGame.phase, GamePhase::GameOver) << "after " << steps << " steps";

    const GameRecord& rec = hooks.record;
    const PlayerGameData* my = rec.myData();
    const PlayerGameData* opp = rec.opponentData();
    ASSERT_TRUE(my && opp);
    const int P = rec.pointsToWin;
    EXPECT_EQ(P, c.settings.maxScore == 1 ? 5 : 3);
    // The larger score equals the points to win exactly, so play must stop at the deciding point
    // and not run past it.
    EXPECT_EQ(std::max(my->points, my->opponentPoints), P);
    EXPECT_NE(my->points, my->opponentPoints);
    EXPECT_EQ(my->state, Finished);
    EXPECT_EQ(opp->state, Finished);
    // The two sides' data hold the same score seen from opposite ends, so each one's points are
    // the other's opponentPoints.
    EXPECT_EQ(opp->points, my->opponentPoints);
    EXPECT_EQ(opp->opponentPoints, my->points);
    EXPECT_EQ(rec.winnerId, my->points > my->opponentPoints ? kMyId : AiPlayerId);
    EXPECT_TRUE(rec.reportsAgree());
    EXPECT_EQ(hooks.gameOvers, 1);
    EXPECT_TRUE(hooks.reports.empty()) << "a match against the computer is never reported";
    // Rallies were really played: wins and losses sound, the ball was drawn every step.
    EXPECT_GE(hooks.effects.size(), static_cast<size_t>(P));
    // Exactly one publish per step: a step that skipped it or did it twice would break the
    // equality.
    EXPECT_EQ(hooks.publishes, steps);
}

INSTANTIATE_TEST_SUITE_P(EveryCourtAndSetting, WholeMatch, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WholeMatchCase>& info) { return info.param.name; });

// Runs a challenge from its start; calls watch before and after every step.
template <class Watch>
long RunChallenge(TestHooks& hooks, uint32_t seed, long maxSteps, Watch&& watch)
{
    ResetMatchWorld(hooks, seed);
    MatchSettings s;
    s.drag = 1;
    s.maxScore = 2;
    hooks.makeRecord(s);
    PlayerData me;
    me.playerId = kMyId;
    me.size = me.dexterity = me.power = 50; // the challenge's own table counts, not these
    gGame.startGame(&me, &me, GameKind::Challenge, true, nullptr);
    gGame.beginPlay();
    ScriptedPlayer player(hooks);
    long steps = 0;
    // The run can also stop at maxSteps with the match unfinished, so a caller that needs a result
    // must check the phase itself. ChallengeTrajectory uses the limit to cut its runs short.
    while (gGame.phase != GamePhase::GameOver && steps < maxSteps) {
        player.beforeStep();
        // The player has already acted here, so the watcher's "before" values include the effect
        // of the input and the difference belongs to stepOnce alone.
        watch(false);
        gGame.stepOnce();
        watch(true);
        ++steps;
    }
    return steps;
}

struct LevelRow {
    uint8_t court;
    uint8_t rotation;
    float serveSpeed;
    int skill; // size = dexterity
    int power;
};
// Row 0 is a filler so that the level number is the index. The rows are compared on a level
// change, so the first one checked is level 2.
const LevelRow kLevelTable[13] = {
    {},
    {0, 0, 6.0f, 0, 0},    {0, 0, 7.0f, 0, 0},    {0, 0, 7.5f, 0, 0},    {2, 0, 7.5f, 9, 6},
    {2, 0, 7.5f, 9, 6},    {0, 0, 8.0f, 9, 6},    {0, 1, 8.5f, 15, 10},  {1, 0, 8.5f, 15, 10},
    {1, 0, 8.5f, 15, 10},  {3, 0, 8.5f, 18, 12},  {3, 0, 8.5f, 18, 12},  {4, 1, 8.5f, 18, 12},
};

} // namespace

TEST(Challenge, TwelveLevelsToVictoryWithTheirBonuses)
{
    TestHooks hooks;
    int lastLevel = 1;
    int goalsSeen = 0;
    int expectedGoalBonus = 0;
    int aiStrikeDrops = 0;
    // Filled by the watcher before a step and read by it after the same step.
    int pointValueBefore = 0, goalBonusBefore = 0;
    uint8_t oppPointsBefore = 0;
    std::vector<int> levelsSeen{1};

    long steps = RunChallenge(hooks, 3, 240L * 60 * 120, [&](bool after) {
        const PlayerGameData* my = hooks.record.myData();
        if (!after) {
            pointValueBefore = gGame.pointValue;
            goalBonusBefore = gGame.goalBonus;
            oppPointsBefore = my->opponentPoints;
            return;
        }
        // A goal is recognised by the bonus growing, and the growth must equal the point value
        // from before the step, because the goal may change that value in the same step. At level
        // 3 after one strike by the computer, 300 has become 285, and the goal adds 285.
        if (gGame.goalBonus != goalBonusBefore) {
            ++goalsSeen;
            EXPECT_EQ(gGame.goalBonus - goalBonusBefore, pointValueBefore);
            expectedGoalBonus += pointValueBefore;
        } else if (gGame.pointValue != pointValueBefore && gGame.challengeLevel == lastLevel &&
                   gGame.pointValue != gGame.challengeLevel * 100) {
            // Inside a rally the value only falls, by 5 % per strike of the computer.
            EXPECT_EQ(gGame.pointValue, RoundToInt(static_cast<float>(pointValueBefore) * 0.95f));
            ++aiStrikeDrops;
        }
        EXPECT_GE(my->opponentPoints, oppPointsBefore) << "the computer's points are kept across levels";
        // By the end of the step that changes the level, the invite, ball speed, paddles and point
        // value must all belong to the new level. The scripted player's points start again at 0
        // while the computer's carry over.
        if (gGame.challengeLevel != lastLevel) {
            EXPECT_EQ(gGame.challengeLevel, lastLevel + 1);
            lastLevel = gGame.challengeLevel;
            levelsSeen.push_back(lastLevel);
            const LevelRow& row = kLevelTable[lastLevel];
            EXPECT_EQ(hooks.record.invite.court, row.court) << "level " << lastLevel;
            EXPECT_EQ(hooks.record.invite.rotation, row.rotation) << "level " << lastLevel;
            EXPECT_EQ(hooks.record.invite.rules, lastLevel == 12 ? 1 : 0) << "level " << lastLevel;
            EXPECT_FLOAT_EQ(gBall.serveSpeed, row.serveSpeed);
            EXPECT_FLOAT_EQ(gMyPaddle.speed, PaddleSpeed(row.skill));
            EXPECT_FLOAT_EQ(gOppPaddle.power, PaddlePower(row.power));
            EXPECT_EQ(my->points, 0);
            EXPECT_EQ(gGame.pointValue, lastLevel * 100);
        }
    });

    ASSERT_EQ(gGame.phase, GamePhase::GameOver) << "after " << steps << " steps";
    const PlayerGameData* my = hooks.record.myData();
    // The totals below hold only for a run through all twelve levels, so the test stops here if
    // the seed no longer gives one.
    ASSERT_EQ(gGame.challengeLevel, 12) << "this seed plays the whole challenge";
    EXPECT_EQ(levelsSeen.size(), 12u);
    EXPECT_EQ(my->points, 7) << "winning level 12 sets the points to win";
    EXPECT_LT(my->opponentPoints, 7);
    int expectedLevelBonus = 0;
    for (int l = 1; l <= 12; ++l)
        expectedLevelBonus += RoundToInt(static_cast<float>(l) * 100.0f * 1.5f);
    EXPECT_EQ(gGame.levelBonus, expectedLevelBonus);
    // A level is worth 150 times its number, and 1 to 12 add up to 78, so the total is 78 * 150 =
    // 11700.
    EXPECT_EQ(gGame.levelBonus, 11700);
    // Each point the computer is short of 7 pays 800: with the computer on 4, the bonus is 3 * 800
    // = 2400.
    EXPECT_EQ(gGame.victoryBonus, (7 - my->opponentPoints) * 800);
    EXPECT_EQ(gGame.goalBonus, expectedGoalBonus);
    EXPECT_EQ(goalsSeen, 36) << "three goals per level";
    // Without at least one drop, the 5 % check in the watcher would have passed without running.
    EXPECT_GT(aiStrikeDrops, 0);
    EXPECT_EQ(gGame.finalChallengeScore(), gGame.levelBonus + gGame.goalBonus + gGame.victoryBonus);
    EXPECT_EQ(hooks.record.winnerId, kMyId);
    // "LEVEL n" for each level and "Start!" once.
    EXPECT_EQ(std::count(hooks.banners.begin(), hooks.banners.end(), std::wstring(L"LEVEL 12")), 1);
    EXPECT_EQ(std::count(hooks.banners.begin(), hooks.banners.end(), std::wstring(L"Start!")), 1);
}

TEST(Challenge, TheComputerReachingSevenEndsItMidLevel)
{
    TestHooks hooks;
    RunChallenge(hooks, 1, 240L * 60 * 60, [](bool) {});
    ASSERT_EQ(gGame.phase, GamePhase::GameOver);
    const PlayerGameData* my = hooks.record.myData();
    EXPECT_EQ(my->opponentPoints, 7);
    // Three goals finish a level, so a defeat in the middle of one leaves fewer than three.
    EXPECT_LT(my->points, 3);
    EXPECT_LT(gGame.challengeLevel, 12);
    EXPECT_EQ(gGame.victoryBonus, 0);
    int expected = 0;
    // The loop stops before the current level, since an unfinished level earns nothing. A defeat
    // at level 4 leaves 150 + 300 + 450 = 900.
    for (int l = 1; l < gGame.challengeLevel; ++l)
        expected += RoundToInt(static_cast<float>(l) * 150.0f);
    EXPECT_EQ(gGame.levelBonus, expected);
    EXPECT_EQ(hooks.record.winnerId, AiPlayerId);
}

namespace {

// Every bit of the ball's flight and the score, folded into one value.
struct TrajectoryHash {
    uint64_t h = 1469598103934665603ull;
    // Folds bytes in one at a time, by exclusive or and then a multiplication that wraps modulo
    // 2^64. The result depends on the order of the bytes as well as their values.
    void add(const void* p, size_t n)
    {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the stored bytes and not rounded values, so a difference in the last bit counts, and
    // so does 0.0 against -0.0.
    void addBall()
    {
        add(&gBall.position, sizeof gBall.position);
        add(&gBall.velocity, sizeof gBall.velocity);
        add(&gBall.spin, sizeof gBall.spin);
        // The computer's paddle is included, so a difference in its movement shows even while the
        // ball's path is still the same.
        add(&gOppPaddle.position, sizeof gOppPaddle.position);
    }
};

// Adds the state after every step and the score text once at the end. The match may still be
// running when the step limit is reached.
uint64_t ChallengeTrajectory(uint32_t seed, long steps, std::string& score)
{
    TestHooks hooks;
    TrajectoryHash hash;
    RunChallenge(hooks, seed, steps, [&](bool after) {
        if (after)
            hash.addBall();
    });
    const PlayerGameData* my = hooks.record.myData();
    score = std::to_string(gGame.challengeLevel) + ":" + std::to_string(my->points) + ":" +
            std::to_string(my->opponentPoints) + ":" + std::to_string(gGame.finalChallengeScore());
    hash.add(score.data(), score.size());
    return hash.h;
}

} // namespace

TEST(Determinism, TheSameSeedGivesTheSameMatchBitForBit)
{
    std::string scoreA, scoreB, scoreC;
    uint64_t a = ChallengeTrajectory(11, 240L * 60 * 4, scoreA);
    // Runs in the same process after the first match, so it also shows that the reset leaves
    // nothing behind that changes play.
    uint64_t b = ChallengeTrajectory(11, 240L * 60 * 4, scoreB);
    uint64_t c = ChallengeTrajectory(12, 240L * 60 * 4, scoreC);
    EXPECT_EQ(a, b);
    EXPECT_EQ(scoreA, scoreB);
    EXPECT_NE(a, c) << "another seed plays another match";
}
