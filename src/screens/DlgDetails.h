#pragma once

// One lobby player's level and paddle skills; for the own player, spinners to spend the
// unassigned skill points and send the new distribution to the lobby server.

#include "match/Records.h"
#include "net/ScreenHooks.h"
#include "ui/DXUTDialog.h"

#include <string>

class RkScreen;

// The lobby screen, its owner, installs it as gDetailsDialogHooks.
class DlgDetails : public CDXUTDialog, public DetailsDialogHooks {
public:
    static constexpr int kHelp = 301, kLevel = 101, kPowerValue = 110, kPowerPoints = 102, kPowerSpin = 201,
                         kSizeValue = 112, kSizePoints = 104, kSizeSpin = 203, kDexValue = 111,
                         kDexPoints = 103, kDexSpin = 202, kUnassigned = 109, kAccept = 1, kOk = 2,
                         kWebStats = 3;
    static constexpr double kAssignWaitSeconds = 10.0;

    void createControls();
    void setVisible(bool visible) override { CDXUTDialog::setVisible(visible); }
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;

    // player: a lobby entry (anything with `name` and `playerData`, such as LobbyPlayer).
    template <class Player>
    void show(RkScreen* screen, const Player& player)
    {
        show(screen, player.name, player.playerData);
    }
    void show(RkScreen* screen, const std::string& name, const PlayerData& player);
    void refresh();
    void finish() override;
    void onAssignTimeout();
    void showHelpText(int controlId);

    const PlayerData& stored() const { return mStored; }
    const PlayerData& edited() const { return mEdited; }

private:
    PlayerData mStored;
    PlayerData mEdited;
    std::wstring mName;
};

// The player's statistics page: the base address, "PlayerStats.aspx?PlayerName=" and the
// name percent-encoded as a query value.
std::wstring PlayerStatsAddress(const std::wstring& base, const std::wstring& name);
