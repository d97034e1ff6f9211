#pragma once

// The screen framework: the program's four screens derive from RkScreen; exactly one is
// current and receives the frames, window messages and GUI events. Shared by every screen
// and dialog: the first-in-first-out queue of modal popups, the message popup, the wait
// cursor with its time-out, the fading banner, two stretched background images per screen,
// the interface colours and the button frame styles.

#include "framework/RefCounter.h"
#include "framework/RkDelegate.h"
#include "gfx/Device.h"
#include "kit/Messages.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CDXUTButton;
class CDXUTControl;
class CDXUTDialog;
class CDXUTDialogResourceManager;

// Ids of the message popup's controls.
constexpr int kMessagePopupTextId = 0x7FFFFFFE;
constexpr int kMessagePopupOkId = 0x7FFFFFFD;

class RkScreen {
public:
    RkScreen();
    virtual ~RkScreen();
    RkScreen(const RkScreen&) = delete;
    RkScreen& operator=(const RkScreen&) = delete;

    // Virtual operations in slot order. Results of 0-8: negative is a failure.
    virtual HRESULT init();                                   // 0
    virtual HRESULT shutdown();                               // 1
    virtual HRESULT activate();                               // 2
    virtual HRESULT onDeviceCreated(gfx::Device* device) = 0; // 3
    virtual HRESULT onDeviceReset() = 0;                      // 4
    virtual HRESULT onDeviceLost() = 0;                       // 5
    virtual HRESULT preRender(float elapsed);                 // 6
    virtual HRESULT renderScene(float elapsed);               // 7
    virtual HRESULT onDeviceDestroyed() = 0;                  // 8
    // 9: true when the message was consumed.
    virtual bool msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // 10: a GUI event of one of the screen's dialogs.
    virtual void onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t userData);
    virtual HRESULT createUi() = 0; // 11
    virtual void onEnter() = 0;     // 12
    virtual void onLeave() = 0;     // 13

    // Makes the dialog one of this screen's, hidden, in the popup group (-1 = none).
    void addDialog(CDXUTDialog* dialog, int popupGroup = -1);
    // Shows the dialog, hiding the others of its popup group.
    void showDialog(CDXUTDialog* dialog);
    // Shows the dialog and queues it as a modal popup (once).
    void showPopup(CDXUTDialog* dialog);

    void setBackground(const std::wstring& path, UINT layer);
    void selectBackground(UINT layer);
    HRESULT loadBackground(UINT layer);

    // A large text over the screen, opaque for `seconds`, then fading out in 0.5 s.
    // The extra text is accepted and has no effect.
    void setBanner(const std::wstring& text, double seconds, int top, int height, const std::wstring& extra = L"");
    void hideBanner();
    bool isCurrent() const;

    // One frame of this screen (RenderCurrentScreen calls it for the current one).
    HRESULT renderFrame(float elapsed);

    // Device events for this screen's own resources (the framework calls them in list order).
    HRESULT deviceCreated(gfx::Device* device);
    HRESULT deviceReset(gfx::Device* device);
    HRESULT deviceLost();
    HRESULT deviceDestroyed();

    // State for diagnostics and tests.
    const std::vector<CDXUTDialog*>& dialogs() const { return mDialogs; }
    UINT selectedBackground() const { return mSelectedBackground; }
    const std::wstring& backgroundPath(UINT layer) const { return mBackgroundPath[layer & 1]; }
    const gfx::TexturePtr& backgroundTexture(UINT layer) const { return mBackgroundTexture[layer & 1]; }
    const gfx::Matrix& backgroundTransform(UINT layer) const { return mBackgroundTransform[layer & 1]; }
    std::wstring bannerText() const;
    double bannerEndTime() const;
    int bannerTop() const;
    int bannerHeight() const;

protected:
    // The banner's alpha byte at a time, and whether the banner is still shown then.
    bool bannerAlphaAt(double now, uint8_t* alpha) const;
    HRESULT drawBanner(gfx::Device* device);
    HRESULT drawStatsLine(gfx::Device* device);

    UINT mSelectedBackground = 0;
    std::wstring mBackgroundPath[2];
    gfx::TexturePtr mBackgroundTexture[2];
    gfx::Matrix mBackgroundTransform[2];
    gfx::SpritePtr mSprite;
    std::vector<CDXUTDialog*> mDialogs;
    gfx::StateBlockPtr mStateBlock;
    gfx::Device* mDevice = nullptr;

    mutable std::mutex mBannerLock;
    std::wstring mBannerText;
    int mBannerHeight = 0;
    double mBannerEndTime = 0.0;
    int mBannerTop = 0;
    gfx::FontPtr mBannerFont;
    int mBannerFontHeight = 0;
};

// ---- program-wide state ----
extern RkScreen* gCurrentScreen;
extern std::vector<RkScreen*>& gScreenList; // outlives every screen
extern std::vector<CDXUTDialog*> gPopupQueue; // front = the active popup
extern CDXUTDialog gMessagePopup;             // (defined in RkScreen.cpp)
extern CDXUTDialogResourceManager* gDialogResourceManager;
extern bool gWaitCursorActive;
extern double gWaitTimeout;
extern double gWaitStart;
extern RkPtr<RkDelegate> gWaitTimeoutCallback;
extern RECT gSavedCursorClip;
extern int gViewportWidth;
extern int gViewportHeight;
extern int gMouseDownX, gMouseDownY, gMouseUpX, gMouseUpY;

// ---- called by the application shell ----
HRESULT ScreensOnDeviceCreated(gfx::Device* device);
HRESULT ScreensOnDeviceReset(gfx::Device* device);
HRESULT ScreensOnDeviceLost();
HRESULT ScreensOnDeviceDestroyed();
HRESULT RenderCurrentScreen(float elapsed);
LRESULT ScreenMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void LeaveCurrentScreen();
void CheckWaitTimeout();

// ---- popups and messages ----
void ClosePopup(CDXUTDialog* dialog);
void ShowMessage(const std::wstring& text);
void ScreenGuiEventCallback(UINT event, int controlId, CDXUTControl* control, void* context);
// The active popup, or null.
CDXUTDialog* ActivePopup();

// ---- wait cursor ----
void SetWaitCursor(double seconds, const RkPtr<RkDelegate>& callback);
void EndWait();
void EndWaitCrossCursor();

// ---- window helpers ----
bool IsNotMinimized();
void RestoreMinimizedWindow();
void ClipCursorToWindow();
void RestoreCursorClip();

// ---- colours and styles ----
DWORD UiColor(int index);
// Gives a button the four state pictures of a frame style (0-7); a higher style throws.
void ApplyFrameStyle(UINT style, CDXUTButton* button, UINT highlightFont, UINT normalFont);
HRESULT DrawDimOverlay(gfx::Device* device);

// ---- hooks that higher layers install ----
// The lobby screen's minimise/restore handler: false refuses the change.
using MinimizeRestoreHandler = bool (*)(bool minimize);
void SetMinimizeRestoreHandler(MinimizeRestoreHandler handler);
// The statistics line: whether it is shown and the cursor position (the application's).
using NetStatsShownQuery = bool (*)();
using MousePosQuery = POINT (*)();
void SetStatsLineQueries(NetStatsShownQuery shown, MousePosQuery mouse);
// The cursor the wait functions set (tests watch it; the default sets SDL's system cursor).
enum class ScreenCursor { Arrow, Wait, Cross };
using CursorSetter = void (*)(ScreenCursor cursor);
void SetScreenCursorSetter(CursorSetter setter);
