#pragma once

// The lobby's player banner: the selected player's level, experience, skills, ping and
// trophies, with a Training tab (coins, rank, Wake) and a Tournament tab (the player's
// tournament and whether a tournament game against them may be proposed).

#include "ui/DXUTDialog.h"

#include <string>

class ScrnLobby;
struct LobbyPlayer;

class DlgBanner : public CDXUTDialog {
public:
    static constexpr int kName = 101, kLevel = 102, kExperience = 103, kSkills = 104, kPing = 105, kDetails = 106;
    static constexpr int kGoldCount = 1000, kSilverCount = 1001, kBronzeCount = 1002, kGoldPicture = 1003,
                         kSilverPicture = 1004, kBronzePicture = 1005;
    static constexpr int kTrainingTab = 601, kTournamentTab = 602;
    static constexpr int kTrainingPage = 801, kTournamentPage = 802;
    static constexpr int kCoins = 201, kDailyStored = 202, kExpRank = 203, kToNextLevel = 204;
    static constexpr int kTournamentName = 301, kBattles = 302, kVictoryValue = 303, kVictories = 304,
                         kRank = 305, kRuleText = 306, kTournamentEnd = 311;
    static constexpr int kRankLabel = 401, kVicValueLabel = 402, kVictoriesLabel = 403, kBattlesLabel = 404;
    static constexpr int kInvite = 501, kEnterTournament = 502, kWake = 503;
    static constexpr int kX = 320, kY = 70, kWidth = 680, kHeight = 100;
    // Seconds after a Wake before the next one for the same player.
    static constexpr double kWakeGapSeconds = 5.0;

    explicit DlgBanner(ScrnLobby* lobby = nullptr) : mLobby(lobby) {}

    void createControls();
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;
    void setVisible(bool visible) override;

    // Null hides the banner and stops the pinging.
    void showPlayer(LobbyPlayer* player);
    void updatePing();
    void updateWakeButton();
    void reset();

    LobbyPlayer* shownPlayer() const { return mPlayer; }
    void setLobby(ScrnLobby* lobby) { mLobby = lobby; }
    bool tournamentTabChecked();

private:
    void showTrophy(int pictureId, int countId, int count);

    ScrnLobby* mLobby = nullptr;
    LobbyPlayer* mPlayer = nullptr;
};
