/*
 * Lets a spectator stake coins on one player of a lobby game. show() fixes the game, the player
 * and the upper limit, then opens the popup. Ok, or Enter in the amount box, leads through
 * sendEvent() to submit(), which checks the entry against that limit and passes it to the
 * enterSpectatorWager link. createControls() has to run first, because show() only fills controls
 * that already exist.
 */
#include "screens/DlgWager.h"

#include "gfx/Device.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/RkScreen.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

void DlgWager::createControls()
{
    setSize(300, 200);
    enableKeyboardInput(true);
    setBackgroundImage(L"Art\\bgBet.png");
    setFont(0, L"Final Frontier", 20, 700);
    setFont(1, L"Final Frontier", 18, 700);
    setFont(2, L"Century Gothic", 26, 700);
    setFont(3, L"Tahoma", 20, 700);
    setFont(4, L"Lucida Sans", 20, 700);

    CDXUTStatic* s = nullptr;
    addStatic(kName, L"no name", 0, 100, 300, 28, false, &s);
    s->setFont(2);
    s->setTextColor(UiColor(7));
    s->setTextFormat(gfx::DT_CENTER | gfx::DT_VCENTER);
    CDXUTEditBox* e = nullptr;
    addEditBox(kAmount, L"0", 95, 64, 55, 40, true, &e);
    e->setFont(4);
    e->setLimits(3, EditInputMode::Integer);
    e->setFillColor(UiColor(26));
    e->setTextColor(UiColor(2));
    e->setCaretColor(UiColor(27));
    e->setFrameVisible(false);
    e->setSelectAllOnFocus(true);
    addStatic(kAvailable, L"(0)", 153, 73, 110, 20, false, &s);
    s->setFont(3);
    s->setTextColor(UiColor(5));
    s->setTextFormat(gfx::DT_VCENTER);
    CDXUTButton* b = nullptr;
    addButton(kOk, L"Ok", 50, 140, 100, 40, 0, false, &b);
    ApplyFrameStyle(3, b, 0, 1);
    b->setSounds(3, 5);
    addButton(kCancel, L"Cancel", 155, 140, 100, 40, 0, false, &b);
    ApplyFrameStyle(0, b, 0, 1);
    b->setSounds(3, 6);
}

void DlgWager::show(int32_t gameId, const std::string& name, const PlayerData& player)
{
    mGameId = gameId;
    // The player being backed, not the one who stakes; the latter is looked up below just for the
    // coins.
    mPlayerId = player.playerId;
    screens::ScreenLinks& links = screens::Links();
    // Without the own entry (not yet listed) nothing can be staked.
    const std::optional<screens::LobbyPerson> me = links.lobbyFindPlayer(links.myPlayerId());
    mAvailable = me ? me->data.spendableCoins() : Coin(0);
    if (CDXUTStatic* s = getStatic(kAvailable))
        s->setText(fmt::format(L"({}) on", mAvailable.whole()));
    if (CDXUTStatic* s = getStatic(kName))
        s->setText(platform::FromWindows1252(name));
    focusDefaultControl();
    // A dialog not yet attached to a screen opens over the registered lobby screen; with neither,
    // nothing is shown.
    RkScreen* screen = getOwnerScreen() ? getOwnerScreen() : screens::LobbyScreen();
    if (screen)
        screen->showPopup(this);
}

void DlgWager::submit()
{
    screens::ScreenLinks& links = screens::Links();
    if (!links.hasServer())
        return;
    CDXUTEditBox* box = getEditBox(kAmount);
    // Whole coins become hundredths, the unit of Coin::amount, and widening to 64 bits first keeps
    // the product from overflowing. With an amount of 550 available, an entry of 5 gives 500 and
    // passes, while 6 gives 600 and is refused.
    const int64_t amount = int64_t(box ? box->getInt() : 0) * 100;
    if (amount < 0 || amount > mAvailable.amount) {
        platform::MessageBox(fmt::format(L"your wager must be between 0 and {}", mAvailable.whole()),
                             L"Check your entry", MB_OK);
        // The popup stays open so that the entry can be corrected.
        return;
    }
    links.enterSpectatorWager(mGameId, mPlayerId, Coin(static_cast<int32_t>(amount)));
    ClosePopup(this);
}

void DlgWager::sendEvent(UINT event, bool byUser, CDXUTControl* control)
{
    if (!control)
        return;
    switch (control->getID()) {
    case kAmount:
        if (event == GuiEvent::EditBoxString)
            submit();
        return;
    case kOk:
        if (event == GuiEvent::ButtonClicked)
            submit();
        return;
    case kCancel:
        if (event == GuiEvent::ButtonClicked)
            ClosePopup(this);
        return;
    default:
        // Events of other controls keep the base dialog's handling.
        CDXUTDialog::sendEvent(event, byUser, control);
        return;
    }
}
