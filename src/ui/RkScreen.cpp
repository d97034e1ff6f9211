/*
 * Screens register themselves in init(), and the shell's device events then walk that list to
 * create, reload and release their resources. One screen at a time is made current by activate(),
 * and frames and window messages are routed to that one alone. A shared queue of modal popups sits
 * on top: its front entry gets messages first and is drawn last, above a dimming layer. The popup
 * queue and each screen's banner have their own locks, because the render thread may be drawing
 * while the main thread changes them. The first init() must come before device creation, since it
 * builds the resource manager.
 */
#include "ui/RkScreen.h"

#include "framework/SoundManager.h"
#include "kit/ModelViewerCamera.h"
#include "kit/Shell.h"
#include "platform/DataPath.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/DXUTElement.h"
#include "ui/GuiServices.h"

#include <SDL.h>
#include <fmt/printf.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

RkScreen* gCurrentScreen = nullptr;
// Never destroyed: the program-wide screens are static objects of other files, and their
// destructors (run at exit, in an order across files that nothing fixes) take themselves off
// this list.
std::vector<RkScreen*>& gScreenList = *new std::vector<RkScreen*>();
// Holds borrowed pointers. The code below takes gPopupLock for its reads and changes; the frame
// draws from a copy.
std::vector<CDXUTDialog*> gPopupQueue;
CDXUTDialog gMessagePopup;
CDXUTDialogResourceManager* gDialogResourceManager = nullptr;
// While this is true ScreenMsgProc drops window messages, so a wait blocks input as well as
// changing the cursor.
bool gWaitCursorActive = false;
double gWaitTimeout = 0.0;
// On the clock of ShellGetAbsoluteTime, in seconds, like gWaitTimeout.
double gWaitStart = 0.0;
RkPtr<RkDelegate> gWaitTimeoutCallback;
RECT gSavedCursorClip{};
int gViewportWidth = 1024;
int gViewportHeight = 768;
// Up equal to down means no drag to report; the statistics line compares the two points.
int gMouseDownX = 0, gMouseDownY = 0, gMouseUpX = 0, gMouseUpY = 0;

namespace {

// The back buffer as it was at the last reset (null = the device's own back buffer).
gfx::TexturePtr gBackBufferSurface;

// The popup queue is changed on the main thread and read by the frame, which the render
// thread draws during a match: the frame takes a copy under this lock.
std::recursive_mutex gPopupLock;

// Counts waits, so that a time-out ends only the wait that timed out.
uint64_t gWaitSerial = 0;

// Null lets minimise and restore go ahead unasked.
MinimizeRestoreHandler gMinimizeHandler = nullptr;
NetStatsShownQuery gNetStatsShown = nullptr;
MousePosQuery gMousePos = nullptr;

// Creates each system cursor on first use and keeps it for later calls. A failed creation leaves
// the slot null, so the current cursor stays and the next call tries again.
void SetSystemCursor(ScreenCursor cursor)
{
    // SDL cursors need the video subsystem, so without it, as in a run with no window, the call
    // does nothing.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    static SDL_Cursor* cursors[3] = {};
    int i = static_cast<int>(cursor);
    if (!cursors[i]) {
        SDL_SystemCursor id = cursor == ScreenCursor::Wait    ? SDL_SYSTEM_CURSOR_WAIT
                              : cursor == ScreenCursor::Cross ? SDL_SYSTEM_CURSOR_CROSSHAIR
                                                              : SDL_SYSTEM_CURSOR_ARROW;
        cursors[i] = SDL_CreateSystemCursor(id);
    }
    if (cursors[i])
        SDL_SetCursor(cursors[i]);
}

CursorSetter gCursorSetter = &SetSystemCursor;

void SetCursor(ScreenCursor cursor)
{
    if (gCursorSetter)
        gCursorSetter(cursor);
}

// The caller must already hold gPopupLock, as showPopup and ShowMessage do, so that the test and
// the push that follows are one step.
bool IsQueued(const CDXUTDialog* dialog)
{
    return std::find(gPopupQueue.begin(), gPopupQueue.end(), dialog) != gPopupQueue.end();
}

void CheckLayer(UINT layer)
{
    if (layer > 1)
        throw std::invalid_argument("background layer must be 0 or 1");
}

// Returns a copy so that drawing, which can take long, runs without the lock held.
std::vector<CDXUTDialog*> PopupSnapshot()
{
    std::lock_guard<std::recursive_mutex> lock(gPopupLock);
    return gPopupQueue;
}

// Runs when init() creates the resource manager, which includes an init() after a shutdown(); the
// controls are cleared first so that a second build does not add them twice.
void BuildMessagePopup()
{
    CDXUTDialog& d = gMessagePopup;
    d.removeAllControls();
    d.Init(gDialogResourceManager);
    d.setSize(400, 300);
    // Centred on a 1024x768 layout: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
    d.setLocation(312, 234);
    // The qualified call runs the base version directly, passing by any override.
    d.CDXUTDialog::setVisible(false);
    d.setBackgroundImage(L"Art\\bgPopup.png");
    d.setFont(0, L"Tahoma", 22, 400);
    d.setFont(1, L"Final Frontier", 20, 700);
    d.setFont(2, L"Final Frontier", 18, 700);
    CDXUTStatic* text = nullptr;
    d.addStatic(kMessagePopupTextId, L"", 25, 30, 350, 160, false, &text);
    if (text) {
        text->setTextFormat(DT_CENTER | DT_VCENTER | DT_WORDBREAK);
        text->setTextColor(0xFFFFFFFF);
    }
    CDXUTButton* ok = nullptr;
    d.addButton(kMessagePopupOkId, L"OK", 150, 240, 100, 40, 0, true, &ok);
    // Highlight font 1 is set at 20 and normal font 2 at 18, so the label grows a little when
    // highlighted.
    if (ok)
        ApplyFrameStyle(0, ok, 1, 2);
    // The null context is what tells ScreenGuiEventCallback that the event belongs to this popup
    // and not to a screen.
    d.setCallback(&ScreenGuiEventCallback, nullptr);
}

} // namespace

// ---------------------------------------------------------------- RkScreen

RkScreen::RkScreen()
{
    mBackgroundTransform[0] = gfx::MatrixIdentity();
    mBackgroundTransform[1] = gfx::MatrixIdentity();
}

// Takes the screen out of both program-wide references, so neither frames nor device events reach
// it afterwards. A screen that was never initialised is simply not found in the list.
RkScreen::~RkScreen()
{
    if (gCurrentScreen == this)
        gCurrentScreen = nullptr;
    gScreenList.erase(std::remove(gScreenList.begin(), gScreenList.end(), this), gScreenList.end());
}

// The first screen to get here creates the shared resource manager and message popup; later ones
// reuse them. createUi() comes last, when the shared manager exists and the banner and textures
// have been cleared.
HRESULT RkScreen::init()
{
    if (!gDialogResourceManager) {
        gDialogResourceManager = new CDXUTDialogResourceManager();
        BuildMessagePopup();
    }
    // A second init() must not list the screen twice, or each device event would reach it twice.
    if (std::find(gScreenList.begin(), gScreenList.end(), this) == gScreenList.end())
        gScreenList.push_back(this);
    {
        std::lock_guard<std::mutex> lock(mBannerLock);
        mBannerText.clear();
        mBannerHeight = 0;
        mBannerFontHeight = 0;
        mBannerFont.reset();
    }
    mSprite.reset();
    mSelectedBackground = 0;
    mBackgroundTexture[0].reset();
    mBackgroundTexture[1].reset();
    return createUi();
}

// Works on shared state: it is the current screen, whichever that is, that gets onLeave(), and the
// resource manager goes for all screens at once. Later shutdown() calls find it null and skip the
// deletion.
HRESULT RkScreen::shutdown()
{
    if (gCurrentScreen)
        gCurrentScreen->onLeave();
    if (gDialogResourceManager) {
        delete gDialogResourceManager;
        gDialogResourceManager = nullptr;
    }
    return S_OK;
}

// Order matters: the old screen leaves while it is still current, the popups are cleared, and only
// then does this screen become current and enter. A popup opened in onEnter() therefore survives
// the switch. Activating the current screen again does nothing, so onEnter() is not repeated.
HRESULT RkScreen::activate()
{
    if (gCurrentScreen == this)
        return S_OK;
    if (RkScreen* old = gCurrentScreen) {
        old->onLeave();
        for (CDXUTDialog* d : old->mDialogs)
            ClosePopup(d);
    }
    // Every popup goes, the message popup and other screens' included.
    for (;;) {
        CDXUTDialog* front = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(gPopupLock);
            if (gPopupQueue.empty())
                break;
            front = gPopupQueue.front();
        }
        // Hidden with the lock released, so a setVisible override does not run while the render
        // thread is kept waiting for the queue.
        front->setVisible(false);
        std::lock_guard<std::recursive_mutex> lock(gPopupLock);
        // Removed by value, not by position: the queue was unlocked in between, so the front may
        // no longer be the same dialog.
        gPopupQueue.erase(std::remove(gPopupQueue.begin(), gPopupQueue.end(), front), gPopupQueue.end());
    }
    gCurrentScreen = this;
    GuiRequestFrame();
    onEnter();
    return S_OK;
}

HRESULT RkScreen::preRender(float) { return S_OK; }
HRESULT RkScreen::renderScene(float) { return S_OK; }
void RkScreen::onGuiEvent(UINT, int, CDXUTControl*, uintptr_t) {}

// Offers a message first to the minimise handler, then to the active popup, then to the visible
// dialogs from last added to first, which is the reverse of drawing order, so the topmost one gets
// it first. A popup swallows mouse messages it did not use, while other messages, such as keys,
// still go on to the dialogs.
bool RkScreen::msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SYSCOMMAND) {
        // Windows uses the low four bits of a system command for itself, so they are masked off
        // before comparing.
        const WPARAM command = wParam & 0xFFF0;
        if ((command == SC_MINIMIZE || command == SC_RESTORE) && gMinimizeHandler &&
            !gMinimizeHandler(command == SC_MINIMIZE))
            return true;
    }
    CDXUTDialog* popup = ActivePopup();
    if (popup) {
        if (popup->msgProc(window, message, wParam, lParam))
            return true;
        if (IsMouseMessage(message))
            return true; // modal for the mouse
    }
    // A handler may add or remove dialogs; walk a copy. The popup has had its turn.
    std::vector<CDXUTDialog*> dialogs = mDialogs;
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (*it != popup && (*it)->getVisible() && (*it)->msgProc(window, message, wParam, lParam))
            return true;
    return false;
}

// Keeps the pointer without taking ownership, so the dialog must outlive its use by the screen.
// The callback context is the screen, which is how the dialog's events find onGuiEvent().
void RkScreen::addDialog(CDXUTDialog* dialog, int popupGroup)
{
    if (!dialog)
        throw std::invalid_argument("addDialog without a dialog");
    dialog->setPopupGroup(popupGroup);
    dialog->CDXUTDialog::setVisible(false);
    dialog->setCallback(&ScreenGuiEventCallback, this);
    mDialogs.push_back(dialog);
}

void RkScreen::showDialog(CDXUTDialog* dialog)
{
    if (!dialog)
        return;
    // Groups work like radio buttons: with dialogs A and B both in group 2, showing B hides A. A
    // negative group hides nothing.
    const int group = dialog->getPopupGroup();
    if (group >= 0)
        for (CDXUTDialog* d : mDialogs)
            if (d->getPopupGroup() == group)
                d->setVisible(false);
    dialog->setOwnerScreen(this);
    dialog->setVisible(true);
    GuiRequestFrame();
}

// Goes to the back of the queue, so with another popup open the dialog is drawn beneath the
// dimming layer and becomes active only once those ahead of it have closed.
void RkScreen::showPopup(CDXUTDialog* dialog)
{
    if (!dialog)
        return;
    showDialog(dialog);
    std::lock_guard<std::recursive_mutex> lock(gPopupLock);
    // Queued once: a second entry would come to the front again after the dialog had closed.
    if (!IsQueued(dialog))
        gPopupQueue.push_back(dialog);
    GuiRequestFrame();
}

void RkScreen::setBackground(const std::wstring& path, UINT layer)
{
    CheckLayer(layer);
    // An unchanged path keeps the loaded texture and only selects the layer. Without a device the
    // new path is just remembered, and deviceReset() loads it later.
    if (path != mBackgroundPath[layer]) {
        mBackgroundPath[layer] = path;
        mBackgroundTexture[layer].reset();
        if (mDevice)
            loadBackground(layer);
    }
    mSelectedBackground = layer;
    GuiRequestFrame();
}

void RkScreen::selectBackground(UINT layer)
{
    CheckLayer(layer);
    if (mSelectedBackground != layer)
        GuiRequestFrame();
    mSelectedBackground = layer;
}

// Loads the layer's picture and works out the scale that stretches it over the viewport. An empty
// path counts as success and leaves the layer without a texture. The file is checked before the
// device, so a missing picture is reported even when there is no device yet.
HRESULT RkScreen::loadBackground(UINT layer)
{
    CheckLayer(layer);
    if (mBackgroundPath[layer].empty())
        return S_OK;
    const std::string narrow = platform::ToUtf8(mBackgroundPath[layer]);
    const std::string file = platform::DataPath(narrow);
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
        platform::MessageBox(mBackgroundPath[layer] + L" not found", L"Cannot Continue", MB_OK);
        // The program ends, through the main loop so that the display and network are put back.
        ShellPostQuitMessage(1);
        return E_FAIL;
    }
    // Dropped before loading, so a failure leaves no picture and not the previous one.
    mBackgroundTexture[layer].reset();
    if (!mDevice)
        return E_FAIL;
    gfx::TexturePtr texture;
    gfx::ImageInfo info;
    HRESULT hr = mDevice->createTextureFromFile(file, &texture, &info);
    if (FAILED(hr))
        return hr;
    mBackgroundTexture[layer] = texture;
    // A size of 0 is replaced by 1 to keep the division below defined. For example, a 512x512
    // picture in a 1024x768 viewport gets the scale 2.0 by 1.5.
    const float w = texture->width() ? static_cast<float>(texture->width()) : 1.0f;
    const float h = texture->height() ? static_cast<float>(texture->height()) : 1.0f;
    mBackgroundTransform[layer] = gfx::MatrixScaling(static_cast<float>(gViewportWidth) / w,
                                                     static_cast<float>(gViewportHeight) / h, 1.0f);
    return S_OK;
}

// Replaces any banner still showing. The end time marks where fading starts: set at time 100 for 3
// seconds, the text is opaque until 103 and gone at 103.5. The height is also the font height, so
// a new value makes drawBanner() fetch another font.
void RkScreen::setBanner(const std::wstring& text, double seconds, int top, int height, const std::wstring& extra)
{
    (void)extra;
    const double now = ShellGetAbsoluteTime();
    std::lock_guard<std::mutex> lock(mBannerLock);
    mBannerText = text;
    mBannerEndTime = now + seconds;
    mBannerTop = top;
    mBannerHeight = height;
    GuiRequestFrame();
}

// Moves the end time to now and keeps the text, so the banner still fades over half a second
// instead of vanishing at once.
void RkScreen::hideBanner()
{
    const double now = ShellGetAbsoluteTime();
    std::lock_guard<std::mutex> lock(mBannerLock); // the renderer reads it
    mBannerEndTime = now;
    GuiRequestFrame();
}

bool RkScreen::isCurrent() const { return gCurrentScreen == this; }

// Returns a copy made under the lock, because drawBanner() may clear the text at the end of the
// fade. The other banner getters lock for the same reason.
std::wstring RkScreen::bannerText() const
{
    std::lock_guard<std::mutex> lock(mBannerLock);
    return mBannerText;
}

double RkScreen::bannerEndTime() const
{
    std::lock_guard<std::mutex> lock(mBannerLock);
    return mBannerEndTime;
}

int RkScreen::bannerTop() const
{
    std::lock_guard<std::mutex> lock(mBannerLock);
    return mBannerTop;
}

int RkScreen::bannerHeight() const
{
    std::lock_guard<std::mutex> lock(mBannerLock);
    return mBannerHeight;
}

// Reads the end time without locking, so the caller must hold mBannerLock; the mutex is not
// recursive and taking it here would deadlock drawBanner(). With an end time of 10.0, the alpha is
// 255 at 10.0, 127 at 10.25, and at 10.5 the result is false with alpha left untouched.
bool RkScreen::bannerAlphaAt(double now, uint8_t* alpha) const
{
    const double t = (mBannerEndTime + 0.5) - now;
    if (t <= 0.0)
        return false;
    const double a = std::min(2.0 * t, 1.0);
    *alpha = static_cast<uint8_t>(a * 255.0);
    return true;
}

HRESULT RkScreen::drawBanner(gfx::Device* device)
{
    std::lock_guard<std::mutex> lock(mBannerLock);
    if (mBannerText.empty())
        return S_OK;
    // The font is kept until the height changes or deviceReset() drops it. If none could be had,
    // the null pointer makes the next frame try again.
    if (!mBannerFont || mBannerFontHeight != mBannerHeight) {
        mBannerFont = gDialogResourceManager ? gDialogResourceManager->acquireFont(L"Century Gothic", mBannerHeight, 700)
                                             : nullptr;
        if (!mBannerFont && device) {
            gfx::FontDesc desc;
            desc.face = L"Century Gothic";
            desc.height = mBannerHeight;
            desc.weight = 700;
            device->createFont(desc, &mBannerFont);
        }
        mBannerFontHeight = mBannerHeight;
    }
    uint8_t a = 0;
    if (!bannerAlphaAt(ShellGetAbsoluteTime(), &a)) {
        // Clearing the text ends the banner, so later frames return at the empty check above.
        mBannerText.clear();
        return S_OK;
    }
    // Menus that redraw only on change keep drawing through the fade; before it the banner
    // stands still until the fade's start.
    if (ShellGetAbsoluteTime() >= mBannerEndTime - 0.5)
        GuiRequestFrame();
    else
        GuiRequestFrameAt(mBannerEndTime - 0.5);
    if (!mBannerFont)
        return S_OK;
    const DWORD format = DT_CENTER | DT_WORDBREAK;
    RECT rc{0, mBannerTop, 1024, 768};
    mBannerFont->drawText(nullptr, mBannerText, &rc, format, static_cast<gfx::D3DCOLOR>(a) << 24);
    // The first drawing is a black shadow; the light text goes over it, moved up and left by a
    // fifteenth of the height but at least 2. Height 60 gives 4, while height 20 gives 1 and is
    // raised to 2.
    const int shift = std::max(mBannerHeight / 15, 2);
    RECT lifted{rc.left - shift, rc.top - shift, rc.right - shift, rc.bottom - shift};
    const gfx::D3DCOLOR front = (static_cast<gfx::D3DCOLOR>(a) << 24) | (235u << 16) | (247u << 8) | 255u;
    mBannerFont->drawText(nullptr, mBannerText, &lifted, format, front);
    return S_OK;
}

// Shows cursor position and frame rate, plus the last mouse drag. Without an installed query, or
// when it says no, nothing is drawn and no extra frame is requested.
HRESULT RkScreen::drawStatsLine(gfx::Device* device)
{
    if (!gNetStatsShown || !gNetStatsShown())
        return S_OK;
    gfx::FontPtr font = gDialogResourceManager ? gDialogResourceManager->acquireFont(L"Arial", 15, 400) : nullptr;
    if (!font && device) {
        gfx::FontDesc desc;
        desc.face = L"Arial";
        desc.height = 15;
        device->createFont(desc, &font);
    }
    if (!font)
        return S_OK;
    GuiRequestFrame();  // the frame rate it shows changes with every frame
    const POINT mouse = gMousePos ? gMousePos() : POINT{0, 0};
    std::string line = fmt::sprintf("%4d, %4d  %5.1f fps", static_cast<int>(mouse.x), static_cast<int>(mouse.y),
                                    static_cast<double>(ShellGetFps()));
    // A press sets both points equal, so this part disappears until a release elsewhere. Pressing
    // at 100, 100 and releasing at 150, 130 adds "- start 100, 100/size 50, 30".
    if (gMouseUpX != gMouseDownX || gMouseUpY != gMouseDownY)
        line += fmt::sprintf("- start %d, %d/size %d, %d", gMouseDownX, gMouseDownY, gMouseUpX - gMouseDownX,
                             gMouseUpY - gMouseDownY);
    // The bottom 15 units of the 1024x768 layout, matching the font height.
    RECT rc{10, 753, 1024, 768};
    font->drawText(nullptr, platform::FromUtf8(line), &rc, DT_LEFT | DT_NOCLIP, 0xFFFFFF00);
    return S_OK;
}

// Draws in layers: the 3D scene, the background picture, ordinary dialogs, waiting popups, the
// dimming layer, the active popup, then banner and statistics. State blocks bracket preRender()
// and the 2D part, so neither leaves its render states behind for what follows.
HRESULT RkScreen::renderFrame(float elapsed)
{
    gfx::Device* device = mDevice;
    if (!device)
        return S_OK;
    if (mStateBlock)
        mStateBlock->capture();
    HRESULT hr = preRender(elapsed);
    if (FAILED(hr))
        return hr;
    if (mStateBlock)
        mStateBlock->apply();

    // preRender() may have drawn to another target, so the back buffer is set again before
    // clearing.
    device->setRenderTarget(gBackBufferSurface);
    device->clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0x00003F3F, 1.0f);
    // A scene that cannot begin only skips this frame; it is not passed on as a failure.
    if (FAILED(device->beginScene()))
        return S_OK;

    hr = renderScene(elapsed);
    if (FAILED(hr)) {
        device->endScene();
        return hr;
    }
    // Saves the states as the scene left them; finish() puts them back after the 2D drawing.
    if (mStateBlock)
        mStateBlock->capture();

    device->setRenderState(gfx::RenderState::FillMode, gfx::FILL_SOLID);
    device->setTransform(gfx::TransformType::World, gfx::MatrixIdentity());
    device->setTransform(gfx::TransformType::View, gfx::MatrixIdentity());
    device->setTransform(gfx::TransformType::Projection, gCamera.getProjMatrix());

    // From here on the function leaves through this helper, also on errors. A plain return would
    // leave the scene open and the 2D states in force.
    auto finish = [&](HRESULT result) {
        if (mStateBlock)
            mStateBlock->apply();
        device->endScene();
        return result;
    };

    const gfx::TexturePtr& background = mBackgroundTexture[mSelectedBackground & 1];
    if (background && mSprite) {
        if (FAILED(hr = mSprite->begin(gfx::SPRITE_ALPHABLEND)))
            return finish(hr);
        mSprite->setTransform(mBackgroundTransform[mSelectedBackground & 1]);
        const gfx::Vec3 position(0.0f, 0.0f, 1.0f);
        hr = mSprite->draw(background, nullptr, nullptr, &position, 0xFFFFFFFF);
        mSprite->end();
        if (FAILED(hr))
            return finish(hr);
    }

    // One copy serves the whole frame. Reading the live queue twice could draw a dialog both as
    // ordinary and as popup, or not at all, if it changed in between.
    const std::vector<CDXUTDialog*> queue = PopupSnapshot();
    for (CDXUTDialog* d : mDialogs) {
        if (!d->getVisible() || std::find(queue.begin(), queue.end(), d) != queue.end())
            continue;
        if (FAILED(hr = d->onRender(elapsed)))
            return finish(hr);
    }
    if (!queue.empty()) {
        // Draws from the back of the queue down to index 1, leaving out the front. With three
        // entries the order is 2, 1, then the dimming layer, then 0; with one entry the loop does
        // not run.
        for (size_t i = queue.size(); i-- > 1;)
            if (FAILED(hr = queue[i]->onRender(elapsed)))
                return finish(hr);
        DrawDimOverlay(device);
        if (FAILED(hr = queue.front()->onRender(elapsed)))
            return finish(hr);
    }

    drawBanner(device);
    drawStatsLine(device);
    return finish(S_OK);
}

// The device is stored before the hook runs, so a setBackground() call made there can load at
// once.
HRESULT RkScreen::deviceCreated(gfx::Device* device)
{
    mDevice = device;
    HRESULT hr = device->createSprite(&mSprite);
    if (FAILED(hr))
        return hr;
    return onDeviceCreated(device);
}

// Rebuilds what deviceLost() released. The backgrounds are loaded again also to recompute their
// scale, which relies on ScreensOnDeviceReset having stored the new viewport size first.
HRESULT RkScreen::deviceReset(gfx::Device* device)
{
    mDevice = device;
    HRESULT hr = device->createStateBlock(&mStateBlock);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = loadBackground(0)) || FAILED(hr = loadBackground(1)))
        return hr;
    if (mSprite && FAILED(hr = mSprite->onResetDevice()))
        return hr;
    if (FAILED(hr = onDeviceReset()))
        return hr;
    // drawBanner() may be using the font, so it is dropped under the lock; the next banner frame
    // fetches a new one.
    std::lock_guard<std::mutex> lock(mBannerLock);
    mBannerFont.reset();
    mBannerFontHeight = 0;
    return S_OK;
}

// Textures and state block are released, while the sprite object stays and is only told of the
// loss; deviceReset() brings it back with onResetDevice().
HRESULT RkScreen::deviceLost()
{
    mBackgroundTexture[0].reset();
    mBackgroundTexture[1].reset();
    if (mSprite)
        mSprite->onLostDevice();
    mStateBlock.reset();
    return onDeviceLost();
}

HRESULT RkScreen::deviceDestroyed()
{
    mSprite.reset();
    HRESULT hr = onDeviceDestroyed();
    // Cleared after the hook, which can still use mDevice, and cleared even if the hook failed.
    // From then on renderFrame() returns without drawing.
    mDevice = nullptr;
    return hr;
}

// ---------------------------------------------------------------- device events

HRESULT ScreensOnDeviceCreated(gfx::Device* device)
{
    if (!gDialogResourceManager)
        throw std::invalid_argument("device created before the screens were initialised");
    HRESULT hr = gDialogResourceManager->onCreateDevice(device);
    if (FAILED(hr))
        return hr;
    for (RkScreen* s : gScreenList)
        if (FAILED(hr = s->deviceCreated(device)))
            return hr;
    // There is no system-wide cursor clip to save here: the window's own area stands for it.
    gSavedCursorClip = ShellGetClientRect();
    return S_OK;
}

// The viewport size and back buffer must be stored before the screens are reset, since they scale
// their backgrounds by it. The first failure stops the walk, leaving later screens without their
// reset.
HRESULT ScreensOnDeviceReset(gfx::Device* device)
{
    if (!device)
        return E_INVALIDARG;
    gBackBufferSurface = device->getRenderTarget();
    const gfx::Viewport vp = device->getViewport();
    gViewportWidth = static_cast<int>(vp.Width);
    gViewportHeight = static_cast<int>(vp.Height);
    HRESULT hr = gDialogResourceManager ? gDialogResourceManager->onResetDevice() : S_OK;
    if (FAILED(hr))
        return hr;
    for (RkScreen* s : gScreenList)
        if (FAILED(hr = s->deviceReset(device)))
            return hr;
    return S_OK;
}

// A failing screen ends the walk, but the back buffer reference is still released before the
// failure is returned.
HRESULT ScreensOnDeviceLost()
{
    if (gDialogResourceManager)
        gDialogResourceManager->onLostDevice();
    HRESULT hr = S_OK;
    for (RkScreen* s : gScreenList)
        if (FAILED(hr = s->deviceLost()))
            break;
    gBackBufferSurface.reset();
    return hr;
}

HRESULT ScreensOnDeviceDestroyed()
{
    if (gDialogResourceManager)
        gDialogResourceManager->onDestroyDevice();
    for (RkScreen* s : gScreenList) {
        HRESULT hr = s->deviceDestroyed();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT RenderCurrentScreen(float elapsed)
{
    return gCurrentScreen ? gCurrentScreen->renderFrame(elapsed) : S_OK;
}

// Returns 1 when the current screen consumed the message, otherwise 0. During a wait messages are
// dropped here, before the mouse points are recorded.
LRESULT ScreenMsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!gCurrentScreen || gWaitCursorActive)
        return 0;
    if (message == WM_LBUTTONDOWN) {
        // The halves are signed: with the mouse captured, a position 5 left of the window arrives
        // as 65531, which the cast turns back into -5.
        gMouseDownX = gMouseUpX = static_cast<int16_t>(LOWORD(lParam));
        gMouseDownY = gMouseUpY = static_cast<int16_t>(HIWORD(lParam));
    } else if (message == WM_LBUTTONUP) {
        gMouseUpX = static_cast<int16_t>(LOWORD(lParam));
        gMouseUpY = static_cast<int16_t>(HIWORD(lParam));
    }
    return gCurrentScreen->msgProc(window, message, wParam, lParam) ? 1 : 0;
}

// Unlike shutdown(), this also clears the current screen, so later frames and messages find none.
// onLeave() runs first, while isCurrent() still holds.
void LeaveCurrentScreen()
{
    if (gCurrentScreen)
        gCurrentScreen->onLeave();
    gCurrentScreen = nullptr;
}

// ---------------------------------------------------------------- popups

CDXUTDialog* ActivePopup()
{
    std::lock_guard<std::recursive_mutex> lock(gPopupLock);
    return gPopupQueue.empty() ? nullptr : gPopupQueue.front();
}

// Can be called for a dialog that is not queued; it is then only hidden. When the front entry
// goes, the next in line becomes the active popup.
void ClosePopup(CDXUTDialog* dialog)
{
    if (!dialog)
        return;
    dialog->setVisible(false);
    GuiRequestFrame();
    // Wherever it is in the queue: a hidden entry left behind would later become the active
    // popup, dim the screen and swallow every click.
    std::lock_guard<std::recursive_mutex> lock(gPopupLock);
    gPopupQueue.erase(std::remove(gPopupQueue.begin(), gPopupQueue.end(), dialog), gPopupQueue.end());
}

// There is a single message popup, so a new text replaces the one before it, even while that is
// showing or still waiting. Already queued, it keeps its place and is not moved forward.
void ShowMessage(const std::wstring& text)
{
    if (CDXUTStatic* s = gMessagePopup.getStatic(kMessagePopupTextId))
        s->setText(text);
    GuiRequestFrame();
    std::lock_guard<std::recursive_mutex> lock(gPopupLock);
    if (!gPopupQueue.empty() && gPopupQueue.front() == &gMessagePopup)
        return;
    gMessagePopup.CDXUTDialog::setVisible(true);
    gMessagePopup.setCallback(&ScreenGuiEventCallback, nullptr);
    if (!IsQueued(&gMessagePopup))
        gPopupQueue.push_back(&gMessagePopup);
}

// The context decides the route: a screen gets the event in its onGuiEvent(), with user data 0 if
// there is no control. With a null context only a click on the message popup's OK button has an
// effect.
void ScreenGuiEventCallback(UINT event, int controlId, CDXUTControl* control, void* context)
{
    if (context) {
        static_cast<RkScreen*>(context)->onGuiEvent(event, controlId, control, control ? control->getUserData() : 0);
        return;
    }
    if (event == GuiEvent::ButtonClicked && controlId == kMessagePopupOkId)
        ClosePopup(&gMessagePopup);
}

// ---------------------------------------------------------------- wait cursor

void SetWaitCursor(double seconds, const RkPtr<RkDelegate>& callback)
{
    SetCursor(ScreenCursor::Wait);
    gWaitTimeoutCallback = callback;
    gWaitTimeout = seconds;
    gWaitStart = ShellGetAbsoluteTime();
    gWaitCursorActive = true;
    ++gWaitSerial;
}

void EndWait()
{
    SetCursor(ScreenCursor::Arrow);
    gWaitTimeoutCallback = nullptr;
    gWaitCursorActive = false;
    ++gWaitSerial;
}

// Ends the wait like EndWait() but leaves the crosshair showing, for a caller that goes on with
// that cursor.
void EndWaitCrossCursor()
{
    SetCursor(ScreenCursor::Cross);
    gWaitTimeoutCallback = nullptr;
    gWaitCursorActive = false;
    ++gWaitSerial;
}

// Has to be called regularly, since nothing else here watches the clock. The limit itself still
// counts as waiting: a 5 second wait ends only when more than 5 seconds have passed.
void CheckWaitTimeout()
{
    if (!gWaitCursorActive || !gWaitTimeoutCallback)
        return;
    if (ShellGetAbsoluteTime() - gWaitStart <= gWaitTimeout)
        return;
    // Held here: the callback may end the wait itself, which drops the stored reference.
    RkPtr<RkDelegate> callback = gWaitTimeoutCallback;
    // Say the serial is 7: if the callback starts a new wait it becomes 8, the comparison fails
    // and the new wait is left running. If the callback leaves the wait alone, it is ended here.
    const uint64_t serial = gWaitSerial;
    callback->invoke();
    // A callback that ended this wait or began a new one has said what it wants.
    if (serial == gWaitSerial)
        EndWait();
}

// ---------------------------------------------------------------- window helpers

bool IsNotMinimized()
{
    SDL_Window* window = ShellGetWindow();
    return !window || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) == 0;
}

void RestoreMinimizedWindow()
{
    if (IsNotMinimized())
        return;
    ShellRestoreWindow();
    gSoundManager.playEffect(kSfxPlayerEntry);
}

void ClipCursorToWindow()
{
    // SDL's mouse grab confines the cursor to the window until RestoreCursorClip() releases it.
    if (SDL_Window* window = ShellGetWindow())
        SDL_SetWindowMouseGrab(window, SDL_TRUE);
}

void RestoreCursorClip()
{
    if (SDL_Window* window = ShellGetWindow())
        SDL_SetWindowMouseGrab(window, SDL_FALSE);
}

// ---------------------------------------------------------------- colours and styles

DWORD UiColor(int index)
{
    static const DWORD kColors[34] = {
        0xFFC8C8C8, 0xFFE6E6E6, 0xFFFFDF00, 0xFFFFC864, 0xFFFFFF00, 0xFFFFFFFF, 0xFF000000, 0xFFF0E68C, 0xFF96DC96,
        0xFFEE8CC2, 0xFF9BD3F4, 0xFFC3F078, 0xFF9BD3F4, 0xFFC3F078, 0xFFE6E6E6, 0xFFC0C0C0, 0xFFFFBE00, 0xFFFFFFFF,
        0xFF96AFFF, 0xFFFA9BFA, 0xFFFFDF00, 0xFF96FFFF, 0xFFF9EB9D, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF73, 0xC0404040,
        0xFFFF9999, 0xFFFFFFFF, 0xFF000000, 0xFF0032FF, 0xFF96FFFF, 0xC86496FF, 0xFFF0AA50,
    };
    return index >= 0 && index < 34 ? kColors[index] : 0;
}

// Each style holds four picture areas and four text colours, passed on state by state. The first
// and last states use the normal font, the middle two the highlight font. Where a style has fewer
// distinct pictures, an area is repeated: styles 6 and 7 share one for their last three states and
// differ from each other only in colour.
void ApplyFrameStyle(UINT style, CDXUTButton* button, UINT highlightFont, UINT normalFont)
{
    struct Style {
        RECT rc[4];
        DWORD color[4];
    };
    static const Style kStyles[8] = {
        {{{0, 72, 195, 115}, {0, 116, 195, 159}, {0, 160, 195, 203}, {0, 204, 195, 247}},
         {0xFFF0F0F0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF646464}},
        {{{0, 72, 195, 115}, {0, 116, 195, 159}, {0, 160, 195, 203}, {0, 204, 195, 247}},
         {0xFFF0F0F0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF646464}},
        {{{0, 250, 130, 330}, {0, 337, 130, 417}, {0, 424, 130, 504}, {0, 424, 130, 504}},
         {0xFFFFFFFF, 0xFF00FF00, 0xFF00FF00, 0xFF646464}},
        {{{200, 72, 395, 115}, {200, 116, 395, 159}, {200, 160, 395, 203}, {200, 160, 395, 203}},
         {0xFFF0F0F0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF646464}},
        {{{292, 380, 485, 416}, {292, 423, 485, 460}, {292, 467, 485, 504}, {292, 467, 485, 504}},
         {0xFFF0F0F0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF646464}},
        {{{200, 204, 465, 247}, {200, 248, 465, 291}, {200, 292, 465, 335}, {200, 336, 465, 379}},
         {0xFFF0F0F0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF646464}},
        {{{140, 419, 290, 467}, {140, 467, 290, 512}, {140, 467, 290, 512}, {140, 467, 290, 512}},
         {0xFF28D1DC, 0xFF28EFFF, 0xFF28EFFF, 0xFF28D1DC}},
        {{{140, 419, 290, 467}, {140, 467, 290, 512}, {140, 467, 290, 512}, {140, 467, 290, 512}},
         {0xFF01BDCC, 0xFF01DBE5, 0xFF01DBE5, 0xFF01BDCC}},
    };
    if (style > 7)
        throw std::invalid_argument("frame style above 7");
    if (!button)
        throw std::invalid_argument("frame style without a button");
    const Style& s = kStyles[style];
    button->setImageStates(normalFont, s.color[0], highlightFont, s.color[1], highlightFont, s.color[2], normalFont,
                           s.color[3], 1, s.rc[0], s.rc[1], s.rc[2], s.rc[3]);
}

// Blends a grey gradient at about half strength over the viewport: a white pixel (255) under grey
// 0x33 (51) ends near 153. It changes blend and depth states without restoring them; renderFrame()
// does that through its state block.
HRESULT DrawDimOverlay(gfx::Device* device)
{
    if (!device)
        return E_INVALIDARG;
    // Without this the depth test could reject parts of the overlay against what the scene drew.
    device->setRenderState(gfx::RenderState::ZEnable, 0);
    device->setRenderState(gfx::RenderState::AlphaBlendEnable, 1);
    device->setRenderState(gfx::RenderState::SrcBlend, gfx::BLEND_SRCALPHA);
    device->setRenderState(gfx::RenderState::DestBlend, gfx::BLEND_INVSRCALPHA);
    const gfx::Viewport vp = device->getViewport();
    RECT rc{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
            static_cast<LONG>(vp.Y + vp.Height)};
    return device->fillGradientRect(rc, 0x804D4D4D, 0x80333333, 0x80333333, 0x801A1A1A);
}

// ---------------------------------------------------------------- hooks

void SetMinimizeRestoreHandler(MinimizeRestoreHandler handler) { gMinimizeHandler = handler; }

// Either may be null: without the first the line stays hidden, without the second the position
// reads 0, 0.
void SetStatsLineQueries(NetStatsShownQuery shown, MousePosQuery mouse)
{
    gNetStatsShown = shown;
    gMousePos = mouse;
}

// Null brings back the SDL cursor, so a test can undo its own setter.
void SetScreenCursorSetter(CursorSetter setter) { gCursorSetter = setter ? setter : &SetSystemCursor; }
