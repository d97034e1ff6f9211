#pragma once
// How a lobby game ends, from the two sides' reports and who gave up. A side gives up by its
// own Surrendered report or by leaving (its lobby link ends, it leaves the lobby, it says the
// game did not start once play was under way); no report of one side can make the other side
// lose. Two final reports that do not tell the same result decide nothing.

#include "match/Records.h"

namespace lobbyd {

enum class Outcome {
    Open,          // no decision yet
    SenderWins,
    ReceiverWins,
    Disputed,      // the reports disagree: nothing moves
    Void,          // the game never got under way: nothing moves, no battle counts
};

Outcome Decide(const InviteData& invite, const PlayerGameData& sender, const PlayerGameData& receiver,
               bool senderGaveUp, bool receiverGaveUp);

const char* OutcomeName(Outcome outcome);

} // namespace lobbyd
