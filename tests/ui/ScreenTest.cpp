// Screen framework: switching, the popup queue, the message popup, message routing,
// the wait cursor, the banner, background images, device events and the frame order.

#include "ScreenTestSupport.h"

#include "kit/ShellState.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace screentest;
using Kind = gfx::RecordedCall::Kind;

namespace {

using Strings = std::vector<std::string>;

TEST_F(ScreenTest, SwitchingLeavesClosesPopupsThenEnters)
{
    a.activate();
    EXPECT_EQ(Log(), (Strings{"enter A"}));
    a.showDialog(&a1);
    a.showPopup(&p1);
    ShowMessage(L"hello");
    Log().clear();

    // Again on the current screen: nothing at all.
    a.activate();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(gPopupQueue.size(), 2u);

    b.activate();
    // The current screen leaves first, its dialogs are hidden next, and the new screen enters
    // last. p2 was not shown in this test, yet its hide is logged, so hiding does not depend on a
    // dialog being visible.
    EXPECT_EQ(Log(), (Strings{"leave A", "hide a1", "hide p1", "hide p2", "enter B"}));
    EXPECT_TRUE(gPopupQueue.empty());
    EXPECT_FALSE(gMessagePopup.getVisible());
    EXPECT_TRUE(b.isCurrent());
    EXPECT_FALSE(a.isCurrent());

    LeaveCurrentScreen();
    EXPECT_EQ(Log().back(), "leave B");
    EXPECT_EQ(gCurrentScreen, nullptr);
}

TEST_F(ScreenTest, PopupQueueIsFirstInFirstOut)
{
    a.activate();
    a.showPopup(&p1);
    a.showPopup(&p2);
    a.showPopup(&p1); // the active one: not queued again
    a.showPopup(&p2); // queued behind: not queued again either
    ASSERT_EQ(gPopupQueue, (std::vector<CDXUTDialog*>{&p1, &p2}));
    EXPECT_EQ(ActivePopup(), &p1);
    // Both popups are visible at once; being active is a matter of standing at the front of the
    // queue.
    EXPECT_TRUE(p1.getVisible() && p2.getVisible());
    EXPECT_EQ(p1.getOwnerScreen(), &a);

    ClosePopup(&p1);
    EXPECT_FALSE(p1.getVisible());
    EXPECT_EQ(ActivePopup(), &p2);
    ClosePopup(&p2);
    EXPECT_EQ(ActivePopup(), nullptr);
    ClosePopup(&p2); // closing again is harmless
    EXPECT_TRUE(gPopupQueue.empty());
}

TEST_F(ScreenTest, ClosingAPopupBehindTheActiveOneTakesItOutOfTheQueue)
{
    a.activate();
    a.showPopup(&p1);
    a.showPopup(&p2);
    // p2 is closed while p1 is still in front. If it were merely hidden and kept its place, it
    // would become the active popup once p1 closes.
    ClosePopup(&p2);
    EXPECT_FALSE(p2.getVisible());
    ClosePopup(&p1);
    // No hidden entry comes to the front to dim the screen and swallow clicks.
    EXPECT_TRUE(gPopupQueue.empty());
    EXPECT_EQ(ActivePopup(), nullptr);
}

TEST_F(ScreenTest, PopupGroupsShowOneDialogAtATime)
{
    TestScreen& s = a;
    LoggingDialog g1{"g1"}, g2{"g2"};
    g1.Init(gDialogResourceManager);
    g2.Init(gDialogResourceManager);
    s.addDialog(&g1, 3);
    s.addDialog(&g2, 3);
    EXPECT_FALSE(g1.getVisible());
    s.showDialog(&g1);
    // Both dialogs were added with group 3, so showing g2 hides g1 without a call for it.
    s.showDialog(&g2);
    EXPECT_FALSE(g1.getVisible());
    EXPECT_TRUE(g2.getVisible());
    EXPECT_TRUE(Log().size() >= 4u);
    EXPECT_EQ(Log().back(), "show g2");
}

TEST_F(ScreenTest, MessagePopupTextQueueAndOkButton)
{
    a.activate();
    ShowMessage(L"first");
    ASSERT_EQ(ActivePopup(), &gMessagePopup);
    ShowMessage(L"second"); // already active: only the text changes
    EXPECT_EQ(gPopupQueue.size(), 1u);
    EXPECT_EQ(gMessagePopup.getStatic(kMessagePopupTextId)->getText(), L"second");

    // The OK button (at 150, 240 in the 400x300 popup at 312, 234) closes it.
    click(312 + 200, 234 + 260);
    EXPECT_EQ(ActivePopup(), nullptr);
    EXPECT_FALSE(gMessagePopup.getVisible());

    // Behind another popup it waits its turn.
    a.showPopup(&p1);
    ShowMessage(L"later");
    EXPECT_EQ(gPopupQueue, (std::vector<CDXUTDialog*>{&p1, &gMessagePopup}));
    // The text of a waiting message is replaced as well: the queue keeps its length, and the
    // latest text appears when the popup's turn comes.
    ShowMessage(L"later still");
    EXPECT_EQ(gPopupQueue.size(), 2u);
    ClosePopup(&p1);
    EXPECT_EQ(ActivePopup(), &gMessagePopup);
    EXPECT_EQ(gMessagePopup.getStatic(kMessagePopupTextId)->getText(), L"later still");
}

TEST_F(ScreenTest, MessagePopupLayout)
{
    // The popup is centred on a 1024 by 768 screen: (1024 - 400) / 2 = 312 and (768 - 300) / 2 =
    // 234.
    EXPECT_EQ(gMessagePopup.getLocation().x, 312);
    EXPECT_EQ(gMessagePopup.getLocation().y, 234);
    EXPECT_EQ(gMessagePopup.getWidth(), 400);
    EXPECT_EQ(gMessagePopup.getHeight(), 300);
    CDXUTStatic* text = gMessagePopup.getStatic(kMessagePopupTextId);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getElement(0)->dwTextFormat, 21u);
    CDXUTButton* ok = gMessagePopup.getButton(kMessagePopupOkId);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->getIsDefault());
    EXPECT_TRUE(ok->hasImageStates());
    EXPECT_EQ(ok->getText(), L"OK");
}

TEST_F(ScreenTest, ActivePopupTakesEveryMouseMessageButNotUnhandledKeys)
{
    a.activate();
    CDXUTButton* under = nullptr;
    ASSERT_EQ(S_OK, a1.addButton(5, L"Under", 0, 0, 100, 40, 'G', false, &under));
    a.showDialog(&a1);
    // The popup is moved well away from the top-left corner, so the mouse messages below hit the
    // button of a1 and miss the popup.
    p1.setLocation(600, 600);
    a.showPopup(&p1);
    Log().clear();

    // A click on a1's button, outside the popup: consumed, and the button never hears it.
    EXPECT_EQ(mouse(WM_LBUTTONDOWN, 20, 20), 1);
    EXPECT_EQ(mouse(WM_LBUTTONUP, 20, 20), 1);
    EXPECT_EQ(mouse(WM_MOUSEMOVE, 30, 30), 1);
    EXPECT_FALSE(under->isPressed());
    EXPECT_TRUE(Log().empty());

    // A key the popup does not use goes on to the visible dialogs: the hotkey clicks.
    EXPECT_EQ(ScreenMsgProc(nullptr, WM_KEYDOWN, 'G', 0), 1);
    // The hotkey leaves the same entry as the real click further down, with the button's id 5 at
    // its end.
    EXPECT_EQ(Log(), (Strings{"event A 257 5"}));

    // Without the popup the click reaches the button.
    ClosePopup(&p1);
    Log().clear();
    click(20, 20);
    EXPECT_EQ(Log(), (Strings{"event A 257 5"}));
    EXPECT_EQ(gMouseDownX, 20);
    EXPECT_EQ(gMouseUpY, 20);
}

TEST_F(ScreenTest, RefusedMinimiseIsConsumed)
{
    // The handler captures nothing, so the variables it uses need static storage.
    static int asked = 0;
    static bool allow = false;
    asked = 0;
    SetMinimizeRestoreHandler([](bool minimize) {
        // Minimise requests count in ones and restore requests in tens, so the final 12 means two
        // of the first and one of the second.
        asked += minimize ? 1 : 10;
        return allow;
    });
    a.activate();
    EXPECT_EQ(ScreenMsgProc(nullptr, WM_SYSCOMMAND, SC_MINIMIZE, 0), 1);
    // Windows uses the low four bits of the WM_SYSCOMMAND parameter itself, so the command has to
    // be recognised with one of them set.
    EXPECT_EQ(ScreenMsgProc(nullptr, WM_SYSCOMMAND, SC_RESTORE | 2, 0), 1);
    allow = true;
    EXPECT_EQ(ScreenMsgProc(nullptr, WM_SYSCOMMAND, SC_MINIMIZE, 0), 0);
    EXPECT_EQ(asked, 12);
}

// Counts time-outs and can change the wait from inside its own callback. The restarted wait lasts
// 5 seconds, a length the tests don't use for the first wait, so the two can be told apart.
struct WaitProbe {
    int calls = 0;
    int mode = 0; // 0 plain, 1 ends the wait itself, 2 starts a new wait
    void onTimeout()
    {
        ++calls;
        if (mode == 1)
            EndWait();
        else if (mode == 2)
            SetWaitCursor(5.0, MakeDelegate(this, &WaitProbe::onTimeout));
    }
};

TEST_F(ScreenTest, WaitTimesOutStrictlyAfterItsTime)
{
    // The fake clock is made before the wait starts, so the start time and the later checks read
    // the same clock.
    platform::FakeClock clock;
    a.activate();
    WaitProbe probe;
    SetWaitCursor(2.0, MakeDelegate(&probe, &WaitProbe::onTimeout));
    EXPECT_TRUE(gWaitCursorActive);
    EXPECT_EQ(Cursors().back(), ScreenCursor::Wait);
    // The screen sees nothing while waiting.
    Log().clear();
    // A result of 0 means the message was not consumed.
    EXPECT_EQ(ScreenMsgProc(nullptr, WM_KEYDOWN, 'G', 0), 0);

    clock.advanceSeconds(2.0);
    CheckWaitTimeout();
    EXPECT_EQ(probe.calls, 0); // exactly the time-out: not yet
    clock.advanceSeconds(0.001);
    CheckWaitTimeout();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_FALSE(gWaitCursorActive);
    EXPECT_EQ(Cursors().back(), ScreenCursor::Arrow);
    EXPECT_EQ(gWaitTimeoutCallback.get(), nullptr);
    // The time-out has released the callback and ended the wait, so a further pass does not call
    // it again.
    CheckWaitTimeout();
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(ScreenTest, WaitWithoutCallbackLastsUntilEnded)
{
    platform::FakeClock clock;
    // With no callback the time-out has no effect, even at zero seconds and with 1000 seconds gone
    // by.
    SetWaitCursor(0.0, nullptr);
    clock.advanceSeconds(1000.0);
    CheckWaitTimeout();
    EXPECT_TRUE(gWaitCursorActive);
    EndWaitCrossCursor();
    EXPECT_FALSE(gWaitCursorActive);
    EXPECT_EQ(Cursors().back(), ScreenCursor::Cross);

    // A zero time-out with a callback ends at the first pass after the clock moves.
    WaitProbe probe;
    SetWaitCursor(0.0, MakeDelegate(&probe, &WaitProbe::onTimeout));
    CheckWaitTimeout();
    EXPECT_EQ(probe.calls, 0);
    // One count is the smallest step of the clock. It is enough, because the elapsed time is then
    // above zero, while the pass before it compared zero with zero.
    clock.advanceCounts(1);
    CheckWaitTimeout();
    EXPECT_EQ(probe.calls, 1);
}

TEST_F(ScreenTest, TimeoutCallbackMayEndOrRestartTheWait)
{
    platform::FakeClock clock;
    WaitProbe ender;
    ender.mode = 1;
    SetWaitCursor(1.0, MakeDelegate(&ender, &WaitProbe::onTimeout));
    clock.advanceSeconds(1.5);
    CheckWaitTimeout(); // the delegate is released inside its own call: must stay alive
    EXPECT_EQ(ender.calls, 1);
    EXPECT_FALSE(gWaitCursorActive);

    WaitProbe restarter;
    restarter.mode = 2;
    SetWaitCursor(1.0, MakeDelegate(&restarter, &WaitProbe::onTimeout));
    clock.advanceSeconds(1.5);
    CheckWaitTimeout();
    EXPECT_EQ(restarter.calls, 1);
    // The clean-up after a time-out must not touch a wait that the callback has just started. The
    // length of 5 seconds checked next shows that it is the new one.
    EXPECT_TRUE(gWaitCursorActive); // the new wait stands
    EXPECT_DOUBLE_EQ(gWaitTimeout, 5.0);
    EXPECT_EQ(Cursors().back(), ScreenCursor::Wait);
}

TEST_F(ScreenTest, BannerIsOpaqueThenFadesInHalfASecond)
{
    platform::FakeClock clock;
    a.setBanner(L"Match point", 2.0, 300, 30, L"ignored");
    const double end = a.bannerEndTime();
    EXPECT_DOUBLE_EQ(end, platform::ClockSeconds() + 2.0);
    struct Case {
        double at; // seconds after the end time
        bool shown;
        int alpha;
    } cases[] = {
        {-2.0, true, 255}, {0.0, true, 255}, {0.125, true, 191}, {0.25, true, 127}, {0.499, true, 0},
        {0.5, false, 0},   {3.0, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t alpha = 0;
        EXPECT_EQ(a.alphaAt(end + c.at, &alpha), c.shown) << c.at;
        if (c.shown) {
            EXPECT_EQ(alpha, c.alpha) << c.at;
        }
    }
    clock.advanceSeconds(1.0);
    // Hiding moves the end time to the present, so the banner is left to fade and does not vanish
    // at once.
    a.hideBanner();
    EXPECT_DOUBLE_EQ(a.bannerEndTime(), platform::ClockSeconds());
}

TEST_F(ScreenTest, BannerDrawsShadowThenLiftedTextAndEmptiesWhenDone)
{
    platform::FakeClock clock;
    a.activate();
    struct Case {
        int height, shift;
    } cases[] = {{30, 2}, {45, 3}, {15, 2}, {90, 6}};
    for (const Case& c : cases) {
        a.setBanner(L"Ready", 1.0, 200, c.height);
        device.clearCalls();
        ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
        std::vector<gfx::RecordedCall> texts;
        for (const auto& call : device.callsOf(Kind::Text))
            if (call.text == L"Ready")
                texts.push_back(call);
        // One banner makes two text calls. The black shadow comes first at the given place, and
        // the light text is drawn over it, moved left and up by the lift.
        ASSERT_EQ(texts.size(), 2u) << c.height;
        EXPECT_EQ(texts[0].color, 0xFF000000u);
        EXPECT_EQ(texts[0].rect.top, 200);
        EXPECT_EQ(texts[0].rect.right, 1024);
        EXPECT_EQ(texts[0].flags, 17u);
        EXPECT_EQ(texts[1].color, 0xFFEBF7FFu);
        EXPECT_EQ(texts[1].rect.left, -c.shift) << c.height;
        EXPECT_EQ(texts[1].rect.top, 200 - c.shift) << c.height;
        ASSERT_NE(texts[0].font, nullptr);
        EXPECT_EQ(texts[0].font->desc().face, L"Century Gothic");
        EXPECT_EQ(texts[0].font->desc().weight, 700);
    }
    // The last banner was set for 1 second and fades for another half, so at 1.5 seconds it is
    // over. The text is emptied by the drawing pass, which is why a frame is rendered before the
    // check.
    clock.advanceSeconds(1.5);
    RenderCurrentScreen(0.016f);
    EXPECT_TRUE(a.bannerText().empty());
}

TEST_F(ScreenTest, BannerAsksForFramesOnlyAroundItsFade)
{
    platform::FakeClock clock;
    kit::ResetStateForTest();
    a.activate();
    a.setBanner(L"Welcome", 3.0, 200, 30);
    EXPECT_TRUE(kit::NextFrameRequested()) << "a new banner is a new picture";
    // Setting the banner has already asked for a frame. The state is cleared so that the next
    // checks see just what the drawing pass itself asks for.
    kit::ResetStateForTest();
    const double start = ShellGetAbsoluteTime();
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    EXPECT_FALSE(kit::NextFrameRequested()) << "a banner standing still changes no picture";
    EXPECT_FALSE(kit::FrameDueBy(start + 2.49));
    EXPECT_TRUE(kit::FrameDueBy(start + 2.5)) << "no frame asked for at the fade's start";
    clock.advanceSeconds(2.6);
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    EXPECT_TRUE(kit::NextFrameRequested()) << "the fade goes on frame by frame";
    kit::ResetStateForTest();
    clock.advanceSeconds(1.0);  // faded out
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    // A second frame is drawn so that the checks look at a pass that starts with the banner
    // already finished.
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));
    EXPECT_FALSE(kit::NextFrameRequested());
    EXPECT_FALSE(kit::FrameDueBy(ShellGetAbsoluteTime() + 100.0));
    kit::ResetStateForTest();
}

TEST_F(ScreenTest, FrameDrawsBackgroundDialogsQueuedPopupsOverlayThenActivePopup)
{
    platform::FakeClock clock;
    a.activate();
    struct Named {
        LoggingDialog* d;
        const wchar_t* text;
    } named[] = {{&a1, L"a1"}, {&p1, L"p1"}, {&p2, L"p2"}};
    LoggingDialog p3{"p3"};
    p3.Init(gDialogResourceManager);
    a.addDialog(&p3);
    for (const Named& n : named)
        n.d->addStatic(1, n.text, 0, 0, 50, 20);
    p3.addStatic(1, L"p3", 0, 0, 50, 20);
    a.showDialog(&a1);
    a.showPopup(&p1);
    a.showPopup(&p2);
    a.showPopup(&p3);
    a.setBanner(L"banner", 1.0, 0, 30);
    device.clearCalls();
    ASSERT_EQ(S_OK, RenderCurrentScreen(0.016f));

    std::vector<std::wstring> order;
    for (const auto& call : device.calls()) {
        // The banner's shadow and text are two calls with the same string, so the second is
        // dropped when the last entry is already the banner.
        if (call.kind == Kind::Text && !call.text.empty() && call.text != L"banner")
            order.push_back(call.text);
        else if (call.kind == Kind::Text && call.text == L"banner" && (order.empty() || order.back() != L"banner"))
            order.push_back(L"banner");
        else if (call.kind == Kind::GradientRect && call.corners[0] == 0x804D4D4D)
            order.push_back(L"overlay");
    }
    // The queue is p1, p2, p3. The waiting popups are drawn from the back of the queue forwards,
    // so p3 comes before p2, and the overlay then dims everything but the active p1 and the
    // banner.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"a1", L"p3", L"p2", L"overlay", L"p1", L"banner"}));
    auto overlay = device.callsOf(Kind::GradientRect);
    ASSERT_FALSE(overlay.empty());
    const auto& o = overlay.back().corners[0] == 0x804D4D4D ? overlay.back() : overlay.front();
    EXPECT_EQ(o.corners[1], 0x80333333u);
    EXPECT_EQ(o.corners[3], 0x801A1A1Au);
    EXPECT_EQ(o.rect.right, 1024);
    EXPECT_EQ(o.rect.bottom, 768);
    // The frame begins with the clear in the screen colour.
    auto clears = device.callsOf(Kind::Clear);
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears.front().color, 0x00003F3Fu);
}

TEST_F(ScreenTest, BackgroundStretchesToTheViewportAndAMissingOneStops)
{
    const std::string data = std::filesystem::temp_directory_path() / ("korvana-screen-" + std::to_string(getpid()));
    std::filesystem::create_directories(data + "/Art");
    { std::ofstream(data + "/Art/bgA.png") << "not really a picture"; }
    setenv("KORVANA_DATA_DIR", data.c_str(), 1);
    device.setFileSize(data + "/Art/bgA.png", 512, 256);

    a.setBackground(L"Art\\bgA.png", 1);
    EXPECT_EQ(a.selectedBackground(), 1u);
    ASSERT_NE(a.backgroundTexture(1), nullptr);
    // The scale is viewport over picture: 1024 / 512 = 2 across and 768 / 256 = 3 down, with depth
    // left as it is.
    EXPECT_FLOAT_EQ(a.backgroundTransform(1).m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(a.backgroundTransform(1).m[1][1], 3.0f);
    EXPECT_FLOAT_EQ(a.backgroundTransform(1).m[2][2], 1.0f);
    a.activate();
    device.clearCalls();
    RenderCurrentScreen(0.016f);
    auto sprites = device.callsOf(Kind::SpriteDraw);
    ASSERT_FALSE(sprites.empty());
    EXPECT_EQ(sprites.front().texture, a.backgroundTexture(1).get());
    EXPECT_FLOAT_EQ(sprites.front().position.z, 1.0f);

    // There are two background slots, 0 and 1, so 2 is the first index refused.
    EXPECT_THROW(a.setBackground(L"x", 2), std::invalid_argument);
    EXPECT_THROW(a.selectBackground(2), std::invalid_argument);

    // Message boxes are recorded while this object lives, so the one for the missing picture can
    // be checked and does not wait for a user.
    platform::ScriptedMessageBoxes boxes;
    b.setBackground(L"Art\\missing.png", 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, L"Art\\missing.png not found");
    EXPECT_EQ(boxes.shown()[0].caption, L"Cannot Continue");
    EXPECT_TRUE(FAILED(ScreensOnDeviceReset(&device)));
    std::filesystem::remove_all(data);
}

TEST_F(ScreenTest, DeviceEventsGoToEveryScreenInOrderAndStopAtAFailure)
{
    // The screens are taken through lost and destroyed first, so that the logged sequence starts
    // without a device.
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    Log().clear();
    ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
    ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
    ASSERT_EQ(S_OK, ScreensOnDeviceLost());
    ASSERT_EQ(S_OK, ScreensOnDeviceDestroyed());
    EXPECT_EQ(Log(), (Strings{"created A", "created B", "reset A", "reset B", "lost A", "lost B", "destroyed A",
                              "destroyed B"}));
    Log().clear();
    a.createdResult = E_OUTOFMEMORY;
    EXPECT_EQ(ScreensOnDeviceCreated(&device), E_OUTOFMEMORY);
    // Screen A refuses, so screen B is not told about the device and the caller gets A's error
    // code unchanged.
    EXPECT_EQ(Log(), (Strings{"created A"}));
    a.createdResult = S_OK;
    // The device events are run again without the failure, so the screens do not stay half created
    // when the test ends.
    ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
    ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
}

TEST(ScreenColours, TableAndFrameStyles)
{
    struct Case {
        int index;
        DWORD argb;
    } cases[] = {{0, 0xFFC8C8C8}, {2, 0xFFFFDF00}, {6, 0xFF000000}, {12, 0xFF9BD3F4}, {26, 0xC0404040},
                 {32, 0xC86496FF}, {33, 0xFFF0AA50}, {34, 0},         {-1, 0},         {1000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UiColor(c.index), c.argb) << c.index;

    CDXUTDialogResourceManager manager;
    CDXUTDialog dialog;
    dialog.Init(&manager, false);
    CDXUTButton* button = nullptr;
    ASSERT_EQ(S_OK, dialog.addButton(1, L"b", 0, 0, 100, 40, 0, false, &button));
    // The same button goes through styles 0 to 7 in turn, so a style also has to work on a button
    // that already carries another. Style 8 is the first one refused.
    for (UINT style = 0; style < 8; ++style)
        EXPECT_NO_THROW(ApplyFrameStyle(style, button, 1, 2));
    EXPECT_TRUE(button->hasImageStates());
    EXPECT_THROW(ApplyFrameStyle(8, button, 1, 2), std::invalid_argument);
}

} // namespace
