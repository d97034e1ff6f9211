/*
 * Turns an invitation's setting bytes into numbers, keeps what each side of a match reports and
 * judges the result. GameRecord::init comes first, since it gives both sides the player ids by
 * which applyUpdate files later reports. The two reports stay separate, so that decideWinner can
 * name a winner and reportsAgree can compare both accounts. Spectator bets sit beside the reported
 * fields and survive an update. The start timer uses its sign bit to tell waiting from started.
 */
#include "match/Records.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

int32_t InviteData::pointsToWin() const
{
    switch (maxScore) {
    case 1: return 5;
    case 2: return 7;
    default: return 3;
    }
}

// An unlisted value means no delay, just as an unlisted maxScore means 3 points. GameRecord::init
// stores the result negated in startTimer.
int32_t InviteData::startDelaySeconds() const
{
    switch (gameWait) {
    case 1: return 10;
    case 2: return 30;
    case 3: return 60;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------

void PlayerGameData::reset(int32_t id)
{
    playerId = id;
    points = 0;
    opponentPoints = 0;
    ballSpeed = 0.0f;
    ballSpin = 0.0f;
    state = Waiting;
    wagerTotal = 0;
    wagers.clear();
}

bool PlayerGameData::isFinished() const
{
    return state == Finished || state == Surrendered || state == OpponentSurrendered || state == Rejected;
}

void PlayerGameData::addSpectatorWager(int32_t bettorId, Coin amount)
{
    // Keeps one entry per bettor: 100 and then 250 from the same id leave a single entry of 350,
    // so wagerBy can stop at its first match.
    auto it = std::find_if(wagers.begin(), wagers.end(), [&](const SpectatorBet& b) { return b.bettorId == bettorId; });
    if (it != wagers.end())
        it->amount += amount;
    else
        wagers.push_back(SpectatorBet{bettorId, amount});
    // Amounts come from the network: wrap rather than overflow.
    wagerTotal = int32_t(uint32_t(wagerTotal) + uint32_t(amount.amount));
}

Coin PlayerGameData::wagerBy(int32_t bettorId) const
{
    for (const SpectatorBet& b : wagers)
        if (b.bettorId == bettorId)
            return b.amount;
    return Coin();
}

// ---------------------------------------------------------------------------------------

void GameRecord::init(const InviteData& inv, int32_t myId)
{
    // Checked before the first write, so a throw leaves the record as it was.
    if (inv.gameId == NoId)
        throw std::invalid_argument("GameRecord::init: invitation without a game id");
    invite = inv;
    senderData.reset(inv.sender.playerId);
    receiverData.reset(inv.receiver.playerId);
    myPlayerId = myId;
    winnerId = NoId;
    pointsToWin = inv.pointsToWin();
    serverId = inv.firstServerId;
    lastReporterId = NoId;
    // -0.0 without a delay: still waiting for the start signal (sign bit set).
    startTimer = -float(inv.startDelaySeconds());
}

// The pointer leads into this record. If both sides carry the same id, the sender's data is
// returned.
PlayerGameData* GameRecord::dataFor(int32_t playerId)
{
    if (senderData.playerId == playerId)
        return &senderData;
    if (receiverData.playerId == playerId)
        return &receiverData;
    return nullptr;
}

bool GameRecord::applyUpdate(const PlayerGameData& report)
{
    PlayerGameData* side = dataFor(report.playerId);
    if (!side)
        return false;
    // Copied field by field, because assigning the whole report would overwrite the wagerTotal and
    // wagers kept on this side.
    side->points = report.points;
    side->opponentPoints = report.opponentPoints;
    side->ballSpeed = report.ballSpeed;
    side->ballSpin = report.ballSpin;
    side->state = report.state;
    if (report.state == GotBall)
        serverId = report.playerId;
    lastReporterId = report.playerId;
    return true;
}

bool GameRecord::isMyGame() const
{
    return myPlayerId == senderData.playerId || myPlayerId == receiverData.playerId;
}

const PlayerGameData* GameRecord::myData() const
{
    if (senderData.playerId == myPlayerId)
        return &senderData;
    if (receiverData.playerId == myPlayerId)
        return &receiverData;
    return nullptr;
}

// My id must match a side first: for a spectator neither side is the opponent, and the result is
// null.
const PlayerGameData* GameRecord::opponentData() const
{
    if (senderData.playerId == myPlayerId)
        return &receiverData;
    if (receiverData.playerId == myPlayerId)
        return &senderData;
    return nullptr;
}

PlayerGameData* GameRecord::myData()
{
    // Reuses the const lookup; casting const away is allowed because this object is not const
    // here.
    return const_cast<PlayerGameData*>(static_cast<const GameRecord*>(this)->myData());
}

PlayerGameData* GameRecord::opponentData()
{
    return const_cast<PlayerGameData*>(static_cast<const GameRecord*>(this)->opponentData());
}

bool GameRecord::anyPointScored() const
{
    return senderData.points || senderData.opponentPoints || receiverData.points || receiverData.opponentPoints;
}

bool GameRecord::anySurrender() const
{
    return senderData.state == Surrendered || receiverData.state == Surrendered;
}

void GameRecord::decideWinner()
{
    // Only the sender's state is consulted. In a finished game the points each side reported for
    // itself decide, so 5 against 3 names the sender.
    switch (senderData.state) {
    case Finished:
        winnerId = senderData.points > receiverData.points ? senderData.playerId : receiverData.playerId;
        break;
    case Surrendered:
        winnerId = receiverData.playerId;
        break;
    case OpponentSurrendered:
        winnerId = senderData.playerId;
        break;
    default:
        winnerId = NoId;
        break;
    }
}

bool GameRecord::reportsAgree() const
{
    const PlayerGameData& s = senderData;
    const PlayerGameData& r = receiverData;
    if (s.state == Rejected && r.state == Rejected)
        return true;
    // The reports must mirror each other: 5:3 from the sender needs 3:5 from the receiver.
    if (s.points != r.opponentPoints || r.points != s.opponentPoints)
        return false;
    if (s.state == Surrendered && r.state != OpponentSurrendered)
        return false;
    if (r.state == Surrendered && s.state != OpponentSurrendered)
        return false;
    // If one side says Finished, both must, with different scores of which at least one is exactly
    // pointsToWin.
    if (s.state == Finished || r.state == Finished) {
        if (s.state != Finished || r.state != Finished)
            return false;
        if (s.points == r.points)
            return false;
        if (s.points != pointsToWin && r.points != pointsToWin)
            return false;
    }
    // An undecided winner passes, so this can be asked before decideWinner.
    return winnerId == NoId || winnerId == s.playerId || winnerId == r.playerId;
}

bool GameRecord::isRejected() const
{
    return reportsAgree() && senderData.state == Rejected;
}

bool GameRecord::myReportShowsWin() const
{
    const PlayerGameData* mine = myData();
    const PlayerGameData* other = opponentData();
    if (!mine || !other)
        return false;
    return mine->points > mine->opponentPoints || mine->state == OpponentSurrendered || other->state == Surrendered;
}

bool GameRecord::hasStarted() const
{
    // A comparison with zero would not do: -0.0 < 0 is false, yet -0.0 means waiting.
    return !std::signbit(startTimer);
}

void GameRecord::advanceStartTimer(float elapsedSeconds)
{
    // While waiting, -10 plus 0.5 gives -9.5, and -0.0 plus 0.016 is held at -0.0001, so the sign
    // bit stays set until startNow.
    if (hasStarted())
        startTimer += elapsedSeconds;
    else
        startTimer = std::min(startTimer + elapsedSeconds, -0.0001f);
}

// ---------------------------------------------------------------------------------------

bool TournamentData::isCompatible(const TournamentData& o) const
{
    if (id == NoId || o.id == NoId)
        return false;
    // Differences in rotation, maxScore and gameWait do not matter here.
    if (court != o.court || drag != o.drag || rules != o.rules || gravity != o.gravity)
        return false;
    // Two different tournaments go together only if neither is exclusive.
    return id == o.id || (!exclusive && !o.exclusive);
}
