/*
 * Drives a game object through recording, playback and fast playback of text scripts, and checks
 * the event and listener links at the end. The fixture installs a fresh calendar engine through a
 * global pointer, and the game reads script time from it: one tick moves it by 20. A session
 * starts by parsing switches into a parser, passing that to startSession, then calling
 * stepPlayback or tickStep. Results are read from the files written, the message boxes captured
 * and the state of the random generator, which is global too, so tests seed it before comparing.
 */
#include "framework/RkGame.h"
#include "framework/RkRandom.h"
#include "framework/TickEngine.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include "platform/TestTempHome.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Stands in for the real loop: it counts ticks and notes each requested wait instead of blocking,
// so run() returns at once and its timing can be inspected.
struct TestGame : RkGame {
    void tick() override { ++ticks; }
    void waitForMessages(int32_t ms, uint32_t mask) override { waits.push_back({ms, mask}); }
    int ticks = 0;
    std::vector<std::pair<int32_t, uint32_t>> waits;
};

struct StateCounter : RkEventListener {
    void onEvent(RkEvent*) override { ++fired; }
    int fired = 0;
};

// Each test gets its own calendar engine as the program-wide one, and scripted boxes.
class Recording : public ::testing::Test {
protected:
    void SetUp() override { TickEngine::instance = &engine; }
    // The engine is a member of the fixture, so the global pointer has to be cleared before the
    // fixture is destroyed or it would dangle.
    void TearDown() override { TickEngine::instance = nullptr; }
    std::string path(const char* name) const { return home.root() + "/" + name; }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        // getline drops the line break, and a final break adds no empty entry, so the size equals
        // the number of lines in the file.
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    TestTempHome home;
    TickEngine engine;
    platform::FakeClock clock;
    platform::ScriptedMessageBoxes boxes;
};

RkScript::CommandLineParser Parse(std::vector<const char*> args)
{
    // Argument 0 is the program name by convention, so a placeholder goes in front and the
    // switches start at index 1.
    args.insert(args.begin(), "game");
    RkScript::CommandLineParser p;
    RkScript::ParseCommandLine(static_cast<int>(args.size()), args.data(), p);
    return p;
}

} // namespace

TEST_F(Recording, SpeedLevelsAndTheStateChangedEvent)
{
    TestGame game;
    StateCounter counter;
    game.stateChanged().subscribe(&counter);
    // The rows run on one game, so each starts from the level the row before left. Levels 0 and 5
    // are out of range: the level stays 1 and nothing fires. Setting 3 twice fires both times,
    // even though the second call changes nothing. Each level up divides the period by four: 1/30,
    // 1/120, 1/480, 1/1920.
    struct Case {
        int32_t level;
        int32_t expectedLevel;
        float period;
        int fired;
    } cases[] = {{0, 1, 1 / 30.0f, 0}, {5, 1, 1 / 30.0f, 0}, {3, 3, 1 / 480.0f, 1}, {3, 3, 1 / 480.0f, 1},
                 {4, 4, 1 / 1920.0f, 1}, {2, 2, 1 / 120.0f, 1}};
    for (const Case& c : cases) {
        counter.fired = 0;
        game.setSpeed(c.level);
        EXPECT_EQ(game.speedLevel(), c.expectedLevel) << c.level;
        EXPECT_FLOAT_EQ(game.getPeriod(), c.period) << c.level;
        EXPECT_EQ(counter.fired, c.fired) << c.level;
    }
    counter.fired = 0;
    // The game starts paused, so the first resume and the first pause are real changes and fire;
    // the repeated calls do not.
    game.resume();
    game.resume();
    game.pause();
    game.pause();
    EXPECT_EQ(counter.fired, 2);
}

TEST_F(Recording, RunWaitsWhilePausedAndCapsItsBacklog)
{
    TestGame game;
    game.run();
    // A paused run() makes a single wait of 100 and does not tick; the tick total checked below
    // includes this call.
    ASSERT_EQ(game.waits.size(), 1u);
    EXPECT_EQ(game.waits[0], std::make_pair(100, 0x4BFu));
    game.resume();
    clock.advanceSeconds(5.0); // capped at 0.1 s
    game.run();
    // The single-precision period of 1/30 s is a hair above it: two ticks fit in the cap.
    EXPECT_EQ(game.ticks, 2);
    // Two ticks of 20 each.
    EXPECT_EQ(engine.time(), 40);
    // The wait requested after catching up must not be negative, even when the clock has jumped
    // far past the cap.
    EXPECT_GE(game.waits.back().first, 0);
}

TEST_F(Recording, RecordingStartsWithTheSeedAndEndsWithTheEndLine)
{
    // The inner block ends the game's life before the file is read: nothing in it asks for the end
    // line, which is written when the game is destroyed.
    std::string file = path("rec.txt");
    {
        RkScript::CommandLineParser p = Parse({"-record", file.c_str()});
        EXPECT_TRUE(p.recording);
        TestGame game;
        ASSERT_TRUE(game.startSession(p));
        EXPECT_TRUE(game.isPaused());
        EXPECT_FALSE(p.recording); // the parser is reset
        EXPECT_EQ(game.windowTitle(), L"Gleamtown - recording \"" + platform::FromUtf8(file) + L"\"");
        game.stepPlayback(); // not playing: the seed is dropped
        EXPECT_FALSE(game.getNextCommand());
        // Moves the calendar from 0 to 20, which is the time stamped on the command posted below.
        // The comment line carries no time.
        engine.advance();
        game.writeComment(L"a note");
        game.postCommand(RkPtr<RkScript::Command>(new RkScript::RandomSeed(77)));
        // Posting also runs the command at once: the number drawn here equals the first one after
        // seeding with 77 by hand.
        uint32_t drawn = RandomBits31();
        SeedRandom(77);
        EXPECT_EQ(drawn, RandomBits31());
    }
    std::vector<std::string> lines = Lines(TestTempHome::ReadAll(file));
    ASSERT_EQ(lines.size(), 4u);
    // The starting seed is not fixed, so only the start of the line is compared.
    EXPECT_EQ(lines[0].rfind("0:RandomSeed:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "//a note");
    EXPECT_EQ(lines[2], "20:RandomSeed:77");
    EXPECT_EQ(lines[3], "20:EndOfRecording:()");
}

TEST_F(Recording, ScriptLinesParseWithCommentsAndSeparators)
{
    // Colons, commas, blanks and brackets all separate fields, and a closing semicolon is ignored.
    // A bad time or an unknown class yields no command, but an unreadable seed still yields one,
    // with seed -1.
    struct Case {
        const wchar_t* line;
        const char* className; // null: no command
        int32_t tick;
        int32_t seed;
    } cases[] = {
        {L"40:RandomSeed:123", "RandomSeed", 40, 123},
        {L"40 : RandomSeed ( -5 );", "RandomSeed", 40, -5},
        {L"7,EndOfRecording,()", "EndOfRecording", 7, 0},
        {L"40:Unknown:1", nullptr, 0, 0},
        {L"x:RandomSeed:1", nullptr, 0, 0},
        {L"40:RandomSeed:junk", "RandomSeed", 40, -1},
        {L"", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        RkPtr<RkScript::Command> cmd = ParseScriptLine(c.line);
        if (!c.className) {
            EXPECT_FALSE(cmd) << c.line;
            continue;
        }
        ASSERT_TRUE(cmd) << c.line;
        EXPECT_STREQ(cmd->className(), c.className);
        EXPECT_EQ(cmd->tick, c.tick);
        // The seed column counts only for this class; the cast gives null for EndOfRecording and
        // the check is skipped.
        if (auto* seed = dynamic_cast<RkScript::RandomSeed*>(cmd.get())) {
            EXPECT_EQ(seed->seed, c.seed) << c.line;
        }
    }
    EXPECT_EQ(RkScript::CleanScriptLine(L"  12:RandomSeed:3 // why  "), L"12:RandomSeed:3");
    EXPECT_EQ(RkScript::CleanScriptLine(L"// only a comment"), L"");
    EXPECT_EQ(RkScript::CleanScriptLine(L" \t "), L"");
}

TEST_F(Recording, CommandLineSwitches)
{
    RkScript::CommandLineParser p = Parse({"-record", "out.txt", "-play", "in.txt"});
    EXPECT_TRUE(p.recording);
    EXPECT_EQ(p.recordFile, L"out.txt");
    EXPECT_EQ(p.playMode, 1);
    EXPECT_EQ(p.playbackFile, L"in.txt");

    // Switches are case-sensitive, and a path with a leading slash is taken as a file rather than
    // as a switch.
    RkScript::CommandLineParser q = Parse({"-Play", "in.txt", "-fastplay", "/abs/path.txt"});
    EXPECT_EQ(q.playMode, 2);
    EXPECT_EQ(q.playbackFile, L"/abs/path.txt");
    EXPECT_EQ(q.fileName, L"in.txt"); // "Play" is not ours: its file went to the default handling
    EXPECT_FALSE(q.recording);

    // With no file name after it, the switch stays pending and recording is not turned on; reset()
    // clears that too.
    RkScript::CommandLineParser r = Parse({"-record"});
    EXPECT_FALSE(r.recording);
    EXPECT_TRUE(r.pendingRecord);
    r.reset();
    EXPECT_FALSE(r.pendingRecord);
}

TEST_F(Recording, PlaybackReplaysAtTheRecordedTimesAndHandsBackControl)
{
    std::string script = path("play.txt");
    TestTempHome::WriteAll(script, "0:RandomSeed:5\n"
                                   "// a comment line\n"
                                   "   \n"
                                   "40:RandomSeed:9 // trailing comment\n"
                                   "60:EndOfRecording:()\n");
    std::string copy = path("copy.txt");
    RkScript::CommandLineParser p = Parse({"-play", script.c_str(), "-record", copy.c_str()});
    TestGame game;
    ASSERT_TRUE(game.startSession(p));
    // Playback starts the game running, whereas a session that only records starts paused.
    EXPECT_FALSE(game.isPaused());
    // The last time is known before any command has run, because progress is measured against it.
    EXPECT_EQ(game.getLastPlaybackTick(), 60);
    uint64_t seeded5 = (SeedRandom(5), GetRandomState());
    SeedRandom(5);
    EXPECT_EQ(GetRandomState(), seeded5);
    // The calendar is still at 0, so this runs the command due at 0 and leaves the one at 40
    // waiting.
    game.stepPlayback();

    // A command posted by the user during playback is refused.
    game.postCommand(RkPtr<RkScript::Command>(new RkScript::RandomSeed(1)));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, L"Please wait for the playback to finish!");

    game.tickStep(); // engine to 20
    EXPECT_TRUE(game.isPlaying());
    EXPECT_EQ(game.windowTitle(), L"Gleamtown - playing \"" + platform::FromUtf8(script) + L"\" (0%) - recording \"" +
                                      platform::FromUtf8(copy) + L"\"");
    game.tickStep(); // 40: seed 9 runs
    EXPECT_EQ(GetRandomState(), (SeedRandom(9), GetRandomState()));
    // Progress counts from 20, the time after the first tick, and not from 0: (40 - 20) / (60 -
    // 20) is 50 percent.
    EXPECT_EQ(game.getProgress(), 50);
    game.tickStep(); // 60: the end line runs, nothing left
    EXPECT_FALSE(game.isPlaying());
    EXPECT_TRUE(game.isPaused());
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, L"Playback complete. You're now in control of the game!");
    EXPECT_EQ(game.getProgress(), 100);

    // The playback was copied into the new recording, without its end line.
    std::vector<std::string> lines = Lines(TestTempHome::ReadAll(copy));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0:RandomSeed:5");
    EXPECT_EQ(lines[1], "40:RandomSeed:9");
}

TEST_F(Recording, FastPlayRunsTheWholeScriptInOneCall)
{
    std::string script = path("fast.txt");
    TestTempHome::WriteAll(script, "0:RandomSeed:5\n100:RandomSeed:6\n200:Bogus:()\n300:RandomSeed:7\n");
    // Counts calls of the after-tick delegate, which must come once per tick in fast playback as
    // well. It is declared before the game, so it outlives the delegate pointing to it.
    struct AfterTick {
        int calls = 0;
        void onTick() { ++calls; }
    } after;
    RkScript::CommandLineParser p = Parse({"-fastplay", script.c_str()});
    TestGame game;
    game.setAfterTick(MakeDelegate(&after, &AfterTick::onTick));
    ASSERT_TRUE(game.startSession(p));
    // One call plays everything, where normal playback needs a tickStep() for each 20 units.
    game.stepPlayback();
    EXPECT_FALSE(game.isPlaying());
    EXPECT_TRUE(game.isPaused());
    // The unknown class ends the script right after the command at 100: five ticks.
    EXPECT_EQ(game.ticks, 5);
    EXPECT_EQ(after.calls, game.ticks);
    // The line at 300 comes after the unknown class, so it neither extends the script nor runs:
    // the seed stays 6.
    EXPECT_EQ(game.getLastPlaybackTick(), 100);
    EXPECT_EQ(GetRandomState(), (SeedRandom(6), GetRandomState()));
}

TEST_F(Recording, OneTickScriptAndEmptyScriptFinishWithoutFaults)
{
    struct Case {
        const char* text;
        int32_t progress;
    } cases[] = {
        {"20:EndOfRecording:()\n", 100}, // last tick equals the first progress time: no division by 0
        {"", 0},                          // no command at all: nothing was played
        {"// nothing but comments\n\n", 0},
    };
    for (const Case& c : cases) {
        std::string script = path("short.txt");
        TestTempHome::WriteAll(script, c.text);
        // Each case needs a calendar starting at 0. The fixture's engine is put back at the end of
        // the loop body, before this one is destroyed.
        TickEngine local;
        TickEngine::instance = &local;
        RkScript::CommandLineParser p = Parse({"-play", script.c_str()});
        TestGame game;
        ASSERT_TRUE(game.startSession(p));
        game.stepPlayback();
        // Brings the calendar to 20, when the end line of the first case is due.
        game.tickStep();
        EXPECT_FALSE(game.isPlaying()) << c.text;
        EXPECT_EQ(game.getProgress(), c.progress) << c.text;
        EXPECT_EQ(boxes.shown().back().text, L"Playback complete. You're now in control of the game!");
        TickEngine::instance = &engine;
    }
}

TEST_F(Recording, FilesThatCannotBeOpenedStartNothing)
{
    {
        // The temporary string behind c_str() lives until the end of this statement, so it is
        // still valid while Parse reads it.
        RkScript::CommandLineParser p = Parse({"-play", path("missing.txt").c_str()});
        TestGame game;
        EXPECT_FALSE(game.startSession(p));
        EXPECT_FALSE(game.isPlaying());
    }
    {
        RkScript::CommandLineParser p = Parse({"-record", path("no/such/folder/r.txt").c_str()});
        TestGame game;
        EXPECT_FALSE(game.startSession(p));
        EXPECT_FALSE(game.isRecording());
    }
    // Both blocks share the fixture's boxes: one message per failed start, in order, each naming
    // its file.
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_NE(boxes.shown()[0].text.find(L"missing.txt"), std::wstring::npos);
    EXPECT_NE(boxes.shown()[1].text.find(L"r.txt"), std::wstring::npos);
}

TEST_F(Recording, FastPlayWithoutACalendarStops)
{
    // Without a calendar, time cannot move on, so the command at 100 never falls due. Fast
    // playback has to give up and pause instead of looping; reaching 100 would have taken five
    // ticks.
    TickEngine::instance = nullptr;
    std::string script = path("nocal.txt");
    TestTempHome::WriteAll(script, "0:RandomSeed:5\n100:RandomSeed:6\n");
    RkScript::CommandLineParser p = Parse({"-fastplay", script.c_str()});
    TestGame game;
    ASSERT_TRUE(game.startSession(p));
    game.stepPlayback();
    EXPECT_TRUE(game.isPaused());
    EXPECT_LT(game.ticks, 5);
}

TEST(RkEvent, FireInOrderAndForgetOnDestruction)
{
    // Logs its id on each call; the optional onFire lets a test change the subscriptions while the
    // event is still firing.
    struct Listener : RkEventListener {
        Listener(std::vector<int>* log, int id) : log(log), id(id) {}
        void onEvent(RkEvent* e) override
        {
            log->push_back(id);
            if (onFire)
                onFire(e);
        }
        std::vector<int>* log;
        int id;
        std::function<void(RkEvent*)> onFire;
    };
    std::vector<int> log;
    RkEvent e;
    Listener a(&log, 1), b(&log, 2);
    {
        Listener c(&log, 3);
        e.subscribe(&a);
        e.subscribe(&b);
        e.subscribe(&c);
        e.subscribe(&a); // once only
        e.fire();
        EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    }
    // c was destroyed at the end of the block and removed itself from the event, so no dead
    // pointer is left to call.
    EXPECT_EQ(e.listeners().size(), 2u);
    // A listener that unsubscribes the next one during the call: the next one is skipped.
    a.onFire = [&](RkEvent* ev) { ev->unsubscribe(&b); };
    log.clear();
    e.fire();
    EXPECT_EQ(log, (std::vector<int>{1}));
    // The link is kept on both sides: unsubscribing also removes the event from the listener's own
    // list.
    EXPECT_TRUE(b.events().empty());
    {
        RkEvent other;
        other.subscribe(&a);
        EXPECT_EQ(a.events().size(), 2u);
    }
    // Destroying an event removes it from its listeners, so a is left with e alone.
    EXPECT_EQ(a.events().size(), 1u);
}
