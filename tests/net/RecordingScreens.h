#pragma once
// Every screen of one client in one object for the whole-session tests: it keeps the lobby's
// player table as the lobby screen does; a test derives from it and records what it watches.

#include "net/NetworkManager.h"
#include "net/ScreenHooks.h"

#include <map>
#include <string>

class RecordingScreens : public StartScreenHooks,
                         public LobbyChooserHooks,
                         public ChallengeScreenHooks,
                         public LobbyScreenHooks,
                         public MatchScreenHooks {
public:
    void onLoginSucceeded() override { loggedIn = true; }
    bool isCurrent() override { return true; }
    int32_t currentLobbyId() override { return lobby; }
    void resetAvailability() override {}
    void addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address) override
    {
        players[player.playerId] = LobbyPlayerView{name, player, address};
    }
    void removePlayer(int32_t id) override { players.erase(id); }
    void updatePlayer(const PlayerData& player) override
    {
        if (players.count(player.playerId))
            players[player.playerId].data = player;
    }
    bool findPlayer(int32_t id, LobbyPlayerView& out) override
    {
        auto it = players.find(id);
        if (it == players.end())
            return false;
        out = it->second;
        return true;
    }

    ScreenHookSet set()
    {
        ScreenHookSet s;
        s.start = this;
        s.chooser = this;
        s.challenge = this;
        s.lobby = this;
        s.match = this;
        return s;
    }

    bool loggedIn = false;
    int32_t lobby = -1;
    std::map<int32_t, LobbyPlayerView> players;
};
