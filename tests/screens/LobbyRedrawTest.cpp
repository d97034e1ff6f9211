// The lobby in the kit's redraw-only-on-change mode: a picture at rest is not drawn again, and
// whatever changes it (the server's news, a control, a popup, a fade, the caret) is drawn in
// the next frame. Frames are counted on the test clock; nothing here is timed.

#include "LobbyTestSupport.h"

#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "ui/RkScreen.h"

#include <cmath>

using namespace lobbytest;

namespace {

int gDrawn = 0;

void DrawLobby(gfx::Device*, double, float elapsed, void*)
{
    ++gDrawn;
    RenderCurrentScreen(elapsed);
}

class LobbyRedrawTest : public LobbyTest {
protected:
    void SetUp() override
    {
        LobbyTest::SetUp();
        kit::ResetStateForTest();
        gDrawn = 0;
        kit::SetDeviceFactory([](UINT w, UINT h) { return std::make_unique<gfx::RecordingDevice>(w, h); });
        kit::SetSleepForTest([this](DWORD ms) { clock.advanceSeconds(ms / 1000.0); });
        ShellSetFrameRenderCallback(DrawLobby);
        ASSERT_EQ(ShellInit(false, false, true, true), S_OK);
        ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
        ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
        ShellSetRedrawOnlyOnChange(true);
    }

    void TearDown() override
    {
        ShellShutdown(0);
        kit::SetSleepForTest(nullptr);
        kit::SetDeviceFactory(nullptr);
        kit::ResetStateForTest();
        LobbyTest::TearDown();
    }

    // Frames drawn while the clock runs on `seconds` in steps, one main loop pass each.
    int framesOver(double seconds, double step = 0.05)
    {
        const int before = gDrawn;
        const int steps = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < steps; ++i) {
            clock.advanceSeconds(step);
            ShellRenderFrame();
        }
        return gDrawn - before;
    }

    // Runs frames until a whole second passes without one (fades done); false if they never stop.
    bool settle()
    {
        for (int second = 0; second < 30; ++second)
            if (framesOver(1.0) == 0)
                return true;
        return false;
    }
};

TEST_F(LobbyRedrawTest, APictureAtRestIsNotDrawnAndEachChangeIsDrawnNext)
{
    enterWithPlayers();
    ASSERT_GT(framesOver(0.05), 0) << "the lobby entered was not drawn";
    ASSERT_TRUE(settle()) << "the lobby at rest keeps drawing";
    EXPECT_EQ(framesOver(30.0, 0.25), 0) << "a lobby at rest was drawn again";

    CDXUTButton* send = lobby->chatDialog().getButton(ScrnLobby::kSend);
    ASSERT_NE(send, nullptr);
    CDXUTStatic* label = nullptr;
    ASSERT_EQ(S_OK, lobby->chatDialog().addStatic(900, L"a label", 10, 10, 200, 20, false, &label));
    ASSERT_TRUE(settle());
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a chat line arrives", [&] { lobby->addChatLine(11, L"hello there", true, false); }},
        {"a player enters", [&] { lobby->addPlayer("Cy", Player(13), TNL::IPAddress{}); }},
        {"a player leaves", [&] { lobby->removePlayer(12); }},
        {"a control is disabled", [&] { send->setEnabled(false); }},
        {"a control is enabled again", [&] { send->setEnabled(true); }},
        {"a message pops up", [&] { ShowMessage(L"The server is going down."); }},
        {"the message goes", [&] { ClosePopup(ActivePopup()); }},
        {"a banner is shown", [&] { lobby->setBanner(L"Ann won", 1.0, 200, 40); }},
        {"another row is selected", [&] { lobby->playersListBox()->selectItem(1); }},
        {"a tab is checked", [&] { lobby->mainDialog().getRadioButton(ScrnLobby::kMyMsgs)->setChecked(true); }},
        {"a label moves", [&] { label->setLocation(20, 30); }},
        {"a label's colour changes", [&] { label->setTextColor(0xFF20FF20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(framesOver(0.05), 1) << "the change was not drawn in the next frame";
        EXPECT_TRUE(settle()) << "the frames never stopped after the change";
        EXPECT_EQ(framesOver(10.0, 0.25), 0);
    }
}

TEST_F(LobbyRedrawTest, AFadeIsDrawnToItsEndThenNoMore)
{
    enterWithPlayers();
    CDXUTStatic* label = nullptr;
    ASSERT_EQ(S_OK, lobby->chatDialog().addStatic(900, L"a label", 10, 10, 200, 20, false, &label));
    ASSERT_TRUE(settle());
    // Each frame a thirtieth of a second on, however long the lobby rested.
    ShellSetConstantFrameTime(true, 1.0f / 30.0f);
    struct Case {
        const char* what;
        CDXUTControl* control;
    } cases[] = {
        {"a button's pictures", lobby->chatDialog().getButton(ScrnLobby::kSend)},
        {"a label's colour", label},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control, nullptr);
        // The control fades to its disabled look over several frames, not in one step and
        // then left half way.
        c.control->setEnabled(false);
        const int fading = framesOver(1.0);
        EXPECT_GE(fading, 3) << "the fade stopped after " << fading << " frames";
        EXPECT_LT(fading, 20) << "the fade does not end";
        EXPECT_EQ(framesOver(10.0, 0.25), 0);
    }
}

TEST_F(LobbyRedrawTest, AFocusedCaretIsDrawnAtEachBlinkOnly)
{
    enterWithPlayers();
    ASSERT_TRUE(settle());
    CDXUTEditBox* edit = lobby->chatDialog().getEditBox(ScrnLobby::kChatEdit);
    ASSERT_NE(edit, nullptr);
    CDXUTDialog::requestFocus(edit);
    framesOver(0.05);
    ASSERT_TRUE(edit->hasFocus());
    ASSERT_GE(edit->getElementCount(), 9u) << "an edit box without its frame draws no caret";
    // 5.3 s of 0.53 s blinks: ten turns of the caret, each drawn once (and a fade or two
    // of the focus), not a frame for every pass.
    const int frames = framesOver(5.3);
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 14);
    // Without the focus the caret is gone and nothing more is drawn.
    CDXUTDialog::clearFocus();
    framesOver(0.05);
    EXPECT_TRUE(settle());
    EXPECT_EQ(framesOver(10.0, 0.25), 0);
}

}  // namespace
