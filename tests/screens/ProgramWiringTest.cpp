// The program's own wiring between the network layer, the match engine and the screens: the
// hook set that start-up installs, and the match screen's links to the network manager.
// Unlike the other screen tests, nothing here is replaced by a spy.

#include "ScreensTestSupport.h"

#include "match/Game.h"
#include "match/GameEvents.h"
#include "match/GameHooks.h"
#include "net/NetworkManager.h"
#include "net/PeerConnection.h"
#include "net/ScreenHooks.h"
#include "screens/ScrnGame.h"
#include "screens/ScrnLobby.h"

using scrtest::ScreensTest;

namespace {

class ProgramWiring : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        screens::SetScreenLinks(nullptr);
        gScrnGame.setHooks(nullptr);
    }
    void TearDown() override
    {
        gNetworkManager.peer = nullptr;
        gNetworkManager.sendRawPaddleNormal = false;
        gCurrentScreen = nullptr;
        gPopupQueue.clear();
        gScrnGame.setHooks(nullptr);
        SetGameHooks(nullptr);
        ScreensTest::TearDown();
    }
};

} // namespace

TEST_F(ProgramWiring, StartUpInstallsEveryHookTheNetworkHandlersCall)
{
    screens::InitScreens();
    NetworkManager& m = gNetworkManager;
    EXPECT_NE(m.startScreen(), nullptr);
    EXPECT_NE(m.lobbyChooser(), nullptr);
    EXPECT_NE(m.challengeScreen(), nullptr);
    EXPECT_EQ(m.detailsDialog(), static_cast<DetailsDialogHooks*>(&gScrnLobby.detailsDialog()))
        << "the server's confirmation of a skill assignment must reach the details dialog";
    EXPECT_EQ(m.lobbyScreen(), static_cast<LobbyScreenHooks*>(&gScrnLobby));
    EXPECT_NE(m.matchScreen(), nullptr);
    EXPECT_EQ(&Hooks(), &gScrnGame.hooks()) << "the match engine talks to the match screen";
    screens::ShutdownScreens();
    EXPECT_EQ(gDetailsDialogHooks, nullptr);
}

TEST_F(ProgramWiring, KeyIAtTheInvitationReachesTheMatchEngine)
{
    GameHooks& hooks = gScrnGame.hooks();
    InviteData invitation;
    for (bool keyI : {true, false}) {
        gNetworkManager.acceptInvitation(invitation, false, keyI);
        EXPECT_EQ(hooks.sendRawPaddleNormal(), keyI);
        gNetworkManager.sendInvitation(invitation, false, keyI);
        EXPECT_EQ(hooks.sendRawPaddleNormal(), keyI);
    }
}

TEST_F(ProgramWiring, MatchTrafficGoesThroughTheNetworkManager)
{
    GameHooks& hooks = gScrnGame.hooks();
    EXPECT_FALSE(hooks.peerConnected());
    TNL::RefPtr<PeerConnection> peer = new PeerConnection;
    gNetworkManager.peer = peer.getPointer();
    EXPECT_TRUE(hooks.peerConnected());
    // A launch stamped after the first trip cannot travel; the manager's road logs it
    // instead of letting it end the step that sent it.
    BallEvent launch(EventTime(3, 0));
    launch.type = BallEventType::Launch;
    EXPECT_NO_THROW(hooks.postBallEvent(launch));
    ControlEvent control(EventTime(0, 1));
    control.type = ControlEventType::Swing;
    EXPECT_NO_THROW(hooks.postControlEvent(control));
    EXPECT_EQ(hooks.roundTripMs(), gNetworkManager.peerRoundTripMs());
    EXPECT_NO_THROW(hooks.reportGameUpdate(7, PlayerGameData())) << "no lobby connection: nothing sent";
    gNetworkManager.peer = nullptr;
}
