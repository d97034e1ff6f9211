/*
 * Shows one GameRecord in a fixed set of controls and opens the wager dialog when a BET button is
 * clicked. showGame does the full refresh and keeps only a pointer to the record, which
 * updateTimer and sendEvent read later, so the record must stay alive while the banner shows it.
 * Hiding the banner drops that pointer, and the timer and buttons then do nothing. createControls
 * has to run first, because it makes the controls that the other methods fill.
 */
#include "screens/DlgGameBanner.h"
#include "screens/DialogText.h"

#include "framework/RkNumeric.h"
#include "gfx/Device.h"
#include "platform/Text.h"
#include "screens/DlgWager.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/GuiServices.h"
#include "ui/RkScreen.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <optional>

namespace {

// The colour is an index resolved by UiColor and the font is a slot number filled in
// createControls, so renumbering a slot there changes the lines written here.
void SetLine(CDXUTDialog& d, int id, const std::wstring& text, int color, UINT font)
{
    if (CDXUTStatic* s = d.getStatic(id)) {
        s->setText(text);
        s->setTextColor(UiColor(color));
        s->setFont(font);
    }
}

void SetVisible(CDXUTDialog& d, int id, bool visible)
{
    if (CDXUTControl* c = d.getControlById(id))
        c->setVisible(visible);
}

void FillBettors(CDXUTListBox* list, const PlayerGameData& side)
{
    if (!list)
        return;
    // The list is rebuilt on each refresh, so the scroll position is saved and put back to keep
    // the reader's place. Clamping comes last because the new list may be shorter: position 5 no
    // longer fits a list of three rows.
    CDXUTScrollBar& bar = list->getScrollBar();
    const int position = bar.getTrackPos();
    list->removeAllItems();
    screens::ScreenLinks& links = screens::Links();
    for (const SpectatorBet& bet : side.wagers) {
        const std::wstring row = fmt::format(L"\u00A2{}  {}", bet.amount.whole(), links.lobbyPlayerName(bet.bettorId));
        // The bettor's id travels with the row as its item data, as the visible text holds only
        // the amount and the name.
        list->addItem(row.c_str(), static_cast<uintptr_t>(bet.bettorId));
    }
    bar.setTrackPos(position);
    bar.clampPosition();
}

}  // namespace

// The smaller total becomes the 1.00 side and is also the divisor, so it is the one tested for
// zero. Totals of 500 and 1250 give "1.00:2.50", 1250 and 500 give "2.50:1.00", and equal non-zero
// totals give "1.00:1.00". With 0 on both sides the second return applies and yields "n/a". The
// doubles keep the fraction that integer division would lose.
std::wstring OddsText(int32_t senderTotal, int32_t receiverTotal)
{
    const double s = senderTotal, r = receiverTotal;
    if (senderTotal < receiverTotal)
        return senderTotal == 0 ? L"n/a" : fmt::format(L"1.00:{:.2f}", r / s);
    return receiverTotal == 0 ? L"n/a" : fmt::format(L"{:.2f}:1.00", s / r);
}

void DlgGameBanner::createControls()
{
    setLocation(320, 70);
    setSize(670, 153);
    for (UINT slot : {0u, 3u})
        setFont(slot, L"LCD", 20, 700);
    setFont(1, L"LCD", 18, 700);
    setFont(2, L"LCD", 24, 700);
    setFont(4, L"LCD", 14, 700);
    setFont(5, L"LCD", 40, 700);

    using gfx::DT_CENTER;
    using gfx::DT_VCENTER;
    screens::AddText(*this, kSettings, L"n/a", 146, 6, 377, 12, 4, 8, DT_CENTER | DT_VCENTER);
    screens::AddText(*this, kSenderName, L"n/a", 3, 4, 135, 26, 2, 7, DT_CENTER | DT_VCENTER);
    CDXUTButton* b = nullptr;
    addButton(kSenderBet, L"BET", 38, 125, 80, 30, 0, false, &b);
    ApplyFrameStyle(0, b, 0, 1);
    screens::AddText(*this, kReceiverName, L"n/a", 530, 4, 135, 26, 2, 7, DT_CENTER | DT_VCENTER);
    addButton(kReceiverBet, L"BET", 555, 125, 80, 30, 0, false, &b);
    ApplyFrameStyle(0, b, 0, 1);
    screens::AddText(*this, kOdds, L"1:1", 258, 29, 152, 22, 2, 2, DT_CENTER);
    // As tall as its 24 px face: a 20 px box cut the count's lower part off.
    screens::AddText(*this, kTimer, L"-60s", 285, 60, 100, 24, 2, 23, DT_CENTER);
    screens::AddText(*this, kScore, L"0:0", 285, 90, 100, 40, 5, 2, DT_CENTER);
    screens::AddText(*this, kSenderCoins, L"", 147, 29, 102, 22, 2, 23, DT_CENTER);
    screens::AddText(*this, kReceiverCoins, L"", 420, 29, 102, 22, 2, 23, DT_CENTER);
    addListBox(kSenderBettors, 3, 42, 136, 75, 0, &mSenderBettors);
    addListBox(kReceiverBettors, 530, 42, 136, 75, 0, &mReceiverBettors);
    // Both lists are used here without a null check, so this loop must stay after the two
    // addListBox calls that set the pointers.
    for (CDXUTListBox* list : {mSenderBettors, mReceiverBettors}) {
        list->setFont(3);
        list->setTextColor(UiColor(7));
        list->setBackgroundColor(0x00000000);
    }
    screens::AddText(*this, kSenderServes, L"*server*", 142, 65, 120, 20, 4, 8, DT_CENTER);
    screens::AddText(*this, kSenderState, L"n/a", 142, 85, 120, 20, 2, 23, DT_CENTER);
    screens::AddText(*this, kSenderSpeed, L"n/a", 142, 105, 120, 20, 2, 23, DT_CENTER);
    screens::AddText(*this, kSenderSpin, L"n/a", 142, 125, 120, 20, 2, 23, DT_CENTER);
    screens::AddText(*this, kReceiverServes, L"*server*", 395, 65, 120, 20, 4, 8, DT_CENTER);
    screens::AddText(*this, kReceiverState, L"n/a", 395, 85, 120, 20, 2, 23, DT_CENTER);
    screens::AddText(*this, kReceiverSpeed, L"n/a", 395, 105, 120, 20, 2, 23, DT_CENTER);
    screens::AddText(*this, kReceiverSpin, L"n/a", 395, 125, 120, 20, 2, 23, DT_CENTER);
    mGame = nullptr;
}

// Hiding forgets the game, so a record that the lobby later drops is not read through this banner.
// showGame sets the pointer before it shows the banner.
void DlgGameBanner::setVisible(bool visible)
{
    CDXUTDialog::setVisible(visible);
    if (visible)
        screens::Links().lobbySelectBackground(1);
    else
        mGame = nullptr;
}

void DlgGameBanner::updateTimer()
{
    if (!mGame)
        return;
    if (CDXUTStatic* s = getStatic(kTimer))
        s->setText(std::to_wstring(static_cast<int>(mGame->startTimer)));
    // The timer counts on in whole seconds: the next frame is wanted when the number shown
    // turns (a waiting one stops short of 0).
    const double t = mGame->startTimer;
    // Between -1 and 0 the cast already shows 0, so no frame is requested there.
    if (getVisible() && (t >= 0.0 || t <= -1.0)) {
        // The cast to int cuts towards zero, hence ceil below zero and floor plus one above. At
        // -12.4 the text is -12 and toNext is 0.4; at 3.2 the text is 3 and toNext is 0.8. The
        // extra 0.01 lands just past the boundary, because at exactly -12.0 the text would still
        // be -12.
        const double toNext = (t < 0.0 ? std::ceil(t) : std::floor(t) + 1.0) - t;
        GuiRequestFrameAt(GuiGetServices().absoluteTime() + toNext + 0.01);
    }
}

void DlgGameBanner::showGame(const GameRecord* game)
{
    if (!game) {
        mGame = nullptr;
        setVisible(false);
        return;
    }
    screens::ScreenLinks& links = screens::Links();
    const std::optional<screens::LobbyPerson> sender = links.lobbyFindPlayer(game->invite.sender.playerId);
    const std::optional<screens::LobbyPerson> receiver = links.lobbyFindPlayer(game->invite.receiver.playerId);
    // Remembered only once both players are found, so the BET buttons never act on a game the
    // banner does not show.
    if (!sender || !receiver)
        return;
    mGame = game;

    if (CDXUTStatic* s = getStatic(kSettings))
        s->setText(game->invite.settingsText(false));
    if (CDXUTStatic* s = getStatic(kSenderName))
        s->setText(platform::FromWindows1252(sender->name));
    if (CDXUTStatic* s = getStatic(kReceiverName))
        s->setText(platform::FromWindows1252(receiver->name));
    // Reads mGame, so it has to follow the assignment above.
    updateTimer();
    const PlayerGameData& sd = game->senderData;
    const PlayerGameData& rd = game->receiverData;
    if (CDXUTStatic* s = getStatic(kScore))
        s->setText(fmt::format(L"{}:{}", int(sd.points), int(rd.points)));
    if (CDXUTStatic* s = getStatic(kSenderCoins))
        s->setText(fmt::format(L"\u00A2{}", Coin(sd.wagerTotal).whole()));
    if (CDXUTStatic* s = getStatic(kReceiverCoins))
        s->setText(fmt::format(L"\u00A2{}", Coin(rd.wagerTotal).whole()));
    FillBettors(mSenderBettors, sd);
    FillBettors(mReceiverBettors, rd);
    if (CDXUTStatic* s = getStatic(kOdds))
        s->setText(OddsText(sd.wagerTotal, rd.wagerTotal));

    // The side that reported last gets the larger font and colour 5. The NoId test keeps an unset
    // reporter from matching an unset sender, and whenever the sender does not qualify the
    // receiver is emphasised.
    const bool senderEmphasis = game->lastReporterId == sd.playerId && sd.playerId != NoId;
    const int senderColor = senderEmphasis ? 5 : 0, receiverColor = senderEmphasis ? 0 : 5;
    const UINT senderFont = senderEmphasis ? 2 : 3, receiverFont = senderEmphasis ? 3 : 2;
    SetLine(*this, kSenderState, sd.stateText(), senderColor, senderFont);
    SetLine(*this, kReceiverState, rd.stateText(), receiverColor, receiverFont);
    struct Side {
        const PlayerGameData& data;
        int speed, spin, color;
        UINT font;
    };
    for (const Side& side : {Side{sd, kSenderSpeed, kSenderSpin, senderColor, senderFont},
                             Side{rd, kReceiverSpeed, kReceiverSpin, receiverColor, receiverFont}}) {
        // Speed and spin belong to a stroke, so in other states both lines are hidden and keep
        // their old text unseen.
        const bool shown = side.data.state == Hit || side.data.state == Miss;
        SetVisible(*this, side.speed, shown);
        SetVisible(*this, side.spin, shown);
        if (shown) {
            SetLine(*this, side.speed, fmt::format(L"{} mph", RoundToInt(side.data.ballSpeed)), side.color, side.font);
            SetLine(*this, side.spin, fmt::format(L"{} rpm", RoundToInt(side.data.ballSpin)), side.color, side.font);
        }
    }

    bool senderBet = true, receiverBet = true;
    const int32_t me = links.myPlayerId();
    // A scored point closes betting for everyone, so this test comes before the ones about who is
    // looking.
    if (game->anyPointScored()) {
        senderBet = receiverBet = false;
    } else if (me != NoId && (sd.playerId == me || rd.playerId == me)) {
        // A player of this game can bet only on himself: for the sender, the sender's button is
        // open and the receiver's closed.
        senderBet = sd.playerId == me;
        receiverBet = rd.playerId == me;
    } else {
        // An onlooker who has bet on one side can raise that bet but not back the other side too.
        // With no bet yet, both buttons stay open.
        if (sd.wagerBy(me).amount > 0)
            receiverBet = false;
        if (rd.wagerBy(me).amount > 0)
            senderBet = false;
    }
    setControlEnabled(kSenderBet, senderBet);
    setControlEnabled(kReceiverBet, receiverBet);

    SetVisible(*this, kSenderServes, game->serverId == sd.playerId);
    SetVisible(*this, kReceiverServes, game->serverId == rd.playerId);
    setVisible(true);
}

void DlgGameBanner::sendEvent(UINT event, bool byUser, CDXUTControl* control)
{
    if (!mGame || !control)
        return;
    const int id = control->getID();
    if (id == kSenderBet || id == kReceiverBet) {
        // Other events of the BET buttons end here as well and do not reach the base class.
        if (event != GuiEvent::ButtonClicked || !mWager)
            return;
        const int32_t playerId = id == kSenderBet ? mGame->invite.sender.playerId : mGame->invite.receiver.playerId;
        // The player is looked up again at the click, since he may have left since the banner was
        // filled; then no dialog opens.
        const std::optional<screens::LobbyPerson> player = screens::Links().lobbyFindPlayer(playerId);
        if (player)
            mWager->show(mGame->invite.gameId, player->name, player->data);
        return;
    }
    CDXUTDialog::sendEvent(event, byUser, control);
}
