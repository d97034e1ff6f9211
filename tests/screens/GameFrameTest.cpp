// The match screen's frame: the snapshot hand-over, the stall notice, the camera of a match,
// the HUD while the real engine plays a match against the computer, and one frame drawn on
// the offscreen GL context.

#include "GLScreenSupport.h"
#include "GameTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"
#include "kit/AppShell.h"
#include "kit/ModelViewerCamera.h"
#include "match/Paddle.h"
#include "match/SceneHelpers.h"
#include "net/NetworkManager.h"
#include "net/PeerConnection.h"
#include "netlib/NetInterface.h"
#include "netlib/Random.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace gametest;

namespace {

StepPublish StepWithView(float x)
{
    StepPublish step;
    step.view = gfx::MatrixTranslation(x, 0, 0);
    step.world = gfx::MatrixIdentity();
    step.projection = gfx::MatrixIdentity();
    step.ballPosition = gfx::Vec3(0, 0, 5);
    step.ballOrientation = gfx::MatrixIdentity();
    return step;
}

TEST_F(GameScreenTest, TheFrameDrawsOnlyPublishedSteps)
{
    startMatch(GameKind::LobbyAiMatch);
    gScrnGame.snapshotValid = false;
    GameHooks& h = gScrnGame.hooks();

    // Nothing published since entering: no scene is drawn.
    const size_t before = device.calls().size();
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_EQ(device.calls().size(), before);

    h.publishStep(StepWithView(3.0f));
    EXPECT_TRUE(gScrnGame.snapshotValid);
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_GT(device.calls().size(), before);
    EXPECT_FLOAT_EQ(gScrnGame.renderSnapshot.view.m[3][0], 3.0f);
    EXPECT_EQ(gScrnGame.renderSnapshot.trail.count, gScrnGame.gameSnapshot.trail.count);

    // A later step changes the game snapshot only; the frame's copy follows at the next frame.
    h.publishStep(StepWithView(4.0f));
    EXPECT_FLOAT_EQ(gScrnGame.renderSnapshot.view.m[3][0], 3.0f);

    // A serve reset hides the scene until the next publish.
    h.clearTrail();
    EXPECT_FALSE(gScrnGame.snapshotValid);
    EXPECT_EQ(gScrnGame.gameSnapshot.trail.count, 0);
    const size_t afterReset = device.calls().size();
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_EQ(device.calls().size(), afterReset);
    EXPECT_FLOAT_EQ(gScrnGame.renderSnapshot.view.m[3][0], 3.0f);
}

TEST_F(GameScreenTest, StallNoticeAfterMoreThanTwoSecondsOfStalledFrames)
{
    startMatch(GameKind::LobbyAiMatch);
    gScrnGame.hooks().publishStep(StepWithView(0));
    CDXUTStatic* notice = gScrnGame.hudDialog.getStatic(kHudStallId);
    struct Frame {
        bool stalled;
        float elapsed;
        bool shown;
    };
    const Frame frames[] = {
        {true, 1.0f, false}, {true, 1.0f, false},  // exactly 2 s: not yet
        {false, 0.1f, false}, {true, 1.5f, false}, {true, 0.4f, false},  // the time restarted
        {true, 0.2f, true},   {true, 0.1f, true}, {false, 0.016f, false},
    };
    int i = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE(i++);
        gGame.stalled = f.stalled;
        ASSERT_EQ(S_OK, gScrnGame.renderScene(f.elapsed));
        EXPECT_EQ(notice->getVisible(), f.shown);
    }
    gGame.stalled = false;
}

// The opponent sat in its menu (the match stalled here) and then gave up: the won results
// panel shows over a court that no longer waits for anything.
TEST_F(GameScreenTest, NoStallNoticeUnderTheResultsOfAMatchTheOpponentGaveUp)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    spy.peer = true;
    gGame.beginPlay();
    gScrnGame.hooks().publishStep(StepWithView(0));
    CDXUTStatic* notice = gScrnGame.hudDialog.getStatic(kHudStallId);
    gGame.stalled = true;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, gScrnGame.renderScene(1.0f));
    ASSERT_TRUE(notice->getVisible());

    gGame.surrender(false);
    ASSERT_TRUE(gScrnGame.resultsDialog.getVisible());
    EXPECT_FALSE(notice->getVisible());
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(S_OK, gScrnGame.renderScene(1.0f));
        EXPECT_FALSE(notice->getVisible());
    }
    gGame.stalled = false;
}

TEST_F(GameScreenTest, TheLocalPaddleIsDrawnLastOfThePaddlesWithoutTheDepthTest)
{
    startMatch(GameKind::LobbyAiMatch);
    gScrnGame.hooks().publishStep(StepWithView(0));
    for (float ballDepth : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(ballDepth);
        gScrnGame.ballRenderer.ballDepth = ballDepth;
        const size_t first = device.calls().size();
        ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
        int mine = -1, opp = -1;
        for (size_t i = first; i < device.calls().size(); ++i) {
            const gfx::RecordedCall& c = device.calls()[i];
            if (c.textureName.find("paddle-opp") != std::string::npos) {
                opp = static_cast<int>(i);
                EXPECT_NE(c.state.renderStates[static_cast<int>(gfx::RenderState::ZEnable)], 0u);
            } else if (c.textureName.find("paddle.png") != std::string::npos) {
                mine = static_cast<int>(i);
                EXPECT_EQ(c.state.renderStates[static_cast<int>(gfx::RenderState::ZEnable)], 0u);
            }
        }
        ASSERT_GE(opp, 0);
        ASSERT_GE(mine, 0);
        EXPECT_LT(opp, mine);
        // The depth test is back on once the frame's draws are done.
        EXPECT_NE(device.getRenderState(gfx::RenderState::ZEnable), 0u);
    }
}

TEST_F(GameScreenTest, NetworkStatisticsOnlyInPeerMatchesAndAtMostEveryHalfSecond)
{
    startMatch(GameKind::LobbyAiMatch);
    GameHooks& h = gScrnGame.hooks();
    const FrameValues& shown = gScrnGame.renderSnapshot.frame;
    gNetStatsTime = -1.0;
    gNetSendRate = 0;
    h.publishStep(StepWithView(0));
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_FALSE(shown.peerStats) << "no match connection, no statistics";
    EXPECT_EQ(gNetSendRate, 0.0f);

    spy.peer = true;
    h.publishStep(StepWithView(0));
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_TRUE(shown.peerStats);
    EXPECT_FLOAT_EQ(shown.sendRate, 2.5f);
    EXPECT_FLOAT_EQ(shown.recvRate, 1.2f);
    EXPECT_FLOAT_EQ(shown.roundTrip, 42.0f);
    // Within half a second of match time the numbers stay.
    hooks.sendRate = 9000.0f;
    h.publishStep(StepWithView(0));
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_FLOAT_EQ(shown.sendRate, 2.5f);
    gGame.pause();
    for (int i = 0; i < 121; ++i)
        gGame.stepOnce();
    h.publishStep(StepWithView(0));
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_FLOAT_EQ(shown.sendRate, 9.0f);
    EXPECT_FLOAT_EQ(gNetSendRate, 9.0f);
}

// What a frame shows comes from the step it copied: the live match, the lobby's record and
// the match connection (all changed by the main thread meanwhile) are not read by it.
TEST_F(GameScreenTest, TheFrameShowsThePublishedStepAndReadsNothingLive)
{
    startMatch(GameKind::LobbyAiMatch);
    GameHooks& h = gScrnGame.hooks();
    spy.peer = true;
    gNetStatsTime = -1.0;
    spy.record.senderData.points = 3;
    spy.record.senderData.opponentPoints = 1;
    gMyPaddle.swingMeter = 0.5f;
    StepPublish step = StepWithView(0);
    step.myPaddlePosition = gfx::Vec3(0, 0, 0.25f);
    step.oppPaddlePosition = gfx::Vec3(0, 0, 0.75f);
    h.publishStep(step);

    spy.record.senderData.points = 6;
    spy.record.senderData.opponentPoints = 5;
    gMyPaddle.swingMeter = 0.9f;
    gMyPaddle.position = gfx::Vec3(0, 0, 0.5f);
    gOppPaddle.position = gfx::Vec3(0, 0, 0.1f);
    hooks.liveReads = 0;
    gShowNetStats = 1;
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    ASSERT_EQ(S_OK, gScrnGame.preRender(0.016f));
    gShowNetStats = 0;
    EXPECT_EQ(hooks.liveReads, 0);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(gScrnGame.hudDialog.getStatic(kHudMyPointsId + i)->getVisible(), i < 3) << i;
        EXPECT_EQ(gScrnGame.hudDialog.getStatic(kHudOppPointsId + i)->getVisible(), i < 1) << i;
    }
    EXPECT_EQ(gScrnGame.powerMeter->getValue(), 50);
    EXPECT_FLOAT_EQ(ProjectedPaddleDepth(true), 0.25f);
    EXPECT_FLOAT_EQ(ProjectedPaddleDepth(false), 0.75f);
    EXPECT_TRUE(gScrnGame.renderSnapshot.frame.peerStats);
    EXPECT_FLOAT_EQ(gScrnGame.renderSnapshot.frame.roundTrip, 42.0f);
}

// One stamp per step in every field; a whole frame drawn on another thread through the real
// hand-off must always hold a single step. The stamps wrap before 2^24, where floats stop
// holding every integer, so however many steps a slow drawer lets pass, each stays exact and
// the glow stays inside its range (a glow above 1 is refused by the drawing).
TEST_F(GameScreenTest, AFrameCopyNeverMixesTwoPublishedSteps)
{
    constexpr int kStamps = 1 << 24;
    startMatch(GameKind::LobbyAiMatch);
    GameHooks& h = gScrnGame.hooks();
    auto stamped = [](int n) {
        const float f = float(n % kStamps);
        StepPublish step = StepWithView(f);
        step.world = gfx::MatrixTranslation(f, 0, 0);
        step.myPaddlePosition = step.oppPaddlePosition = gfx::Vec3(f, 0, 0.5f);
        step.ballPosition = gfx::Vec3(f, 0, 5);
        step.glowAmount = f / float(kStamps);
        return step;
    };
    h.publishStep(stamped(0));
    std::atomic<bool> done{false};
    std::atomic<int> frames{0}, mixed{0};
    std::thread drawer([&] {
        while (!done) {
            gScrnGame.renderFrame(0.016f);
            const RenderSnapshot& r = gScrnGame.renderSnapshot;
            const float f = r.myPaddlePosition.x;
            if (r.oppPaddlePosition.x != f || r.view.m[3][0] != f || r.world.m[3][0] != f ||
                r.glowAmount * float(kStamps) != f ||
                r.trail.at(0).position.x != f)
                ++mixed;
            device.clearCalls();
            ++frames;
        }
    });
    for (int n = 1; n <= 20000 || frames < 200; n = n % kStamps + 1)
        h.publishStep(stamped(n));
    done = true;
    drawer.join();
    EXPECT_EQ(mixed.load(), 0);
}

// A frame's blur pass draws the ball of the step the rest of the frame shows, the one
// published last, never the copy an earlier frame (or an earlier match) left behind.
TEST_F(GameScreenTest, AFramesBlurPassDrawsTheStepTheFrameShows)
{
    gMotionBlur = 0;
    startMatch(GameKind::LobbyAiMatch);
    GameHooks& h = gScrnGame.hooks();
    auto step = [](float x, float glow) {
        StepPublish s = StepWithView(0);
        s.ballPosition = gfx::Vec3(x, 0, 5);
        s.glowAmount = glow;
        return s;
    };
    h.publishStep(step(1.0f, 0.0f));
    ASSERT_EQ(S_OK, gScrnGame.renderFrame(0.016f));
    h.publishStep(step(2.0f, 0.5f));
    const int copies = gScrnGame.gameSnapshot.trail.count;
    ASSERT_GT(copies, 0);
    device.clearCalls();
    ASSERT_EQ(S_OK, gScrnGame.renderFrame(0.016f));
    // The frame's first draw is the newest ball copy into the blur target.
    const auto& calls = device.calls();
    const auto first = std::find_if(calls.begin(), calls.end(), [](const gfx::RecordedCall& c) {
        return c.kind == gfx::RecordedCall::Kind::DrawIndexedPrimitive;
    });
    ASSERT_NE(first, calls.end());
    EXPECT_FLOAT_EQ(first->state.transforms[int(gfx::TransformType::World)].m[3][0], 2.0f);
    EXPECT_EQ(first->state.renderStates[int(gfx::RenderState::BlendFactor)], FactorColour(0.5f / float(copies)));
}

// Whole frames of the screen on a second thread, as the render thread draws them with the
// "Multithreading" setting: started and stopped wherever the screen and the engine switch it.
struct SecondThreadFrames {
    explicit SecondThreadFrames(gfx::RecordingDevice& d) : device(d) {}
    ~SecondThreadFrames() { set(false); }
    void set(bool on)
    {
        if (thread.joinable() == on)
            return;
        if (on) {
            stop = false;
            thread = std::thread([this] {
                while (!stop) {
                    gScrnGame.renderFrame(0.016f);
                    device.clearCalls();  // the device belongs to the drawing thread meanwhile
                    ++frames;
                }
            });
        } else {
            stop = true;
            thread.join();
        }
    }
    bool running() const { return thread.joinable(); }

    gfx::RecordingDevice& device;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread thread;
};

// The main thread plays a match against the computer, takes the opponent's chat and typing
// notices, clicks over the chat and samples the link's numbers while the frames are drawn
// on the second thread. Under the thread sanitizer this reports nothing.
TEST_F(GameScreenTest, AMatchDrawnOnAnotherThreadWhileTheMainThreadPlaysIt)
{
    SecondThreadFrames frames(device);
    startMatch(GameKind::LobbyAiMatch, 11);
    spy.peer = true;
    gShowNetStats = 1;
    hooks.onRenderThread = [&](bool on) { frames.set(on); };
    frames.set(true);
    long steps = 0;
    while (gGame.phase != GamePhase::GameOver && steps < 240L * 60 * 20) {
        if (gGame.phase == GamePhase::Ready && gGame.iServe && steps % 60 == 0) {
            key(WM_KEYDOWN, VK_SPACE);
            key(WM_KEYUP, VK_SPACE);
        }
        gGame.stepOnce();
        ++steps;
        // At least a frame for every quarter second of match time, as the paced main loop gives.
        for (const int seen = frames.frames; steps % 60 == 0 && frames.running() && frames.frames == seen;)
            std::this_thread::yield();
        if (steps % 240 == 0)
            gScrnGame.addChatLine(L"nice one");
        if (steps % 600 == 0)
            gScrnGame.showOpponentTyping(steps % 1200 == 0);
        if (steps % 500 == 0) {
            // A click over the chat lines takes the focus there and back.
            gScrnGame.msgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 120));
            gScrnGame.msgProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(100, 120));
            gScrnGame.msgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 600));
            gScrnGame.msgProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(600, 600));
        }
    }
    gShowNetStats = 0;
    EXPECT_FALSE(frames.running()) << "the end of the match stops the render thread";
    frames.set(false);
    ASSERT_EQ(gGame.phase, GamePhase::GameOver) << steps;
    EXPECT_GT(frames.frames.load(), 10);
    EXPECT_TRUE(gScrnGame.resultsDialog.getVisible());
}

// The far end of a real match link on 127.0.0.1: it only talks, the match is played here.
class FarEnd : public PeerConnection {
public:
    void onConnectionEstablished() override { established = true; }
    void onConnectionTerminated(TerminationReason, const char*) override {}
    void onConnectTerminated(TerminationReason, const char*) override {}
    bool established = false;
};

// A peer match over the real link and network manager with the frames on the second thread:
// the main thread ticks the network (round trips and byte meters change), receives chat and
// typing notices, and finally loses the link, which ends the match and frees the connection.
TEST_F(GameScreenTest, APeerMatchDrawnOnAnotherThreadUntilTheLinkGoes)
{
    // The real network links of the match screen, the spies for everything else.
    hooks.realNetwork = true;
    SecondThreadFrames frames(device);
    hooks.onRenderThread = [&](bool on) { frames.set(on); };

    // The match is set up first: its start ends any earlier match and that one's link.
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch, 5);
    gClientNetworkPort = 0;
    gNetworkManager.setLoopbackOnly(true);
    gNetworkManager.createInterface();
    TNL::NetInterface far(TNL::Address("127.0.0.1:0"));
    TNL::U8 data[48];
    TNL::Random::read(data, sizeof data);
    TNL::Vector<TNL::Address> toFar, toHere;
    toFar.push_back(far.getBoundAddress());
    toHere.push_back(gNetworkManager.iface->getBoundAddress());
    TNL::RefPtr<PeerConnection> here = new PeerConnection;
    TNL::RefPtr<FarEnd> there = new FarEnd;
    here->manager = &gNetworkManager;
    here->gameInitSent = true;
    gNetworkManager.peer = here.getPointer();
    TNL::Nonce n1(data), r1(data + 8), n2(data), r2(data + 8);
    here->connectArranged(gNetworkManager.iface, toFar, n1, r1, new TNL::ByteBuffer(data + 16, 32), false);
    there->connectArranged(&far, toHere, n2, r2, new TNL::ByteBuffer(data + 16, 32), true);
    auto tick = [&] {
        gNetworkManager.tickReceive();
        far.checkIncomingPackets();
        far.processConnections();
        gNetworkManager.tickProcess();
    };
    for (int i = 0; i < 3000 && !(there->established && here->isEstablished()); ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(there->established);

    gShowNetStats = 1;
    gGame.beginPlay();  // as when the far end's ready call arrives
    frames.set(true);
    key(WM_KEYDOWN, VK_SPACE);
    key(WM_KEYUP, VK_SPACE);
    for (int step = 1; step <= 2400; ++step) {
        gGame.stepOnce();
        if (step % 4 == 0) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (step % 300 == 0)
            there->p2pChat(L"your serve");
        if (step % 500 == 0)
            there->p2pChatWindow(step % 1000 == 0);
    }
    EXPECT_TRUE(frames.running());
    EXPECT_GT(chatRows(), 0u);

    // The far end goes: the match ends here and the link is let go while frames were drawn.
    there->disconnect("gone");
    for (int i = 0; i < 3000 && gNetworkManager.getPeer(); ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gShowNetStats = 0;
    EXPECT_EQ(gNetworkManager.getPeer(), nullptr);
    EXPECT_FALSE(frames.running()) << "the render thread stops before the link is freed";
    EXPECT_EQ(gGame.phase, GamePhase::GameOver);
    EXPECT_GT(frames.frames.load(), 10);
    frames.set(false);
    here = nullptr;
    far.closeAllConnections();
    gNetworkManager.shutdown();
}

TEST_F(GameScreenTest, CameraByModeCourtAndPerspective)
{
    struct Case {
        int mode;
        uint8_t court;
        uint8_t rotation;
        float yFactor;
        float zFactor;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0f, 1.0f},  {1, 1, 0, 0.0f, 1.0f}, {3, 5, 1, 0.0f, 1.0f},
        {4, 0, 0, 0.2f, 1.6f},  {4, 1, 0, 0.2f, 2.1f}, {4, 3, 1, 0.2f, 2.1f * 1.3f},
        {4, 2, 1, 0.2f, 1.6f * 1.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.court * 10 + c.rotation);
        makeRecord(AiPlayerId);
        spy.record.invite.court = c.court;
        spy.record.invite.rotation = c.rotation;
        gCameraMode = c.mode;
        gScrnGame.setupCamera(false);
        const gfx::Vec3 eye = gCamera.getEyePt();
        EXPECT_FLOAT_EQ(eye.x, 0.0f);
        EXPECT_FLOAT_EQ(eye.y, c.mode == 4 ? 0.2f : 0.0f);
        EXPECT_NEAR(eye.z, -GetCameraDistance() * c.zFactor, 1e-4f);
        EXPECT_FLOAT_EQ(gCamera.getLookAtPt().z, gCourtLength);
    }
    // keepEye keeps the eye's x and y and looks straight down the court from there.
    gCameraMode = 0;
    gCamera.setViewParams(gfx::Vec3(0.3f, -0.2f, -1.0f), gfx::Vec3(0, 0, 10));
    gScrnGame.setupCamera(true);
    EXPECT_FLOAT_EQ(gCamera.getEyePt().x, 0.3f);
    EXPECT_FLOAT_EQ(gCamera.getLookAtPt().y, -0.2f);

    gCameraMode = 7;
    EXPECT_THROW(gScrnGame.setupCamera(false), std::invalid_argument);
    gCameraMode = 4;
}

TEST_F(GameScreenTest, HudFollowsAMatchAgainstTheComputer)
{
    startMatch(GameKind::LobbyAiMatch, 11);
    EXPECT_EQ(text(gScrnGame.hudDialog, kHudMyNameId), L"Speedy");
    EXPECT_EQ(text(gScrnGame.hudDialog, kHudOppNameId), L"AI Zorbit");
    EXPECT_TRUE(gScrnGame.hudDialog.getVisible());
    EXPECT_TRUE(gScrnGame.hudDialog.getStatic(kHudEmblemId)->getVisible());
    EXPECT_FALSE(gScrnGame.hudDialog.getStatic(kHudScoreId)->getVisible());

    // The local paddle stands still; Space serves whenever it is our turn.
    long steps = 0;
    int checked = 0;
    while (gGame.phase != GamePhase::GameOver && steps < 240L * 60 * 20) {
        if (gGame.phase == GamePhase::Ready && gGame.iServe && steps % 60 == 0) {
            key(WM_KEYDOWN, VK_SPACE);
            key(WM_KEYUP, VK_SPACE);
        }
        gGame.stepOnce();
        ++steps;
        if (steps % 480 == 0 && gGame.phase != GamePhase::GameOver && gScrnGame.snapshotValid) {
            ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
            const PlayerGameData* my = spy.record.myData();
            for (int i = 0; i < 7; ++i) {
                EXPECT_EQ(gScrnGame.hudDialog.getStatic(kHudMyPointsId + i)->getVisible(), i < my->points);
                EXPECT_EQ(gScrnGame.hudDialog.getStatic(kHudOppPointsId + i)->getVisible(), i < my->opponentPoints);
            }
            ++checked;
        }
    }
    ASSERT_EQ(gGame.phase, GamePhase::GameOver) << steps;
    EXPECT_GT(checked, 3);
    // The engine's end of the match opened the results panel with the real score.
    ASSERT_TRUE(gScrnGame.resultsDialog.getVisible());
    const PlayerGameData* my = spy.record.myData();
    const std::wstring expected = my->points > my->opponentPoints
                                      ? L"You defeated ++AI Zorbit++ "
                                      : L"You lost to ++AI Zorbit++ ";
    EXPECT_EQ(text(gScrnGame.resultsDialog, kResultTextId).rfind(expected, 0), 0u)
        << Narrow(text(gScrnGame.resultsDialog, kResultTextId));
    EXPECT_TRUE(gGame.isPaused());
}

TEST_F(GameScreenTest, MarkersStopAtSevenAndTheChallengeScoreHasFiveDigits)
{
    startMatch(GameKind::Challenge);
    EXPECT_TRUE(gScrnGame.hudDialog.getStatic(kHudScoreId)->getVisible());
    EXPECT_FALSE(gScrnGame.hudDialog.getStatic(kHudEmblemId)->getVisible());
    spy.record.senderData.points = 9;
    spy.record.senderData.opponentPoints = 2;
    gScrnGame.hooks().publishStep(StepWithView(0));
    gGame.levelBonus = gGame.goalBonus = gGame.victoryBonus = 0;
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(gScrnGame.hudDialog.getStatic(kHudMyPointsId + i)->getVisible());
        EXPECT_EQ(gScrnGame.hudDialog.getStatic(kHudOppPointsId + i)->getVisible(), i < 2);
    }
    EXPECT_EQ(text(gScrnGame.hudDialog, kHudScoreId), L"00000");
    gGame.levelBonus = 1200;
    gGame.goalBonus = 34;
    ASSERT_EQ(S_OK, gScrnGame.renderScene(0.016f));
    EXPECT_EQ(text(gScrnGame.hudDialog, kHudScoreId), L"01234");
}

TEST_F(GameScreenTest, EnteringAPeerMatchSaysReadyAndWaitsForTheOpponent)
{
    spy.peer = true;
    makeRecord(kPerson);
    gGame.endGame();
    PlayerData me, other;
    me.playerId = kMe;
    other.playerId = kPerson;
    gGame.startGame(&me, &other, GameKind::PeerMatch, true, nullptr);
    spy.calls.clear();
    gScrnGame.activate();
    EXPECT_TRUE(spy.saw("gameReady"));
    EXPECT_EQ(gScrnGame.bannerText(), L"waiting for opponent...");
    EXPECT_TRUE(spy.saw("fade 0"));
    EXPECT_TRUE(spy.saw("fade 1"));
    EXPECT_TRUE(spy.saw("pump"));
    gScrnGame.showOpponentTyping(true);
    EXPECT_TRUE(gScrnGame.hudDialog.getStatic(kHudTypingId)->getVisible());

    // Leaving stops the render thread before it ends the match and clears the chat.
    gScrnGame.addChatLine(L"hi");
    spy.renderThread.clear();
    gScrnGame.onLeave();
    EXPECT_EQ(spy.renderThread, std::vector<bool>{false});
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_EQ(chatRows(), 0u);
}

class GameScreenGL : public GLMatch {};

TEST_F(GameScreenGL, ARunningMatchFrameReachesThePixels)
{
    auto sceneCoverage = [](const gfx::Image& image) {
        int changed = 0;
        for (UINT y = 100; y < 700; y += 10)
            for (UINT x = 100; x < 924; x += 10)
                if ((image.at(x, y) & 0x00FFFFFF) != 0x00003F3Fu)
                    ++changed;
        return changed;
    };
    // Before the first step: the clear colour, the dialogs and the banner, no scene.
    const int empty = sceneCoverage(frame());
    for (int i = 0; i < 240; ++i)
        gGame.stepOnce();
    ASSERT_TRUE(gScrnGame.snapshotValid);
    const int running = sceneCoverage(frame());
    EXPECT_GT(running, 3000) << "the court and the paddles cover most of the view";
    EXPECT_GT(running, empty + 1500);
}

TEST_F(GameScreenGL, TheChallengeScoreFitsItsBox)
{
    CDXUTStatic* score = gScrnGame.hudDialog.getStatic(kHudScoreId);
    ASSERT_NE(score, nullptr);
    FontNode* font = gScrnGame.hudDialog.getFontNode(3);
    ASSERT_TRUE(font && font->font);
    for (const wchar_t* text : {L"00095", L"88888", L"00000"}) {
        RECT r{0, 0, 0, 0};
        font->font->drawText(nullptr, text, -1, &r, gfx::DT_CALCRECT | gfx::DT_NOCLIP, 0);
        EXPECT_LE(r.right - r.left, score->getWidth()) << "\"" << Narrow(text) << "\" is cut by its box";
        EXPECT_LE(r.bottom - r.top, score->getHeight());
    }
}

TEST_F(GameScreenGL, TheNetworkStatisticsLineEndsInsideTheScreen)
{
    gfx::FontDesc desc;
    desc.face = L"Arial";
    desc.height = 15;
    desc.weight = gfx::FW_BOLD;
    ASSERT_EQ(S_OK, gl.device->createFont(desc, &gSmallFont));
    drawnmatch::Quiet().peer = drawnmatch::QuietHooks::PeerNumbers{true, 12345.0f, 67890.0f, 12345};
    gShowNetStats = 1;
    gNetStatsTime = -1.0;
    for (int i = 0; i < 240; ++i)
        gGame.stepOnce();
    const gfx::Image image = frame();
    gShowNetStats = 0;
    // The line is yellow (red and green full, no blue) over the dark scene.
    int left = 1024, right = -1;
    for (UINT y = 745; y < 768; ++y)
        for (UINT x = 600; x < 1024; ++x) {
            const uint32_t c = image.at(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > 150 && g > 150 && b < 90) {
                left = std::min(left, int(x));
                right = std::max(right, int(x));
            }
        }
    RECT whole{0, 0, 0, 0};
    const std::wstring line = L"send 12.3KB/s, recv 67.9KB/s, 12345ms rtt";
    gSmallFont->drawText(nullptr, line.c_str(), -1, &whole, gfx::DT_CALCRECT | gfx::DT_NOCLIP, 0);
    gSmallFont.reset();
    ASSERT_GE(right, 0) << "no statistics line drawn";
    // The whole line shows: its ink is about as wide as the line, and ends before the edge.
    EXPECT_GE(right - left + 1, whole.right - whole.left - 4) << left << ".." << right;
    EXPECT_LT(right, 1022);
    EXPECT_LE(left, 800);
}

}  // namespace
