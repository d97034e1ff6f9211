/*
 * Builds the banner's controls from one table, then fills them from a LobbyPlayer and turns clicks
 * on them into lobby actions. createControls must run first, because the other methods find their
 * controls by id. showPlayer is the central step: it keeps the player in mPlayer, writes the
 * fields for the checked tab, decides whether a game may be proposed, and shows the dialog. The
 * ping, Wake and event methods then work on mPlayer, which is null while no player is shown.
 * Switching tabs goes back through showPlayer.
 */
#include "screens/DlgBanner.h"

#include "framework/RkNumeric.h"
#include "screens/ScrnLobby.h"
#include "ui/DXUTControls.h"
#include "ui/GuiServices.h"
#include "ui/RkScreen.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats like printf into a wide string. The result must fit in 512 characters with its
// terminator; vswprintf returns a negative number for longer text or a conversion error, and the
// caller then gets an empty string, not a cut one.
std::wstring Format(const wchar_t* format, ...)
{
    wchar_t buffer[512];
    va_list args;
    va_start(args, format);
    // The size is counted in wide characters, not bytes, hence the division.
    const int n = std::vswprintf(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

// One row of the control table: id, kind, text, rectangle, tab page, font, colour, format.
enum class Kind { Static, Button, Radio };
// Font, colour and format apply to Static rows, and font and colour to Radio rows too; Button rows
// ignore all three. A Static or Radio row needs a real font slot, and a Radio row a real colour
// index, because -1 is replaced for Static colours alone. Page 0 marks a control that belongs to
// neither tab.
struct ControlRow {
    int id;
    Kind kind;
    const wchar_t* text;
    int x, y, w, h;
    uintptr_t page;
    int font;  // -1: the dialog's first
    int color; // UI colour index, -1: the values' colour
    DWORD format;
};

// Replaces a negative colour in Static rows: the level value (-1) gets 24, while its caption keeps
// 8.
constexpr int kValueColor = 24;

} // namespace

void DlgBanner::createControls()
{
    setLocation(kX, kY);
    setSize(kWidth, kHeight);
    setFont(0, L"LCD", 20, 700);
    setFont(1, L"LCD", 18, 700);
    setFont(2, L"LCD", 26, 700);
    setFont(3, L"LCD", 20, 700);
    setFont(4, L"LCD", 16, 400);

    const DWORD left = gfx::DT_LEFT | gfx::DT_VCENTER;
    const DWORD right = gfx::DT_RIGHT | gfx::DT_VCENTER;
    const DWORD centre = gfx::DT_CENTER | gfx::DT_VCENTER;
    // Rows with id 0 are fixed captions that are not looked up again. Positions count from the
    // banner's own corner, so Wake, given as 875 across the screen, lands at 875 - 320 = 555.
    const ControlRow rows[] = {
        {kName, Kind::Static, L"n/a", 5, 6, 170, 28, 0, 2, 7, centre},
        {kDetails, Kind::Button, L"Details", 180, 8, 80, 30, 0, -1, -1, 0},
        {0, Kind::Static, L"Level:", 8, 52, 70, 20, 0, 3, 8, left},
        {kLevel, Kind::Static, L"level", 78, 52, 130, 20, 0, 3, -1, left},
        {0, Kind::Static, L"Exp:", 8, 72, 70, 20, 0, 3, 8, left},
        {kExperience, Kind::Static, L"0", 78, 72, 130, 20, 0, 3, -1, left},
        {0, Kind::Static, L"Skills:", 8, 92, 70, 20, 0, 3, 8, left},
        {kSkills, Kind::Static, L"--", 78, 92, 130, 20, 0, 3, -1, left},
        {0, Kind::Static, L"Ping:", 8, 112, 70, 20, 0, 3, 8, left},
        {kPing, Kind::Static, L"--", 78, 112, 130, 20, 0, 3, -1, left},
        {kGoldPicture, Kind::Static, L"", 232, 50, 30, 25, 0, 3, -1, left},
        {kGoldCount, Kind::Static, L"", 182, 50, 50, 25, 0, 3, 5, right},
        {kSilverPicture, Kind::Static, L"", 232, 75, 30, 25, 0, 3, -1, left},
        {kSilverCount, Kind::Static, L"", 182, 75, 50, 25, 0, 3, 5, right},
        {kBronzePicture, Kind::Static, L"", 232, 100, 30, 25, 0, 3, -1, left},
        {kBronzeCount, Kind::Static, L"", 182, 100, 50, 25, 0, 3, 5, right},
        {kTrainingTab, Kind::Radio, L"Training", 300, 20, 130, 20, kTrainingPage, 1, 2, 0},
        {kTournamentTab, Kind::Radio, L"Tournament", 430, 20, 170, 20, kTournamentPage, 1, 2, 0},
        {0, Kind::Static, L"Coins", 295, 50, 150, 20, kTrainingPage, 3, 8, left},
        {kCoins, Kind::Static, L"n/a", 445, 50, 100, 20, kTrainingPage, 3, -1, left},
        {0, Kind::Static, L"  -daily/stored", 295, 70, 150, 20, kTrainingPage, 4, 8, left},
        {kDailyStored, Kind::Static, L"n/a", 445, 70, 100, 20, kTrainingPage, 4, -1, left},
        {0, Kind::Static, L"Exp Rank", 295, 90, 150, 20, kTrainingPage, 3, 8, left},
        {kExpRank, Kind::Static, L"n/a", 445, 90, 100, 20, kTrainingPage, 3, -1, left},
        {0, Kind::Static, L"To Next Level", 295, 110, 150, 20, kTrainingPage, 3, 8, left},
        {kToNextLevel, Kind::Static, L"n/a", 445, 110, 100, 20, kTrainingPage, 3, -1, left},
        {kWake, Kind::Button, L"Wake", 875 - kX, 84, 92, 30, kTrainingPage, -1, -1, 0},
        {kTournamentName, Kind::Static, L"", 260, 45, 200, 20, kTournamentPage, 3, 24, right},
        {kTournamentEnd, Kind::Static, L"", 480, 45, 200, 20, kTournamentPage, 3, 23, left},
        {kEnterTournament, Kind::Button, L"Enter A Tournament", 340, 60, 280, 20, 0, -1, -1, 0},
        {kRankLabel, Kind::Static, L"Rank", 290, 69, 110, 20, kTournamentPage, 3, 23, left},
        {kRank, Kind::Static, L"", 400, 69, 50, 20, kTournamentPage, 3, -1, left},
        {kVictoriesLabel, Kind::Static, L"Victories", 290, 89, 110, 20, kTournamentPage, 3, 23, left},
        {kVictories, Kind::Static, L"", 400, 89, 50, 20, kTournamentPage, 3, -1, left},
        {kBattlesLabel, Kind::Static, L"# Battles", 490, 69, 110, 20, kTournamentPage, 3, 23, left},
        {kBattles, Kind::Static, L"", 600, 69, 50, 20, kTournamentPage, 3, -1, left},
        {kVicValueLabel, Kind::Static, L"Vic Value", 490, 89, 110, 20, kTournamentPage, 3, 23, left},
        {kVictoryValue, Kind::Static, L"", 600, 89, 50, 20, kTournamentPage, 3, -1, left},
        {kRuleText, Kind::Static, L"", 290, 109, 250, 40, kTournamentPage, 3, 22, centre | gfx::DT_WORDBREAK},
        {kInvite, Kind::Button, L"Invite", 535, 119, 130, 30, 0, -1, -1, 0},
    };
    for (const ControlRow& r : rows) {
        switch (r.kind) {
        case Kind::Static: {
            CDXUTStatic* s = nullptr;
            addStatic(r.id, r.text, r.x, r.y, r.w, r.h, false, &s);
            if (!s)
                continue;
            s->setUserData(r.page);
            s->setFont(static_cast<UINT>(r.font));
            s->setTextColor(UiColor(r.color < 0 ? kValueColor : r.color));
            s->setTextFormat(r.format);
            break;
        }
        case Kind::Button: {
            CDXUTButton* b = nullptr;
            addButton(r.id, r.text, r.x, r.y, r.w, r.h, 0, false, &b);
            if (!b)
                continue;
            b->setUserData(r.page);
            // Starts hidden and lies on no tab page, so showPlayer alone decides when it appears:
            // on the Tournament tab, for the user's own entry, when no tournament is found for it.
            if (r.id == kEnterTournament) {
                ApplyFrameStyle(6, b, 0, 1);
                b->setSounds(14, 4);
                b->setVisible(false);
            } else {
                ApplyFrameStyle(r.id == kInvite ? 5 : 0, b, 0, 1);
            }
            break;
        }
        case Kind::Radio: {
            CDXUTRadioButton* radio = nullptr;
            // Both tabs share button group 0, so checking one clears the other. Training starts
            // checked.
            addRadioButton(r.id, 0, r.text, r.x, r.y, r.w, r.h, r.id == kTrainingTab, 0, false, &radio);
            if (!radio)
                continue;
            radio->setUserData(r.page);
            radio->setFont(static_cast<UINT>(r.font));
            radio->setTextColor(UiColor(r.color));
            radio->setHighlightTextColor(UiColor(r.color));
            break;
        }
        }
    }
    // The data folder's names are relative: no leading separator.
    getStatic(kGoldPicture)->setBackground(L"Art\\trophy-gold.png");
    getStatic(kSilverPicture)->setBackground(L"Art\\trophy-silver.png");
    getStatic(kBronzePicture)->setBackground(L"Art\\trophy-bronze.png");
    // No player is known yet, so the trophies stay hidden until showTrophy gets a count.
    for (int id : {kGoldPicture, kSilverPicture, kBronzePicture, kGoldCount, kSilverCount, kBronzeCount})
        getStatic(id)->setVisible(false);
    // Comes last because the controls must exist, with their page and the checked tab set, before
    // pages can be switched.
    updateRadioPages();
}

// False also when the tab control does not exist, so showPlayer then takes the Training path.
bool DlgBanner::tournamentTabChecked()
{
    CDXUTRadioButton* tab = getRadioButton(kTournamentTab);
    return tab && tab->getChecked();
}

// Hiding also forgets the player, so that later ping, Wake and click handling does not touch an
// entry that is no longer displayed. Code that shows the banner must set mPlayer itself.
void DlgBanner::setVisible(bool visible)
{
    if (visible) {
        if (gCurrentScreen)
            gCurrentScreen->selectBackground(0);
    } else {
        mPlayer = nullptr;
    }
    CDXUTDialog::setVisible(visible);
}

// No trophies hides both controls, one shows the picture alone, and more add the number: a count
// of 3 gives the picture with "3x".
void DlgBanner::showTrophy(int pictureId, int countId, int count)
{
    CDXUTStatic* number = getStatic(countId);
    CDXUTStatic* picture = getStatic(pictureId);
    if (!number || !picture)
        return;
    // Hidden first, so that a previous player's count does not remain beside a single trophy.
    number->setVisible(false);
    picture->setVisible(count >= 1);
    if (count >= 2) {
        number->setText(Format(L"%dx", count));
        number->setVisible(true);
    }
}

// Keeps the pointer without owning it, so the entry must stay alive until another player is shown
// or the banner is hidden. Calling it again with the same player refreshes the fields.
void DlgBanner::showPlayer(LobbyPlayer* player)
{
    LobbyLinks& links = GetLobbyLinks();
    mPlayer = player;
    if (!player) {
        setVisible(false);
        links.stopPinging();
        return;
    }
    LobbyPlayer* own = mLobby ? mLobby->ownEntry() : nullptr;
    // The player is not null here, so this is false when there is no own entry.
    const bool isOwn = player == own;
    const PlayerData& d = player->playerData;

    // The user's own entry is not pinged. For others, pinging starts only when the target changes,
    // so a refresh or tab switch does not restart it.
    if (isOwn)
        links.stopPinging();
    else if (links.pingTargetPlayerId() != d.playerId)
        links.startPinging(player->address, d.playerId);

    auto text = [this](int id, const std::wstring& value) {
        if (CDXUTStatic* s = getStatic(id))
            s->setText(value);
    };
    auto show = [this](int id, bool shown) {
        if (CDXUTControl* c = getControlById(id))
            c->setVisible(shown);
    };
    text(kName, player->nameText());
    text(kExperience, Format(L"%d", d.experience));
    text(kLevel, Format(L"%d", int(d.level)));
    // Power 3, size 2 and dexterity 4 read "3p/ 2s/ 4d".
    text(kSkills, Format(L"%dp/ %ds/ %dd", int(d.power), int(d.size), int(d.dexterity)));
    showTrophy(kGoldPicture, kGoldCount, d.goldTrophies);
    showTrophy(kSilverPicture, kSilverCount, d.silverTrophies);
    showTrophy(kBronzePicture, kBronzeCount, d.bronzeTrophies);

    bool inviteEnabled = true;
    // Only the checked tab's values are written, which is why a tab switch must call this method
    // again.
    if (!tournamentTabChecked()) {
        text(kCoins, Format(L"\u00a2%d", d.spendableCoins().whole()));
        text(kDailyStored, Format(L"\u00a2%d/\u00a2%d", d.dailyCoins.whole(), d.storedCoins.whole()));
        text(kExpRank, Format(L"%d", d.experienceRank));
        text(kToNextLevel, Format(L"%d", d.toNextLevel));
        text(kRuleText, L"");
        // Wake is offered only while the player's window is minimized.
        show(kWake, d.window == Minimized);
        for (int id : {kRankLabel, kVicValueLabel, kVictoriesLabel, kBattlesLabel})
            show(id, false);
        show(kEnterTournament, false);
    } else {
        for (int id : {kRankLabel, kVicValueLabel, kVictoriesLabel, kBattlesLabel})
            show(id, d.tournamentId != NoId);
        // Without an own entry there is no own tournament either.
        const TournamentData* mine = own ? links.findTournament(own->playerData.tournamentId) : nullptr;
        const TournamentData* theirs = links.findTournament(d.tournamentId);
        show(kWake, false);
        show(kEnterTournament, false);
        if (theirs) {
            text(kTournamentName, theirs->nameText());
            text(kTournamentEnd, L"(ends " + theirs->endingText() + L")");
            text(kRank, Format(L"%d", d.rank));
            text(kVictories, Format(L"%d", d.victories));
            text(kBattles, Format(L"%d", int(d.battles)));
            text(kVictoryValue, Format(L"%d", int(d.victoryValue)));
            std::wstring rule;
            // The first rule that fails supplies the text and disables the button. The later tests
            // may read own, because a non-null tournament of the user's can only have come through
            // it. If all else fits and the user has 3 battles but the other player 0, the text is
            // "this player has no battles".
            if (isOwn) {
                inviteEnabled = true;
            } else if (!mine) {
                rule = L"you are not playing in any tournament";
                inviteEnabled = false;
            } else if (!mine->isCompatible(*theirs)) {
                rule = L"incompatible tournament";
                inviteEnabled = false;
            } else if (!player->tournamentAllowed) {
                rule = L"you have played against this player recently";
                inviteEnabled = false;
            } else if (own->playerData.battles == 0) {
                rule = L"you have no battles";
                inviteEnabled = false;
            } else if (d.battles == 0) {
                rule = L"this player has no battles";
                inviteEnabled = false;
            } else {
                rule = L"you may invite " + player->nameText();
            }
            text(kRuleText, rule);
        } else {
            // Cleared so that the previous player's tournament values do not stay on screen.
            for (int id : {kTournamentName, kTournamentEnd, kBattles, kVictoryValue, kVictories, kRank})
                text(id, L"");
            text(kRuleText, L"player not in a tournament");
            inviteEnabled = false;
            show(kEnterTournament, isOwn);
        }
    }

    CDXUTButton* invite = getButton(kInvite);
    // For the own entry the button starts a game against the AI, so the lack of a tournament must
    // not disable it. The state test below still can, so it has to come after this.
    if (isOwn)
        inviteEnabled = true;
    // Proposing a game needs the own record, in the lobby.
    if (!own || own->playerData.state != InLobby)
        inviteEnabled = false;
    if (invite) {
        invite->setText(isOwn ? L"Play AI" : L"Invite");
        invite->setEnabled(inviteEnabled);
    }
    updatePing();
    if (mLobby)
        mLobby->showDialog(this);
    else
        setVisible(true);
    // Showing may have been through setVisible of a hidden banner, which forgets; keep it.
    mPlayer = player;
}

// An empty text means no player. Dashes stand for the own entry and for a ping of exactly 0; a
// ping of 42 reads "42 ms".
void DlgBanner::updatePing()
{
    CDXUTStatic* ping = getStatic(kPing);
    if (!ping)
        return;
    if (!mPlayer) {
        ping->setText(L"");
        return;
    }
    const bool isOwn = mLobby && mPlayer == mLobby->ownEntry();
    if (isOwn || mPlayer->ping == 0.0f)
        ping->setText(L"---");
    else
        ping->setText(Format(L"%d ms", RoundToInt(mPlayer->ping)));
}

void DlgBanner::updateWakeButton()
{
    if (!mPlayer)
        return;
    if (CDXUTButton* wake = getButton(kWake)) {
        const double now = GetLobbyLinks().now();
        // The time is kept per player, so selecting someone else does not carry the wait over.
        // With a Wake at 100 the button is still disabled at 105 exactly, as the comparison is
        // strict; the frame requested for 105.01 finds 5.01 seconds elapsed and enables it.
        const bool enabled = now - mPlayer->wakeTime > kWakeGapSeconds;
        wake->setEnabled(enabled);
        if (!enabled)  // it comes back by itself once the gap has passed
            GuiRequestFrameAt(mPlayer->wakeTime + kWakeGapSeconds + 0.01);
    }
}

// Returns to the Training tab and refreshes the shown player. With no player it does not call
// showPlayer, which would hide the banner and stop the pinging.
void DlgBanner::reset()
{
    if (CDXUTRadioButton* training = getRadioButton(kTrainingTab)) {
        const bool nonUser = getNonUserEvents();
        // Keeps setChecked from raising a change event; the page switch and refresh are done
        // directly below. The earlier setting is restored afterwards.
        enableNonUserEvents(false);
        training->setChecked(true);
        enableNonUserEvents(nonUser);
    }
    updateRadioPages();
    if (mPlayer)
        showPlayer(mPlayer);
}

void DlgBanner::sendEvent(UINT event, bool byUser, CDXUTControl* control)
{
    // Past this point mPlayer is not null, so the cases use it without checking. Changes made by
    // code are ignored.
    if (!byUser || !control || !mPlayer || !getVisible())
        return;
    LobbyLinks& links = GetLobbyLinks();
    LobbyPlayer* own = mLobby ? mLobby->ownEntry() : nullptr;
    switch (control->getID()) {
    case kDetails:
        if (event == GuiEvent::ButtonClicked)
            links.showDetails(*mPlayer);
        break;
    case kInvite:
        if (event == GuiEvent::ButtonClicked) {
            // The same button serves both uses, matching the text showPlayer gave it. An
            // invitation needs the own entry, and the checked tab decides whether it is for a
            // tournament game.
            if (mPlayer == own)
                links.setupAiMatch();
            else if (own)
                links.setupInvitation(*own, *mPlayer, tournamentTabChecked());
        }
        break;
    case kEnterTournament:
        if (event == GuiEvent::ButtonClicked)
            links.openBrowser(links.webSiteUrl() + L"Members/Tournaments.aspx");
        break;
    case kWake:
        if (event == GuiEvent::ButtonClicked) {
            links.sendChat(static_cast<uint32_t>(mPlayer->playerData.playerId), WakeMessage);
            // Must be set before updateWakeButton, which reads it to disable the button at once
            // and request the frame that enables it again.
            mPlayer->wakeTime = links.now();
            updateWakeButton();
        }
        break;
    case kTrainingTab:
    case kTournamentTab:
        // Pages are switched first, then showPlayer fills the newly checked tab, whose fields may
        // still hold an earlier player's values.
        if (event == GuiEvent::RadioButtonChanged) {
            updateRadioPages();
            showPlayer(mPlayer);
        }
        break;
    default: break;
    }
}
