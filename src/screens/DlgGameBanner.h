#pragma once

// The banner of the game selected in the lobby's game list: players, settings, score, each
// side's last state, the start timer, the bets of onlookers and the odds, and a BET button per side.

#include "match/Records.h"
#include "ui/DXUTDialog.h"

#include <string>

class DlgWager;

class DlgGameBanner : public CDXUTDialog {
public:
    static constexpr int kSettings = 114, kSenderName = 108, kSenderBet = 401, kReceiverName = 109,
                         kReceiverBet = 402, kOdds = 110, kTimer = 113, kScore = 101, kSenderCoins = 111,
                         kReceiverCoins = 112, kSenderBettors = 201, kReceiverBettors = 202,
                         kSenderServes = 301, kSenderState = 102, kSenderSpeed = 104, kSenderSpin = 106,
                         kReceiverServes = 302, kReceiverState = 103, kReceiverSpeed = 105,
                         kReceiverSpin = 107;

    void createControls();
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;
    void setVisible(bool visible) override;

    // game: a record of the lobby's game list, or null (hides the banner).
    void showGame(const GameRecord* game);
    void updateTimer();
    void reset() {}

    // The wager dialog the BET buttons open (the lobby screen's).
    void setWagerDialog(DlgWager* wager) { mWager = wager; }
    const GameRecord* game() const { return mGame; }

private:
    const GameRecord* mGame = nullptr;
    CDXUTListBox* mSenderBettors = nullptr;
    CDXUTListBox* mReceiverBettors = nullptr;
    DlgWager* mWager = nullptr;
};

// The odds text of two sides' totals: "1.00:%.2f", "%.2f:1.00" or "n/a".
std::wstring OddsText(int32_t senderTotal, int32_t receiverTotal);
