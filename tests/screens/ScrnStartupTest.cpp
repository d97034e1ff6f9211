/*
 * Takes the start screen through logging in, refusals, a time-out, a lost connection and leaving,
 * with no real server. A test fills in the login boxes, sends a control event, and then calls the
 * handler that the server's answer would reach. Results are read from the logged calls, the
 * message boxes shown, the global wait cursor and which dialogs are visible. Each test begins
 * logged out with an empty log, and those that need the menu set myId before they report a
 * successful login.
 */
#include "ScreensTestSupport.h"

#include "screens/ScrnStartup.h"

using scrtest::ScreensTest;

namespace {

class StartupTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        ASSERT_EQ(S_OK, screen.init());
        // Must come before activate(): without a player id the screen opens with the login popup
        // instead of the menu.
        myId = NoId;
        screen.activate();
        // Drops what activation itself logged, so that tests can compare the whole log.
        calls.clear();
    }
    void TearDown() override
    {
        // The screen is destroyed with the fixture, so the global pointer to it is cleared first.
        gCurrentScreen = nullptr;
        ScreensTest::TearDown();
    }
    // Only fills the boxes; a test still has to send the event that starts the login.
    void typeLogin(const std::wstring& name, const std::wstring& password)
    {
        screen.loginDialog().getEditBox(ScrnStartup::kName)->setText(name);
        screen.loginDialog().getEditBox(ScrnStartup::kPassword)->setText(password);
    }
    ScrnStartup screen;
};

TEST_F(StartupTest, BuildsTheMenuAndTheLoginPopup)
{
    CDXUTDialog& main = screen.mainDialog();
    // Challenge and lobby need a login and start disabled, while the options can be used without
    // one.
    EXPECT_FALSE(main.getControlEnabled(ScrnStartup::kChallenge));
    EXPECT_FALSE(main.getControlEnabled(ScrnStartup::kLobby));
    EXPECT_TRUE(main.getControlEnabled(ScrnStartup::kOptions));
    EXPECT_EQ(main.getButton(ScrnStartup::kQuit)->getX(), 814);
    CDXUTDialog& login = screen.loginDialog();
    EXPECT_EQ(login.getLocation().x, 327);
    EXPECT_EQ(login.getLocation().y, 224);
    CDXUTEditBox* name = login.getEditBox(ScrnStartup::kName);
    EXPECT_EQ(name->getMaxLength(), 12);
    EXPECT_EQ(name->getInputMode(), EditInputMode::Name);
    CDXUTEditBox* pass = login.getEditBox(ScrnStartup::kPassword);
    EXPECT_EQ(pass->getMaxLength(), 16);
    EXPECT_TRUE(pass->getPasswordMode());
    // Logged out: the login popup is the active popup, the menu hidden.
    EXPECT_TRUE(login.getVisible());
    EXPECT_FALSE(main.getVisible());
    EXPECT_EQ(ActivePopup(), &login);
    EXPECT_EQ(screen.backgroundPath(0), L"Art\\startscreen.jpg");
}

TEST_F(StartupTest, AnEmptyNameStartsNoConnectionFromEveryLoginPath)
{
    struct Case {
        UINT event;
        int id;
    };
    // Enter in either edit box and the login button all lead to the same check. The password is
    // filled in, so the missing name alone causes the refusal.
    for (const Case& c : {Case{GuiEvent::EditBoxString, ScrnStartup::kName},
                          Case{GuiEvent::EditBoxString, ScrnStartup::kPassword},
                          Case{GuiEvent::ButtonClicked, ScrnStartup::kLogin}}) {
        // Without this the boxes of earlier rounds would add up and the count of one would fail
        // from the second round on.
        boxes.clear();
        typeLogin(L"", L"secret");
        screen.onGuiEvent(c.event, c.id, nullptr, 0);
        ASSERT_EQ(boxes.shown().size(), 1u) << c.id;
        EXPECT_EQ(boxes.shown()[0].text, L"please enter your name");
        EXPECT_EQ(boxes.shown()[0].caption, L"Login Requires a Name");
        EXPECT_FALSE(gWaitCursorActive);
    }
    // The log is not cleared inside the loop, so this covers all three paths.
    EXPECT_TRUE(calls.empty());
}

TEST_F(StartupTest, ASuccessfulLoginStoresItAndOpensTheMenu)
{
    typeLogin(L"zed_1", L"pw");
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnStartup::kLogin, nullptr, 0);
    EXPECT_TRUE(called("login zed_1 pw"));
    // The wait begins with the request and lasts up to 8 seconds. The success handler has to end
    // it, as checked further down.
    EXPECT_TRUE(gWaitCursorActive);
    EXPECT_DOUBLE_EQ(gWaitTimeout, 8.0);

    // Plays the part of the server's answer. The id has to be set before the handler runs, as it
    // would be after a real login.
    myId = 7;
    screen.onLoginSucceeded();
    std::string name, password;
    LoadLogin(name, password);
    EXPECT_EQ(name, "zed_1");
    EXPECT_EQ(password, "pw");
    EXPECT_TRUE(screen.mainDialog().getControlEnabled(ScrnStartup::kChallenge));
    EXPECT_TRUE(screen.mainDialog().getControlEnabled(ScrnStartup::kLobby));
    // The label reads "Zed", not the login name "zed_1" that was typed.
    EXPECT_EQ(text(screen.loggedInDialog(), ScrnStartup::kLoggedInName), L"Zed");
    EXPECT_FALSE(screen.loginDialog().getVisible());
    EXPECT_TRUE(screen.mainDialog().getVisible());
    EXPECT_TRUE(screen.loggedInDialog().getVisible());
    EXPECT_EQ(ActivePopup(), nullptr);
    EXPECT_FALSE(gWaitCursorActive);
    EXPECT_TRUE(called("play 0 loop"));
}

TEST_F(StartupTest, ALoginThatFailsAtOnceShowsOneBoxAndNoTimeOut)
{
    // An address that does not resolve fails inside the connect call itself.
    class UnresolvedLinks : public SpyLinks {
    public:
        UnresolvedLinks(ScreensTest& test, ScrnStartup& startup) : SpyLinks(test), mScreen(startup) {}
        // Reports the failure before the login handler has got back from its connect call. A wait
        // started after that call would never be ended by this failure, and its time-out would
        // later show a second box.
        void connectAndLogin(const std::string&, const std::string&) override
        {
            mScreen.onLoginFailed(L"unable to resolve the lobby server address", false);
        }

    private:
        ScrnStartup& mScreen;
    };
    installLinks<UnresolvedLinks>(*this, screen);
    typeLogin(L"zed_1", L"pw");
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnStartup::kLogin, nullptr, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, L"MESSAGE FROM SERVER: unable to resolve the lobby server address");
    EXPECT_FALSE(gWaitCursorActive) << "no wait may outlive the failed attempt";
    EXPECT_FALSE(gWaitTimeoutCallback);
    // Runs the time-out check by hand. The count staying at one shows that no callback was left to
    // fire.
    CheckWaitTimeout();
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(StartupTest, TheLoginTimeOutDropsTheServerAndOffersTheWebSite)
{
    // The reply must be queued first, because the box is answered inside onLoginTimeout().
    boxes.push(IDYES);
    screen.onLoginTimeout();
    ASSERT_EQ(calls.size(), 2u);
    // The server is dropped before the browser opens, so the abandoned attempt is over by then.
    EXPECT_EQ(calls[0], "dropServer");
    EXPECT_EQ(calls[1], "browse https://korvana.example.org/");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, L"Login was not successful");
    EXPECT_EQ(boxes.shown()[0].type, MB_YESNO);
}

TEST_F(StartupTest, RefusalsShowTheServerTextOrTheUpdateOffer)
{
    // One refusal: the server's text, whether the web site may be offered, the replies to the
    // boxes in order, the result of starting the updater, and the captions and calls expected. For
    // "banned" the first box gets OK and the offer gets No, so two captions appear and nothing is
    // called.
    struct Case {
        const wchar_t* text;
        bool offer;
        std::vector<int> replies;
        int spawnError;
        std::vector<std::wstring> captions;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {L"bad password", false, {}, 0, {L"Login Failed"}, {}},
        {L"banned", true, {IDOK, IDNO}, 0, {L"Login Failed", L"Login was not successful"}, {}},
        {L"UPDATE_REQUIRED", false, {IDNO}, 0, {L"New Version Available"}, {}},
        {L"UPDATE_REQUIRED", false, {IDYES}, 0, {L"New Version Available"}, {"start Korvana_updater.exe", "closeWindow"}},
        {L"UPDATE_REQUIRED", false, {IDYES, IDOK}, 2, {L"New Version Available", L"Cannot update"},
         {"start Korvana_updater.exe"}},
    };
    for (const Case& c : cases) {
        // Takes the place of the fixture's boxes for one round, so each case has its own replies
        // and its own count.
        platform::ScriptedMessageBoxes local(c.replies);
        calls.clear();
        spawnError = c.spawnError;
        // Puts each case into the wait that a login click would have started. The check after the
        // loop sees what the last case leaves, where the updater could not be started.
        SetWaitCursor(8.0, RkPtr<RkDelegate>());
        screen.onLoginFailed(c.text, c.offer);
        // Has to be fatal, since the loop below indexes the shown boxes by the expected captions.
        ASSERT_EQ(local.shown().size(), c.captions.size()) << std::string(c.text, c.text + wcslen(c.text));
        for (size_t i = 0; i < c.captions.size(); ++i)
            EXPECT_EQ(local.shown()[i].caption, c.captions[i]);
        // Compared even when empty, which proves that answering No starts nothing. The window
        // closes only if the updater started: with error 2 the log ends at the start attempt.
        EXPECT_EQ(calls, c.calls);
        // Only text meant for the player gets the server prefix. UPDATE_REQUIRED is a code that
        // leads to the update question instead.
        if (c.captions[0] == L"Login Failed") {
            EXPECT_EQ(local.shown()[0].text, L"MESSAGE FROM SERVER: " + std::wstring(c.text));
        }
        if (c.spawnError) {
            EXPECT_EQ(local.shown()[1].text, L"Cannot start the updater. Please download the latest version from "
                                             L"https://korvana.example.org/ (2)\n");
        }
    }
    // The updater closing the program leaves the wait cursor on.
    EXPECT_FALSE(gWaitCursorActive);
}

TEST_F(StartupTest, LosingTheConnectionReturnsToTheLoginPopup)
{
    myId = 7;
    screen.onLoginSucceeded();
    calls.clear();
    // The test leaves myId at 7, so the return to the login popup has to come from this handler.
    screen.onDisconnected();
    EXPECT_FALSE(screen.mainDialog().getControlEnabled(ScrnStartup::kChallenge));
    EXPECT_FALSE(screen.mainDialog().getControlEnabled(ScrnStartup::kLobby));
    EXPECT_FALSE(screen.mainDialog().getVisible());
    EXPECT_EQ(ActivePopup(), &screen.loginDialog());
    EXPECT_EQ(calls, std::vector<std::string>{"fade 0"});
}

TEST_F(StartupTest, EscapeClosesTheProgramOnlyFromTheLoginPopup)
{
    // 27 is the character code of Escape. With the login popup up it closes the program; after a
    // login the same key must do nothing.
    EXPECT_TRUE(screen.msgProc(nullptr, WM_CHAR, 27, 0));
    EXPECT_EQ(calls, std::vector<std::string>{"closeWindow"});
    calls.clear();
    myId = 7;
    screen.onLoginSucceeded();
    calls.clear();
    screen.msgProc(nullptr, WM_CHAR, 27, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(StartupTest, MenuButtonsReachTheirTargets)
{
    // The events go straight to the handler, so kLobby responds here although its button is
    // disabled while logged out.
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnStartup::kCreateAccount, nullptr, 0);
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnStartup::kLogout, nullptr, 0);
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnStartup::kLobby, nullptr, 0);
    screen.onGuiEvent(GuiEvent::ButtonClicked, ScrnStartup::kQuit, nullptr, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"browse https://korvana.example.org/CreateAccount.aspx", "logout",
                                               "listLobbies", "closeWindow"}));
    // The chooser opens with the request; the test hands in no list of lobbies.
    EXPECT_TRUE(screen.lobbyChooser().getVisible());
}

TEST_F(StartupTest, LeavingReleasesTheStartPictureAndEnteringLoadsItAgain)
{
    screen.onLeave();
    // An empty path means the picture has been released, so onEnter() has to load it again each
    // time.
    EXPECT_TRUE(screen.backgroundPath(0).empty());
    screen.onEnter();
    EXPECT_EQ(screen.backgroundPath(0), L"Art\\startscreen.jpg");
}

}  // namespace
