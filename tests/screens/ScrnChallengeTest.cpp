/*
 * Drives the challenge screen and its camera chooser by calling their handlers directly and checks
 * the effects in the log of calls that the base fixture keeps. The tests play the network's part:
 * they hand in page counts and score pages, then look at what the screen asks for next. The later
 * fixture works on the global screen instead of its own, and plays the lobby too, because starting
 * a challenge needs a game record that the lobby has stored. Several tests clear the log first, so
 * that it holds just the step under test.
 */
#include "ScreensTestSupport.h"

#include "screens/ScrnChallenge.h"

using scrtest::ScreensTest;

namespace {

TEST(ChallengeTexts, StampsAndLines)
{
    // Two digits come out whatever the size: 5 is padded to "05", and 123 keeps its last two
    // digits, "23".
    for (auto [v, s] : std::vector<std::pair<int, std::string>>{{5, "05"}, {7, "07"}, {123, "23"}, {0, "00"}})
        EXPECT_EQ(FormatFixedDigits(v), s);
    TopScoreData e;
    e.name = "zed";
    e.score = 420;
    // The first argument of TopScoreLine decides how the stamp is read. Kind 1 prints
    // stamp[1]/stamp[2]/stamp[0], so 7, 12, 31 gives 12/31/07. Kind 0 prints stamp[0]:stamp[1], so
    // 5, 9 gives 05:09 and the 31 still in stamp[2] is not shown.
    e.stamp[0] = 7;
    e.stamp[1] = 12;
    e.stamp[2] = 31;
    EXPECT_EQ(TopScoreLine(1, 3, e), L"  3. zed            420  12/31/07");
    e.stamp[0] = 5;
    e.stamp[1] = 9;
    EXPECT_EQ(TopScoreLine(0, 11, e), L" 11. zed            420  05:09");
}

class ChallengeTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        ASSERT_EQ(S_OK, screen.init());
        // Activating sends the first page requests. The log is not cleared here, because the first
        // test checks them.
        screen.activate();
    }
    void TearDown() override
    {
        // The screen is a member of the fixture and dies after this, so the global must not go on
        // pointing at it.
        gCurrentScreen = nullptr;
        ScreensTest::TearDown();
    }
    std::vector<TopScoreData> page(int n)
    {
        std::vector<TopScoreData> v(static_cast<size_t>(n));
        for (auto& e : v)
            e.name = "x";
        return v;
    }
    CDXUTListBox* list(int id) { return screen.mainDialog().getListBox(id); }
    ScrnChallenge screen;
};

TEST_F(ChallengeTest, EnteringAsksForTheFirstPagesAndShowsThem)
{
    EXPECT_EQ(calls, (std::vector<std::string>{"page 0 0", "page 1 0"}));
    CDXUTDialog& d = screen.mainDialog();
    // Until a page arrives the text stands in for the scores and the Top 100 buttons are hidden.
    // One page for list 0 is enough to bring out the buttons of both lists.
    EXPECT_TRUE(d.getStatic(ScrnChallenge::kNotAvailable)->getVisible());
    EXPECT_FALSE(d.getButton(ScrnChallenge::kTop100List0)->getVisible());
    calls.clear();
    // No page count yet: the page is shown and nothing more is asked.
    screen.addScorePage(0, 0, page(10));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(list(ScrnChallenge::kList0)->getSize(), 10);
    EXPECT_FALSE(d.getStatic(ScrnChallenge::kNotAvailable)->getVisible());
    EXPECT_TRUE(d.getButton(ScrnChallenge::kTop100List0)->getVisible());
    EXPECT_TRUE(d.getButton(ScrnChallenge::kTop100List1)->getVisible());
}

TEST_F(ChallengeTest, GetTop100RequestsEveryPageInTurn)
{
    calls.clear();
    // The click asks for the count only. setPageCount then requests page 0, and each page that
    // arrives requests the next, so one request at a time is open. The button stays disabled until
    // the last page is in, which keeps a second run from starting.
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnChallenge::kTop100List1, nullptr, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"count 1"});
    EXPECT_FALSE(screen.mainDialog().getControlEnabled(ScrnChallenge::kTop100List1));
    screen.setPageCount(1, 3);
    EXPECT_EQ(calls.back(), "page 1 0");
    screen.addScorePage(1, 0, page(10));
    EXPECT_EQ(calls.back(), "page 1 1");
    screen.addScorePage(1, 1, page(10));
    EXPECT_EQ(calls.back(), "page 1 2");
    EXPECT_FALSE(screen.mainDialog().getControlEnabled(ScrnChallenge::kTop100List1));
    const size_t asked = calls.size();
    // Page 2 is the last of 3, so nothing more is asked. The pages add up to 10 + 10 + 4 = 24
    // rows, and the ranks run on across them from 1 to 24.
    screen.addScorePage(1, 2, page(4));
    EXPECT_EQ(calls.size(), asked);
    EXPECT_TRUE(screen.mainDialog().getControlEnabled(ScrnChallenge::kTop100List1));
    ASSERT_EQ(list(ScrnChallenge::kList1)->getSize(), 24);
    EXPECT_EQ(list(ScrnChallenge::kList1)->getItem(0)->strText.substr(0, 4), L"  1.");
    EXPECT_EQ(list(ScrnChallenge::kList1)->getItem(23)->strText.substr(0, 4), L" 24.");
    // An unknown list kind from the network is dropped.
    screen.setPageCount(5, 2);
    screen.addScorePage(-1, 0, page(1));
    EXPECT_EQ(calls.size(), asked);
}

TEST_F(ChallengeTest, WithoutAConnectionNothingIsAsked)
{
    // SetUp has already entered the screen while connected, so onEnter is called again to see the
    // offline case. Going to the lobby still works, but without the report to the server.
    connected = false;
    calls.clear();
    screen.onEnter();
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnChallenge::kTop100List0, nullptr, 0);
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnChallenge::kGotoLobby, nullptr, 0);
    EXPECT_EQ(calls, std::vector<std::string>{"lobbyActivate"});
    EXPECT_TRUE(screen.mainDialog().getStatic(ScrnChallenge::kNotAvailable)->getVisible());
}

TEST_F(ChallengeTest, GotoLobbyReportsThePlayerBackInTheLobby)
{
    calls.clear();
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnChallenge::kGotoLobby, nullptr, 0);
    // The whole log is compared, so the order counts: the report goes out before the lobby is
    // activated.
    EXPECT_EQ(calls, (std::vector<std::string>{"report 0 0 1", "lobbyActivate"}));
}

TEST_F(ChallengeTest, StartGameAsksForTheCameraUnlessSwitchedOff)
{
    gAskCameraMode = 1;
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnChallenge::kStartGame, nullptr, 0);
    EXPECT_TRUE(screen.cameraChooser().getVisible());
    EXPECT_EQ(ActivePopup(), &screen.cameraChooser());
}

}  // namespace

#include "match/Game.h"
#include "match/GameHooks.h"

namespace {

// The lobby's own game, as the lobby screen keeps it for the match.
class OwnGameHooks : public GameHooks {
public:
    // Null until a link has stored an invitation. The pointer leads into this object, which keeps
    // ownership.
    GameRecord* currentGame() override { return has ? &record : nullptr; }
    GameRecord record;
    bool has = false;
};

class CameraChooserTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        // The hooks are a member of the fixture, so TearDown has to unset the pointer before they
        // are destroyed.
        SetGameHooks(&hooks);
        installLinks<OwnGameLinks>(*this);
    }
    void TearDown() override
    {
        // gGame is global: a match left running would carry over into the next test.
        if (gGame.kind != GameKind::NoGame)
            gGame.endGame();
        SetGameHooks(nullptr);
        ScreensTest::TearDown();
    }
    // The lobby keeps the challenge's invitation as its own game.
    class OwnGameLinks : public SpyLinks {
    public:
        // Keeps the test under its own type as well, since hooks is not part of ScreensTest.
        explicit OwnGameLinks(CameraChooserTest& test) : SpyLinks(test), mTest(test) {}
        void lobbyAddOwnGame(const InviteData& i) override
        {
            mTest.log("addOwnGame " + std::to_string(i.gameId));
            // The record is filled before has is set, so currentGame() never hands out an empty
            // one.
            mTest.hooks.record.init(i, mTest.myId);
            mTest.hooks.has = true;
        }

    private:
        CameraChooserTest& mTest;
    };
    // A lobby that keeps nothing.
    class NoOwnGameLinks : public SpyLinks {
    public:
        using SpyLinks::SpyLinks;
        void lobbyAddOwnGame(const InviteData&) override {}
    };

    OwnGameHooks hooks;
};

TEST_F(CameraChooserTest, WithoutTheLobbysGameRecordNothingStarts)
{
    // Replaces the links from SetUp. With the question switched off the start goes ahead at once,
    // finds no record through currentGame(), and must stop before the match screen or the wait
    // cursor.
    installLinks<NoOwnGameLinks>(*this);
    gAskCameraMode = 0;
    gScrnChallenge.startChallenge();
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_FALSE(gWaitCursorActive);
    EXPECT_TRUE(calls.empty());
}

TEST_F(CameraChooserTest, TrainingCameraWithDontAskStoresBothAndStartsTheChallenge)
{
    DlgChooseCamera& chooser = gScrnChallenge.cameraChooser();
    // The chooser belongs to the global screen and may have its controls already, so it is hosted
    // only while it has none.
    if (chooser.getControlCount() == 0)
        host_(chooser);
    gAskCameraMode = 1;
    chooser.getCheckBox(DlgChooseCamera::kDontAsk)->setChecked(true);
    chooser.sendEvent(GuiEvent::MouseEnter, true, chooser.getControlById(DlgChooseCamera::kTraining));
    EXPECT_EQ(text(chooser, DlgChooseCamera::kHelp), L"Hold down RIGHT MOUSE BUTTON to slide the camera");
    // This one click stores camera mode 2, turns the question off because the box is checked, and
    // starts the game. The invitation must reach the lobby before the match is activated, as the
    // order in the log shows.
    click(chooser, DlgChooseCamera::kTraining);
    EXPECT_EQ(gCameraMode, 2);
    EXPECT_FALSE(IsAskCameraModeOn());
    EXPECT_EQ(calls, (std::vector<std::string>{"addOwnGame " + std::to_string(LocalAiGameId), "matchActivate"}));
    EXPECT_EQ(gGame.kind, GameKind::Challenge);
    EXPECT_TRUE(gWaitCursorActive);
    EXPECT_DOUBLE_EQ(gWaitTimeout, 3.0);
}

}  // namespace
