#pragma once

// The start screen: start picture, main menu (Challenge, Lobby, Options, Quit), the login
// popup and, once logged in, the panel with the player's name and Logout. Drives the login
// through the network manager and reacts to the lobby connection's results.

#include "screens/DlgChooseLobby.h"
#include "screens/DlgOptions.h"
#include "ui/RkScreen.h"

#include <string>

class ScrnStartup : public RkScreen {
public:
    // Control ids.
    static constexpr int kChallenge = 1, kLobby = 3, kOptions = 5, kReleaseTag = 0, kQuit = 6;
    static constexpr int kLoggedInLabel = 51, kLoggedInName = 52, kLogout = 54;
    static constexpr int kNameLabel = 25, kName = 26, kPasswordLabel = 27, kPassword = 28, kLogin = 29,
                         kCreateAccount = 7;
    static constexpr double kLoginWaitSeconds = 8.0;

    ScrnStartup();
    ~ScrnStartup() override;

    HRESULT onDeviceCreated(gfx::Device* device) override;
    HRESULT onDeviceReset() override;
    HRESULT onDeviceLost() override { return S_OK; }
    HRESULT onDeviceDestroyed() override { return S_OK; }
    HRESULT renderScene(float) override { return S_OK; }
    bool msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t userData) override;
    HRESULT createUi() override;
    void onEnter() override;
    void onLeave() override;

    // The lobby connection's results.
    void onLoginSucceeded();
    void onLoginFailed(const std::wstring& text, bool offerWebSite);
    void onDisconnected();
    void onLoginTimeout();

    DlgChooseLobby& lobbyChooser() { return mChooseLobby; }
    DlgOptions& options() { return mOptions; }
    CDXUTDialog& mainDialog() { return mMain; }
    CDXUTDialog& loginDialog() { return mLogin; }
    CDXUTDialog& loggedInDialog() { return mLoggedIn; }

private:
    void login();
    void closeProgram();

    DlgChooseLobby mChooseLobby;
    CDXUTDialog mMain;
    CDXUTDialog mLogin;
    CDXUTDialog mLoggedIn;
    DlgOptions mOptions;
};

// The "Cannot connect" box with the offer to open the web site.
void OfferWebsiteVisit();

extern ScrnStartup gScrnStartup;
