/*
 * Puts together the start screen's dialogs and steers the player from login to the main menu.
 * createUi builds the dialogs once, and onEnter then picks the login popup or the logged-in panel
 * by whether a player id exists. Button clicks and edit box events come in through onGuiEvent;
 * login() starts a timed wait and then the connection attempt. The outcome returns through
 * onLoginSucceeded, onLoginFailed, onLoginTimeout or onDisconnected, which switch the dialogs and
 * the Challenge and Lobby buttons to match.
 */
#include "screens/ScrnStartup.h"

#include "framework/Settings.h"
#include "gfx/Device.h"
#include "kit/AppShell.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"

#include <cstdio>

ScrnStartup gScrnStartup;

namespace {

// The dialog hands the new control back through the last argument of addButton, and the frame
// style with its two font slots is applied afterwards, because ApplyFrameStyle works on the
// finished control.
CDXUTButton* AddButton(CDXUTDialog& d, int id, const wchar_t* text, int x, int y, int w, int h, UINT style,
                       UINT highlightFont, UINT normalFont)
{
    CDXUTButton* b = nullptr;
    d.addButton(id, text, x, y, w, h, 0, false, &b);
    ApplyFrameStyle(style, b, highlightFont, normalFont);
    return b;
}

CDXUTStatic* AddStatic(CDXUTDialog& d, int id, const wchar_t* text, int x, int y, int w, int h, UINT font,
                       DWORD color)
{
    CDXUTStatic* s = nullptr;
    d.addStatic(id, text, x, y, w, h, false, &s);
    s->setFont(font);
    s->setTextColor(color);
    return s;
}

CDXUTEditBox* AddLoginBox(CDXUTDialog& d, int id, const std::wstring& text, int y, int maxLength,
                          EditInputMode mode, UINT font)
{
    CDXUTEditBox* e = nullptr;
    d.addEditBox(id, text.c_str(), 170, y, 150, 45, false, &e);
    e->setLimits(maxLength, mode);
    e->setTextColor(UiColor(7));
    e->setCaretColor(UiColor(27));
    e->setFillColor(UiColor(26));
    e->setFont(font);
    return e;
}

// Reads a box as Windows-1252 text, the reverse of the FromWindows1252 calls in createUi. An id
// without an edit box gives an empty string, which login() treats like a name that was not
// entered.
std::string NarrowText(CDXUTDialog& d, int id)
{
    CDXUTEditBox* e = d.getEditBox(id);
    return e ? platform::ToWindows1252(e->getTextString()) : std::string();
}

}  // namespace

void OfferWebsiteVisit()
{
    const int reply = platform::MessageBox(L"Cannot connect to the server. Would you like to visit our website for news?",
                                           L"Login was not successful", MB_YESNO);
    // The box holds the caller until it is answered, and any reply other than Yes just returns.
    if (reply == IDYES)
        screens::Links().openBrowser(AppWebSiteUrl());
}

ScrnStartup::ScrnStartup() = default;
ScrnStartup::~ScrnStartup() = default;

HRESULT ScrnStartup::onDeviceCreated(gfx::Device* device) { return device ? S_OK : E_INVALIDARG; }

HRESULT ScrnStartup::onDeviceReset()
{
    // The main dialog takes on the viewport size at each reset. The login popup and the logged-in
    // panel keep the fixed places that createUi gives them.
    mMain.setLocation(0, 0);
    mMain.setSize(gViewportWidth, gViewportHeight);
    return S_OK;
}

bool ScrnStartup::msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Character 27 is Escape. It quits the program only while the login popup is visible; at other
    // times the key goes on to the base class like any other message.
    if (message == WM_CHAR && wParam == 27 && mLogin.getVisible()) {
        closeProgram();
        return true;
    }
    return RkScreen::msgProc(window, message, wParam, lParam);
}

void ScrnStartup::closeProgram()
{
    // The wait is set with zero seconds and an empty delegate, so unlike the wait from login() it
    // names no time-out handler while the window closes.
    SetWaitCursor(0.0, RkPtr<RkDelegate>());
    screens::Links().closeWindow();
}

HRESULT ScrnStartup::createUi()
{
    // Main menu.
    mMain.Init(gDialogResourceManager, false);
    // Font slots belong to one dialog, and the font numbers passed to AddButton and AddStatic
    // refer to them. Slot 1 is 22 high here but 20 high in mLoggedIn, so a number can't be carried
    // over from one dialog to another.
    mMain.setFont(0, L"Final Frontier", 24, 700);
    mMain.setFont(1, L"Final Frontier", 22, 700);
    mMain.setFont(2, L"Final Frontier", 18, 400);
    AddButton(mMain, kChallenge, L"Challenge", 450, 300, 230, 53, 1, 0, 1);
    // Challenge and Lobby start disabled because they need a login. onLoginSucceeded enables them
    // and onDisconnected disables them again.
    mMain.setControlEnabled(kChallenge, false);
    AddButton(mMain, kLobby, L"Lobby", 450, 360, 230, 53, 1, 0, 1);
    mMain.setControlEnabled(kLobby, false);
    AddButton(mMain, kOptions, L"Options", 450, 420, 230, 53, 1, 0, 1);
    // The label is 1024 wide from x = 0 and right-aligned, so the text ends at x = 1024 whatever
    // its length.
    CDXUTStatic* tag = AddStatic(mMain, kReleaseTag, AppReleaseTag().c_str(), 0, 0, 1024, 20, 2, 0xC0C8C8C8);
    tag->setTextFormat(gfx::DT_RIGHT);
    AddButton(mMain, kQuit, L"Quit", 814, 668, 110, 70, 3, 0, 1);
    addDialog(&mMain, -1);

    mOptions.Init(gDialogResourceManager, false);
    mOptions.createControls();
    addDialog(&mOptions, -1);

    mChooseLobby.Init(gDialogResourceManager, false);
    mChooseLobby.createControls();
    addDialog(&mChooseLobby, -1);

    // Logged-in panel.
    mLoggedIn.Init(gDialogResourceManager, false);
    mLoggedIn.setLocation(30, 160);
    mLoggedIn.setSize(300, 200);
    mLoggedIn.setFont(0, L"Century Gothic", 22, 400);
    mLoggedIn.setFont(1, L"Final Frontier", 20, 700);
    mLoggedIn.setFont(2, L"Final Frontier", 18, 700);
    AddStatic(mLoggedIn, kLoggedInLabel, L"You're logged in as:", 10, 60, 300, 30, 0, UiColor(17));
    // Placeholder text; onLoginSucceeded finds this label by its id and puts the player's display
    // name in it.
    AddStatic(mLoggedIn, kLoggedInName, L"not logged in", 10, 90, 200, 50, 0, UiColor(16));
    AddButton(mLoggedIn, kLogout, L"Logout", 140, 150, 110, 40, 0, 1, 2);
    addDialog(&mLoggedIn, 30);

    // Login popup.
    mLogin.Init(gDialogResourceManager, false);
    // The stored login fills both boxes in advance, so a returning player can press Login at once.
    std::string name, password;
    LoadLogin(name, password);
    // x = 327 centres the popup across a layout 1024 wide: (1024 - 370) / 2 = 327. A new width
    // needs a new x.
    mLogin.setLocation(327, 224);
    mLogin.setSize(370, 280);
    mLogin.setBackgroundImage(L"Art\\bgLogin.png");
    mLogin.enableKeyboardInput(true);
    mLogin.setFont(0, L"Century Gothic", 22, 400);
    mLogin.setFont(1, L"Century Gothic", 22, 400);
    mLogin.setFont(2, L"Lucida Console", 14, 400);
    mLogin.setFont(3, L"Final Frontier", 18, 700);
    mLogin.setFont(4, L"Final Frontier", 20, 700);
    mLogin.setFont(5, L"Final Frontier", 14, 700);
    mLogin.setFont(6, L"Final Frontier", 16, 700);
    AddStatic(mLogin, kNameLabel, L"user name:", 50, 80, 110, 45, 0, UiColor(17));
    // Names are limited to 12 characters and passwords to 16, and the name box also has its own
    // input mode.
    AddLoginBox(mLogin, kName, platform::FromWindows1252(name), 80, 12, EditInputMode::Name, 1);
    AddStatic(mLogin, kPasswordLabel, L"password:", 50, 130, 110, 45, 0, UiColor(17));
    CDXUTEditBox* pass =
        AddLoginBox(mLogin, kPassword, platform::FromWindows1252(password), 130, 16, EditInputMode::Text, 2);
    pass->setPasswordMode(true);
    pass->setDisabledFrameColor(0x40808080);
    AddButton(mLogin, kLogin, L"Login", 170, 190, 150, 40, 0, 4, 3);
    CDXUTButton* create = AddButton(mLogin, kCreateAccount, L"Create Account", 10, 230, 150, 30, 6, 6, 5);
    create->setOffsetOnPress(false);
    create->setSounds(-1, 4);
    addDialog(&mLogin, 30);
    return S_OK;
}

void ScrnStartup::onEnter()
{
    setBackground(L"Art\\startscreen.jpg", 0);
    selectBackground(0);
    showDialog(&mMain);
    if (screens::Links().myPlayerId() != NoId) {
        showDialog(&mLoggedIn);
    } else {
        // Without a player id, ClosePopup is called on the main menu before the login popup is
        // shown. onDisconnected uses the same pair of calls in the same order.
        ClosePopup(&mMain);
        showPopup(&mLogin);
    }
    EndWait();
    // The service is an optional callback, so it is tested before the call.
    if (GuiGetServices().setCapture)
        GuiGetServices().setCapture();
}

void ScrnStartup::onLeave() { setBackground(L"", 0); }

void ScrnStartup::onGuiEvent(UINT event, int controlId, CDXUTControl*, uintptr_t)
{
    // Finishing the text in either login box acts like the Login button. Edit box events stop here
    // whatever box they came from, so they never reach the switch on button ids.
    if (event == GuiEvent::EditBoxString) {
        if (controlId == kName || controlId == kPassword)
            login();
        return;
    }
    if (event != GuiEvent::ButtonClicked)
        return;
    switch (controlId) {
    case kChallenge:
        mChooseLobby.autoEnter();
        break;
    case kLobby:
        mChooseLobby.showList(this);
        break;
    case kOptions:
        showPopup(&mOptions);
        break;
    case kQuit:
        closeProgram();
        break;
    case kCreateAccount:
        // The page name is appended without a separator, so AppWebSiteUrl() has to end with a
        // slash.
        screens::Links().openBrowser(AppWebSiteUrl() + L"CreateAccount.aspx");
        break;
    case kLogin:
        login();
        break;
    case kLogout:
        // The buttons and dialogs are not touched here; within this class that happens in
        // onDisconnected.
        screens::Links().logout();
        break;
    default:
        break;
    }
}

void ScrnStartup::login()
{
    // An empty name stops the login before a wait or a connection is started. An empty password is
    // not checked here and goes to the server as it is.
    const std::string name = NarrowText(mLogin, kName);
    const std::string password = NarrowText(mLogin, kPassword);
    if (name.empty()) {
        platform::MessageBox(L"please enter your name", L"Login Requires a Name", MB_OK);
        return;
    }
    // The wait goes first: a connect that fails at once ends it with its own message, so
    // the time-out never offers a second one.
    SetWaitCursor(kLoginWaitSeconds, MakeDelegate(this, &ScrnStartup::onLoginTimeout));
    screens::Links().connectAndLogin(name, password);
}

void ScrnStartup::onLoginTimeout()
{
    // The connection is dropped before the question, because the message box holds this function
    // until the player answers.
    screens::Links().dropServer();
    OfferWebsiteVisit();
}

void ScrnStartup::onLoginSucceeded()
{
    // The boxes are read again here, and the login is stored only after the server has accepted
    // it, so a mistyped password does not replace a stored one that works.
    SaveLogin(NarrowText(mLogin, kName), NarrowText(mLogin, kPassword));
    mMain.setControlEnabled(kChallenge, true);
    mMain.setControlEnabled(kLobby, true);
    if (CDXUTStatic* s = mLoggedIn.getStatic(kLoggedInName))
        s->setText(screens::Links().myDisplayName());
    ClosePopup(&mLogin);
    showDialog(&mMain);
    showDialog(&mLoggedIn);
    EndWait();
    screens::Links().playMusic(0, false, true);
}

void ScrnStartup::onLoginFailed(const std::wstring& text, bool offerWebSite)
{
    // The wait ends before any box opens. Otherwise its time-out could come up with a second box
    // while the player is still reading this one.
    EndWait();
    // The marker may stand anywhere in the server's text. Once it is found, each path returns
    // inside this block, so offerWebSite has no effect on an update message.
    if (text.find(L"UPDATE_REQUIRED") != std::wstring::npos) {
        const int reply = platform::MessageBox(L"The server requires a free software update. Download now?",
                                               L"New Version Available", MB_YESNO);
        if (reply != IDYES)
            return;
        // Zero counts as started, and the program then closes to make way for the updater. Any
        // other value is shown in brackets after the web address, for example (2), and the program
        // stays open.
        const int error = screens::Links().startProcess("Korvana_updater.exe");
        if (error == 0) {
            closeProgram();
            return;
        }
        platform::MessageBox(L"Cannot start the updater. Please download the latest version from " + AppWebSiteUrl() +
                                 L" (" + std::to_wstring(error) + L")\n",
                             L"Cannot update", MB_OK);
        return;
    }
    platform::MessageBox(L"MESSAGE FROM SERVER: " + text, L"Login Failed", MB_OK);
    if (offerWebSite)
        OfferWebsiteVisit();
}

void ScrnStartup::onDisconnected()
{
    // Takes back the button changes of onLoginSucceeded and brings the login popup up again, so
    // the player can log in without leaving the screen.
    mMain.setControlEnabled(kChallenge, false);
    mMain.setControlEnabled(kLobby, false);
    ClosePopup(&mMain);
    showPopup(&mLogin);
    EndWait();
    screens::Links().fadeMusic(0);
}
