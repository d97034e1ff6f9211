/*
 * Keeps the lobby's model of players, games and invitations and shows it in list boxes, two chat
 * windows and banners. Server events change the model and then the controls; clicks arrive in
 * onGuiEvent or the dialog callbacks and leave as calls on the links from L(). List rows carry
 * ids, not pointers, but mOwn and the player banner point into the player list and must let go
 * when their entry is removed. The own game is kept at the front of mGames, where currentGame
 * looks for it and tick carries it from countdown to match.
 */
#include "screens/ScrnLobby.h"

#include "framework/Settings.h"
#include "framework/SoundManager.h"
#include "kit/AppShell.h"
#include "kit/Messages.h"
#include "kit/Shell.h"
#include "match/Game.h"
#include "net/NetworkManager.h"
#include "netlib/Log.h"
#include "platform/DataPath.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/Screens.h"
#include "screens/ScrnChallenge.h"
#include "screens/ScrnGame.h"
#include "screens/ScrnStartup.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/RkScrollWnd.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

// Constructed during static initialisation, long before createUi, so the constructor only sets
// pointers and touches no control.
ScrnLobby gScrnLobby;

namespace {

// Sound effects and music tracks the lobby uses.
constexpr uint32_t kTrackIntro = 0;
constexpr uint32_t kTrackLobby = 1;

// Whether the full-screen display is up; cleared while the window is minimised in full screen.
bool gDisplayActive = true;

// Another player's text or name drawn in a chat row: a line break or other control character
// from it would draw as a line of its own, one that can pass for a system line.
std::wstring WithoutControls(std::wstring text)
{
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](wchar_t ch) {
                                  // wchar_t is signed on some platforms; as unsigned, a negative
                                  // value becomes a large one instead of passing the test below
                                  // 0x20.
                                  const unsigned long u = static_cast<unsigned long>(ch);
                                  // Covers both control blocks and DEL: a line feed (0x0A) goes, a
                                  // space (0x20) stays.
                                  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
                              }),
               text.end());
    return text;
}

// The initialised lobby screen, which the framework's plain-function hooks and the member
// dialogs' links reach.
ScrnLobby* gActiveLobby = nullptr;

// Formats into at most 1023 characters. Longer output makes vswprintf return a negative value, and
// the result is then an empty string, not a shortened one. Wide string arguments need %ls.
std::wstring Format(const wchar_t* format, ...)
{
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

LobbyLinks& L()
{
    return GetLobbyLinks();
}

PlayerWindow WindowState() { return L().isMinimized() ? Minimized : Open; }

// The framework passes "minimize" while the lobby takes "restoring", hence the negation. Without
// an active lobby the answer is true, so the window command is not held up.
bool MinimizeRestoreAdapter(bool minimize) { return !gActiveLobby || gActiveLobby->onMinimizeRestore(!minimize); }

void ScrollWndNotifyAdapter(RkScrollWnd* window, UINT code)
{
    if (gActiveLobby)
        gActiveLobby->onScrollWndNotify(window, code);
}

// The row event handler of the two chat windows.
class RowHandler : public RkScrollWnd::RowEventHandler {
public:
    explicit RowHandler(ScrnLobby* lobby) : mLobby(lobby) {}
    void invoke(UINT event, RkWndItem* row, int id) override
    {
        // Of the row's events only a click matters; id is then kAccept or kDecline.
        if (event == GuiEvent::ButtonClicked)
            mLobby->onInvitationAnswer(row, id);
    }

private:
    ScrnLobby* mLobby;
};

// Binds a parameterless lobby method to a wait, to be run when the wait times out. The lobby
// pointer is not owned.
class WaitCallback : public RkDelegate {
public:
    WaitCallback(ScrnLobby* lobby, void (ScrnLobby::*member)()) : mLobby(lobby), mMember(member) {}
    void invoke() override { (mLobby->*mMember)(); }

private:
    ScrnLobby* mLobby;
    void (ScrnLobby::*mMember)();
};

class SetupAccepted : public RkDelegate1<InviteData> {
public:
    explicit SetupAccepted(ScrnLobby* lobby) : mLobby(lobby) {}
    void invoke(InviteData invitation) override { mLobby->onSetupAccepted(invitation); }

private:
    ScrnLobby* mLobby;
};

// Returns null when the dialog made no button; callers that set more on it check first.
CDXUTButton* AddButton(CDXUTDialog& d, int id, const wchar_t* text, int x, int y, int w, int h, UINT style,
                       UINT highlightFont, UINT normalFont)
{
    CDXUTButton* b = nullptr;
    d.addButton(id, text, x, y, w, h, 0, false, &b);
    if (b)
        ApplyFrameStyle(style, b, highlightFont, normalFont);
    return b;
}

// Captions share id 0 and are never looked up by it; the returned pointer is the only handle on
// one.
CDXUTStatic* AddCaption(CDXUTDialog& d, const wchar_t* text, int x, int y, int w, int h)
{
    CDXUTStatic* s = nullptr;
    d.addStatic(0, text, x, y, w, h, false, &s);
    if (s) {
        s->setFont(3);
        s->setTextColor(UiColor(5));
        s->setTextFormat(gfx::DT_CENTER | gfx::DT_VCENTER);
    }
    return s;
}

// Finds the first row carrying the given data, or -1 for a missing list or no match.
int FindRowByData(CDXUTListBox* list, uintptr_t data)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->getSize(); ++i)
        if (list->getItem(i)->pData == data)
            return i;
    return -1;
}

// Going through uint32_t avoids sign extension on 64-bit builds: -1 is stored as 0xFFFFFFFF and
// DataId turns it back into -1. Both sides of a row comparison must use this form.
uintptr_t IdData(int32_t id) { return static_cast<uintptr_t>(static_cast<uint32_t>(id)); }
int32_t DataId(uintptr_t data) { return static_cast<int32_t>(static_cast<uint32_t>(data)); }

// The start family of screens and the match screen reach the lobby screen through its registration.
void InstallIntoOtherScreens(ScrnLobby* lobby) { screens::RegisterLobbyScreen(lobby); }

// Registers the screen during static initialisation. It has to stand below gScrnLobby: objects in
// one source file are constructed in order of definition, so the lobby is complete by now.
const bool gInstalled = (InstallIntoOtherScreens(&gScrnLobby), true);

} // namespace

ScrnLobby* ActiveLobby() { return gActiveLobby; }

// ------------------------------------------------------------------------- screen

ScrnLobby::ScrnLobby() : mBanner(this)
{
    // The lobby connection's handlers reach the lobby model through this hook.
    gLobbyScreenHooks = this;
}

// Clears each global only if it still names this object, so another lobby that has taken over
// keeps its registration. The two handlers go too, as their adapters rely on gActiveLobby.
ScrnLobby::~ScrnLobby()
{
    if (gLobbyScreenHooks == this)
        gLobbyScreenHooks = nullptr;
    if (gActiveLobby == this) {
        gActiveLobby = nullptr;
        SetMinimizeRestoreHandler(nullptr);
        SetScrollWndNotify(nullptr);
    }
}

bool ScrnLobby::displayActive() { return gDisplayActive; }

// Registers the lobby before the base class initialises, so handlers called from there on already
// find it.
HRESULT ScrnLobby::init()
{
    gActiveLobby = this;
    gLobbyScreenHooks = this;
    SetMinimizeRestoreHandler(&MinimizeRestoreAdapter);
    SetScrollWndNotify(&ScrollWndNotifyAdapter);
    return RkScreen::init();
}

// Undoes the registrations of init except gLobbyScreenHooks, which stays until the destructor.
HRESULT ScrnLobby::shutdown()
{
    if (gActiveLobby == this) {
        gActiveLobby = nullptr;
        SetMinimizeRestoreHandler(nullptr);
        SetScrollWndNotify(nullptr);
    }
    return RkScreen::shutdown();
}

// Without a lobby there is nothing to show, so the start screen is activated instead, and that
// counts as success.
HRESULT ScrnLobby::activate()
{
    if (!inLobby()) {
        L().startActivate();
        return S_OK;
    }
    return RkScreen::activate();
}

HRESULT ScrnLobby::onDeviceCreated(gfx::Device* device) { return device ? S_OK : E_INVALIDARG; }

// The chat dialog covers the whole viewport, whatever its size after the reset.
HRESULT ScrnLobby::onDeviceReset()
{
    mChat.setLocation(0, 0);
    mChat.setSize(gViewportWidth, gViewportHeight);
    return S_OK;
}

CDXUTListBox* ScrnLobby::playersListBox() { return mMain.getListBox(kPlayersList); }
CDXUTListBox* ScrnLobby::gamesListBox() { return mMain.getListBox(kGamesList); }

// Builds the dialogs once; later calls return at once. The order matters near the end, where the
// wager dialog takes its place from the game banner's position and size.
HRESULT ScrnLobby::createUi()
{
    if (mUiCreated)
        return S_OK;
    mUiCreated = true;

    mMain.Init(gDialogResourceManager, false);
    // Changes made from code raise events as well, so selecting a row or checking a radio button
    // here runs onGuiEvent just as a click does. resetAvailability has to switch this off for its
    // own change.
    mMain.enableNonUserEvents(true);
    mMain.setSize(1024, 768);
    // The numbers are slots of this dialog's own font table: setFont(2) means Century Gothic 26
    // here but Tahoma 22 in mChat.
    mMain.setFont(0, L"Final Frontier", 20, 700);
    mMain.setFont(1, L"Final Frontier", 18, 700);
    mMain.setFont(2, L"Century Gothic", 26, 400);
    mMain.setFont(3, L"Century Gothic", 26, 700);
    mMain.setFont(4, L"Century Gothic", 16, 700);
    mMain.setFont(5, L"Century Gothic", 20, 400);
    mMain.setFont(6, L"Century Gothic", 18, 700);
    AddCaption(mMain, L"GAMES", 22, 20, 240, 20);
    AddCaption(mMain, L"PLAYERS", 72, 243, 159, 26);
    CDXUTListBox* list = nullptr;
    mMain.addListBox(kGamesList, 11, 42, 248, 160, 0, &list);
    if (list) {
        list->setBackgroundColor(0);
        list->setTextColor(UiColor(7));
        list->setFont(5);
    }
    list = nullptr;
    mMain.addListBox(kPlayersList, 31, 280, 230, 380, 0, &list);
    if (list) {
        list->setBackgroundColor(0);
        list->setTextColor(UiColor(7));
        list->setFont(2);
    }
    // Both radio buttons are in group 0, so checking one clears the other. "All Msgs" starts
    // checked, matching mMyMessages being hidden further down.
    CDXUTRadioButton* radio = nullptr;
    mMain.addRadioButton(kAllMsgs, 0, L"All Msgs", 325, 635, 150, 30, true, 0, false, &radio);
    if (radio) {
        radio->setTextColor(UiColor(29));
        radio->setHighlightTextColor(UiColor(29));
    }
    radio = nullptr;
    mMain.addRadioButton(kMyMsgs, 0, L"My Msgs", 495, 635, 150, 30, false, 0, false, &radio);
    if (radio) {
        radio->setTextColor(UiColor(29));
        radio->setHighlightTextColor(UiColor(29));
    }
    AddButton(mMain, kChallenge, L"Challenge", 665, 630, 150, 40, 0, 0, 1);
    if (CDXUTButton* b = AddButton(mMain, kSleep, L"sleep", 300, 0, 75, 20, 4, 6, 4))
        b->setSounds(14, 4);
    if (CDXUTButton* b = AddButton(mMain, kWebsite, L"Website", 506, 25, 75, 30, 7, 0, 1)) {
        b->setOffsetOnPress(false);
        b->setSounds(14, 4);
    }
    CDXUTComboBox* combo = nullptr;
    mMain.addComboBox(kAvailability, 92, 670, 160, 22, 0, false, &combo);
    if (combo) {
        // availability() reads the selected index, so the order of these three items must match
        // its cases.
        combo->addItem(L"I'm Available", 0);
        combo->addItem(L"Not Available", 1);
        combo->addItem(L"Level One", 2);
        combo->setTextColor(UiColor(6));
        combo->setFont(4);
    }
    AddButton(mMain, kMainMenu, L"Main Menu", 66, 714, 180, 40, 3, 0, 1);
    addDialog(&mMain, -1);

    mChat.Init(gDialogResourceManager, false);
    mChat.setSize(1024, 768);
    mChat.setFont(0, L"Final Frontier", 20, 700);
    mChat.setFont(1, L"Final Frontier", 18, 700);
    mChat.setFont(2, L"Tahoma", 22, 400);
    mChat.setFont(3, L"Tahoma", 26, 400);
    // One handler serves both windows; a click's row tells which window it came from.
    RkPtr<RkScrollWnd::RowEventHandler> rowHandler(new RowHandler(this));
    for (RkScrollWnd** window : {&mAllMessages, &mMyMessages}) {
        *window = new RkScrollWnd(&mChat); // the dialog owns it
        (*window)->setLocation(325, 270);
        (*window)->setSize(655, 343);
        (*window)->setFont(2);
        (*window)->setRowEventHandler(rowHandler);
    }
    mMyMessages->setVisible(false);
    CDXUTEditBox* edit = nullptr;
    mChat.addEditBox(kChatEdit, L"", 320, 675, 575, 50, true, &edit);
    if (edit) {
        edit->setLimits(255, EditInputMode::Text);
        edit->setFrameVisible(false);
        edit->setFillColor(UiColor(26));
        edit->setTextColor(UiColor(12));
        edit->setFont(3);
        edit->setCaretColor(UiColor(27));
    }
    AddButton(mChat, kSend, L"Send", 910, 671, 80, 60, 0, 0, 1);
    addDialog(&mChat, kChatPopupGroup);

    mDetails.Init(gDialogResourceManager, false);
    mDetails.createControls();
    addDialog(&mDetails, -1);

    mSetup.Init(gDialogResourceManager, false);
    mSetup.createControls();
    // Accepting the setup dialog leads to onSetupAccepted, which starts an AI match or sends the
    // invitation.
    mSetup.callback = RkPtr<RkDelegate1<InviteData>>(new SetupAccepted(this));
    addDialog(&mSetup, -1);

    mBanner.Init(gDialogResourceManager, false);
    mBanner.createControls();
    addDialog(&mBanner, -1);

    mGameBanner.Init(gDialogResourceManager, false);
    mGameBanner.createControls();
    mGameBanner.setLocation(DlgBanner::kX, DlgBanner::kY);
    addDialog(&mGameBanner, -1);

    mWager.Init(gDialogResourceManager, false);
    mWager.createControls();
    // Centred under the game banner, 10 px below it.
    mWager.setLocation(mGameBanner.getLocation().x + (mGameBanner.getWidth() - mWager.getWidth()) / 2,
                       mGameBanner.getLocation().y + mGameBanner.getHeight() + 10);
    addDialog(&mWager, -1);
    mGameBanner.setWagerDialog(&mWager);
    return S_OK;
}

// ------------------------------------------------------------------------- lookups

LobbyPlayer* ScrnLobby::findPlayer(int32_t playerId)
{
    // An entry may itself carry NoId, so without this test a lookup for "nobody" could return it.
    if (playerId == NoId)
        return nullptr;
    for (LobbyPlayer& p : mPlayers)
        if (p.playerData.playerId == playerId)
            return &p;
    return nullptr;
}

// The pointer refers into mGames and is good only until that record is removed.
GameRecord* ScrnLobby::findGame(int32_t gameId)
{
    for (GameRecord& g : mGames)
        if (g.invite.gameId == gameId)
            return &g;
    return nullptr;
}

InviteData* ScrnLobby::findInvitation(int32_t invitationId)
{
    for (InviteData& i : mInvitations)
        if (i.invitationId == invitationId)
            return &i;
    return nullptr;
}

// The own game counts only at the front: addOwnGame pushes it there and addGame appends at the
// back. A null result also means Challenge, sleep and minimising are allowed.
GameRecord* ScrnLobby::currentGame()
{
    if (mGames.empty() || !mGames.front().isMyGame())
        return nullptr;
    return &mGames.front();
}

std::wstring ScrnLobby::playerName(int32_t playerId)
{
    if (playerId == SystemPlayerId)
        return SystemPlayerName;
    if (playerId == AiPlayerId)
        return AiPlayerName;
    if (LobbyPlayer* p = findPlayer(playerId))
        return p->nameText();
    return Format(L"user %d", playerId);
}

PlayerStatus ScrnLobby::availability()
{
    CDXUTComboBox* combo = mMain.getComboBox(kAvailability);
    // A missing combo box, no selection and the first item all count as Available.
    switch (combo ? combo->getSelectedIndex() : 0) {
    case 1: return NotAvailable;
    case 2: return LevelOne;
    default: return Available;
    }
}

void ScrnLobby::resetAvailability()
{
    GuiRequestFrame();  // what the server says shows on the screen
    CDXUTComboBox* combo = mMain.getComboBox(kAvailability);
    if (!combo)
        return;
    // Reset from code is no choice of the player's: nothing is reported for it.
    const bool nonUser = mMain.getNonUserEvents();
    mMain.enableNonUserEvents(false);
    combo->setSelectedByIndex(0);
    // Restores the earlier setting instead of simply switching events on, so a caller that had
    // them off keeps them off.
    mMain.enableNonUserEvents(nonUser);
}

// Copies the entry's values, so the caller holds no pointer into the list; out is untouched when
// the player is not found.
bool ScrnLobby::findPlayer(int32_t playerId, LobbyPlayerView& out)
{
    LobbyPlayer* p = findPlayer(playerId);
    if (!p)
        return false;
    out.name = p->name;
    out.data = p->playerData;
    out.address = p->address;
    return true;
}

bool ScrnLobby::ownPlayer(PlayerData& out)
{
    if (!mOwn)
        return false;
    out = mOwn->playerData;
    return true;
}

// ------------------------------------------------------------------------- the model

void ScrnLobby::enterLobby(int32_t lobbyId, bool challenge)
{
    // A second entry without leaving first is ignored, and so is -1, which marks being in no
    // lobby.
    if (inLobby() || lobbyId == -1)
        return;
    // Stored before activate(), which turns to the start screen while inLobby() is false; onEnter
    // also picks the background by this id.
    mLobbyId = lobbyId;
    mSelectedGameId = -1;
    mGames.clear();
    activate();
    // The lobby is activated first and the challenge screen goes on top of it, with the new state
    // reported in between when there is a server.
    if (challenge) {
        if (L().hasServer())
            L().reportPlayerUpdate(InChallenge, availability(), WindowState());
        L().challengeActivate();
    }
}

// Empties lists, chat and controls together. The controls are tested because the model can be
// cleared before createUi has run. Callers release the banners first.
void ScrnLobby::clearModel()
{
    mGames.clear();
    if (mAllMessages)
        mAllMessages->clear();
    if (mMyMessages)
        mMyMessages->clear();
    if (CDXUTListBox* l = playersListBox())
        l->removeAllItems();
    if (CDXUTListBox* l = gamesListBox())
        l->removeAllItems();
    mSelectedGameId = -1;
    mInvitations.clear();
    // Must not outlive the entry it points to, which goes on the next line.
    mOwn = nullptr;
    mPlayers.clear();
    // Otherwise a game in the next lobby with the same id would be taken for the start given up
    // here.
    mAbortedGameId = NoId;
}

void ScrnLobby::leaveLobby()
{
    GuiRequestFrame();  // what the server says shows on the screen
    if (!inLobby())
        return;
    // A match drawn on the render thread may still show the current game: the thread stops
    // before the lists go.
    L().stopRenderThread();
    if (L().matchRunning())
        L().endMatch();
    // The banners point into the lists: they let go first.
    mBanner.showPlayer(nullptr);
    L().showGameBanner(nullptr);
    clearModel();
    // Cleared only after the model is empty and before the start screen comes up, so from here on
    // late server events fall out at the inLobby() checks.
    mLobbyId = -1;
    L().startActivate();
}

void ScrnLobby::addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address)
{
    GuiRequestFrame();  // what the server says shows on the screen
    if (!inLobby())
        return;
    LobbyPlayer entry;
    entry.name = name;
    entry.playerData = player;
    entry.address = address;
    const std::wstring line = entry.displayLine();
    CDXUTListBox* list = playersListBox();
    // The NoId test keeps an entry without an id from passing as the own player while myPlayerId()
    // is still NoId.
    if (player.playerId != NoId && player.playerId == L().myPlayerId()) {
        // The own entry goes to the front of both list and list box, so row 0 is the local player,
        // which onEnter selects. mOwn points at the stored copy, not at the local entry.
        mPlayers.push_front(entry);
        mOwn = &mPlayers.front();
        if (list) {
            list->insertItem(0, line.c_str(), IdData(player.playerId));
            list->selectItem(0);
        }
    } else {
        mPlayers.push_back(entry);
        if (list)
            list->addItem(line.c_str(), IdData(player.playerId));
    }
    // A newcomer restores the window only at setting 2; a received invitation does so at any
    // setting other than 0.
    if (L().notifyPlayerEntry() == 2)
        notifyRestore();
}

void ScrnLobby::notifyRestore()
{
    const bool wasMinimized = L().isMinimized();
    L().restoreMinimizedWindow();
    // A restore from here is no window command, so the display and the reported window state
    // are put right as a restore by the player would.
    if (wasMinimized && !L().isMinimized())
        onMinimizeRestore(true);
}

void ScrnLobby::updatePlayer(const PlayerData& player)
{
    GuiRequestFrame();  // what the server says shows on the screen
    if (!inLobby())
        return;
    LobbyPlayer* entry = findPlayer(player.playerId);
    if (!entry)
        return;
    // Has to run before the assignment below, because the rewards are the difference between the
    // stored and the new data.
    if (entry == mOwn && L().isMatchCurrent() && L().matchRunning())
        L().showRewards(entry->playerData, player);
    entry->playerData = player;
    if (CDXUTListBox* list = playersListBox()) {
        const int row = FindRowByData(list, IdData(player.playerId));
        // The row is -1 when the player has no line, so the item is tested before its text is
        // replaced in place, which keeps the selection.
        if (DXUTListBoxItem* item = list->getItem(row)) {
            item->strText = entry->displayLine();
            // Text written straight into the item is cut to 255 characters: a line of 300 loses
            // its last 45.
            if (item->strText.size() > 255)
                item->strText.resize(255);
        }
    }
    // Shown again so that the banner takes the new values.
    if (mBanner.shownPlayer() == entry)
        mBanner.showPlayer(entry);
}

void ScrnLobby::removePlayer(int32_t playerId)
{
    GuiRequestFrame();  // what the server says shows on the screen
    if (!inLobby())
        return;
    CDXUTListBox* list = playersListBox();
    const int row = FindRowByData(list, IdData(playerId));
    // The list box row decides: a player without one leaves banner, mOwn and list alone.
    if (row < 0)
        return;
    // The banner may show one of the entries that go.
    mBanner.showPlayer(nullptr);
    // Cleared before the removal, since the pointer would otherwise refer to a destroyed entry.
    if (mOwn && mOwn->playerData.playerId == playerId)
        mOwn = nullptr;
    mPlayers.remove_if([playerId](const LobbyPlayer& p) { return p.playerData.playerId == playerId; });
    list->removeItem(row);
}

void ScrnLobby::setTournamentAllowed(int32_t playerId, bool allowed)
{
    GuiRequestFrame();  // what the server says shows on the screen
    if (LobbyPlayer* p = findPlayer(playerId))
        p->tournamentAllowed = allowed;
}

void ScrnLobby::setPlayerPing(int32_t playerId, uint32_t sampleMs)
{
    LobbyPlayer* p = findPlayer(playerId);
    if (!p)
        return;
    p->addPingSample(sampleMs);
    mBanner.updatePing();
}

// Adds one finished row, tagged with the sender's id. A window that does not exist yet is skipped,
// so lines may arrive before createUi.
void ScrnLobby::addChatRow(RkScrollWnd* window, int32_t senderId, const std::wstring& line, DWORD color)
{
    if (!window)
        return;
    RkWndItem* row = window->newRow(IdData(senderId));
    row->addText(new RkTextElement(line, color));
    row->commit();
}

void ScrnLobby::addChatLine(int32_t senderId, const std::wstring& text, bool toAllMessages, bool toMyMessages)
{
    GuiRequestFrame();  // what the server says shows on the screen
    // A message with exactly this text is a signal, not chat: it plays the wake sound, flashes a
    // minimised window and leaves no row in either chat window.
    if (text == WakeMessage) {
        if (L().isMinimized())
            L().flashWindow(true);
        L().playEffect(kSfxWake);
        return;
    }
    // Name and text are cleaned separately, since both can come from another player.
    const std::wstring line = L"[" + WithoutControls(playerName(senderId)) + L"]: " + WithoutControls(text);
    const DWORD color = UiColor(senderId == SystemPlayerId ? 15 : 13);
    // What the system tells the player goes to the log as well; players' own words do not.
    if (senderId == SystemPlayerId)
        TNL::logprintf("lobby: %s", platform::ToUtf8(line).c_str());
    if (toAllMessages)
        addChatRow(mAllMessages, senderId, line, color);
    if (toMyMessages)
        addChatRow(mMyMessages, senderId, line, color);
}

void ScrnLobby::addGame(const GameRecord& game)
{
    GuiRequestFrame();  // what the server says shows on the screen
    // Appended, never put in front, because the front is reserved for the own game.
    mGames.push_back(game);
    refreshGameList();
}

void ScrnLobby::addOwnGame(const InviteData& invitation)
{
    GameRecord record;
    try {
        // init sets the record up from the local player's view, which isMyGame() then answers
        // from.
        record.init(invitation, L().myPlayerId());
    } catch (const std::invalid_argument&) {
        return; // no game id: nothing to list
    }
    const bool mine = record.isMyGame();
    if (mine)
        mGames.push_front(record);
    else
        mGames.push_back(record);
    refreshGameList();
    // Selected only after refreshGameList has rebuilt the rows; the own game, being first in
    // mGames, is row 0.
    if (mine)
        if (CDXUTListBox* list = gamesListBox())
            list->selectItem(0);
}

void ScrnLobby::startGameNow(int32_t gameId)
{
    GuiRequestFrame();  // what the server says shows on the screen
    if (GameRecord* g = findGame(gameId))
        g->startNow();
}

void ScrnLobby::onGameUpdate(int32_t gameId, const PlayerGameData& report)
{
    GuiRequestFrame();  // what the server says shows on the screen
    GameRecord* g = findGame(gameId);
    if (!g)
        return;
    // A report of a player on neither side changes nothing.
    if (!g->applyUpdate(report) || g->isMyGame())
        return;
    // One report describes both sides, so the other side gets it mirrored: 3 points against 5
    // reported by the sender give the receiver 5 against 3. For the own game the function has
    // already returned.
    PlayerGameData* other = g->senderData.playerId != report.playerId ? &g->senderData : &g->receiverData;
    other->points = report.opponentPoints;
    other->opponentPoints = report.points;
    refreshGameList();
}

// Closes a game with both final reports. An own game still on the match screen shows the server's
// verdict there; any other is announced in chat and removed from the list.
void ScrnLobby::onGameEnd(int32_t gameId, const PlayerGameData& first, const PlayerGameData& second,
                          const std::wstring& text)
{
    GuiRequestFrame();  // what the server says shows on the screen
    GameRecord* g = findGame(gameId);
    if (!g) {
        // The own start given up here went from the list at once; its end is still told.
        if (gameId == mAbortedGameId && gameId != NoId && !text.empty())
            addChatLine(SystemPlayerId, playerName(first.playerId) + L" vs " + playerName(second.playerId) + L", " + text,
                        true, false);
        return;
    }
    // Both reports go in before decideWinner, which judges the completed record.
    g->applyUpdate(first);
    g->applyUpdate(second);
    g->decideWinner();
    // The record stays in the list here because the results panel still needs currentGame() for
    // the rewards and the way back. onEnter removes it later.
    if (g->isMyGame() && L().isMatchCurrent()) {
        L().showRankServerReply(!g->isRejected(), text);
        return;
    }
    if (!text.empty()) {
        const std::wstring line = playerName(first.playerId) + L" vs " + playerName(second.playerId) + L", " + text;
        addChatLine(SystemPlayerId, line, true, false);
    }
    // The game banner may show the record that goes.
    if (mSelectedGameId == gameId)
        L().showGameBanner(nullptr);
    // g points to the removed record from here on and must not be used again.
    mGames.remove_if([gameId](const GameRecord& r) { return r.invite.gameId == gameId; });
    refreshGameList();
}

// Books a spectator's wager on the side it names. Before the start it also pushes the timer back:
// from -5 with a delay of 10 to -15, so ten more seconds pass before play. A wager naming neither
// player is not booked.
void ScrnLobby::onSpectatorWager(const SpectatorWager& wager, float delaySeconds)
{
    GuiRequestFrame();  // what the server says shows on the screen
    GameRecord* g = findGame(wager.gameId);
    if (!g)
        return;
    // Only a start still waiting is put off: a started game keeps its running timer.
    if (!g->hasStarted())
        g->startTimer -= delaySeconds;
    if (wager.playerId == g->senderData.playerId)
        g->senderData.addSpectatorWager(wager.bettorId, wager.amount);
    else if (wager.playerId == g->receiverData.playerId)
        g->receiverData.addSpectatorWager(wager.bettorId, wager.amount);
    refreshGameList();
}

void ScrnLobby::onTournamentData(int32_t)
{
    GuiRequestFrame();  // what the server says shows on the screen
    // Showing the same player again makes the banner pick up the new data; the argument is not
    // used.
    if (isCurrent() && mBanner.shownPlayer())
        mBanner.showPlayer(mBanner.shownPlayer());
}

// Rebuilds every row from mGames, in the same order, and then finds the selection again by game
// id, since row numbers may have shifted.
void ScrnLobby::refreshGameList()
{
    CDXUTListBox* list = gamesListBox();
    if (!list)
        return;
    list->removeAllItems();
    for (const GameRecord& g : mGames) {
        const std::wstring line = Format(L"%ls-%ls %d:%d", playerName(g.senderData.playerId).c_str(),
                                         playerName(g.receiverData.playerId).c_str(), int(g.senderData.points),
                                         int(g.receiverData.points));
        list->addItem(line.c_str(), IdData(g.invite.gameId));
    }
    if (mSelectedGameId != -1) {
        const int row = FindRowByData(list, IdData(mSelectedGameId));
        if (row >= 0)
            list->selectItem(row);
    }
    // The selected game is gone or nothing was selected: the id is cleared too, so the banner and
    // later rebuilds do not refer to it.
    if (list->getSelectedIndex() < 0) {
        mSelectedGameId = -1;
        L().closeGameBanner();
    }
}

// ------------------------------------------------------------------------- invitations

void ScrnLobby::addInvitation(const InviteData& invitation, const std::wstring&)
{
    GuiRequestFrame();  // what the server says shows on the screen
    // Only a pending invitation with a real id gets buttons; any other state arrives through
    // onInvitationState.
    if (invitation.invitationId == NoId || invitation.state != Pending)
        return;
    const int32_t me = L().myPlayerId();
    if (me == NoId)
        return;
    const bool received = invitation.receiver.playerId == me;
    const bool sent = invitation.sender.playerId == me;
    // Invitations between two other players are not shown.
    if (!received && !sent)
        return;
    const int32_t otherId = received ? invitation.sender.playerId : invitation.receiver.playerId;
    // The other side may not be listed (yet): its plain name stands in.
    LobbyPlayer* other = findPlayer(otherId);
    const std::wstring name = other ? other->displayLine() : playerName(otherId);
    const std::wstring text = invitation.invitationText(name, received);
    TNL::logprintf("lobby: invitation %d: %s", int(invitation.invitationId),
                   platform::ToUtf8(WithoutControls(text)).c_str());
    for (RkScrollWnd* window : {mAllMessages, mMyMessages}) {
        if (!window)
            continue;
        // The row goes into both chat windows with the invitation id as its value, by which an
        // answer in one window finds its twin in the other.
        RkWndItem* row = window->newRow(IdData(invitation.sender.playerId), IdData(invitation.receiver.playerId),
                                        invitation.invitationId);
        row->addText(new RkTextElement(text, UiColor(received ? 13 : 12)));
        // The buttons are added after this call; once the invitation is answered or closed,
        // markInvitationRows calls replaceWithText on the row to put the outcome in.
        row->beginReplace();
        auto button = [&](const wchar_t* label, UINT style, int hover, int click) {
            auto* b = new CDXUTButton(&mChat);
            b->setText(label);
            b->setSize(95, 40);
            ApplyFrameStyle(style, b, 0, 3);
            // A hover value of -1 leaves the button's own sounds, as for "Cancel".
            if (hover >= 0)
                b->setSounds(hover, click);
            return b;
        };
        if (received) {
            row->addControl(new RkControlElement(button(L"Accept", 3, 3, 5), kAccept));
            row->addControl(new RkControlElement(button(L"Decline", 0, 3, 6), kDecline));
        } else {
            // "Cancel" uses the same id as "Decline", so the sender's withdrawal also goes through
            // declineInvitation.
            row->addControl(new RkControlElement(button(L"Cancel", 0, -1, -1), kDecline));
        }
        row->commit();
    }
    mInvitations.push_back(invitation);
    if (received) {
        if (L().notifyPlayerEntry() != 0)
            notifyRestore();
    } else {
        EndWait(); // the wait of onSetupAccepted
    }
}

// Writes the outcome into the invitation's row in both windows. A missing window or row is
// skipped, so an update for an invitation never shown does no harm.
void ScrnLobby::markInvitationRows(int32_t invitationId, const std::wstring& text)
{
    for (RkScrollWnd* window : {mAllMessages, mMyMessages})
        if (RkWndItem* row = window ? window->findRowByValue(invitationId) : nullptr)
            row->replaceWithText(new RkTextElement(text, UiColor(14)));
}

void ScrnLobby::onInvitationAnswer(RkWndItem* row, int action)
{
    if (!row || (action != kAccept && action != kDecline))
        return;
    InviteData* invitation = findInvitation(row->value);
    // The answer must show in both windows, so the twin row is looked up first and nothing is sent
    // when it or the invitation is missing.
    RkScrollWnd* twinWindow = row->window == mAllMessages ? mMyMessages : mAllMessages;
    RkWndItem* twin = twinWindow ? twinWindow->findRowByValue(row->value) : nullptr;
    if (!invitation || !twin)
        return;
    // A copy, so the calls below do not depend on an entry of mInvitations staying where it is.
    const InviteData copy = *invitation;
    if (action == kAccept) {
        L().acceptInvitation(copy, L().isKeyDown(VK_CONTROL) && L().isKeyDown(VK_SHIFT), L().isKeyDown('I'));
        markInvitationRows(copy.invitationId, L"you accepted");
    } else {
        L().declineInvitation(copy);
        markInvitationRows(copy.invitationId, L"you declined");
    }
}

// Shows an invitation's new state in its rows and, once it is accepted with valid ids, adds the
// game to the list and announces it. Players who are not listed appear as "sender" and "receiver".
void ScrnLobby::onInvitationState(const InviteData& invitation, const std::wstring& message)
{
    GuiRequestFrame();  // what the server says shows on the screen
    LobbyPlayer* sender = findPlayer(invitation.sender.playerId);
    LobbyPlayer* receiver = findPlayer(invitation.receiver.playerId);
    const std::wstring senderName = sender ? sender->nameText() : L"sender";
    const std::wstring receiverName = receiver ? receiver->nameText() : L"receiver";
    std::wstring text;
    bool endWait = false;
    switch (invitation.state) {
    // Closed, cancelled by the system or failed: no invitation row will come to end the wait that
    // onSetupAccepted set, so it is ended here.
    case AlreadyClosed:
        text = L"already canceled or game has started";
        endWait = true;
        break;
    case Accepted: text = receiverName + L" accepted..."; break;
    case Canceled: text = senderName + L" canceled."; break;
    case Declined: text = receiverName + L" declined"; break;
    case SystemCanceled:
        text = L"the system canceled: " + message;
        endWait = true;
        break;
    default:
        text = L"an error has occurred";
        endWait = true;
        break;
    }
    markInvitationRows(invitation.invitationId, text);
    if (endWait)
        EndWait();
    // Acceptance alone is not enough: without a game id there is no game to list.
    if (invitation.state != Accepted || invitation.invitationId == NoId || invitation.gameId == NoId)
        return;
    addOwnGame(invitation);
    const std::wstring line = L"++" + playerName(invitation.sender.playerId) + L"++ and ++" +
                              playerName(invitation.receiver.playerId) + L"++ have started a game (" +
                              invitation.settingsText(false) + L")";
    addChatLine(SystemPlayerId, line, true, false);
}

// ------------------------------------------------------------------------- interactions

void ScrnLobby::onEnter()
{
    // An own game at the front on entry is the match just played; left there, it would go on
    // blocking Challenge, sleep and minimising.
    if (GameRecord* g = currentGame()) {
        (void)g;
        mGames.pop_front(); // the finished match
        refreshGameList();
    }
    setBackground(backgroundFile(mLobbyId, 0), 0);
    setBackground(backgroundFile(mLobbyId, 1), 1);
    selectBackground(0);
    if (CDXUTListBox* list = playersListBox())
        list->selectItem(0);
    showDialog(&mMain);
    showDialog(&mChat);
    // The "All" window is the one shown on entry, whatever was chosen before.
    if (CDXUTRadioButton* all = mMain.getRadioButton(kAllMsgs))
        all->setChecked(true);
    mBanner.reset();
    L().resetGameBanner();
    // The intro track is allowed to play on instead of being cut off by the lobby's.
    if (!L().isMusicPlaying(kTrackIntro))
        L().playMusic(kTrackLobby, false, false);
    EndWait();
}

void ScrnLobby::onLeave() { mBanner.showPlayer(nullptr); }

// Builds the picture's name from lobby and layer: lobby 3, layer 1 gives bgLobby3-b.jpg. If that
// file does not exist, the same layer of lobby 0 is used.
std::wstring ScrnLobby::backgroundFile(int32_t lobbyId, int layer)
{
    const wchar_t* suffix = layer == 0 ? L"" : L"-b";
    const std::wstring file = Format(L"Art\\bgLobby%d%ls.jpg", lobbyId, suffix);
    if (L().fileExists(file))
        return file;
    return Format(L"Art\\bgLobby0%ls.jpg", suffix);
}

void ScrnLobby::reportPlayer(PlayerState state)
{
    if (L().hasServer())
        L().reportPlayerUpdate(state, availability(), WindowState());
}

// Sends the typed line and shows it at once in the "All" window through addChatRow, so it skips
// the wake-message test of addChatLine. An empty line sends nothing.
void ScrnLobby::sendChatLine()
{
    CDXUTEditBox* edit = mChat.getEditBox(kChatEdit);
    const std::wstring text = edit ? edit->getTextString() : std::wstring();
    if (!text.empty()) {
        L().sendChat(0xFFFFFFFFu, text);
        edit->clearText();
        addChatRow(mAllMessages, L().myPlayerId(), L"[" + L().myDisplayName() + L"]: " + text, UiColor(12));
    }
    // Done even for an empty line, so the window that receives the player's own words is the
    // visible one.
    if (CDXUTRadioButton* all = mMain.getRadioButton(kAllMsgs))
        all->setChecked(true);
}

void ScrnLobby::onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t)
{
    // Controls of the banner have their own handler; only this screen's two dialogs come here.
    if (control && control->getDialog() != &mMain && control->getDialog() != &mChat)
        return;
    switch (controlId) {
    case kPlayersList:
        // Players and games are exclusive: choosing a row in one list closes the other's banner
        // and clears its selection, so at most one banner describes the current choice.
        if (event == GuiEvent::ListBoxSelection) {
            CDXUTListBox* players = playersListBox();
            DXUTListBoxItem* item = players ? players->getSelectedItem() : nullptr;
            if (item) {
                L().closeGameBanner();
                if (CDXUTListBox* games = gamesListBox())
                    if (games->getSelectedIndex() >= 0)
                        games->selectItem(-1);
                mBanner.showPlayer(findPlayer(DataId(item->pData)));
            } else {
                ClosePopup(&mBanner);
            }
        }
        break;
    case kGamesList:
        if (event == GuiEvent::ListBoxSelection) {
            CDXUTListBox* games = gamesListBox();
            DXUTListBoxItem* item = games ? games->getSelectedItem() : nullptr;
            if (item) {
                ClosePopup(&mBanner);
                if (CDXUTListBox* players = playersListBox())
                    if (players->getSelectedIndex() >= 0)
                        players->selectItem(-1);
                // Kept as an id because refreshGameList rebuilds the rows and looks the selection
                // up again; findGame yields null if the game has gone meanwhile.
                mSelectedGameId = DataId(item->pData);
                L().showGameBanner(findGame(mSelectedGameId));
            } else {
                L().closeGameBanner();
                mSelectedGameId = -1;
            }
        }
        break;
    case kAllMsgs:
    case kMyMsgs:
        if (event == GuiEvent::RadioButtonChanged) {
            // Both buttons of the group report a change, but only the one now checked switches the
            // windows.
            CDXUTRadioButton* radio = mMain.getRadioButton(controlId);
            if (radio && radio->getChecked() && mAllMessages && mMyMessages) {
                mAllMessages->setVisible(controlId == kAllMsgs);
                mMyMessages->setVisible(controlId == kMyMsgs);
            }
        }
        break;
    case kChatEdit:
        // Enter sends the line; merely typing already switches to "All Msgs", where the line will
        // appear.
        if (event == GuiEvent::EditBoxString)
            sendChatLine();
        else if (event == GuiEvent::EditBoxChange)
            if (CDXUTRadioButton* all = mMain.getRadioButton(kAllMsgs))
                if (!all->getChecked())
                    all->setChecked(true);
        break;
    case kSend:
        if (event == GuiEvent::ButtonClicked)
            sendChatLine();
        break;
    case kMainMenu:
        if (event == GuiEvent::ButtonClicked) {
            // No time-out: the wait lasts until the lobby server's answer or the connection's end.
            SetWaitCursor(5.0, RkPtr<RkDelegate>());
            // Only asks to leave. The model is cleared later, in the leaveLobby() without
            // arguments.
            L().leaveLobby(mLobbyId);
        }
        break;
    case kWebsite:
        if (event == GuiEvent::ButtonClicked)
            L().openBrowser(L().webSiteUrl());
        break;
    case kChallenge:
        if (event == GuiEvent::ButtonClicked) {
            // A game about to start must find the lobby in front, so neither this button nor sleep
            // works while one is pending.
            if (currentGame()) {
                ShowMessage(L"Cannot go to Challenge screen while game is starting.");
            } else if (L().hasServer()) {
                L().reportPlayerUpdate(InChallenge, availability(), WindowState());
                L().challengeActivate();
            }
        }
        break;
    case kSleep:
        if (event == GuiEvent::ButtonClicked) {
            if (currentGame()) {
                ShowMessage(L"Cannot go to sleep while game is starting.");
            } else {
                L().minimizeWindow();
                // Minimising from code is no window command, so the display and the reported state
                // are updated by this direct call.
                onMinimizeRestore(false);
            }
        }
        break;
    case kAvailability:
        if (event == GuiEvent::ComboBoxSelectionChanged)
            reportPlayer(InLobby);
        break;
    default: break;
    }
}

HRESULT ScrnLobby::renderScene(float)
{
    // Both depend on time and not only on events, so they are brought up to date with each frame
    // drawn.
    mBanner.updateWakeButton();
    L().updateGameBannerTimer();
    return S_OK;
}

void ScrnLobby::tick(float elapsed)
{
    // Runs on the main loop's pass, drawn or not: a window that draws no frames (asleep,
    // minimised) must still start its match.
    for (GameRecord& g : mGames)
        g.advanceStartTimer(elapsed);

    GameRecord* own = currentGame();
    // A positive timer means the countdown is over; until then nothing is exchanged with the other
    // player.
    if (own && own->hasStarted() && own->startTimer > 0.0f) {
        // Tested before the peer, so a start whose connection never comes about is given up as
        // well.
        if (own->startTimer > kGameStartLimitSeconds) {
            giveUpOwnStart();
        } else if (L().hasPeer()) {
            // The first pass with a peer sends the init and begins the wait; later passes only
            // look for the other side's init. The match opens once both have been exchanged.
            if (!L().peerGameInitSent()) {
                L().peerSendGameInit();
                SetWaitCursor(kGameStartWaitSeconds, RkPtr<RkDelegate>(new WaitCallback(this, &ScrnLobby::onGameStartTimeout)));
            } else if (L().peerGameInitReceived()) {
                L().matchActivate();
            }
        }
    }
}

// Drops the own game that could not start. The remembered id lets onGameEnd still announce the end
// of a record no longer in the list.
void ScrnLobby::giveUpOwnStart()
{
    GameRecord* own = currentGame();
    if (!own || own->invite.gameId == mAbortedGameId)
        return;
    // Once per game: the frame limit and the wait's time-out both end here.
    mAbortedGameId = own->invite.gameId;
    L().abortGameStart();
    // A start given up never becomes a match: the record goes, so the screen no longer
    // refuses Challenge, sleep and minimising for it.
    if (mSelectedGameId == own->invite.gameId)
        L().showGameBanner(nullptr);
    // currentGame() is the front record, so this removes exactly that one; own is not valid
    // afterwards.
    mGames.pop_front();
    refreshGameList();
}

// Starts an AI match locally or sends the invitation. The wait set first normally ends when the
// sent invitation comes back to addInvitation, or else in onServerTimeout.
void ScrnLobby::onSetupAccepted(const InviteData& invitation)
{
    SetWaitCursor(kServerWaitSeconds, RkPtr<RkDelegate>(new WaitCallback(this, &ScrnLobby::onServerTimeout)));
    if (invitation.gameId == LocalAiGameId) {
        // An AI match needs the own player's data; without it the wait is taken back and nothing
        // starts.
        if (!mOwn) {
            EndWait();
            return;
        }
        // Listed before the match starts, so currentGame() already returns its record on the match
        // screen.
        addOwnGame(invitation);
        // A copy, so the match does not rely on mOwn, which a removal of the entry clears.
        const PlayerData me = mOwn->playerData;
        L().startAiMatch(me);
        L().matchActivate();
        L().beginPlay();
        reportPlayer(Practicing);
        return;
    }
    L().sendInvitation(invitation, L().isKeyDown(VK_CONTROL) && L().isKeyDown(VK_SHIFT), L().isKeyDown('I'));
}

void ScrnLobby::onGameStartTimeout() { giveUpOwnStart(); }

// Runs when the server has not answered in time: the player is told first, then the connection is
// dropped.
void ScrnLobby::onServerTimeout()
{
    L().messageBox(L"Server is not responding. Try to login again.", L"No Server Response");
    L().dropServer();
}

// Marks the "My Msgs" button while that window still holds controls, that is, rows with buttons
// not yet answered. The "All" window holds the same rows and is ignored.
void ScrnLobby::onScrollWndNotify(RkScrollWnd* window, UINT code)
{
    if (window != mMyMessages || code != kScrollWndControlsNotify || !window)
        return;
    if (CDXUTRadioButton* radio = mMain.getRadioButton(kMyMsgs))
        radio->setTextColor(window->getControlElementCount() > 0 ? 0xFFFF0000 : UiColor(29));
}

// Returns whether the window may change: false refuses. Outside a lobby or without a server it is
// allowed and nothing is reported.
bool ScrnLobby::onMinimizeRestore(bool restoring)
{
    if (!inLobby() || !L().hasServer())
        return true;
    // A starting game refuses both directions, so the window state stays as it is until the match
    // begins or is given up.
    if (currentGame())
        return false;
    if (restoring) {
        L().flashWindow(false);
        // gDisplayActive makes the switch happen once per change. The game's display mode is set
        // before the shell is recreated, so the shell is built for that mode.
        if (L().isFullScreen() && !gDisplayActive) {
            L().setGameDisplayMode();
            L().recreateShell();
            gDisplayActive = true;
        }
    } else if (L().isFullScreen() && gDisplayActive) {
        // The reverse order on the way down: the shell is suspended while the game's mode still
        // holds, then the desktop's mode returns.
        L().suspendShell(true);
        L().restoreDisplayMode();
        gDisplayActive = false;
    }
    // Only the window state changes, so the player's known state and status are sent again;
    // without an own entry the lobby's defaults stand in.
    const PlayerState state = mOwn ? mOwn->playerData.state : InLobby;
    const PlayerStatus status = mOwn ? mOwn->playerData.status : availability();
    L().reportPlayerUpdate(state, status, restoring ? Open : Minimized);
    return true;
}
