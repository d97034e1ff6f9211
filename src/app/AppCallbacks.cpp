// The kit callbacks the start-up registers and the window-message handler.

#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "platform/MessageBox.h"

#include "gfx/Device.h"

namespace app {

namespace {
// Holds until the first settings call of the process; only that call can warn about the reference
// device, whatever device it turns out to be for.
bool gFirstSettingsCall = true;
}

// ---------------------------------------------------------------- kit callbacks

bool AppIsDeviceAcceptable(const ShellDeviceCaps&, int, int, bool, void*) { return true; }

void ResetDeviceSettingsCallbackForTest() { gFirstSettingsCall = true; }

bool AppModifyDeviceSettings(ShellDeviceSettings* settings, const ShellDeviceCaps& caps, void*)
{
    // Direct3D codes a vertex shader version as 0xFFFE0000 + (major << 8) + minor, so this is 1.1;
    // a device reporting 1.0 (0xFFFE0100) compares lower and gets software vertex processing.
    const DWORD kVs11 = 0xFFFE0101;
    if (!(caps.devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) || caps.vertexShaderVersion < kVs11)
        settings->behaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (gFirstSettingsCall) {
        gFirstSettingsCall = false;
        if (settings->deviceType == D3DDEVTYPE_REF)
            ShellWarnSwitchingToReference();
    }
    return true;
}

// The screens are called even with a null device, but the font needs a real one. The font lasts
// until AppOnDeviceDestroyed, while the sprite and the state block are made anew at each reset.
HRESULT AppOnDeviceCreated(gfx::Device* device, const ShellBackBufferDesc*, void*)
{
    HRESULT hr = Services().screensOnDeviceCreated(device);
    if (FAILED(hr))
        return hr;
    if (!device)
        return S_OK;
    gfx::FontDesc desc;
    desc.face = L"Arial";
    desc.height = 15;
    desc.weight = gfx::FW_BOLD;
    return device->createFont(desc, &gSmallFont);
}

// Runs in a fixed order: viewport, screens, font, sprite, state block. The first failure among the
// screens, font and sprite is returned at once, so the later objects are not created.
HRESULT AppOnDeviceReset(gfx::Device* device, const ShellBackBufferDesc*, void*)
{
    if (device)
        gViewport = device->getViewport();
    HRESULT hr = Services().screensOnDeviceReset(device);
    if (FAILED(hr))
        return hr;
    if (gSmallFont) {
        hr = gSmallFont->onResetDevice();
        if (FAILED(hr))
            return hr;
    }
    if (!device)
        return S_OK;
    hr = device->createSprite(&gTextSprite);
    if (FAILED(hr))
        return hr;
    (void)device->createStateBlock(&gStateBlock);  // a missing state block is not fatal
    return S_OK;
}

// Undoes AppOnDeviceReset: the sprite and state block are released, but the font object is kept
// and only told of the loss, to be revived by its onResetDevice.
void AppOnDeviceLost(void*)
{
    Services().screensOnDeviceLost();
    if (gSmallFont)
        gSmallFont->onLostDevice();
    gTextSprite.reset();
    gStateBlock.reset();
}

void AppOnDeviceDestroyed(void*)
{
    Services().screensOnDeviceDestroyed();
    gSmallFont.reset();
}

void AppOnFrameRender(gfx::Device*, double, float elapsed, void*) { Services().renderCurrentScreen(elapsed); }
void AppOnFrameMove(double, float, void*) {}
void AppOnKeyboard(UINT, bool, bool, void*) {}
void AppOnMouse(bool, bool, bool, bool, bool, int, int x, int y, void*) { AppSetMousePos(x, y); }

LRESULT AppMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* stop, void*)
{
    auto& svc = Services();
    switch (message) {
    case WM_CLOSE:
        // The question is asked only while the lobby has a current game. Any answer but Yes sets
        // *stop and leaves the screen as it is; Yes, or no game, goes on to leave the current
        // screen.
        if (svc.lobbyHasCurrentGame()) {
            const int reply = kit::KitMessageBox(
                ShellGetWindow(),
                L"WARNING: closing this window may surrender your current game.\r\n\r\n(if your opponent isn't "
                L"responding, please stay connected to the server.\r\nThis game will end within 2 minutes)\r\n\r\n"
                L"DO YOU WANT TO SURRENDER?",
                L"CONFIRM SURRENDER", MB_YESNO);
            if (reply != IDYES) {
                *stop = true;
                return 0;
            }
        }
        svc.leaveCurrentScreen();
        return 0;
    case WM_GETMINMAXINFO:
        // The window may grow past the screen; the SDL window has no maximum to set.
        return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMRESUMESUSPEND)
            return 0;
        break;
    case WM_KEYDOWN:
        // The key code is that of the letter key, so Ctrl+D works with or without Shift.
        if (wParam == 'D' && ShellIsKeyDown(VK_CONTROL)) {
            // This is the new state, not the old one. The cursor calls below are skipped while a
            // wait cursor is active, and hiding the figures on the match screen leaves the cursor
            // alone too.
            const bool shown = !AppIsNetStatsShown();
            gShowNetStats.store(shown ? 1 : 0);
            if (!svc.waitCursorActive()) {
                if (shown)
                    svc.endWaitCrossCursor();
                else if (!svc.isMatchScreenCurrent())
                    svc.endWait();
            }
            *stop = true;
            return 0;
        }
        break;
    case APP_MUSIC_EVENT: svc.onMusicEvent(lParam); return 0;
    default: break;
    }
    // The screens see only messages that no case above returned for. Their nonzero answer travels
    // through *stop, as the return value is 0 either way.
    if (svc.screenMsgProc(window, message, wParam, lParam))
        *stop = true;
    return 0;
}

}  // namespace app
