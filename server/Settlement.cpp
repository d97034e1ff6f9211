#include "Settlement.h"

namespace lobbyd {

Outcome Decide(const InviteData& invite, const PlayerGameData& sender, const PlayerGameData& receiver,
               bool senderGaveUp, bool receiverGaveUp)
{
    if (senderGaveUp && receiverGaveUp)
        return Outcome::Disputed;
    if (senderGaveUp)
        return Outcome::ReceiverWins;
    if (receiverGaveUp)
        return Outcome::SenderWins;
    if (!sender.isFinished() || !receiver.isFinished())
        return Outcome::Open;
    // Neither gave up, so only a game played to its points counts; a claim that the other
    // side surrendered, which that side never made, is a disagreement.
    if (sender.state != Finished || receiver.state != Finished)
        return Outcome::Disputed;
    GameRecord record;
    record.init(invite, NoId);
    record.senderData = sender;
    record.receiverData = receiver;
    if (!record.reportsAgree())
        return Outcome::Disputed;
    return sender.points > receiver.points ? Outcome::SenderWins : Outcome::ReceiverWins;
}

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Open: return "open";
    case Outcome::SenderWins: return "sender";
    case Outcome::ReceiverWins: return "receiver";
    case Outcome::Disputed: return "disputed";
    case Outcome::Void: return "void";
    }
    return "?";
}

} // namespace lobbyd
