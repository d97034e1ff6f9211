// Display texts made from the records. Every table lookup is bounded: setting bytes and enum
// values may come from the network, and anything off a row reads "?".

#include "match/Records.h"

#include "platform/Text.h"

#include <cstdlib>
#include <iterator>

namespace {

// N is deduced from the array, so a new row widens the bound by itself. The index is int64_t
// because the uint8_t settings and the 32-bit enums both convert to it with their value intact:
// CourtText(5) reads "large hex", CourtText(6) reads "?".
template <size_t N>
std::wstring Lookup(const wchar_t* const (&table)[N], int64_t value)
{
    // The enums have a signed base, so a negative value must be caught too; N is cast to keep the
    // comparison signed.
    if (value < 0 || value >= int64_t(N))
        return L"?";
    return table[value];
}

std::wstring Num(int32_t v)
{
    return std::to_wstring(v);
}

} // namespace

// The row order must match the cases of InviteData::startDelaySeconds. The two differ off the
// table: 4 reads "?" here but counts as no delay there.
std::wstring GameWaitText(uint8_t v)
{
    static const wchar_t* const t[] = {L"no wait", L"10 sec", L"30 sec", L"60 sec"};
    return Lookup(t, v);
}

// The rows follow InviteData::pointsToWin, where a value such as 3 still plays to 3 points
// although it reads "?" here.
std::wstring MaxScoreText(uint8_t v)
{
    static const wchar_t* const t[] = {L"3 pts", L"5 pts", L"7 pts"};
    return Lookup(t, v);
}

std::wstring OnOffText(uint8_t v)
{
    static const wchar_t* const t[] = {L"off", L"on"};
    return Lookup(t, v);
}

std::wstring CourtText(uint8_t v)
{
    static const wchar_t* const t[] = {L"std box", L"large box", L"std tube", L"large tube", L"std hex", L"large hex"};
    return Lookup(t, v);
}

std::wstring DragText(uint8_t v)
{
    static const wchar_t* const t[] = {L"beginner", L"standard", L"expert"};
    return Lookup(t, v);
}

std::wstring RulesText(uint8_t v)
{
    static const wchar_t* const t[] = {L"challenge", L"competition"};
    return Lookup(t, v);
}

std::wstring GravityText(uint8_t v)
{
    static const wchar_t* const t[] = {L"free fall", L"asteroid"};
    return Lookup(t, v);
}

// Indexed by the enum's number, so the rows must stay in PlayerState order; the four of them cover
// what the two-bit wire field can carry.
std::wstring PlayerStateText(PlayerState v)
{
    static const wchar_t* const t[] = {L"", L"in game", L"practicing", L"challenge"};
    return Lookup(t, v);
}

std::wstring PlayerStatusText(PlayerStatus v)
{
    static const wchar_t* const t[] = {L"", L"n/a", L"L1", L"away"};
    return Lookup(t, v);
}

std::wstring PlayerWindowText(PlayerWindow v)
{
    static const wchar_t* const t[] = {L"zz..", L""};
    return Lookup(t, v);
}

std::wstring Coin::toText() const
{
    // Sign once, then the magnitudes: -150 reads "-1.50", not "-1.-50".
    int64_t a = amount;
    bool negative = a < 0;
    // Negated in 64 bits, because -2147483648 has no positive int32_t counterpart; it reads
    // "-21474836.48".
    if (negative)
        a = -a;
    int64_t whole = a / 100, cents = a % 100;
    std::wstring text = negative ? L"-" : L"";
    text += std::to_wstring(whole);
    text += L'.';
    // Two separate digits keep the leading zero: 1205 splits into 12 and 5 and reads "12.05".
    text += wchar_t(L'0' + cents / 10);
    text += wchar_t(L'0' + cents % 10);
    return text;
}

// Waiting, Finished, Rejected and both surrender states share the default text.
std::wstring PlayerGameData::stateText() const
{
    switch (state) {
    case GotBall: return L"Got Ball";
    case Hit: return L"Hit!";
    case Miss: return L"Miss!";
    default: return L"wait..";
    }
}

// The worths of a tournament take precedence over showWager. Wagers appear in whole coins, so 250
// hundredths reads 2.
std::wstring InviteData::settingsText(bool showWager) const
{
    std::wstring text;
    if (isTournament())
        text = L"value " + Num(sender.worth) + L"/" + Num(receiver.worth) + L", ";
    else if (showWager)
        text = L"wager " + Num(sender.wager.whole()) + L"/" + Num(receiver.wager.whole()) + L", ";
    text += CourtText(court) + L", ";
    if (rotation)
        text += L"ROT, ";
    text += DragText(drag) + L", " + GravityText(gravity) + L", " + RulesText(rules) + L", " + MaxScoreText(maxScore);
    return text;
}

// In both branches first is the sender's figure and second the receiver's; received only decides
// which of them is "you". The opening sentence ends in "[", which the settings appended last close
// again.
std::wstring InviteData::invitationText(const std::wstring& name, bool received) const
{
    // The name is an argument, never a format.
    std::wstring text;
    if (isTournament()) {
        std::wstring first = Num(sender.worth), second = Num(receiver.worth);
        if (received)
            text = L"++" + name + L"++ wants to PLAY TOURNAMENT! He/she is worth " + first + L" points. You are worth " +
                   second + L" points. Accepting will cost 1 battle. \r\n[";
        else
            text = L"you invited ++" + name + L"++ to PLAY TOURNAMENT! You are worth " + first +
                   L" points. He/she is worth " + second + L" points. \r\n[";
    } else {
        std::wstring first = Num(sender.wager.whole()), second = Num(receiver.wager.whole());
        if (received)
            text = L"++" + name + L"++ wants to bet " + first + L" coins to your " + second + L" coins. \r\n[";
        else
            text = L"you offered ++" + name + L"++ " + first + L" coins to his/her " + second + L" coins. \r\n[";
    }
    text += CourtText(court) + L" court, ";
    if (rotation)
        text += L" rotation ON, ";
    text += DragText(drag) + L" drag, " + GravityText(gravity) + L" gravity, " + RulesText(rules) + L" rules, " +
            MaxScoreText(maxScore) + L"]";
    return text;
}

// The record keeps its Windows-1252 bytes; the wide text is made anew on each call.
std::wstring TournamentData::nameText() const
{
    return platform::FromWindows1252(name);
}

std::wstring TournamentData::endingText() const
{
    return platform::FromWindows1252(endText);
}

std::wstring LobbyData::nameText() const
{
    return platform::FromWindows1252(name);
}
