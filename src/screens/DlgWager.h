#pragma once

// A spectator wager on one side of a lobby game, sent to the lobby server.

#include "match/Records.h"
#include "ui/DXUTDialog.h"

#include <string>

class DlgWager : public CDXUTDialog {
public:
    static constexpr int kName = 701, kAmount = 702, kAvailable = 705, kOk = 703, kCancel = 704;

    void createControls();
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;

    // player: a lobby entry (anything with `name` and `playerData`, such as LobbyPlayer); null: nothing.
    template <class Player>
    void show(int32_t gameId, const Player* player)
    {
        if (player)
            show(gameId, player->name, player->playerData);
    }
    void show(int32_t gameId, const std::string& name, const PlayerData& player);

    Coin available() const { return mAvailable; }
    int32_t gameId() const { return mGameId; }
    int32_t playerId() const { return mPlayerId; }

private:
    void submit();

    Coin mAvailable;
    int32_t mGameId = -1;
    int32_t mPlayerId = -1;
};
