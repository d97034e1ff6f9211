// The match screen's keys, chat, Esc menu, pause and single steps, and the surrender paths.

#include "GameTestSupport.h"

#include <algorithm>

using namespace gametest;

namespace {

TEST_F(GameScreenTest, SpaceActsOnceUntilAnyKeyIsReleased)
{
    startMatch(GameKind::LobbyAiMatch);
    EXPECT_TRUE(key(WM_KEYDOWN, VK_SPACE));
    // Held down (the key repeats): nothing more reaches the match.
    EXPECT_FALSE(key(WM_KEYDOWN, VK_SPACE));
    EXPECT_FALSE(key(WM_KEYDOWN, VK_SPACE));
    // The release of another key re-arms it too.
    EXPECT_FALSE(key(WM_KEYUP, 'A'));
    EXPECT_TRUE(key(WM_KEYDOWN, VK_SPACE));

    // With the chat input open the blank goes to the edit box.
    key(WM_KEYUP, VK_SPACE);
    ch(13);
    key(WM_KEYDOWN, VK_SPACE);
    EXPECT_TRUE(gSpaceKeyReleased) << "the match took the key";
    ch(L'a');
    ch(L' ');
    ch(L'b');
    EXPECT_EQ(chatInput()->getTextString(), L"a b");
}

TEST_F(GameScreenTest, ChatOpensSendsClearsAndClosesWithItsKeys)
{
    spy.peer = true;
    startMatch(GameKind::LobbyAiMatch);

    EXPECT_TRUE(ch(13));
    EXPECT_TRUE(gScrnGame.isChatOpen());
    EXPECT_EQ(CDXUTDialog::getFocusedControl(), chatInput());
    EXPECT_EQ(spy.renderThread, std::vector<bool>{false});
    EXPECT_TRUE(spy.saw("chatWindow 1"));
    for (wchar_t c : std::wstring(L"gg"))
        ch(c);
    // '`' sends instead of inserting itself.
    EXPECT_TRUE(ch(L'`'));
    EXPECT_FALSE(gScrnGame.isChatOpen());
    EXPECT_TRUE(spy.saw("chat gg"));
    EXPECT_TRUE(spy.saw("chatWindow 0"));
    EXPECT_EQ(chatRows(), 1u);
    EXPECT_EQ(chatInput()->getTextString(), L"");
    EXPECT_EQ(spy.renderThread, (std::vector<bool>{false, true}));

    // A line from the opponent shows whether or not the input is open.
    gScrnGame.addChatLine(L"nice");
    EXPECT_EQ(chatRows(), 2u);

    // '~' opens, Enter on an empty line removes every line.
    EXPECT_TRUE(ch(L'~'));
    EXPECT_TRUE(ch(13));
    EXPECT_FALSE(gScrnGame.isChatOpen());
    EXPECT_EQ(chatRows(), 0u);
    EXPECT_EQ(spy.count("chat gg"), 1u);

    // Esc closes without sending and also removes the lines.
    gScrnGame.addChatLine(L"again");
    ch(13);
    ch(L'x');
    EXPECT_TRUE(ch(27));
    EXPECT_FALSE(gScrnGame.isChatOpen());
    EXPECT_EQ(chatRows(), 0u);
    EXPECT_FALSE(spy.saw("chat x"));
    EXPECT_EQ(spy.renderThread.back(), true);
}

TEST_F(GameScreenTest, ChatWithoutAPeerIsOnlyShownHere)
{
    startMatch(GameKind::LobbyAiMatch);
    ch(13);
    ch(L'h');
    ch(13);
    EXPECT_EQ(chatRows(), 1u);
    for (const std::string& c : spy.calls)
        EXPECT_EQ(c.rfind("chat", 0), std::string::npos) << c;
}

// The peer may send lines without end: the window holds at most 200 rows and starts over,
// so a flood costs no more memory than a full window, and the newest line is always shown.
TEST_F(GameScreenTest, APeersChatFloodNeverGrowsTheWindowPastItsRows)
{
    spy.peer = true;
    startMatch(GameKind::PeerMatch);
    size_t most = 0;
    for (int i = 0; i < 1000; ++i) {
        gScrnGame.addChatLine(L"line " + std::to_wstring(i));
        most = std::max(most, chatRows());
    }
    EXPECT_EQ(most, 200u);
    ASSERT_GT(chatRows(), 0u);
    RkWndItem* last = gScrnGame.chatWindow->getRow(chatRows() - 1);
    ASSERT_EQ(last->elements.size(), 1u);
    auto* shown = dynamic_cast<CDXUTStatic*>(last->elements[0]->getControl());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getText(), L"line 999");
}

TEST_F(GameScreenTest, EscMenuPausesAndSingleStepsAdvanceEightSteps)
{
    startMatch(GameKind::LobbyAiMatch);
    ASSERT_FALSE(gGame.isPaused());
    const double before = gGame.getSimulatedTime();
    // Running: the step key does nothing.
    EXPECT_FALSE(ch(L'+'));
    EXPECT_EQ(gGame.getSimulatedTime(), before);

    EXPECT_TRUE(ch(27));
    EXPECT_TRUE(gGame.isPaused());
    EXPECT_TRUE(gScrnGame.menuDialog.getVisible());
    EXPECT_EQ(ActivePopup(), &gScrnGame.menuDialog);
    EXPECT_EQ(spy.renderThread, std::vector<bool>{false});

    EXPECT_TRUE(ch(L'k'));
    EXPECT_NEAR(gGame.getSimulatedTime() - before, 8.0 / 240.0, 1e-9);
    EXPECT_TRUE(ch(L'+'));
    EXPECT_NEAR(gGame.getSimulatedTime() - before, 16.0 / 240.0, 1e-9);
    // 'P' with the menu open changes nothing.
    EXPECT_TRUE(ch(L'p'));
    EXPECT_TRUE(gGame.isPaused());

    EXPECT_TRUE(ch(27));
    EXPECT_FALSE(gGame.isPaused());
    EXPECT_FALSE(gScrnGame.menuDialog.getVisible());
    EXPECT_EQ(spy.renderThread, (std::vector<bool>{false, true}));

    // 'P' pauses and resumes without the menu; the render thread stays as it is.
    EXPECT_TRUE(ch(L'P'));
    EXPECT_TRUE(gGame.isPaused());
    EXPECT_FALSE(gScrnGame.menuDialog.getVisible());
    EXPECT_TRUE(ch(L'p'));
    EXPECT_FALSE(gGame.isPaused());
    EXPECT_EQ(spy.renderThread.size(), 2u);

    // "Back To Game" closes the menu like Esc.
    ch(27);
    click(gScrnGame.menuDialog, kMenuBackId);
    EXPECT_FALSE(gGame.isPaused());
    EXPECT_EQ(ActivePopup(), nullptr);
    EXPECT_EQ(spy.renderThread.back(), true);
}

TEST_F(GameScreenTest, APeerMatchHasNoEscMenuAndLetsPGoOn)
{
    makeRecord(kPerson);
    startMatch(GameKind::PeerMatch);
    gGame.countdownOn = true;
    const bool pausedBefore = gGame.isPaused();
    EXPECT_TRUE(ch(27));
    EXPECT_FALSE(gScrnGame.menuDialog.getVisible());
    EXPECT_EQ(gGame.isPaused(), pausedBefore);
    EXPECT_FALSE(ch(L'p'));
    EXPECT_EQ(gGame.isPaused(), pausedBefore);
}

TEST_F(GameScreenTest, AVisiblePanelTakesNoChatMenuPauseOrStepKey)
{
    startMatch(GameKind::LobbyAiMatch);
    gScrnGame.showGameOver();
    ASSERT_TRUE(gScrnGame.resultsDialog.getVisible());
    const double t = gGame.getSimulatedTime();
    for (wchar_t c : {wchar_t(13), wchar_t(27), L'`', L'p', L'+', L'k'})
        ch(c);
    EXPECT_FALSE(gScrnGame.isChatOpen());
    EXPECT_FALSE(gScrnGame.menuDialog.getVisible());
    EXPECT_TRUE(gGame.isPaused());
    EXPECT_EQ(gGame.getSimulatedTime(), t);
}

TEST_F(GameScreenTest, SurrenderAgainstTheComputerShowsTheResults)
{
    startMatch(GameKind::LobbyAiMatch);
    ch(27);
    click(gScrnGame.menuDialog, kMenuSurrenderId);
    EXPECT_FALSE(gScrnGame.menuDialog.getVisible());
    ASSERT_TRUE(gScrnGame.resultsDialog.getVisible());
    EXPECT_EQ(text(gScrnGame.resultsDialog, kResultTextId), L"You surrendered to AI Zorbit");
    EXPECT_EQ(text(gScrnGame.resultsDialog, kResultReportId), L"");
    EXPECT_TRUE(gScrnGame.resultsDialog.getControlEnabled(kResultOkId));
    EXPECT_TRUE(spy.saw("spinStop 12"));

    // "OK" ends the match and goes back to the lobby, reporting the player there again.
    click(gScrnGame.resultsDialog, kResultOkId);
    EXPECT_EQ(gGame.kind, GameKind::NoGame);
    EXPECT_TRUE(spy.saw("report 0 1 1"));
    EXPECT_TRUE(spy.saw("lobbyActivate"));
    EXPECT_TRUE(spy.saw("fade 0"));
}

TEST_F(GameScreenTest, SurrenderWhileTheComputerPlaysTheLocalPaddleLeavesWithoutAPanel)
{
    struct Case {
        int32_t lobby;
        bool server;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {-1, true, {"startActivate", "spinStop 12"}},
        {4, true, {"report 0 1 1", "lobbyActivate", "spinStop 12"}},
        {4, false, {"lobbyActivate", "spinStop 12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lobby);
        makeRecord(kPerson);
        spy.lobby = c.lobby;
        spy.server = c.server;
        startMatch(GameKind::AutoPlayPeerMatch);
        click(gScrnGame.menuDialog, kMenuSurrenderId);
        EXPECT_EQ(gGame.kind, GameKind::NoGame);
        EXPECT_FALSE(gScrnGame.resultsDialog.getVisible());
        std::vector<std::string> seen;
        for (const std::string& call : spy.calls)
            if (call != "pump" && call.rfind("fade", 0) != 0)
                seen.push_back(call);
        EXPECT_EQ(seen, c.expected);
    }
}

}  // namespace
