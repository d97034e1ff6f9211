/*
 * Lets the player choose the settings and stakes of a match and hands the resulting InviteData to
 * callback. setupAiMatch or setupInvitation first builds mInvite from the remembered setup and the
 * two players, then shows the popup. Becoming visible copies mInvite into the combo boxes, which
 * hold the choices from then on, until accept reads them back. A tournament invitation instead
 * takes its settings from the tournament data and passes through accept without being read back or
 * saved. Wagers are typed in whole coins but kept in hundredths.
 */
#include "screens/DlgGameSetup.h"
#include "screens/DialogText.h"

#include "framework/Settings.h"
#include "gfx/Device.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/RkScreen.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace {

// Settings the player can change in ordinary matches and that a tournament locks. The AI level is
// left out because followRules alone decides whether it is enabled.
constexpr int kSettingBoxes[] = {DlgGameSetup::kCourt,    DlgGameSetup::kDrag,     DlgGameSetup::kRules,
                                 DlgGameSetup::kGravity,  DlgGameSetup::kRotation, DlgGameSetup::kMaxScore,
                                 DlgGameSetup::kStartDelay};
// Shown for invitations and hidden against the computer. The start delay belongs here because it
// exists to let others place bets; it is also in the table above, as visibility and enabling are
// switched separately.
constexpr int kWagerControls[] = {DlgGameSetup::kMyBetLabel,    DlgGameSetup::kOtherBetLabel,
                                  DlgGameSetup::kMyWager,       DlgGameSetup::kOtherWager,
                                  DlgGameSetup::kMyMax,         DlgGameSetup::kOtherMax,
                                  DlgGameSetup::kStartDelay,    DlgGameSetup::kStartDelayLabel};

void SetControlVisible(CDXUTDialog& d, int id, bool visible)
{
    if (CDXUTControl* c = d.getControlById(id))
        c->setVisible(visible);
}

void SetStaticText(CDXUTDialog& d, int id, const std::wstring& text)
{
    if (CDXUTStatic* s = d.getStatic(id))
        s->setText(text);
}

// Items are added in the order of the setting's values, so an item's index is the value stored in
// InviteData. Reordering or inserting entries would change the meaning of saved and exchanged
// setups. With a count of 0 the box stays empty for the caller to fill.
CDXUTComboBox* Combo(CDXUTDialog& d, int id, int x, int y, std::wstring (*text)(uint8_t), int count)
{
    CDXUTComboBox* c = nullptr;
    d.addComboBox(id, x, y, 160, 30, 0, false, &c);
    c->setFont(3);
    for (int i = 0; i < count; ++i)
        c->addItem(text ? text(static_cast<uint8_t>(i)).c_str() : L"", static_cast<uintptr_t>(i));
    return c;
}

CDXUTEditBox* WagerBox(CDXUTDialog& d, int id, int x, bool isDefault)
{
    CDXUTEditBox* e = nullptr;
    d.addEditBox(id, L"0", x, 114, 55, 40, isDefault, &e);
    e->setFont(7);
    e->setLimits(3, EditInputMode::Integer);
    e->setFillColor(UiColor(26));
    e->setTextColor(UiColor(2));
    e->setCaretColor(UiColor(27));
    e->setFrameVisible(false);
    // Selecting the whole text on focus lets the first key typed replace the old amount.
    e->setSelectAllOnFocus(true);
    return e;
}

// A missing box or an empty selection gives the fallback. accept passes the value already in
// mInvite, so such a setting keeps its value.
int ComboIndex(CDXUTDialog& d, int id, int fallback)
{
    CDXUTComboBox* c = d.getComboBox(id);
    const int index = c ? c->getSelectedIndex() : -1;
    return index < 0 ? fallback : index;
}

// Setting values come from storage or tournament data, so one outside the list is ignored and the
// box keeps its selection. For the three max score entries, 0 to 2 are accepted and 3 is not.
void SelectIndex(CDXUTDialog& d, int id, int index)
{
    if (CDXUTComboBox* c = d.getComboBox(id))
        if (index >= 0 && static_cast<UINT>(index) < c->getNumItems())
            c->setSelectedByIndex(static_cast<UINT>(index));
}

}  // namespace

DlgGameSetup::DlgGameSetup() = default;
DlgGameSetup::~DlgGameSetup() = default;

void DlgGameSetup::createControls()
{
    setLocation(187, 84);
    setSize(650, 600);
    enableKeyboardInput(true);
    setBackgroundImage(L"Art\\bgGameSetup.png");
    setFont(0, L"Final Frontier", 20, 700);
    setFont(1, L"Final Frontier", 18, 700);
    setFont(2, L"Century Gothic", 22, 400);
    setFont(3, L"Century Gothic", 22, 400);
    setFont(4, L"Tahoma", 20, 400);
    setFont(5, L"Algerian", 26, 400);
    setFont(6, L"Tahoma", 20, 700);
    setFont(7, L"Lucida Sans", 20, 700);
    setFont(8, L"Century Gothic", 20, 700);

    using gfx::DT_CENTER;
    using gfx::DT_LEFT;
    using gfx::DT_RIGHT;
    using gfx::DT_VCENTER;
    using gfx::DT_WORDBREAK;
    screens::AddText(*this, kMyName, L"", 0, 80, 325, 40, 5, 2, DT_CENTER | DT_VCENTER);
    screens::AddText(*this, kOtherName, L"", 325, 80, 325, 40, 5, 2, DT_CENTER | DT_VCENTER);
    screens::AddText(*this, kMyBetLabel, L"bets \u00A2", 0, 114, 135, 40, 8, 0, DT_RIGHT | DT_VCENTER);
    WagerBox(*this, kMyWager, 135, true);
    // Placeholder text; setupInvitation replaces it with the player's real limit or, for a
    // tournament, with "victories".
    screens::AddText(*this, kMyMax, L"(max 113)", 195, 114, 125, 40, 8, 0, DT_LEFT | DT_VCENTER);
    screens::AddText(*this, kOtherBetLabel, L"bets \u00A2", 325, 114, 135, 40, 8, 0, DT_RIGHT | DT_VCENTER);
    WagerBox(*this, kOtherWager, 460, false);
    screens::AddText(*this, kOtherMax, L"(max 113)", 520, 114, 125, 40, 8, 0, DT_LEFT | DT_VCENTER);

    // Captions that are never looked up again share id 0.
    screens::AddText(*this, 0, L"game rules", 0, 172, 135, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kRules, 135, 172, &RulesText, 2);
    screens::AddText(*this, 0, L"air resistance", 325, 172, 130, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kDrag, 455, 172, &DragText, 3)->setSelectedByIndex(1);
    screens::AddText(*this, 0, L"court type", 0, 200, 135, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kCourt, 135, 200, &CourtText, 6);
    screens::AddText(*this, 0, L"gravity", 325, 200, 130, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kGravity, 455, 200, &GravityText, 2);
    screens::AddText(*this, 0, L"rotation", 0, 228, 135, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kRotation, 135, 228, &OnOffText, 2);
    screens::AddText(*this, 0, L"max score", 325, 228, 130, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kMaxScore, 455, 228, &MaxScoreText, 3);
    screens::AddText(*this, kAiLevelLabel, L"AI Level", 0, 256, 135, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    // The levels have no text function, so the box is made empty and filled by hand. Their
    // positions 0 to 2 are the numbers exchanged with GetAIDifficulty and SetAIDifficulty.
    CDXUTComboBox* level = Combo(*this, kAiLevel, 135, 256, nullptr, 0);
    level->addItem(L"Novice", 0);
    level->addItem(L"Intermediate", 1);
    level->addItem(L"Ace", 2);
    screens::AddText(*this, kStartDelayLabel, L"start delay", 325, 256, 130, 30, 2, 21, DT_RIGHT | DT_VCENTER);
    Combo(*this, kStartDelay, 455, 256, &GameWaitText, 4);

    // Starts below the last row of settings (which ends at 286): four lines of help fit
    // between that row and the controls picture.
    screens::AddText(*this, kHeader, L"", 43, 286, 305, 80, 4, 0, DT_VCENTER | DT_WORDBREAK);
    CDXUTButton* b = nullptr;
    addButton(kOk, L"Ok", 363, 316, 120, 40, 0, true, &b);
    ApplyFrameStyle(3, b, 0, 1);
    b->setSounds(3, 5);
    addButton(kCancel, L"Cancel", 493, 316, 120, 40, 0, false, &b);
    ApplyFrameStyle(0, b, 0, 1);
    b->setSounds(3, 6);
    CDXUTStatic* picture = nullptr;
    addStatic(kControlsPicture, L"", 173, 366, 400, 220, false, &picture);
    screens::AddText(*this, 0, L"press ENTER\r\nto chat \r\nduring game", 35, 396, 140, 80, 3, 0, DT_VCENTER);

    // Gives the dialog a usable invitation even before one of the setup methods has run.
    mInvite = InviteData();
    LoadGameSetup(mInvite);
}

void DlgGameSetup::setupAiMatch(RkScreen* screen)
{
    // Starting from a fresh record keeps ids, wagers and tournament data of an earlier invitation
    // out of this match; the remembered settings are loaded on top.
    mInvite = InviteData();
    LoadGameSetup(mInvite);
    for (int id : kWagerControls)
        SetControlVisible(*this, id, false);
    SetControlVisible(*this, kAiLevelLabel, true);
    SetControlVisible(*this, kAiLevel, true);
    screens::ScreenLinks& links = screens::Links();
    const std::optional<screens::LobbyPerson> me = links.lobbyFindPlayer(links.myPlayerId());
    // Without a lobby entry for the own player, the display name is used instead of the lobby
    // name. Only the lobby name needs converting from Windows-1252.
    SetStaticText(*this, kMyName, me ? platform::FromWindows1252(me->name) : links.myDisplayName());
    SetStaticText(*this, kOtherName, AiPlayerName);
    mOtherName.clear();
    mOther = PlayerData();
    mOther.playerId = AiPlayerId;
    mInvite.gameId = LocalAiGameId;
    mInvite.sender.playerId = links.myPlayerId();
    // accept recognises a match against the computer by this receiver id and then skips the wager
    // checks.
    mInvite.receiver.playerId = AiPlayerId;
    // An earlier tournament invitation may have locked these boxes.
    for (int id : kSettingBoxes)
        setControlEnabled(id, true);
    if (screen)
        screen->showPopup(this);
}

void DlgGameSetup::setupInvitation(RkScreen* screen, const std::string& myName, const PlayerData& me,
                                   const std::string& otherName, const PlayerData& other, bool tournament)
{
    mInvite = InviteData();
    LoadGameSetup(mInvite);
    for (int id : kWagerControls)
        SetControlVisible(*this, id, true);
    SetControlVisible(*this, kAiLevelLabel, false);
    SetControlVisible(*this, kAiLevel, false);
    SetStaticText(*this, kMyName, platform::FromWindows1252(myName));
    SetStaticText(*this, kOtherName, platform::FromWindows1252(otherName));
    // The names are kept in their Windows-1252 form and converted only for display. The copies of
    // both players' data supply the coin limits when accept checks the wagers.
    mMyName = myName;
    mMe = me;
    mOtherName = otherName;
    mOther = other;
    CDXUTEditBox* myBox = getEditBox(kMyWager);
    CDXUTEditBox* otherBox = getEditBox(kOtherWager);

    if (tournament) {
        const wchar_t* caption = L"Error Sending Tournament Invitation";
        // Both players need a tournament id. This and the next check return before showPopup, so a
        // refused tournament invitation shows only the message box.
        if (me.tournamentId == NoId || other.tournamentId == NoId) {
            platform::MessageBox(L"Invalid tournament ID's. Please try to login again.", caption, MB_OK);
            return;
        }
        const TournamentData* t = screens::Links().findTournament(me.tournamentId);
        if (!t) {
            platform::MessageBox(L"Tournament data no available. Please try to login again.", caption, MB_OK);
            return;
        }
        // The remembered setup can bring wagers with it, but in a tournament the stake is the
        // victory value, so they are cleared.
        mInvite.sender.wager = Coin(0);
        mInvite.receiver.wager = Coin(0);
        mInvite.sender.tournamentId = me.tournamentId;
        mInvite.receiver.tournamentId = other.tournamentId;
        mInvite.sender.worth = me.victoryValue;
        mInvite.receiver.worth = other.victoryValue;
        // These replace the remembered settings, which were loaded first. The boxes are locked
        // further down, so what the player sees is what the tournament prescribes.
        mInvite.court = t->court;
        mInvite.drag = t->drag;
        mInvite.rules = t->rules;
        mInvite.gravity = t->gravity;
        mInvite.rotation = t->rotation;
        mInvite.maxScore = t->maxScore;
        mInvite.gameWait = t->gameWait;
        SetStaticText(*this, kMyBetLabel, L"worth");
        SetStaticText(*this, kOtherBetLabel, L"worth");
        SetStaticText(*this, kMyMax, L"victories");
        SetStaticText(*this, kOtherMax, L"victories");
        if (myBox) {
            // The wager boxes serve as plain displays here: a victory value of 3 reads "worth 3
            // victories".
            myBox->setText(std::to_wstring(me.victoryValue));
            myBox->setEnabled(false);
        }
        if (otherBox) {
            otherBox->setText(std::to_wstring(other.victoryValue));
            otherBox->setEnabled(false);
        }
    } else {
        mInvite.sender.tournamentId = NoId;
        mInvite.receiver.tournamentId = NoId;
        mInvite.sender.worth = 0;
        mInvite.receiver.worth = 0;
        SetStaticText(*this, kMyBetLabel, L"bets \u00A2");
        SetStaticText(*this, kOtherBetLabel, L"bets \u00A2");
        // Shows the same spendable amount that accept later uses as the upper limit.
        SetStaticText(*this, kMyMax, fmt::format(L"({})", me.spendableCoins().whole()));
        SetStaticText(*this, kOtherMax, fmt::format(L"({})", other.spendableCoins().whole()));
        if (myBox) {
            // The controls are reused between invitations, so the tournament branch's disabling
            // has to be undone.
            myBox->setEnabled(true);
            myBox->setText(std::to_wstring(mInvite.sender.wager.whole()));
        }
        if (otherBox) {
            otherBox->setEnabled(true);
            otherBox->setText(std::to_wstring(mInvite.receiver.wager.whole()));
        }
        if (myBox)
            requestFocus(myBox);
    }
    // The identity fields are set after the remembered setup is loaded, so nothing from it can
    // stand in for them. The new invitation has neither an invitation id nor a game id yet.
    mInvite.invitationId = NoId;
    mInvite.gameId = NoId;
    mInvite.state = New;
    mInvite.sender.playerId = me.playerId;
    mInvite.receiver.playerId = other.playerId;
    for (int id : kSettingBoxes)
        setControlEnabled(id, !tournament);
    if (screen)
        screen->showPopup(this);
}

// The reverse of the block in accept that reads the boxes; a new setting has to be added to both.
void DlgGameSetup::selectSettings()
{
    SelectIndex(*this, kCourt, mInvite.court);
    SelectIndex(*this, kDrag, mInvite.drag);
    SelectIndex(*this, kRules, mInvite.rules);
    SelectIndex(*this, kGravity, mInvite.gravity);
    SelectIndex(*this, kRotation, mInvite.rotation);
    SelectIndex(*this, kMaxScore, mInvite.maxScore);
    SelectIndex(*this, kStartDelay, mInvite.gameWait);
}

void DlgGameSetup::followRules()
{
    // Rules 1, the competition rules, fix the AI at Intermediate and lock the box. Other rules
    // bring back the stored difficulty. With Ace stored, switching to competition shows
    // Intermediate, and switching back shows Ace again, because accept stores the level only under
    // rules 0.
    if (ComboIndex(*this, kRules, 0) == 1) {
        SelectIndex(*this, kAiLevel, 1);
        setControlEnabled(kAiLevel, false);
    } else {
        SelectIndex(*this, kAiLevel, GetAIDifficulty());
        setControlEnabled(kAiLevel, true);
    }
}

void DlgGameSetup::updateControlsPicture()
{
    CDXUTStatic* picture = getStatic(kControlsPicture);
    if (!picture)
        return;
    // Competition rules have their own controls picture whatever the camera mode, so they are
    // tested before it.
    if (ComboIndex(*this, kRules, 0) == 1)
        picture->setBackground(L"Art\\picCompetitionControls.png");
    else if (IsCameraModeSelectiveA())
        picture->setBackground(L"Art\\picBasicControlsA.png");
    else if (IsCameraModeSelectiveB())
        picture->setBackground(L"Art\\picBasicControlsB.png");
    else
        picture->setBackground(L"Art\\picBasicControls.png");
}

void DlgGameSetup::setVisible(bool visible)
{
    CDXUTDialog::setVisible(visible);
    if (!visible)
        return;
    // The order matters: followRules and updateControlsPicture both read the rules box, which
    // selectSettings has just set. updateHeader clears help text left from the last time.
    selectSettings();
    followRules();
    updateControlsPicture();
    updateHeader();
}

// The header line doubles as the help line, so this also restores it when the mouse leaves a
// control.
void DlgGameSetup::updateHeader()
{
    SetStaticText(*this, kHeader, mInvite.isTournament() ? L"this is a TOURNAMENT GAME invitation!" : L"");
}

// An empty result means that the control has no help, and showHelpText relies on that to leave the
// line alone.
std::wstring DlgGameSetup::helpText(int controlId)
{
    switch (controlId) {
    case kMyWager:
        return L"Propose your wager. If you win, you gain both coins and experience points";
    case kOtherWager:
        return L"Propose opponent's wager.";
    case kDrag:
        return L"Higher settings reduce air resistance, which makes the ball fly faster.";
    case kRules:
        return L"Competition rules allow you to turn and swing the paddle. Do not hit the top laser. Do not hit the "
               L"bottom during your serve.";
    case kGravity:
        return L"Choose whether to have a small amount of gravity.";
    case kCourt:
        return L"Choose from different shapes and sizes.";
    case kRotation:
        return L"Choose whether the court will slowly rotate (advanced!)";
    case kMaxScore:
        return L"Choose number of points needed to win.";
    case kStartDelay:
        return L"Choose a wait period to let others place bets on your game.";
    case kAiLevel:
        return L"AI catches better at higher difficulty.";
    default:
        return L"";
    }
}

void DlgGameSetup::showHelpText(int controlId)
{
    const std::wstring text = helpText(controlId);
    // Controls without a help text leave the line as it is.
    if (!text.empty())
        SetStaticText(*this, kHeader, text);
}

void DlgGameSetup::accept()
{
    bool saveWagers = false;
    // Tournament invitations skip straight to closing, because their settings and stakes were
    // fixed in setupInvitation.
    if (!mInvite.isTournament()) {
        if (mInvite.receiver.playerId == AiPlayerId) {
            // Under competition rules the box shows the forced level, which must not overwrite the
            // player's own choice.
            if (ComboIndex(*this, kRules, 0) == 0)
                SetAIDifficulty(ComboIndex(*this, kAiLevel, GetAIDifficulty()));
        } else {
            CDXUTEditBox* myBox = getEditBox(kMyWager);
            CDXUTEditBox* otherBox = getEditBox(kOtherWager);
            // Whole coins become hundredths: an entry of 113 gives 11300. The 64-bit product
            // cannot overflow, and the range checks run before it is narrowed to 32 bits. With
            // 15050 spendable, 150 coins (15000) pass and 151 (15100) are refused. A missing box
            // counts as 0.
            const int64_t mine = int64_t(myBox ? myBox->getInt() : 0) * 100;
            const int64_t theirs = int64_t(otherBox ? otherBox->getInt() : 0) * 100;
            const Coin myCoins = mMe.spendableCoins();
            const Coin otherCoins = mOther.spendableCoins();
            if (mine < 0 || mine > myCoins.amount) {
                platform::MessageBox(fmt::format(L"your wager must be between 0 and {}", myCoins.whole()),
                                     L"Check your entry", MB_OK);
                // A refused entry leaves the popup open for correction. Both amounts are checked
                // before either is written, so mInvite is still unchanged.
                return;
            }
            if (theirs < 0 || theirs > otherCoins.amount) {
                platform::MessageBox(fmt::format(L"proposal to {} must be between 0 and {}",
                                                 platform::FromWindows1252(mOtherName), otherCoins.whole()),
                                     L"Check your entry", MB_OK);
                return;
            }
            mInvite.sender.wager = Coin(static_cast<int32_t>(mine));
            mInvite.receiver.wager = Coin(static_cast<int32_t>(theirs));
            // Wagers are marked for saving only if both boxes could really be edited. Against the
            // computer the flag stays false, so that match does not put its wagers in place of the
            // remembered ones.
            saveWagers = myBox && otherBox && myBox->getEnabled() && myBox->getVisible() && otherBox->getEnabled() &&
                         otherBox->getVisible();
        }
        mInvite.court = static_cast<uint8_t>(ComboIndex(*this, kCourt, mInvite.court));
        mInvite.drag = static_cast<uint8_t>(ComboIndex(*this, kDrag, mInvite.drag));
        mInvite.rules = static_cast<uint8_t>(ComboIndex(*this, kRules, mInvite.rules));
        mInvite.gravity = static_cast<uint8_t>(ComboIndex(*this, kGravity, mInvite.gravity));
        mInvite.rotation = static_cast<uint8_t>(ComboIndex(*this, kRotation, mInvite.rotation));
        mInvite.maxScore = static_cast<uint8_t>(ComboIndex(*this, kMaxScore, mInvite.maxScore));
        mInvite.gameWait = static_cast<uint8_t>(ComboIndex(*this, kStartDelay, mInvite.gameWait));
        SaveGameSetup(mInvite, saveWagers);
    }
    // Closed before the callback runs, so the owner's handler starts with this popup already out
    // of the way.
    ClosePopup(this);
    if (callback)
        callback->invoke(mInvite);
}

void DlgGameSetup::sendEvent(UINT event, bool byUser, CDXUTControl* control)
{
    if (!control)
        return;
    // Hover events are handled before the switch on the id, so every control can show its help,
    // including those whose cases return early.
    if (event == GuiEvent::MouseEnter) {
        showHelpText(control->getID());
        return;
    }
    if (event == GuiEvent::MouseLeave) {
        updateHeader();
        return;
    }
    const int id = control->getID();
    switch (id) {
    case kMyWager:
    case kOtherWager:
    case kOk:
        // An edit box sends EditBoxString when Enter is pressed, so Enter in a wager box accepts
        // just like the Ok button.
        if (event == GuiEvent::ButtonClicked || event == GuiEvent::EditBoxString)
            accept();
        return;
    case kRules:
        if (event == GuiEvent::ComboBoxSelectionChanged && getVisible()) {
            // Only a change by the user adjusts the AI level here. When selectSettings changes the
            // box from code, setVisible calls followRules itself afterwards. The picture is
            // refreshed in either case.
            if (byUser)
                followRules();
            updateControlsPicture();
        }
        return;
    case kCancel:
        if (event == GuiEvent::ButtonClicked)
            ClosePopup(this);
        return;
    // These need no reaction while the popup is open; accept reads their boxes at the end.
    case kCourt:
    case kAiLevel:
        return;
    default:
        CDXUTDialog::sendEvent(event, byUser, control);
        return;
    }
}
