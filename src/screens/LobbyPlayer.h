#pragma once

// One player of the entered lobby as the lobby screen keeps it.

#include "match/Records.h"
#include "netlib/Address.h"

#include <string>

struct LobbyPlayer {
    std::string name; // Windows-1252, as the lobby server sent it
    TNL::IPAddress address;
    PlayerData playerData;
    float ping = 0.0f;      // smoothed round trip in ms, 0 = none measured yet
    bool tournamentAllowed = false;
    double wakeTime = 0.0;  // absolute seconds of the last Wake sent to this player, 0 = never

    std::wstring nameText() const;
    // The players list line: the name, then "(tags)" when there are any: the state, the
    // availability (only while in the lobby) and "zz.." for a minimised window.
    std::wstring displayLine() const;
    // A new round-trip sample: the first is taken as it is, later ones are smoothed.
    void addPingSample(uint32_t sampleMs);
};
