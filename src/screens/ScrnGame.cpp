/*
 * Builds the match screen's dialogs once, prepares and clears the screen around a match, and turns
 * window messages and control events into calls on gGame. The engine and the peer connection reach
 * the screen through two hook pointers, which init installs and the destructor takes back. Step
 * data passes to drawing through gameSnapshot, written between lockSnapshot and unlockSnapshot.
 * Opening the chat or the Esc menu switches the render thread off, and the handlers that return to
 * play switch it on again, so a new way back must do the same. createUi has to run before onEnter,
 * which looks up controls without null checks.
 */
#include "screens/ScrnGame.h"

#include "framework/RkNumeric.h"
#include "match/Ball.h"
#include "match/Game.h"
#include "match/GameHooks.h"
#include "net/ScreenHooks.h"
#include "screens/Screens.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"
#include "ui/RkScrollWnd.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

#include <stdexcept>

ScrnGame gScrnGame;
// Starts true so that the very first Space press is accepted.
bool gSpaceKeyReleased = true;

namespace {

constexpr int kMaxChatRows = 200;  // the peer can send lines without end

// Creates a static or throws, so callers can chain setters on the result without a null check. The
// dialog owns the control; the returned pointer is borrowed and must not be deleted.
CDXUTStatic* AddStatic(CDXUTDialog& d, int id, const wchar_t* text, int x, int y, int w, int h)
{
    CDXUTStatic* s = nullptr;
    d.addStatic(id, text, x, y, w, h, false, &s);
    if (!s)
        throw std::invalid_argument("match screen: static not created");
    return s;
}

// Same contract as AddStatic: a usable borrowed pointer or an exception, never null.
CDXUTButton* AddButton(CDXUTDialog& d, int id, const wchar_t* text, int x, int y, int w, int h, bool isDefault = false)
{
    CDXUTButton* b = nullptr;
    d.addButton(id, text, x, y, w, h, 0, isDefault, &b);
    if (!b)
        throw std::invalid_argument("match screen: button not created");
    return b;
}

// The peer connection's handlers reach the chat through this (they sit below the screens).
class MatchChatHooks : public MatchScreenHooks {
public:
    void addChatLine(const std::wstring& text) override { gScrnGame.addChatLine(text); }
    void showOpponentTyping(bool open) override { gScrnGame.showOpponentTyping(open); }
};
MatchChatHooks gMatchChatHooks;

}  // namespace

ScrnGame::ScrnGame() { screens::RegisterMatchScreen(this); }

// Withdraws a hook pointer only if it still holds what this screen installed. One that has since
// been pointed at another object is left alone.
ScrnGame::~ScrnGame()
{
    if (&Hooks() == &hooks())
        SetGameHooks(nullptr);
    if (gMatchScreenHooks == &gMatchChatHooks)
        gMatchScreenHooks = nullptr;
}

// hooks() is evaluated here, so a replacement given to setHooks beforehand is the one the engine
// receives. Both pointers are in place before the base class's init runs.
HRESULT ScrnGame::init()
{
    // The engine reaches this screen, its scene, the sound and the kit through these.
    SetGameHooks(&hooks());
    gMatchScreenHooks = &gMatchChatHooks;
    return RkScreen::init();
}

// Returns with snapshotLock held, so the reference may be used only until the matching
// unlockSnapshot. The mutex is not recursive: code that runs between the two, such as
// takeFrameValues, must not lock it again.
RenderSnapshot& ScrnGame::lockSnapshot()
{
    snapshotLock.lock();
    return gameSnapshot;
}

void ScrnGame::unlockSnapshot(bool valid)
{
    // The flag is set before the lock is released, so a thread that takes the lock next sees a
    // flag matching the snapshot's contents. The mutex supplies that ordering, which is why a
    // relaxed store is enough for such a reader.
    snapshotValid.store(valid, std::memory_order_relaxed);
    snapshotLock.unlock();
}

HRESULT ScrnGame::createUi()
{
    // These resets run on every call, ahead of the mUiBuilt test: a repeated createUi drops the
    // old match data but does not add the controls a second time.
    gameSnapshot.reset();
    renderSnapshot.reset();
    snapshotValid = false;
    if (!gDialogResourceManager)
        throw std::invalid_argument("match screen without the dialog resource manager");
    if (mUiBuilt)
        return S_OK;
    mUiBuilt = true;

    // ---- HUD ----
    CDXUTDialog& hud = hudDialog;
    hud.Init(gDialogResourceManager);
    hud.setFont(0, L"Century Gothic Bold", 30, 700);
    hud.setFont(1, L"Century Gothic Bold Italic", 60, 700);
    hud.setFont(2, L"Century Gothic Italic", 30, 700);
    hud.setFont(3, L"LCD", 40, 700);
    AddStatic(hud, kHudEmblemId, L"", 477, 0, 69, 51)->setBackgroundRegion(L"Art\\texDXUT_1.png", 238, 0, 307, 50);
    // Seven point tiles per player, four above three. The lower row is shifted by half a tile: i =
    // 4 gives 250 + 192 - 168 = 274, midway between the upper tiles at 250 and 298. The opponent's
    // set is the same pattern moved 332 to the right, and tile i has the id base + i.
    for (int i = 0; i < 7; ++i) {
        const int x = i < 4 ? 250 + 48 * i : 250 + 48 * i - 168;
        const int y = i < 4 ? 0 : 40;
        AddStatic(hud, kHudMyPointsId + i, L"", x, y, 48, 48)->setBackgroundRegion(L"Art\\texDXUT_1.png", 142, 0, 190, 48);
        AddStatic(hud, kHudOppPointsId + i, L"", x + 332, y, 48, 48)
            ->setBackgroundRegion(L"Art\\texDXUT_1.png", 190, 0, 238, 48);
    }
    CDXUTStatic* s = AddStatic(hud, kHudScoreId, L"", 452, 0, 120, 45);
    s->setTextFormat(0x11);
    s->setFont(3);
    s->setShadow(true);
    s->setDimBackground(true);
    s->setTextColor(UiColor(3));
    s = AddStatic(hud, kHudMyNameId, L"no name", 20, 5, 230, 30);
    s->setTextColor(UiColor(2));
    s->setTextFormat(0);
    s = AddStatic(hud, kHudOppNameId, L"no name", 774, 5, 230, 30);
    s->setTextColor(UiColor(2));
    s->setTextFormat(2);
    s = AddStatic(hud, kHudSpeedId, L"", 362, 100, 300, 60);
    s->setTextColor(UiColor(5));
    s->setFont(1);
    s->setShadow(true);
    s->setTextFormat(5);
    s = AddStatic(hud, kHudStallId, L"waiting for network...", 312, 708, 400, 30);
    s->setTextColor(UiColor(7));
    s->setFont(2);
    s->setTextFormat(5);
    s->setVisible(false);
    s = AddStatic(hud, kHudTypingId, L"opponent is typing...", 5, 305, 360, 30);
    s->setTextColor(UiColor(7));
    s->setFont(2);
    s->setTextFormat(5);
    s->setDimBackground(true);
    s->setVisible(false);
    // The meter is still owned here while it is configured. Once addControl succeeds the dialog
    // owns it and powerMeter is just a borrowed pointer; on failure it is deleted and nulled, so
    // no dangling pointer is left for showPowerMeter.
    powerMeter = new CDXUTProgressBar();
    powerMeter->setImages(1, RECT{0, 0, 121, 36}, 1, RECT{0, 38, 121, 74});
    powerMeter->setLocation(984, 200);
    powerMeter->setSize(30, 180);
    powerMeter->setRange(0, 100);
    powerMeter->setValue(0);
    if (FAILED(hud.addControl(powerMeter))) {
        delete powerMeter;
        powerMeter = nullptr;
        throw std::invalid_argument("match screen: power meter not added");
    }
    addDialog(&hud, -1);

    // ---- Esc menu ----
    CDXUTDialog& menu = menuDialog;
    menu.Init(gDialogResourceManager);
    // Panels are placed around the fixed centre (512, 384): here 387 + 250 / 2 and 304 + 160 / 2,
    // for the two end panels 312 + 400 / 2 and 234 + 300 / 2. A panel that changes size must move
    // by half the change to stay centred.
    menu.setLocation(387, 304);
    menu.setSize(250, 160);
    menu.setFont(0, L"Final Frontier", 20, 700);
    menu.setFont(1, L"Final Frontier", 18, 700);
    ApplyFrameStyle(0, AddButton(menu, kMenuBackId, L"Back To Game", 30, 30, 190, 50), 0, 1);
    CDXUTButton* surrender = AddButton(menu, kMenuSurrenderId, L"Surrender", 30, 90, 190, 50, true);
    surrender->setSounds(3, 7);
    ApplyFrameStyle(3, surrender, 0, 1);
    addDialog(&menu, -1);

    // ---- results panel ----
    CDXUTDialog& res = resultsDialog;
    res.Init(gDialogResourceManager);
    res.setLocation(312, 234);
    res.setSize(400, 300);
    res.setFont(0, L"LCD", 20, 400);
    res.setFont(1, L"Final Frontier", 18, 700);
    res.setFont(2, L"Final Frontier", 16, 700);
    struct StaticRow {
        int id, x, y, w, h;
        DWORD format;
        int colour;
    };
    // The reward labels end at 20 + 195 = 215 and their values start at 225, which leaves a gap of
    // 10. The two reward lines are 25 high and start at 155 and 180, so they touch without
    // overlapping.
    const StaticRow resultRows[] = {
        {kResultTextId, 20, 20, 360, 50, 0x15, 1},    {kResultReportId, 20, 70, 360, 50, 0x15, 1},
        {kRewardHeadId, 20, 120, 360, 25, 5, 2},      {kRewardLabel1Id, 20, 155, 195, 25, 6, 1},
        {kRewardValue1Id, 225, 155, 100, 25, 4, 1},   {kRewardLabel2Id, 20, 180, 195, 25, 6, 1},
        {kRewardValue2Id, 225, 180, 100, 25, 4, 1},
    };
    for (const StaticRow& r : resultRows) {
        s = AddStatic(res, r.id, L"", r.x, r.y, r.w, r.h);
        s->setTextFormat(r.format);
        s->setTextColor(UiColor(r.colour));
    }
    ApplyFrameStyle(0, AddButton(res, kResultOkId, L"OK", 150, 230, 100, 35), 1, 2);
    addDialog(&res, -1);

    // ---- game-over panel ----
    CDXUTDialog& over = gameOverDialog;
    over.Init(gDialogResourceManager);
    over.setLocation(312, 234);
    over.setSize(400, 300);
    over.setFont(0, L"LCD", 24, 400);
    over.setFont(1, L"Final Frontier", 16, 700);
    over.setFont(2, L"LCD", 22, 400);
    over.setFont(3, L"Lucida Console", 16, 400);
    over.setFont(4, L"Final Frontier", 18, 700);
    s = AddStatic(over, kOverHeadId, L"", 20, 20, 360, 60);
    s->setTextFormat(0x15);
    s->setTextColor(UiColor(20));
    s = AddStatic(over, kOverTableId, L"", 20, 80, 360, 90);
    s->setTextFormat(0x15);
    s->setTextColor(UiColor(20));
    s->setFont(3);
    CDXUTEditBox* name = nullptr;
    over.addEditBox(kOverNameId, L"", 140, 170, 130, 40, true, &name);
    if (!name)
        throw std::invalid_argument("match screen: name box not created");
    name->setFont(3);
    name->setLimits(12, EditInputMode::Name);
    ApplyFrameStyle(3, AddButton(over, kOverSubmitId, L"Submit Score", 35, 235, 160, 35), 4, 1);
    ApplyFrameStyle(0, AddButton(over, kOverNoSubmitId, L"No Submit", 205, 235, 160, 35), 4, 1);
    addDialog(&over, -1);

    // ---- chat ----
    CDXUTDialog& chat = chatDialog;
    chat.Init(gDialogResourceManager);
    chat.setFont(0, L"Tahoma", 22, 400);
    // chatWindow is null until this point, which is why the methods reachable through the hooks
    // test it first.
    chatWindow = new RkScrollWnd(&chat);
    chatWindow->setScrollBarShown(false);
    chatWindow->setLocation(5, 60);
    chatWindow->setSize(360, 200);
    CDXUTEditBox* input = nullptr;
    chat.addEditBox(kChatInputId, L"", 5, 260, 360, 40, true, &input);
    if (!input)
        throw std::invalid_argument("match screen: chat input not created");
    input->setLimits(255, EditInputMode::Text);
    input->setVisible(false);
    input->setFillColor(UiColor(26));
    input->setTextColor(UiColor(12));
    input->setCaretColor(UiColor(27));
    addDialog(&chat, -1);
    return S_OK;
}

// Resets the per-match flags, then fits the controls to the match gGame already holds. The
// opponent's name and the kind of match must therefore be set before this screen becomes current.
void ScrnGame::onEnter()
{
    ScrnGameHooks& l = hooks();
    snapshotValid = false;
    mMatchOver = false;
    mFrameCopied = false;
    arena.loadBackgroundMeshes();
    ballRenderer.reloadSkin();
    hudDialog.getStatic(kHudMyNameId)->setText(l.myDisplayName());
    hudDialog.getStatic(kHudOppNameId)->setText(gGame.opponentName());
    // The score and the emblem share the top centre (452 to 572 against 477 to 546), so exactly
    // one of them is shown.
    const bool challenge = gGame.isChallenge();
    hudDialog.getStatic(kHudScoreId)->setVisible(challenge);
    hudDialog.getStatic(kHudEmblemId)->setVisible(!challenge);
    hudDialog.getStatic(kHudTypingId)->setVisible(false);
    showDialog(&hudDialog);
    chatDialog.getEditBox(kChatInputId)->setVisible(false);
    showDialog(&chatDialog);
    if (!mDevice && !device)
        throw std::invalid_argument("match screen entered without a device");
    gGame.resume();
    // The ready message goes out after the meshes are loaded, the dialogs shown and the engine
    // resumed, so the peer does not hear from a side that is still loading.
    if (l.peerConnected())
        l.p2pGameReady();
    // A match that has not been set up yet counts as waiting, just like one that is still
    // connecting.
    if (gGame.kind == GameKind::NoGame || gGame.phase == GamePhase::Connecting)
        setBanner(L"waiting for opponent...", 60.0, 300, 75);
    l.fadeMusic(0);
    l.fadeMusic(1);
    EndWaitCrossCursor();
    l.clipCursor();
    l.pumpInputMessages();
}

// Counterpart of onEnter. It ends the match even if it is still running, so leaving by any route
// does not leave the engine playing behind another screen.
void ScrnGame::onLeave()
{
    ScrnGameHooks& l = hooks();
    // The render thread goes first: it may be drawing the chat rows and the court buffers
    // that the next two steps free.
    l.setRenderThread(false);
    if (chatWindow)
        chatWindow->clear();
    gGame.endGame();
    EndWait();
    l.restoreCursorClip();
}

// While either end panel is up, msgProc passes characters to the base class instead of treating
// them as match keys; otherwise a P or k in the player's name would be taken as a command.
bool ScrnGame::panelVisible() const { return resultsDialog.getVisible() || gameOverDialog.getVisible(); }

// The input box's visibility is the sole record of whether the chat is open, so hiding or showing
// the box changes how msgProc reads the keys. A missing control counts as closed.
bool ScrnGame::isChatOpen()
{
    CDXUTEditBox* input = chatDialog.getEditBox(kChatInputId);
    return input && input->getVisible();
}

// Returning true consumes the message, while break hands it on to RkScreen::msgProc. chatOpen is
// read once at the top, so each branch judges the state from before this message changed anything.
bool ScrnGame::msgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool chatOpen = isChatOpen();
    switch (message) {
    case WM_ACTIVATE:
        // The cursor is confined only while the window is active, so that the user can reach other
        // windows after switching away.
        if (wParam == 0)
            hooks().restoreCursorClip();
        else
            hooks().clipCursor();
        break;
    case WM_KEYDOWN:
        // Windows repeats WM_KEYDOWN while a key is held, and the flag lets only the first one
        // through, so a held Space gives one swing. With the chat open, Space goes on to the base
        // class as ordinary typing.
        if (wParam == VK_SPACE && gSpaceKeyReleased && !chatOpen) {
            gGame.serveOrSwingByKey();
            gSpaceKeyReleased = false;
            return true;
        }
        break;
    case WM_KEYUP:
        gSpaceKeyReleased = true;
        break;
    case WM_LBUTTONDOWN:
        // The click is not consumed: it goes on to the base class as well, so controls on the
        // screen can still react to it.
        gGame.serveOrSwingByClick();
        break;
    case WM_RBUTTONDOWN:
        gGame.resetPaddleTurn();
        break;
    case WM_CHAR: {
        if (panelVisible())
            break;
        const wchar_t c = static_cast<wchar_t>(wParam);
        // Enter, ` and ~ both open the chat and finish a line. They are caught before the input
        // box sees them, so a ` or ~ cannot become part of a message.
        if (c == 13 || c == L'`' || c == L'~') {
            if (chatOpen)
                sendOrClearChat();
            else
                openChat();
            return true;
        }
        // Esc closes the chat first and reaches the menu only when no chat is open. During the
        // countdown the menu is refused, but the key is still consumed.
        if (c == 27) {
            if (chatOpen) {
                closeChatByEsc();
            } else if (!gGame.countdownOn) {
                if (!menuDialog.getVisible()) {
                    // Drawing stops before the engine pauses and the popup appears. Closing
                    // restarts the render thread only after the match has resumed.
                    hooks().setRenderThread(false);
                    gGame.pause();
                    showPopup(&menuDialog);
                    EndWait();
                } else {
                    ClosePopup(&menuDialog);
                    gGame.resume();
                    hooks().setRenderThread(true);
                    EndWaitCrossCursor();
                }
            }
            return true;
        }
        if (c == L'+' || c == L'k') {
            // Single stepping works only in a paused match. With the chat open the character is
            // passed on, so that + and k can be typed.
            if (chatOpen || !gGame.isPaused())
                break;
            // 1/30 s of match time in whole steps; the clock's time moves with them.
            float advanced = 0.0f;
            const float step = static_cast<float>(gGame.getPeriod());
            // Runs whole steps until at least 1/30 s has passed. With a period of 0.01 s that is
            // four steps, as three reach only 0.03.
            while (advanced < 1.0f / 30.0f) {
                gGame.stepOnce();
                advanced += step;
            }
            return true;
        }
        if (c == L'P' || c == L'p') {
            if (gGame.countdownOn || chatOpen)
                break;
            // While the Esc menu is up it holds the pause, so P is swallowed; resuming here would
            // let the match run on behind the menu.
            if (!menuDialog.getVisible()) {
                if (gGame.isPaused())
                    gGame.resume();
                else
                    gGame.pause();
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return RkScreen::msgProc(window, message, wParam, lParam);
}

// Leaves the render thread off for as long as the chat is open; sendOrClearChat and closeChatByEsc
// are the two ways that turn it on again.
void ScrnGame::openChat()
{
    ScrnGameHooks& l = hooks();
    l.setRenderThread(false);
    CDXUTEditBox* input = chatDialog.getEditBox(kChatInputId);
    input->setVisible(true);
    CDXUTDialog::requestFocus(input);
    if (l.peerConnected())
        l.p2pChatWindow(true);
}

void ScrnGame::appendChatRow(const std::wstring& text, DWORD color)
{
    // A line that arrives before createUi has made the window is dropped.
    if (!chatWindow)
        return;
    // The render thread may be drawing the window: the whole line goes in under its lock.
    std::lock_guard<std::recursive_mutex> lock(chatWindow->lock());
    // The window shows its last few lines; a long history starts over rather than grow.
    if (chatWindow->getRowCount() >= kMaxChatRows)
        chatWindow->clear();
    RkWndItem* row = chatWindow->newRow(0, 0, 0);
    row->addText(new RkTextElement(text, color));
    row->commit();
}

// Enter on an empty box has a second meaning: it wipes the chat history instead of sending. Either
// way the chat closes.
void ScrnGame::sendOrClearChat()
{
    ScrnGameHooks& l = hooks();
    CDXUTEditBox* input = chatDialog.getEditBox(kChatInputId);
    const std::wstring text = input->getTextString();
    if (!text.empty()) {
        if (l.peerConnected())
            l.p2pChat(text);
        // The player's own line is shown even when no peer is connected to receive it. Its colour
        // differs from the one addChatLine gives to incoming lines.
        appendChatRow(text, UiColor(10));
        input->clearText();
    } else if (chatWindow) {
        chatWindow->clear();
    }
    input->setVisible(false);
    if (l.peerConnected())
        l.p2pChatWindow(false);
    l.setRenderThread(true);
}

// Unlike sendOrClearChat, this sends no text and always discards the history.
void ScrnGame::closeChatByEsc()
{
    ScrnGameHooks& l = hooks();
    if (chatWindow)
        chatWindow->clear();
    chatDialog.getEditBox(kChatInputId)->setVisible(false);
    if (l.peerConnected())
        l.p2pChatWindow(false);
    l.setRenderThread(true);
}

void ScrnGame::addChatLine(const std::wstring& text) { appendChatRow(text, UiColor(11)); }

void ScrnGame::showOpponentTyping(bool open)
{
    if (CDXUTStatic* s = hudDialog.getStatic(kHudTypingId))
        s->setVisible(open);
}

// Rounds to whole miles per hour, so 57.6 is shown as "58 mph!".
void ScrnGame::showBallSpeed()
{
    if (CDXUTStatic* s = hudDialog.getStatic(kHudSpeedId))
        s->setText(fmt::sprintf(L"%d mph!", RoundToInt(gBall.speedMph())), 1.0f);
}

void ScrnGame::showPowerMeter(bool shown)
{
    if (powerMeter)
        powerMeter->setVisible(shown);
}

// The dialog is found through the control, so an event without a control matches none of the
// branches and is ignored.
void ScrnGame::onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t)
{
    ScrnGameHooks& l = hooks();
    const CDXUTDialog* dialog = control ? control->getDialog() : nullptr;
    if (dialog == &menuDialog && event == GuiEvent::ButtonClicked) {
        if (controlId == kMenuBackId) {
            gGame.resume();
            ClosePopup(&menuDialog);
            l.setRenderThread(true);
            EndWaitCrossCursor();
        } else if (controlId == kMenuSurrenderId) {
            ClosePopup(&menuDialog);
            // Against the computer the engine handles the surrender and this screen stays current
            // for what follows. In a peer match, or without a record, the match ends at once and
            // the player goes to the start screen if lobbyId is -1, else to the lobby, which is
            // told the new state first.
            GameRecord* record = l.currentGame();
            if (record && record->opponentIsAi()) {
                gGame.surrender(true);
            } else {
                gGame.endGame();
                if (l.lobbyId() == -1) {
                    l.startActivate();
                } else {
                    if (l.lobbyConnected())
                        l.reportPlayerUpdate(InLobby, l.lobbyAvailability(), l.windowNotMinimized() ? Open : Minimized);
                    l.lobbyActivate();
                }
            }
            l.updateSpin(12, 0, 0);
        }
        return;
    }
    if (dialog == &resultsDialog && controlId == kResultOkId && event == GuiEvent::ButtonClicked) {
        gGame.endGame();
        returnFromMatch();
        return;
    }
    if (dialog == &gameOverDialog) {
        if (controlId == kOverNoSubmitId && event == GuiEvent::ButtonClicked) {
            gGame.endGame();
            returnFromMatch();
        } else if (controlId == kOverSubmitId && event == GuiEvent::ButtonClicked) {
            submitScore();
        } else if (controlId == kOverNameId && (event == GuiEvent::ButtonClicked || event == GuiEvent::EditBoxString)) {
            // The name box is a second way to submit, so it has to ask whether the submit button
            // is enabled; otherwise Enter would get round a disabled button.
            if (gameOverDialog.getControlEnabled(kOverSubmitId))
                submitScore();
        }
    }
}
