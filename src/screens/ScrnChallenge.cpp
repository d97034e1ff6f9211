/*
 * Shows two top-score lists and starts a match against the computer. onEnter() clears the lists
 * and asks for the first page of each; a "Get Top 100" button asks for the page count, and
 * setPageCount() then begins the list again from page 0. addScorePage() appends what arrives and
 * requests the following page until the count is reached, so the pages come one after another.
 * startChallenge() sets up a local game record, starts the game on it and only then switches to
 * the match screen.
 */
#include "screens/ScrnChallenge.h"

#include "framework/Settings.h"
#include "match/Game.h"
#include "platform/Text.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"

#include <cstdio>

ScrnChallenge gScrnChallenge;

namespace {
constexpr double kStartWaitSeconds = 3.0;
}

std::string FormatFixedDigits(int value)
{
    int v = value % 100;
    // The remainder lies between -99 and 99, so the sign can be dropped without overflow and two
    // digits always fit: -7 gives "07".
    if (v < 0)
        v = -v;
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

// The fixed column widths line up because the lists use a monospaced font. A stamp of {14, 5, 0}
// reads "14:05" in list 0, and {2005, 3, 9} reads "03/09/05" in the other list.
std::wstring TopScoreLine(int32_t list, int rank, const TopScoreData& entry)
{
    char line[256];
    const std::string s0 = FormatFixedDigits(entry.stamp[0]);
    const std::string s1 = FormatFixedDigits(entry.stamp[1]);
    const std::string s2 = FormatFixedDigits(entry.stamp[2]);
    if (list == 0)
        std::snprintf(line, sizeof line, "%3d. %-12s %5d  %s:%s", rank, entry.name.c_str(), entry.score, s0.c_str(),
                      s1.c_str());
    else
        std::snprintf(line, sizeof line, "%3d. %-12s %5d  %s/%s/%s", rank, entry.name.c_str(), entry.score,
                      s1.c_str(), s2.c_str(), s0.c_str());
    // Converted after formatting: in Windows-1252 one byte is one character, so the padding of the
    // name column counts correctly.
    return platform::FromWindows1252(line);
}

const wchar_t* ControlsPictureForCamera()
{
    if (IsCameraModeSelectiveA())
        return L"Art\\picBasicControlsA.png";
    if (IsCameraModeSelectiveB())
        return L"Art\\picBasicControlsB.png";
    return L"Art\\picBasicControls.png";
}

// One record shared by the whole program, made on first use. Changes made through the reference
// remain until the next caller resets them.
PlayerData& ScrnChallenge::challengePlayer()
{
    static PlayerData player = [] {
        PlayerData p;
        p.playerId = 0;
        return p;
    }();
    return player;
}

ScrnChallenge::ScrnChallenge() = default;
ScrnChallenge::~ScrnChallenge() = default;

HRESULT ScrnChallenge::createUi()
{
    mMain.Init(gDialogResourceManager, false);
    mMain.setLocation(0, 0);
    mMain.setSize(1024, 768);
    mMain.setFont(0, L"Final Frontier", 22, 700);
    mMain.setFont(1, L"Final Frontier", 16, 700);
    mMain.setFont(2, L"Lucida Console", 16, 400);
    mMain.setFont(3, L"Final Frontier", 24, 700);

    CDXUTButton* b = nullptr;
    mMain.addButton(kGotoLobby, L"Goto\nLobby", 25, 675, 110, 70, 0, false, &b);
    ApplyFrameStyle(3, b, 0, 0);
    mMain.addButton(kStartGame, L"Start Game", 650, 595, 200, 70, 0, false, &b);
    ApplyFrameStyle(3, b, 3, 0);
    b->setSounds(3, 5);
    mMain.addButton(kTop100List0, L"Get Top 100", 240, 420, 180, 30, 0, false, &b);
    ApplyFrameStyle(0, b, 1, 1);
    // Both "Get Top 100" buttons stay hidden until addScorePage() has received a first page, which
    // shows that the server answers.
    b->setVisible(false);
    mMain.addButton(kTop100List1, L"Get Top 100", 630, 420, 180, 30, 0, false, &b);
    ApplyFrameStyle(0, b, 1, 1);
    b->setVisible(false);
    CDXUTStatic* s = nullptr;
    mMain.addStatic(kNotAvailable, L"top scores not available", 0, 200, 1024, 200, false, &s);
    s->setTextFormat(gfx::DT_CENTER);
    s->setTextColor(0xFFFFFFFF);
    mMain.addListBox(kList0, 153, 180, 340, 240, 0, &mList0);
    mMain.addListBox(kList1, 513, 180, 375, 240, 0, &mList1);
    for (CDXUTListBox* list : {mList0, mList1}) {
        list->setFont(2);
        list->setBackgroundColor(0x00000000);
        list->setTextColor(0xFFFFFFFF);
    }
    mMain.addStatic(kControlsPicture, L"", 190, 460, 400, 220, false, &s);

    setBackground(L"Art\\bgChallengeLobby.jpg", 0);
    addDialog(&mMain, -1);

    mChooseCamera.Init(gDialogResourceManager, false);
    mChooseCamera.createControls();
    addDialog(&mChooseCamera, -1);
    return S_OK;
}

CDXUTListBox* ScrnChallenge::listBox(int32_t list) { return list == 0 ? mList0 : mList1; }

void ScrnChallenge::onEnter()
{
    showDialog(&mMain);
    screens::ScreenLinks& links = screens::Links();
    for (int32_t list : {0, 1}) {
        // With -1, neither "more pages" nor "last page" holds in addScorePage(), so just the first
        // page is loaded until a count arrives.
        if (links.hasServer())
            links.getTopScorePage(static_cast<TopScoreData::Type>(list), 0);
        (list == 0 ? mPageCount0 : mPageCount1) = -1;
    }
    if (CDXUTStatic* s = mMain.getStatic(kNotAvailable))
        s->setVisible(true);
    for (int id : {kTop100List0, kTop100List1}) {
        if (CDXUTButton* b = mMain.getButton(id)) {
            b->setVisible(false);
            b->setEnabled(true);
        }
    }
    mList0->removeAllItems();
    mList1->removeAllItems();
    if (CDXUTStatic* picture = mMain.getStatic(kControlsPicture))
        picture->setBackground(ControlsPictureForCamera());
    EndWait();
    selectBackground(0);
}

void ScrnChallenge::onGuiEvent(UINT event, int controlId, CDXUTControl*, uintptr_t)
{
    if (event == GuiEvent::MouseEnter || event == GuiEvent::MouseLeave)
        return;
    screens::ScreenLinks& links = screens::Links();
    switch (controlId) {
    case kGotoLobby:
        // The server is told about the return to the lobby before the screen changes.
        if (links.hasServer())
            links.reportPlayerUpdate(InLobby, links.lobbyAvailability(), links.windowNotMinimized() ? Open : Minimized);
        links.lobbyActivate();
        break;
    case kStartGame:
        if (IsAskCameraModeOn())
            showPopup(&mChooseCamera);
        else
            startChallenge();
        break;
    case kTop100List1:
        if (links.hasServer())
            links.getTopScorePageCount(TopScoreData::AllTime);
        // Stays disabled while the pages load; addScorePage() enables it again with the last one.
        mMain.setControlEnabled(kTop100List1, false);
        break;
    case kTop100List0:
        if (links.hasServer())
            links.getTopScorePageCount(TopScoreData::Daily);
        mMain.setControlEnabled(kTop100List0, false);
        break;
    default:
        break;
    }
}

// Stores the count and starts the chain of requests. With a count of 3, page 0 asks for page 1,
// page 1 asks for page 2, and page 2 ends the chain.
void ScrnChallenge::setPageCount(int32_t list, int32_t count)
{
    // The list kind comes from the network: anything but the two known lists is dropped.
    if (list != 0 && list != 1)
        return;
    (list == 0 ? mPageCount0 : mPageCount1) = count;
    screens::ScreenLinks& links = screens::Links();
    if (links.hasServer())
        links.getTopScorePage(static_cast<TopScoreData::Type>(list), 0);
}

void ScrnChallenge::addScorePage(int32_t list, int32_t page, const std::vector<TopScoreData>& entries)
{
    // Needed because listBox() and pageCount() take everything but 0 for the second list.
    if (list != 0 && list != 1)
        return;
    CDXUTListBox* box = listBox(list);
    if (!box)
        return;
    // Page 0 begins the list anew, so a reload leaves no duplicate lines behind.
    if (page == 0)
        box->removeAllItems();
    for (size_t i = 0; i < entries.size(); ++i) {
        // Pages hold ten entries and ranks start at 1: the fourth entry of page 2 gets 2 * 10 + 1
        // + 3 = 24.
        const int rank = page * 10 + 1 + static_cast<int>(i);
        box->addItem(TopScoreLine(list, rank, entries[i]).c_str(), 0);
    }
    const int32_t count = pageCount(list);
    screens::ScreenLinks& links = screens::Links();
    if (page < count - 1 && links.hasServer())
        links.getTopScorePage(static_cast<TopScoreData::Type>(list), page + 1);
    // The first page of either list is enough to hide the notice and show both buttons, even if it
    // has no entries.
    if (page == 0) {
        if (CDXUTStatic* s = mMain.getStatic(kNotAvailable))
            s->setVisible(false);
        for (int id : {kTop100List0, kTop100List1})
            if (CDXUTButton* b = mMain.getButton(id))
                b->setVisible(true);
    }
    // The last page of either list enables both buttons.
    if (page + 1 == count) {
        mMain.setControlEnabled(kTop100List0, true);
        mMain.setControlEnabled(kTop100List1, true);
    }
}

void ScrnChallenge::startChallenge()
{
    SetWaitCursor(kStartWaitSeconds, MakeDelegate(this, &ScrnChallenge::onStartTimeout));
    screens::ScreenLinks& links = screens::Links();
    InviteData invite;
    invite = InviteData();
    invite.sender.playerId = links.myPlayerId();
    // The computer takes the receiver's side under its reserved id, and neither side stakes
    // anything.
    invite.receiver.playerId = AiPlayerId;
    invite.sender.wager = Coin(0);
    invite.receiver.wager = Coin(0);
    invite.drag = 1;
    invite.maxScore = 2;
    invite.gameId = LocalAiGameId;
    PlayerData& player = challengePlayer();
    // The record is shared, so the skills are set back to zero before each match.
    player.size = 0;
    player.dexterity = 0;
    player.power = 0;
    // Has to come before the check below, as it is what creates the lobby's own game.
    links.lobbyAddOwnGame(invite);
    // The match runs on the lobby's own game record; without one there is nothing to start.
    if (!CurrentGameRecord()) {
        EndWait();
        return;
    }
    // Comes before the change of screen because ScrnGame::onEnter() reads the opponent's name and
    // the kind of game from gGame. The same record serves both sides, so neither has a skill
    // advantage.
    gGame.startGame(&player, &player, GameKind::Challenge, true, nullptr);
    links.matchActivate();
    gGame.beginPlay();
}
