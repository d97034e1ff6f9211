/*
 * Asks the server for its lobbies and acts on the answer in one of two ways, chosen by mAutomatic,
 * which showList and autoEnter set before they send the request. In list mode the reply fills the
 * list box and the user picks a row; in automatic mode the first lobby with room is entered
 * without showing the dialog. Both ways send an enter request under a wait cursor and meet again
 * in onEnterReply.
 */
#include "screens/DlgChooseLobby.h"

#include "platform/MessageBox.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/RkScreen.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace {
constexpr double kEnterWaitSeconds = 10.0;
}

void DlgChooseLobby::createControls()
{
    setLocation(330, 192);
    setSize(384, 384);
    enableKeyboardInput(true);
    setBackgroundImage(L"Art\\bgEnterLobby.png");
    setFont(0, L"Century Gothic", 26, 400);
    setFont(1, L"Final Frontier", 20, 700);
    setFont(2, L"Final Frontier", 18, 700);

    addListBox(kListId, 20, 70, getWidth() - 20, getHeight() - 170, 0, &mList);
    mList->setBackgroundColor(0x00000000);
    mList->setTextColor(0xFFFFFFFF);
    mList->setFont(0);
    mList->setCenteredText(true);

    CDXUTButton* enter = nullptr;
    addButton(kEnterId, L"Enter", 67, 300, 120, 40, 0, true, &enter);
    ApplyFrameStyle(3, enter, 1, 2);
    enter->setSounds(3, 6);
    enter->setEnabled(false);
    CDXUTButton* cancel = nullptr;
    addButton(kCancelId, L"Cancel", 197, 300, 120, 40, 0, false, &cancel);
    ApplyFrameStyle(0, cancel, 1, 2);
    cancel->setSounds(3, 6);
}

void DlgChooseLobby::showList(RkScreen* screen)
{
    mAutomatic = false;
    // Old rows are dropped before the new request, so the popup opens empty and not with lobbies
    // from an earlier visit. Without a server it does not open at all.
    if (mList)
        mList->removeAllItems();
    mLobbies.clear();
    // Emptying the list raises no selection event, so Enter would keep a stale state.
    updateEnterButton();
    screens::ScreenLinks& links = screens::Links();
    if (!links.hasServer())
        return;
    links.listLobbies();
    if (screen)
        screen->showPopup(this);
}

void DlgChooseLobby::autoEnter()
{
    // Must be set before the request goes out, because onLobbyList looks at it to decide what to
    // do with the reply.
    mAutomatic = true;
    screens::ScreenLinks& links = screens::Links();
    if (!links.hasServer()) {
        platform::MessageBox(L"disconnected from server", L"no server", MB_OK);
        return;
    }
    links.listLobbies();
}

void DlgChooseLobby::onLobbyList(const std::vector<LobbyData>& lobbies)
{
    if (mAutomatic) {
        // The order of the reply decides: if the first lobby is full and the next two have room,
        // the second is entered.
        for (const LobbyData& lobby : lobbies) {
            if (lobby.hasRoom()) {
                SetWaitCursor(kEnterWaitSeconds, MakeDelegate(this, &DlgChooseLobby::onEnterTimeout));
                screens::Links().enterLobby(lobby.id);
                return;
            }
        }
        platform::MessageBox(L"All lobbies are full. Please try again later", L"lobbies are full", MB_OK);
        return;
    }
    if (!mList)
        return;
    mList->removeAllItems();
    // Rows and mLobbies must keep the same order and length, since the selected row number is used
    // directly as an index into mLobbies.
    mLobbies = lobbies;
    for (size_t i = 0; i < mLobbies.size(); ++i) {
        const LobbyData& lobby = mLobbies[i];
        const std::wstring row = fmt::format(L"{} ({}/{})", lobby.nameText(), int(lobby.playerCount), int(lobby.maxPlayers));
        mList->addItem(row.c_str(), i);
    }
    updateEnterButton();
    if (mLobbies.size() >= 2)
        mList->selectItem(0);
    // Run again after the selection made in code, so that Enter matches row 0 whether or not
    // selectItem raises an event.
    updateEnterButton();
}

void DlgChooseLobby::updateEnterButton()
{
    bool room = false;
    if (mList) {
        const int selected = mList->getSelectedIndex();
        // A negative index means no selection and has to be ruled out before the cast, which would
        // turn it into a huge number. A full lobby can be selected but leaves Enter disabled.
        if (selected >= 0 && static_cast<size_t>(selected) < mLobbies.size())
            room = mLobbies[static_cast<size_t>(selected)].hasRoom();
    }
    setControlEnabled(kEnterId, room);
}

void DlgChooseLobby::sendEvent(UINT event, bool, CDXUTControl* control)
{
    if (!control)
        return;
    switch (control->getID()) {
    case kListId:
        if (event == GuiEvent::ListBoxSelection)
            updateEnterButton();
        break;
    case kEnterId: {
        if (event != GuiEvent::ButtonClicked || !mList)
            break;
        const int selected = mList->getSelectedIndex();
        // Without a selection (the button is disabled then) the click does nothing.
        if (selected < 0 || static_cast<size_t>(selected) >= mLobbies.size())
            break;
        SetWaitCursor(kEnterWaitSeconds, MakeDelegate(this, &DlgChooseLobby::onEnterTimeout));
        screens::Links().enterLobby(mLobbies[static_cast<size_t>(selected)].id);
        break;
    }
    case kCancelId:
        if (event == GuiEvent::ButtonClicked)
            ClosePopup(this);
        break;
    default:
        break;
    }
}

void DlgChooseLobby::onEnterReply(uint32_t lobbyId, bool accepted)
{
    if (accepted) {
        ClosePopup(this);
        screens::Links().lobbyEnter(static_cast<int32_t>(lobbyId), mAutomatic);
        return;
    }
    // A refusal leaves the popup open, so in list mode the user can pick another lobby.
    platform::MessageBox(L"the server did not allow you in", L"Cannot Enter Lobby", MB_OK);
    EndWait();
}
