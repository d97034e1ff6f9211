// Display texts of the records, with "?" for every byte or enum value off its table.

#include "match/Records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

TEST(RecordTexts, EveryTextOfEveryValue)
{
    using Fn = std::function<std::wstring(int)>;
    // Each lambda casts the int to the byte or enum its function takes, so functions with
    // different parameter types can share one table and one loop.
    struct Row {
        const char* name;
        Fn text;
        std::vector<std::wstring> expected;  // values 0.. in order; the next ones read "?"
    };
    Row rows[] = {
        {"GameWaitText", [](int v) { return GameWaitText(uint8_t(v)); }, {L"no wait", L"10 sec", L"30 sec", L"60 sec"}},
        {"MaxScoreText", [](int v) { return MaxScoreText(uint8_t(v)); }, {L"3 pts", L"5 pts", L"7 pts"}},
        {"OnOffText", [](int v) { return OnOffText(uint8_t(v)); }, {L"off", L"on"}},
        {"CourtText",
         [](int v) { return CourtText(uint8_t(v)); },
         {L"std box", L"large box", L"std tube", L"large tube", L"std hex", L"large hex"}},
        {"DragText", [](int v) { return DragText(uint8_t(v)); }, {L"beginner", L"standard", L"expert"}},
        {"RulesText", [](int v) { return RulesText(uint8_t(v)); }, {L"challenge", L"competition"}},
        {"GravityText", [](int v) { return GravityText(uint8_t(v)); }, {L"free fall", L"asteroid"}},
        {"PlayerStateText", [](int v) { return PlayerStateText(PlayerState(v)); }, {L"", L"in game", L"practicing", L"challenge"}},
        {"PlayerStatusText", [](int v) { return PlayerStatusText(PlayerStatus(v)); }, {L"", L"n/a", L"L1", L"away"}},
        {"PlayerWindowText", [](int v) { return PlayerWindowText(PlayerWindow(v)); }, {L"zz..", L""}},
        {"stateText",
         [](int v) {
             // stateText takes no argument and reads the record it belongs to, so the value goes
             // in through the state field of a fresh record.
             PlayerGameData d;
             d.state = PlayerGameState(v);
             return d.stateText();
         },
         {L"Got Ball", L"Hit!", L"Miss!", L"wait..", L"wait..", L"wait..", L"wait..", L"wait.."}},
    };
    for (const Row& row : rows) {
        for (size_t v = 0; v < row.expected.size(); ++v)
            EXPECT_EQ(row.text(int(v)), row.expected[v]) << row.name << " " << v;
        // stateText falls back to "wait.." instead of "?", so the expected fallback is picked by
        // the row's name. Renaming that row would make its out-of-range checks expect "?".
        bool isState = std::string(row.name) == "stateText";
        std::wstring off = isState ? L"wait.." : L"?";
        // The first value past the table catches a bound that is off by one, and 255 is the
        // largest value a byte holds. For CourtText with its six names the probes are 6, 9 and
        // 255.
        for (int v : {int(row.expected.size()), 9, 255})
            EXPECT_EQ(row.text(v), off) << row.name << " " << v;
    }
    // Enum values below zero from a wider source never index a table.
    EXPECT_EQ(PlayerStateText(PlayerState(-1)), L"?");
    EXPECT_EQ(PlayerStatusText(PlayerStatus(std::numeric_limits<int32_t>::min())), L"?");
}

TEST(RecordTexts, CoinText)
{
    // Amounts count hundredths. -50 and -5 are here because -50 / 100 is 0 in integer division and
    // carries no minus sign, and the int32_t minimum because its magnitude, 2147483648, does not
    // fit in an int32_t.
    struct Case {
        int32_t amount;
        const wchar_t* text;
    } cases[] = {
        {0, L"0.00"},           {5, L"0.05"},         {1234, L"12.34"},       {100, L"1.00"},
        {-150, L"-1.50"},       {-50, L"-0.50"},      {-5, L"-0.05"},         {-100, L"-1.00"},
        {std::numeric_limits<int32_t>::max(), L"21474836.47"}, {std::numeric_limits<int32_t>::min(), L"-21474836.48"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coin(c.amount).toText(), c.text) << c.amount;
}

namespace {

InviteData Invite(bool tournament)
{
    InviteData inv;
    inv.court = 3;
    inv.drag = 1;
    inv.gravity = 0;
    inv.rules = 1;
    inv.maxScore = 1;
    inv.rotation = 1;
    if (tournament) {
        inv.sender = InviteParty{1, 8, 12, Coin(0)};
        inv.receiver = InviteParty{2, 8, 7, Coin(0)};
    } else {
        // 550 and 300 hundredths show up as 5 and 3 in the expected texts, so the fraction is
        // dropped: 5.50 does not become 6.
        inv.sender = InviteParty{1, -1, 0, Coin(550)};
        inv.receiver = InviteParty{2, -1, 0, Coin(300)};
    }
    return inv;
}

} // namespace

TEST(RecordTexts, SettingsText)
{
    EXPECT_EQ(Invite(false).settingsText(true), L"wager 5/3, large tube, ROT, standard, free fall, competition, 5 pts");
    EXPECT_EQ(Invite(false).settingsText(false), L"large tube, ROT, standard, free fall, competition, 5 pts");
    // The flag is false here and the value pair still appears, while for a wager the same flag
    // takes the pair away.
    EXPECT_EQ(Invite(true).settingsText(false), L"value 12/7, large tube, ROT, standard, free fall, competition, 5 pts");
    InviteData odd = Invite(false);
    // Rotation 0 removes its entry along with the separator, which leaves five "?" for the five
    // settings below, all set past the end of their tables.
    odd.rotation = 0;
    odd.court = 9;
    odd.drag = 3;
    odd.gravity = 2;
    odd.rules = 2;
    odd.maxScore = 3;
    EXPECT_EQ(odd.settingsText(false), L"?, ?, ?, ?, ?");
}

TEST(RecordTexts, InvitationText)
{
    // The rotation part brings an extra space of its own, hence two spaces after "court," here and
    // a single one in the case without rotation further down.
    const std::wstring tail = L"large tube court,  rotation ON, standard drag, free fall gravity, competition rules, 5 pts]";
    // The sender holds 12 points or 5 coins and the receiver 7 points or 3 coins. The received
    // flag decides which of the two is "you", so the same numbers change sides between the texts.
    struct Case {
        bool tournament, received;
        std::wstring head;
    } cases[] = {
        {true, true,
         L"++Zed%s++ wants to PLAY TOURNAMENT! He/she is worth 12 points. You are worth 7 points. Accepting will cost 1 "
         L"battle. \r\n["},
        {true, false, L"you invited ++Zed%s++ to PLAY TOURNAMENT! You are worth 12 points. He/she is worth 7 points. \r\n["},
        {false, true, L"++Zed%s++ wants to bet 5 coins to your 3 coins. \r\n["},
        {false, false, L"you offered ++Zed%s++ 5 coins to his/her 3 coins. \r\n["},
    };
    // A name with a format sequence in it stays literal.
    for (const Case& c : cases)
        EXPECT_EQ(Invite(c.tournament).invitationText(L"Zed%s", c.received), c.head + tail);

    InviteData odd = Invite(false);
    odd.court = 9;
    odd.rotation = 0;
    EXPECT_EQ(odd.invitationText(L"A", true),
              L"++A++ wants to bet 5 coins to your 3 coins. \r\n[? court, standard drag, free fall gravity, competition rules, 5 pts]");
}

TEST(RecordTexts, NarrowNamesShownAsWideText)
{
    LobbyData lobby;
    // Byte 0x80 tells the code pages apart: Windows-1252 maps it to the euro sign, while Latin-1
    // would give the control character U+0080. The space before it also ends the \xe9 escape.
    lobby.name = "Caf\xe9 \x80";
    EXPECT_EQ(lobby.nameText(), L"Caf\u00e9 \u20ac");
    TournamentData t;
    t.name = "Cup";
    t.endText = "Jan 5";
    EXPECT_EQ(t.nameText(), L"Cup");
    EXPECT_EQ(t.endingText(), L"Jan 5");
}
