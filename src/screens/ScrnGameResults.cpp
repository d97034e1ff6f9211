// The end of a match: the game-over panel of the challenge, the results panel of every
// other match with the report wait and the rewards, the top-score submission and the way
// back to the lobby or the start screen.

#include "framework/Settings.h"
#include "match/Game.h"
#include "platform/Text.h"
#include "screens/ScrnGame.h"
#include "ui/DXUTEditBox.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <fmt/xchar.h>

namespace {

// How long the results panel waits for the match report before onReportTimeout runs.
constexpr double kReportWaitSeconds = 30.0;

// Sets a static's text by id; an id the dialog does not have is ignored.
void SetPermanent(CDXUTDialog& dialog, int id, const std::wstring& text)
{
    if (CDXUTStatic* s = dialog.getStatic(id))
        s->setText(text);
}

}  // namespace

// Stops play and picks the closing panel. A challenge gets the score panel, any other match the
// results panel, and without a lobby connection such a match goes straight to the start screen.
void ScrnGame::showGameOver()
{
    ScrnGameHooks& l = hooks();
    l.setRenderThread(false);
    // The opponent may have given up while the match stalled here: its notice goes with the match.
    mMatchOver = true;
    // The stall notice is taken down here by hand; with mMatchOver set, renderScene will not raise
    // it again.
    gStallTime = 0.0f;
    if (CDXUTStatic* stall = hudDialog.getStatic(kHudStallId))
        stall->setVisible(false);
    l.updateSpin(12, 0, 0);
    gGame.pause();
    // May be null, so each use below tests it first.
    GameRecord* record = l.currentGame();

    if (gGame.isChallenge()) {
        std::string bestName;
        int32_t bestScore = 0;
        LoadTopScore(bestName, bestScore);
        bool canSubmit = l.lobbyConnected();
        // Same sum as the one shown on the HUD and sent by submitScore; the three must stay alike.
        const int32_t finalScore = gGame.levelBonus + gGame.goalBonus + gGame.victoryBonus;
        const PlayerGameData* mine = record ? record->myData() : nullptr;
        std::wstring headline;
        // The order decides the headline: giving up outranks a win, and a win outranks a record. A
        // victory that also beats the best score therefore shows only the victory line. Equalling
        // the best score is no record.
        if (record && record->anySurrender()) {
            headline = L"you gave up!\n";
            canSubmit = false;
        } else if (mine && mine->points > mine->opponentPoints) {
            headline = L"you have eviscerated our AI!\n";
            l.playMusic(0, true, true);
        } else if (finalScore > bestScore) {
            headline = L"a new personal record!\n";
        } else {
            headline = L"here is your score\n";
        }
        // Labels are padded to 18 characters and numbers right-aligned to 5, so the four rows line
        // up as columns in a fixed-width font.
        const std::wstring table = fmt::sprintf(L"%-18s %5d\n%-18s %5d\n%-18s %5d\n%-18s %5d", L"level completion:",
                                                gGame.levelBonus, L"goal bonus:", gGame.goalBonus, L"victory bonus:",
                                                gGame.victoryBonus, L"FINAL SCORE:", finalScore);
        SetPermanent(gameOverDialog, kOverHeadId, headline);
        SetPermanent(gameOverDialog, kOverTableId, table);
        // The name stored with the top score is offered again, converted from its Windows-1252
        // bytes.
        if (CDXUTEditBox* name = gameOverDialog.getEditBox(kOverNameId))
            name->setText(platform::FromWindows1252(bestName));
        gameOverDialog.setControlEnabled(kOverSubmitId, canSubmit);
        showPopup(&gameOverDialog);
        gameOverDialog.setBackgroundImage(L"Art\\bgGameOver.png");
        EndWait();
        return;
    }

    // Texts of an earlier match must not show through where this one sets none.
    resultsDialog.clearStaticTexts();
    if (!l.lobbyConnected()) {
        gGame.endGame();
        l.startActivate();
        EndWait();
        return;
    }
    bool waiting = false;
    if (record)
        SetPermanent(resultsDialog, kResultTextId, resultText(*record));
    // A match against the AI has no server report to wait for, so "OK" is usable at once and the
    // victory music plays here.
    if (record && record->opponentIsAi()) {
        SetPermanent(resultsDialog, kResultReportId, L"");
        resultsDialog.setControlEnabled(kResultOkId, true);
        if (record->winnerIsMe())
            l.playMusic(2, false, false);
    } else if (record && (!record->senderData.isFinished() || !record->receiverData.isFinished())) {
        // At least one side's final state is still open. "OK" stays disabled until
        // showRankServerReply enables it, or the time-out leaves the lobby.
        SetPermanent(resultsDialog, kResultReportId, L"Reporting results. Please wait...");
        resultsDialog.setControlEnabled(kResultOkId, false);
        SetWaitCursor(kReportWaitSeconds, RkPtr<RkDelegate>(new RkDelegateImpl<ScrnGame>(this, &ScrnGame::onReportTimeout)));
        waiting = true;
    } else {
        // Both final states are known and the rank server's reply follows; "OK" stays usable
        // even when an earlier match's wait left it disabled, so the panel can always be left.
        resultsDialog.setControlEnabled(kResultOkId, true);
    }
    mReportWaiting = waiting;
    // Blank until showRewards brings the figures.
    SetPermanent(resultsDialog, kRewardLabel1Id, L"");
    SetPermanent(resultsDialog, kRewardLabel2Id, L"");
    showPopup(&resultsDialog);
    resultsDialog.setBackgroundImage(L"Art\\bgGameOver.png");
    // Ending the wait in the other case would drop the report wait, and its time-out, that was
    // just set.
    if (!waiting)
        EndWait();
}

// Words the outcome from the local player's side, by the state in that player's own data. Without
// data for both sides the result is "unknown results".
std::wstring ScrnGame::resultText(const GameRecord& record)
{
    const PlayerGameData* mine = record.myData();
    const PlayerGameData* theirs = record.opponentData();
    if (!mine || !theirs)
        return L"unknown results";
    const std::wstring opponent = gGame.opponentName();
    switch (mine->state) {
    case Finished:
        if (mine->points > mine->opponentPoints)
            return fmt::sprintf(L"You defeated ++%s++ %d to %d!", opponent, int(mine->points), int(theirs->points));
        return fmt::sprintf(L"You lost to ++%s++ %d to %d", opponent, int(mine->points), int(theirs->points));
    case Surrendered:
        return L"You surrendered to " + opponent;
    case OpponentSurrendered:
        return opponent + L" has surrendered to you!";
    default:
        return L"unknown results";
    }
}

// Ends the report wait, so its time-out no longer applies, then shows the verdict and makes the
// panel closable. ScrnLobby::onGameEnd leads here through its links.
void ScrnGame::showRankServerReply(bool accepted, const std::wstring& text)
{
    EndWait();
    mReportWaiting = false;
    SetPermanent(resultsDialog, kResultReportId,
                 accepted ? std::wstring(L"Rank server has accepted the results.")
                          : L"Rank server rejected the results: " + text);
    resultsDialog.setControlEnabled(kResultOkId, true);
}

// The outcome is unknown at this point, so the player is told so and then taken out of the lobby
// and logged out.
void ScrnGame::onReportTimeout()
{
    ScrnGameHooks& l = hooks();
    mReportWaiting = false;
    l.messageBox(L"Server Not Responding",
                 L"Did not get a response from server. The game result MAY or MAY NOT have been recorded.");
    l.leaveLobby();
    l.logout();
}

// Compares the player's data before and after the match. ScrnLobby::updatePlayer calls it through
// its links before overwriting the old entry, since the differences come from both.
void ScrnGame::showRewards(const PlayerData& before, const PlayerData& after)
{
    ScrnGameHooks& l = hooks();
    GameRecord* record = l.currentGame();
    if (!record)
        return;
    const bool won = record->myReportShowsWin();
    const float rate = won ? 0.0f : -1.0f;
    CDXUTStatic* value1 = resultsDialog.getStatic(kRewardValue1Id);
    CDXUTStatic* value2 = resultsDialog.getStatic(kRewardValue2Id);
    std::wstring head, label1, label2;
    // Tournament matches count victories and battles; the others count experience and coins.
    if (record->invite.isTournament()) {
        if (won) {
            head = fmt::sprintf(L"you won %d victories!", after.victories - before.victories);
            label1 = fmt::sprintf(L"victories: %d ->", before.victories);
            label2 = fmt::sprintf(L"# battles: %d ->", int(before.battles));
        } else {
            label1 = L"victories: ";
            label2 = L"# battles: ";
        }
        if (value1)
            value1->startCountUp(before.victories, after.victories, rate, 3.0f, nullptr);
        if (value2)
            value2->startCountUp(before.battles, after.battles, rate, 0.0f, nullptr);
    } else {
        Coin stake;
        if (const PlayerGameData* mine = record->myData())
            stake = mine->wagerBy(l.myPlayerId());
        // The own wager is added to the earlier balance, so the gain is measured from there: 100
        // before, a stake of 10 and 125 afterwards give 125 - 110 = 15.
        const Coin start = before.dailyCoins + before.storedCoins + stake;
        const Coin now = after.dailyCoins + after.storedCoins;
        // Subtracting as unsigned wraps on overflow, where a signed subtraction would be
        // undefined.
        const Coin wonCoins(int32_t(uint32_t(now.amount) - uint32_t(start.amount)));
        if (won) {
            head = fmt::sprintf(L"you won %s coins, %d exp!", wonCoins.toText(), after.experience - before.experience);
            label1 = fmt::sprintf(L"exp: %d ->", before.experience);
            label2 = fmt::sprintf(L"coins: %s ->", start.toText());
            if (after.level > before.level)
                setBanner(fmt::sprintf(L"you've reached level %d!", int(after.level)), 3.0, 120, 75);
        } else {
            label1 = L"experience: ";
            label2 = L"coins: ";
        }
        if (value1)
            value1->startCountUp(before.experience, after.experience, rate, 3.0f, nullptr);
        if (value2)
            value2->startCountUp(start.whole(), now.whole(), rate, 0.0f, now.toText().c_str());
    }
    SetPermanent(resultsDialog, kRewardHeadId, head);
    SetPermanent(resultsDialog, kRewardLabel1Id, label1);
    SetPermanent(resultsDialog, kRewardLabel2Id, label2);
    if (won)
        l.playMusic(2, false, false);
}

// Needs a name: without one the panel stays open and nothing is sent or saved.
void ScrnGame::submitScore()
{
    ScrnGameHooks& l = hooks();
    CDXUTEditBox* box = gameOverDialog.getEditBox(kOverNameId);
    const std::string name = box ? platform::ToWindows1252(box->getTextString()) : std::string();
    if (name.empty()) {
        l.messageBox(L"Submit Score", L"Please enter your name");
        return;
    }
    const int32_t score = gGame.levelBonus + gGame.goalBonus + gGame.victoryBonus;
    // Only the server submission depends on the connection; the local save below runs either way.
    if (l.lobbyConnected())
        l.submitTopScore(name, score);
    SaveTopScore(name, score);
    gGame.endGame();
    returnFromMatch();
}

void ScrnGame::returnFromMatch()
{
    ScrnGameHooks& l = hooks();
    // An id of -1 means the match was played outside a lobby, so the way back is the start screen.
    if (l.lobbyId() == -1) {
        l.startActivate();
        l.fadeMusic(0);
        return;
    }
    GameRecord* record = l.currentGame();
    // An AI match was announced as Practicing when it began, so the return is reported here. This
    // comes before lobbyActivate because ScrnLobby::onEnter drops the finished record.
    if (l.lobbyConnected() && record && record->opponentIsAi())
        l.reportPlayerUpdate(InLobby, l.lobbyAvailability(), l.windowNotMinimized() ? Open : Minimized);
    l.lobbyActivate();
    l.fadeMusic(0);
}
