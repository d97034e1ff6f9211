/*
 * Tests the banner of a running game together with the wager dialog it opens. The banner takes a
 * GameRecord, finds both players by id in the lobby's list, and shows the score, the bets and the
 * odds. Its two Bet buttons hand the game and the chosen player over to the wager dialog, which
 * checks the amount and sends it. Coin amounts are in hundredths throughout, while the screens
 * show whole coins.
 */
#include "ScreensTestSupport.h"

#include "screens/DlgGameBanner.h"
#include "screens/DlgWager.h"

using scrtest::ScreensTest;

namespace {

// The smaller total becomes 1.00 and the larger is divided by it, so 300 against 100 reads
// 3.00:1.00. With nothing bet on one side there is nothing to divide by, and the text is "n/a".
TEST(GameBannerOdds, TotalsGiveTheOddsText)
{
    struct Case {
        int32_t s, r;
        const wchar_t* odds;
    };
    for (const Case& c : {Case{300, 100, L"3.00:1.00"}, Case{100, 300, L"1.00:3.00"}, Case{0, 0, L"n/a"},
                          Case{100, 0, L"n/a"}, Case{0, 100, L"n/a"}, Case{200, 200, L"1.00:1.00"}})
        EXPECT_EQ(OddsText(c.s, c.r), c.odds) << c.s << " " << c.r;
}

// Players 1 and 2 play game 40 against each other, and 7 is the spectator the tests act as by
// default. Each has 500 in daily coins, that is 5 whole ones.
class GameBannerTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        host_(banner);
        host_(wager);
        banner.setWagerDialog(&wager);
        // The registration is global, so TearDown has to take it back before the host goes away,
        // or the next test would find the old one.
        screens::RegisterLobbyScreen(&host);
        for (int32_t id : {1, 2, 7}) {
            screens::LobbyPerson p;
            p.name = "p" + std::to_string(id);
            p.data.playerId = id;
            p.data.dailyCoins = Coin(500);
            players[id] = p;
        }
        InviteData inv;
        inv.sender.playerId = 1;
        inv.receiver.playerId = 2;
        inv.gameId = 40;
        game.init(inv, myId);
        calls.clear();
    }
    void TearDown() override
    {
        screens::RegisterLobbyScreen(nullptr);
        ScreensTest::TearDown();
    }
    DlgGameBanner banner;
    DlgWager wager;
    GameRecord game;
};

TEST_F(GameBannerTest, ShowsPlayersScoreBetsAndServer)
{
    game.senderData.points = 2;
    game.receiverData.points = 1;
    game.senderData.addSpectatorWager(7, Coin(300));
    // Bettor 9 is not among the players, so the list falls back to "user 9", while 7 is found and
    // shown as "p7".
    game.receiverData.addSpectatorWager(9, Coin(100));
    game.serverId = 2;
    game.senderData.state = Hit;
    game.senderData.ballSpeed = 41.5f;
    game.senderData.ballSpin = -2.5f;
    // The timer is cut off towards zero, -9.7 giving -9, whereas speed and spin are rounded with
    // halves going away from zero: 41.5 gives 42 and -2.5 gives -3.
    game.startTimer = -9.7f;
    banner.showGame(&game);
    EXPECT_TRUE(banner.getVisible());
    EXPECT_EQ(text(banner, DlgGameBanner::kSenderName), L"p1");
    EXPECT_EQ(text(banner, DlgGameBanner::kScore), L"2:1");
    EXPECT_EQ(text(banner, DlgGameBanner::kTimer), L"-9");
    EXPECT_EQ(text(banner, DlgGameBanner::kOdds), L"3.00:1.00");
    EXPECT_EQ(text(banner, DlgGameBanner::kSenderCoins), L"\u00A23");
    CDXUTListBox* bettors = banner.getListBox(DlgGameBanner::kSenderBettors);
    ASSERT_EQ(bettors->getSize(), 1);
    EXPECT_EQ(bettors->getItem(0)->strText, L"\u00A23  p7");
    EXPECT_EQ(banner.getListBox(DlgGameBanner::kReceiverBettors)->getItem(0)->strText, L"\u00A21  user 9");
    // serverId 2 is the receiver, so the mark stands on that side.
    EXPECT_FALSE(banner.getStatic(DlgGameBanner::kSenderServes)->getVisible());
    EXPECT_TRUE(banner.getStatic(DlgGameBanner::kReceiverServes)->getVisible());
    EXPECT_TRUE(banner.getStatic(DlgGameBanner::kSenderSpeed)->getVisible());
    EXPECT_EQ(text(banner, DlgGameBanner::kSenderSpeed), L"42 mph");
    EXPECT_EQ(text(banner, DlgGameBanner::kSenderSpin), L"-3 rpm");
    // Speed and spin appear for the side whose state is Hit, here the sender alone.
    EXPECT_FALSE(banner.getStatic(DlgGameBanner::kReceiverSpeed)->getVisible());
}

// A spectator may bet on either side until the first bet, and afterwards just on the same side
// again. A player may bet on himself alone. One point scored by either side closes the betting for
// everyone.
TEST_F(GameBannerTest, BetButtonsFollowTheRules)
{
    struct Case {
        int32_t me;
        int32_t senderBettor;  // 0: none
        int32_t receiverBettor;
        bool point;
        bool senderBet, receiverBet;
    };
    const Case cases[] = {
        {7, 0, 0, false, true, true},   // a spectator before betting
        {7, 7, 0, false, true, false},  // bet on the sender
        {7, 0, 7, false, false, true},  // bet on the receiver
        {1, 0, 0, false, true, false},  // own game: only the own side
        {2, 0, 0, false, false, true},
        {7, 0, 0, true, false, false},  // a point scored
        {1, 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        // The own id is changed before the game is set up and shown, since the rules depend on who
        // is looking.
        myId = c.me;
        GameRecord g;
        g.init(game.invite, c.me);
        if (c.senderBettor)
            g.senderData.addSpectatorWager(c.senderBettor, Coin(100));
        if (c.receiverBettor)
            g.receiverData.addSpectatorWager(c.receiverBettor, Coin(100));
        if (c.point)
            g.receiverData.points = 1;
        banner.showGame(&g);
        // The pointer difference prints the row number of a failing case.
        EXPECT_EQ(banner.getControlEnabled(DlgGameBanner::kSenderBet), c.senderBet) << &c - cases;
        EXPECT_EQ(banner.getControlEnabled(DlgGameBanner::kReceiverBet), c.receiverBet) << &c - cases;
        // The banner keeps a pointer to the game it was given, and g ends with this pass of the
        // loop, so the banner must let go of it first.
        banner.showGame(nullptr);
    }
}

TEST_F(GameBannerTest, AGameWithMissingPlayersLeavesTheBannerAsItWas)
{
    banner.showGame(&game);
    GameRecord other;
    InviteData inv = game.invite;
    // Nobody in the lobby's list has id 55, so this game cannot be shown and the banner keeps game
    // 40, including the target of its Bet buttons.
    inv.receiver.playerId = 55;
    inv.gameId = 41;
    other.init(inv, myId);
    banner.showGame(&other);
    EXPECT_EQ(banner.game(), &game);
    EXPECT_TRUE(banner.getVisible());
    click(banner, DlgGameBanner::kReceiverBet);
    EXPECT_EQ(wager.gameId(), 40);
    EXPECT_EQ(wager.playerId(), 2);
    EXPECT_EQ(wager.available(), Coin(500));
    EXPECT_EQ(text(wager, DlgWager::kAvailable), L"(5) on");
    EXPECT_EQ(text(wager, DlgWager::kName), L"p2");
    banner.showGame(nullptr);
    EXPECT_FALSE(banner.getVisible());
    EXPECT_EQ(banner.game(), nullptr);
}

// The limit is 5 whole coins: 6 is refused with a message and the dialog stays open for
// correction, 5 is sent as 500, and an empty field counts as 0.
TEST_F(GameBannerTest, WagerAmountsAreCheckedAgainstTheAvailableCoins)
{
    wager.show(40, "p2", players[2].data);
    struct Case {
        const wchar_t* entry;
        bool sent;
        const char* call;
    };
    for (const Case& c : {Case{L"6", false, ""}, Case{L"5", true, "wager 40 2 500"}, Case{L"", true, "wager 40 2 0"}}) {
        calls.clear();
        boxes.clear();
        // Shown anew in each pass, because an accepted wager closes the dialog.
        wager.show(40, "p2", players[2].data);
        enter(wager, DlgWager::kAmount, c.entry);
        if (c.sent) {
            EXPECT_EQ(calls, std::vector<std::string>{c.call});
            EXPECT_FALSE(wager.getVisible());
        } else {
            EXPECT_TRUE(calls.empty());
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, L"your wager must be between 0 and 5");
            EXPECT_EQ(boxes.shown()[0].caption, L"Check your entry");
            EXPECT_TRUE(wager.getVisible());
        }
    }
    connected = false;
    calls.clear();
    click(wager, DlgWager::kOk);
    // Without a connection OK sends no wager.
    EXPECT_TRUE(calls.empty());
}

}  // namespace
