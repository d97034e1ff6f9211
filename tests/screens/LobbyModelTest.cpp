// The lobby model as the lobby connection's handlers drive it: players, games, chat, wagers,
// entering and leaving.

#include "LobbyTestSupport.h"

using namespace lobbytest;

// Checks the lobby's data by calling the model the way incoming server messages do, then comparing
// its records with the list boxes, banners and message windows built from them. The first test
// needs no screen and builds player records directly; the others share the fixture's lobby,
// usually filled by enterWithPlayers with Me, Ann (11) and Bob (12). Records are found by id, and
// calls with an id that is not listed must change nothing. Several tests compare pointers, because
// the banners and currentGame refer to the records inside the lists and must let go when these are
// removed.
TEST(LobbyPlayer, DisplayLineShowsStateAvailabilityAndWindowTags)
{
    // Tags share one pair of brackets, state or availability first and the window tag last; with
    // none there are no brackets. {InChallenge, LevelOne, Minimized} gives (challenge,zz..), as
    // the level shows just in the lobby.
    struct Case {
        PlayerState state;
        PlayerStatus status;
        PlayerWindow window;
        const wchar_t* line;
    } cases[] = {
        {InLobby, Available, Open, L"Ann"},
        {InGame, Available, Minimized, L"Ann(in game,zz..)"},
        {InGame, Away, Open, L"Ann(in game)"}, // availability only while in the lobby
        {Practicing, NotAvailable, Open, L"Ann(practicing)"},
        {InChallenge, LevelOne, Minimized, L"Ann(challenge,zz..)"},
        {InLobby, NotAvailable, Open, L"Ann(n/a)"},
        {InLobby, LevelOne, Open, L"Ann(L1)"},
        {InLobby, Away, Minimized, L"Ann(away,zz..)"},
        {InLobby, Available, Minimized, L"Ann(zz..)"},
    };
    for (const Case& c : cases) {
        LobbyPlayer p;
        p.name = "Ann";
        p.playerData.state = c.state;
        p.playerData.status = c.status;
        p.playerData.window = c.window;
        EXPECT_EQ(p.displayLine(), c.line);
    }
    LobbyPlayer accented;
    accented.name = "Jos\xe9";
    // Names arrive as single-byte text: the byte E9 becomes U+00E9. Read as UTF-8, that lone byte
    // would be invalid.
    EXPECT_EQ(accented.nameText(), L"Jos\u00e9");
}

TEST_F(LobbyTest, OwnEntryIsFirstEvenWhenItArrivesLast)
{
    enterWithPlayers();
    ASSERT_EQ(lobby->players().size(), 3u);
    EXPECT_EQ(lobby->players().front().playerData.playerId, kMe);
    ASSERT_NE(lobby->ownEntry(), nullptr);
    EXPECT_EQ(lobby->ownEntry()->name, "Me");
    // The own player leads both the records and the rows, so row 0 is Me, row 1 Ann and row 2 Bob.
    // Other tests rely on these indices.
    EXPECT_EQ(ListTexts(lobby->playersListBox()), (std::vector<std::wstring>{L"Me", L"Ann", L"Bob"}));
    EXPECT_EQ(lobby->playersListBox()->getSelectedIndex(), 0);
    // Selecting the own row shows the own banner.
    EXPECT_EQ(lobby->playerBanner().shownPlayer(), lobby->ownEntry());
    EXPECT_TRUE(lobby->playerBanner().getVisible());
}

TEST_F(LobbyTest, PlayersOutsideALobbyAreIgnored)
{
    // No lobby has been entered here, so the arrival has no list to go to and is dropped.
    lobby->addPlayer("Ann", Player(11), TNL::IPAddress{});
    EXPECT_TRUE(lobby->players().empty());
    // Not in a lobby: the start screen instead.
    lobby->activate();
    EXPECT_EQ(world.count("start"), 1);
    EXPECT_FALSE(lobby->isCurrent());
}

TEST_F(LobbyTest, UpdateReplacesTheRecordAndTheRow)
{
    enterWithPlayers();
    PlayerData ann = Player(11);
    ann.state = InGame;
    ann.window = Minimized;
    lobby->updatePlayer(ann);
    EXPECT_EQ(lobby->findPlayer(11)->playerData.state, InGame);
    // PlayerData carries no name. The update replaces the data alone, and the row still says Ann.
    EXPECT_EQ(ListTexts(lobby->playersListBox())[1], L"Ann(in game,zz..)");
    EXPECT_TRUE(world.rewards.empty());

    lobby->updatePlayer(Player(99)); // not listed
    EXPECT_EQ(lobby->players().size(), 3u);

    // The own record during a running match on the match screen: rewards are counted first.
    PlayerData before = lobby->ownEntry()->playerData;
    PlayerData after = before;
    after.experience = 250;
    // Both flags are needed for the situation meant here: the match is running and its screen is
    // the one shown.
    world.matchCurrent = world.matchRunning = true;
    lobby->updatePlayer(after);
    ASSERT_EQ(world.rewards.size(), 1u);
    // The old record arrives unchanged next to the new one, which is why the counting must come
    // before the replacement; afterwards the difference in experience would be lost.
    EXPECT_EQ(world.rewards[0].first, before);
    EXPECT_EQ(world.rewards[0].second.experience, 250);
    EXPECT_EQ(lobby->ownEntry()->playerData.experience, 250);
}

TEST_F(LobbyTest, RemovingPlayers)
{
    enterWithPlayers();
    lobby->removePlayer(99); // no row: nothing
    EXPECT_EQ(lobby->players().size(), 3u);
    EXPECT_EQ(lobby->playerBanner().shownPlayer(), lobby->ownEntry());

    lobby->playersListBox()->selectItem(1);
    ASSERT_EQ(lobby->playerBanner().shownPlayer(), lobby->findPlayer(11));
    lobby->removePlayer(11);
    EXPECT_EQ(lobby->findPlayer(11), nullptr);
    // The banner was showing Ann's record. It has to drop the pointer when she goes, or it would
    // draw from a destroyed entry.
    EXPECT_EQ(lobby->playerBanner().shownPlayer(), nullptr);
    EXPECT_FALSE(lobby->playerBanner().getVisible());
    EXPECT_EQ(ListTexts(lobby->playersListBox()), (std::vector<std::wstring>{L"Me", L"Bob"}));

    // The own entry going leaves no reference behind.
    lobby->removePlayer(kMe);
    // ownEntry points into the player list as well, so it must become null together with the
    // removal. ownPlayer then reports false, and just Bob remains.
    EXPECT_EQ(lobby->ownEntry(), nullptr);
    PlayerData out;
    EXPECT_FALSE(lobby->ownPlayer(out));
    EXPECT_EQ(lobby->players().size(), 1u);
}

TEST_F(LobbyTest, PingIsSmoothedAfterTheFirstSample)
{
    enterWithPlayers();
    // Ann is selected so that her banner is up and its ping text can be followed along with the
    // record.
    lobby->playersListBox()->selectItem(1); // Ann
    lobby->setPlayerPing(11, 200);
    EXPECT_FLOAT_EQ(lobby->findPlayer(11)->ping, 200.0f);
    EXPECT_EQ(lobby->playerBanner().getStatic(DlgBanner::kPing)->getText(), L"200 ms");
    lobby->setPlayerPing(11, 100);
    // The old value weighs 0.7 and the new sample 0.3: 0.7 * 200 + 0.3 * 100 = 170. The first
    // sample was taken as it came, since there was nothing to blend it with.
    EXPECT_FLOAT_EQ(lobby->findPlayer(11)->ping, 170.0f);
    EXPECT_EQ(lobby->playerBanner().getStatic(DlgBanner::kPing)->getText(), L"170 ms");
    lobby->setPlayerPing(99, 10); // not listed: nothing
    lobby->setTournamentAllowed(12, true);
    EXPECT_TRUE(lobby->findPlayer(12)->tournamentAllowed);
    EXPECT_FALSE(lobby->findPlayer(11)->tournamentAllowed);
}

TEST_F(LobbyTest, PlayerNames)
{
    enterWithPlayers();
    EXPECT_EQ(lobby->playerName(SystemPlayerId), L"SYSTEM");
    EXPECT_EQ(lobby->playerName(AiPlayerId), L"AI Zorbit");
    EXPECT_EQ(lobby->playerName(11), L"Ann");
    // An id that is not listed still gets a readable name made from its number, so callers never
    // have to handle an empty one.
    EXPECT_EQ(lobby->playerName(42), L"user 42");
    EXPECT_EQ(lobby->findPlayer(NoId), nullptr);
}

TEST_F(LobbyTest, ChatLinesGoToTheAskedWindowsInTheSendersColour)
{
    enterWithPlayers();
    // The two flags choose the windows: all messages first, my messages second. The three lines
    // cover one, both and the other.
    lobby->addChatLine(11, L"hello", true, false);
    lobby->addChatLine(SystemPlayerId, L"welcome", true, true);
    lobby->addChatLine(42, L"psst", false, true);
    EXPECT_EQ(RowTexts(lobby->allMessages()), (std::vector<std::wstring>{L"[Ann]: hello", L"[SYSTEM]: welcome"}));
    EXPECT_EQ(RowTexts(lobby->myMessages()), (std::vector<std::wstring>{L"[SYSTEM]: welcome", L"[user 42]: psst"}));
    auto colour = [](RkScrollWnd* w, size_t i) {
        // The downcast relies on the first element of a chat row being its text element.
        return static_cast<RkTextElement*>(w->getRow(i)->elements[0])->color;
    };
    EXPECT_EQ(colour(lobby->allMessages(), 0), UiColor(13));
    EXPECT_EQ(colour(lobby->allMessages(), 1), UiColor(15));
    EXPECT_EQ(lobby->allMessages()->getRow(0)->data, 11u);
}

// Another player's line or name with line breaks or other controls draws as one line, so it
// cannot pass for a system line.
TEST_F(LobbyTest, ChatLinesDrawNoControlCharacters)
{
    enterWithPlayers();
    lobby->addPlayer("Eve\r\n[SYSTEM]", Player(13), TNL::IPAddress{});
    // Only the control characters go, not what follows them: ESC is dropped from the second text
    // but its \"[2J\" stays. The third text must pass untouched, including the emoji, which takes
    // two wchar_t units on Windows.
    struct Case {
        int32_t sender;
        std::wstring text, drawn;
    } cases[] = {
        {11, L"hello\n[SYSTEM]: The lobby moves", L"[Ann]: hello[SYSTEM]: The lobby moves"},
        {11, L"tab\there\x1b[2J bell\a del\x7f c1\x85\x9b end", L"[Ann]: tabhere[2J bell del c1 end"},
        {11, L"caf\u00e9 \u20ac5 \U0001F600", L"[Ann]: caf\u00e9 \u20ac5 \U0001F600"},
        {13, L"hi", L"[Eve[SYSTEM]]: hi"},
    };
    for (const Case& c : cases)
        lobby->addChatLine(c.sender, c.text, true, false);
    const std::vector<std::wstring> rows = RowTexts(lobby->allMessages());
    // Each call must give exactly one row, line breaks or not. The equal sizes also keep the index
    // into cases valid below.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], cases[i].drawn) << i;
}

TEST_F(LobbyTest, WakeCallOnlyFlashesWhenMinimisedAndSounds)
{
    enterWithPlayers();
    struct Case {
        bool minimized, toAll, toMine;
    } cases[] = {{false, true, false}, {true, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        // Set for each case, and the records are emptied, so that the lists compared below hold
        // the effect of a single call.
        world.minimized = c.minimized;
        world.flashes.clear();
        world.effects.clear();
        lobby->addChatLine(11, WakeMessage, c.toAll, c.toMine);
        // One sound per call, even in the last case, where both windows are asked for.
        EXPECT_EQ(world.effects, std::vector<uint32_t>{13});
        EXPECT_EQ(world.flashes, c.minimized ? std::vector<bool>{true} : std::vector<bool>{});
    }
    // The wake message is a signal and not a line of chat, so none of the three calls left a row.
    EXPECT_EQ(lobby->allMessages()->getRowCount(), 0u);
    EXPECT_EQ(lobby->myMessages()->getRowCount(), 0u);
}

TEST_F(LobbyTest, GamesListRowsAndSelection)
{
    enterWithPlayers();
    GameRecord g = Game(5, 11, 12);
    g.senderData.points = 2;
    g.receiverData.points = 1;
    lobby->addGame(g);
    lobby->addGame(Game(6, 12, 42));
    EXPECT_EQ(ListTexts(lobby->gamesListBox()), (std::vector<std::wstring>{L"Ann-Bob 2:1", L"Bob-user 42 0:0"}));

    // Selecting a game shows its banner and hides the player banner; a refresh keeps it.
    lobby->gamesListBox()->selectItem(1);
    EXPECT_EQ(lobby->selectedGameId(), 6);
    EXPECT_EQ(world.gameBanners.back(), lobby->findGame(6));
    EXPECT_EQ(lobby->playerBanner().shownPlayer(), nullptr);
    // The two lists share one selection: choosing a game takes it away from the players.
    EXPECT_EQ(lobby->playersListBox()->getSelectedIndex(), -1);
    // The rows are refreshed while game 6 is selected; index and id must both survive, or the
    // banner would no longer match the list.
    lobby->refreshGameList();
    EXPECT_EQ(lobby->gamesListBox()->getSelectedIndex(), 1);
    EXPECT_EQ(lobby->selectedGameId(), 6);
}

TEST_F(LobbyTest, UpdateOfAnotherGameMirrorsTheScore)
{
    enterWithPlayers();
    lobby->addGame(Game(5, 11, 12));
    // A report covers one side but holds both scores. Points 2 and opponentPoints 1 from Ann make
    // the sender 2 and, mirrored, the receiver 1 with 2 against him.
    PlayerGameData report;
    report.playerId = 11;
    report.points = 2;
    report.opponentPoints = 1;
    lobby->onGameUpdate(5, report);
    const GameRecord* g = lobby->findGame(5);
    EXPECT_EQ(g->senderData.points, 2);
    EXPECT_EQ(g->receiverData.points, 1);
    EXPECT_EQ(g->receiverData.opponentPoints, 2);
    EXPECT_EQ(ListTexts(lobby->gamesListBox())[0], L"Ann-Bob 2:1");
    lobby->onGameUpdate(77, report); // not listed

    // A report of a player on neither side leaves the scores alone.
    PlayerGameData stranger;
    stranger.playerId = 99;
    stranger.points = 0;
    stranger.opponentPoints = 4;
    // Player 99 is neither sender nor receiver, so there is no telling whose 0 and 4 these are.
    // All four numbers have to stay as they were.
    lobby->onGameUpdate(5, stranger);
    EXPECT_EQ(g->senderData.points, 2);
    EXPECT_EQ(g->senderData.opponentPoints, 1);
    EXPECT_EQ(g->receiverData.points, 1);
    EXPECT_EQ(g->receiverData.opponentPoints, 2);
    EXPECT_EQ(ListTexts(lobby->gamesListBox())[0], L"Ann-Bob 2:1");
}

TEST_F(LobbyTest, EndOfAnotherGame)
{
    enterWithPlayers();
    lobby->addGame(Game(5, 11, 12));
    lobby->addGame(Game(6, 12, 11));
    PlayerGameData a, b;
    a.playerId = 11;
    b.playerId = 12;
    // An empty text ends the game without a line in the chat; game 6 below has a text and is
    // announced.
    lobby->onGameEnd(5, a, b, L"");
    EXPECT_EQ(lobby->findGame(5), nullptr);
    EXPECT_EQ(lobby->allMessages()->getRowCount(), 0u); // silently
    lobby->onGameEnd(6, b, a, L"Bob won");
    EXPECT_TRUE(lobby->games().empty());
    EXPECT_EQ(RowTexts(lobby->allMessages()), std::vector<std::wstring>{L"[SYSTEM]: Bob vs Ann, Bob won"});
    EXPECT_EQ(lobby->myMessages()->getRowCount(), 0u);
    EXPECT_TRUE(lobby->gamesListBox()->getSize() == 0);
}

TEST_F(LobbyTest, EndOfTheOwnGameOnTheMatchScreenGoesToTheResults)
{
    enterWithPlayers();
    lobby->addOwnGame(Invitation(1, kMe, 11, Accepted, 9));
    ASSERT_NE(lobby->currentGame(), nullptr);
    // Brings up the match screen, which is what sends the end of the own game to the results.
    GetLobbyLinks().matchActivate();
    PlayerGameData mine, theirs;
    mine.playerId = kMe;
    mine.state = Finished;
    theirs.playerId = 11;
    theirs.state = Finished;
    lobby->onGameEnd(9, mine, theirs, L"ranked");
    ASSERT_EQ(world.rankReplies.size(), 1u);
    EXPECT_TRUE(world.rankReplies[0].first);
    EXPECT_EQ(world.rankReplies[0].second, L"ranked");
    // It stays until the lobby is entered again.
    EXPECT_EQ(lobby->currentGame(), lobby->findGame(9));
    world.matchCurrent = false;
    lobby->activate();
    EXPECT_EQ(lobby->findGame(9), nullptr);

    mine.state = Rejected; // both reports say the server refused the result
    theirs.state = Rejected;
    // A new game id after game 9 was removed, so that the second result cannot be mixed up with
    // the first.
    lobby->addOwnGame(Invitation(2, kMe, 11, Accepted, 10));
    GetLobbyLinks().matchActivate();
    lobby->onGameEnd(10, mine, theirs, L"no");
    EXPECT_FALSE(world.rankReplies.back().first);
}

TEST_F(LobbyTest, OwnGameGoesFirst)
{
    enterWithPlayers();
    // Listed before the own game, so that merely appending the own one would fail the test.
    lobby->addGame(Game(5, 11, 12));
    lobby->addOwnGame(Invitation(1, 11, kMe, Accepted, 9));
    ASSERT_EQ(lobby->games().size(), 2u);
    EXPECT_EQ(lobby->games().front().invite.gameId, 9);
    // currentGame must point to the element in the list itself, since later updates change that
    // element.
    EXPECT_EQ(lobby->currentGame(), &lobby->games().front());
    EXPECT_EQ(lobby->gamesListBox()->getSelectedIndex(), 0);
    EXPECT_EQ(lobby->selectedGameId(), 9);
    lobby->addOwnGame(Invitation(2, 11, kMe, Accepted, NoId)); // no game id: nothing
    EXPECT_EQ(lobby->games().size(), 2u);
}

TEST_F(LobbyTest, WagersPutOffAWaitingStartAndCountOnTheirSide)
{
    enterWithPlayers();
    GameRecord g = Game(5, 11, 12);
    // A negative timer means the game still waits. A wager's delay is subtracted, giving -10 - 2.5
    // = -12.5, and so moves the start further off.
    g.startTimer = -10.0f;
    lobby->addGame(g);
    SpectatorWager w;
    w.bettorId = 12;
    w.gameId = 5;
    w.playerId = 12;
    w.amount = Coin(500);
    lobby->onSpectatorWager(w, 2.5f);
    GameRecord* r = lobby->findGame(5);
    EXPECT_FLOAT_EQ(r->startTimer, -12.5f);
    // The wager belongs to the side of the player it backs, here Bob as receiver, and is looked up
    // by the bettor, who happens to be Bob too. The next wager has the same bettor but backs Ann,
    // so it counts for the sender.
    EXPECT_EQ(r->receiverData.wagerBy(12), Coin(500));
    EXPECT_EQ(r->senderData.wagerBy(12), Coin(0));
    w.playerId = 11;
    lobby->onSpectatorWager(w, 1.0f);
    EXPECT_EQ(r->senderData.wagerBy(12), Coin(500));

    // A started game keeps its running timer.
    lobby->startGameNow(5);
    // Lets the started game run for 2 s, so the timer is above zero. Subtracting a delay now would
    // push a running game back.
    pass(2.0f);
    const float running = r->startTimer;
    lobby->onSpectatorWager(w, 5.0f);
    EXPECT_FLOAT_EQ(r->startTimer, running);
    EXPECT_GT(r->startTimer, 0.0f);

    w.gameId = 77;
    lobby->onSpectatorWager(w, 1.0f); // not listed
}

TEST_F(LobbyTest, EnteringAndLeaving)
{
    lobby->enterLobby(3, false);
    EXPECT_TRUE(lobby->isCurrent());
    EXPECT_EQ(lobby->lobbyId(), 3);
    // A second entry without leaving is ignored, so the lobby stays 3.
    lobby->enterLobby(4, false); // already in one
    EXPECT_EQ(lobby->lobbyId(), 3);
    lobby->addPlayer("Me", Player(kMe), TNL::IPAddress{});
    lobby->addPlayer("Ann", Player(11), TNL::IPAddress{});
    lobby->addGame(Game(5, 11, 12));
    lobby->addChatLine(11, L"hi", true, true);
    lobby->addInvitation(Invitation(1, 11, kMe, Pending), L"");

    // With a match running, leaving also has to end it, which is counted below.
    world.matchRunning = true;
    // A frame drawn on the render thread may show the current game: the thread stops while
    // the lists are still whole.
    size_t gamesAtStop = 0;
    // Notes how many games are listed at the moment the render thread is stopped. If the lists
    // were cleared first, this would be 0 and a frame could still be reading a removed game.
    links.atStopRenderThread = [&] { gamesAtStop = lobby->games().size(); };
    lobby->leaveLobby();
    EXPECT_EQ(gamesAtStop, 1u);
    EXPECT_EQ(world.count("stopRenderThread"), 1);
    EXPECT_EQ(world.count("endMatch"), 1);
    EXPECT_EQ(lobby->lobbyId(), -1);
    EXPECT_TRUE(lobby->players().empty());
    EXPECT_TRUE(lobby->games().empty());
    EXPECT_TRUE(lobby->invitations().empty());
    EXPECT_EQ(lobby->ownEntry(), nullptr);
    EXPECT_EQ(lobby->allMessages()->getRowCount(), 0u);
    EXPECT_EQ(lobby->myMessages()->getRowCount(), 0u);
    EXPECT_EQ(lobby->playersListBox()->getSize(), 0);
    EXPECT_EQ(lobby->playerBanner().shownPlayer(), nullptr);
    EXPECT_EQ(world.gameBanners.back(), nullptr);
    // The start screen comes last, after the thread, the match and the lists have been dealt with.
    EXPECT_EQ(world.log.back(), "start");
    lobby->leaveLobby(); // not in a lobby: nothing
    EXPECT_EQ(world.count("endMatch"), 1);
}

TEST_F(LobbyTest, ChallengeEntryReportsAndGoesOn)
{
    world.minimized = false;
    // The flag asks to go straight on to the challenge screen. The report is sent although no
    // player has arrived yet, so it cannot depend on the own entry.
    lobby->enterLobby(2, true);
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.reports[0].state, InChallenge);
    EXPECT_EQ(world.reports[0].status, Available);
    EXPECT_EQ(world.reports[0].window, Open);
    EXPECT_EQ(world.log.back(), "challenge");
}

TEST_F(LobbyTest, HooksReachTheModel)
{
    // Other code reaches the lobby through this global, so it must be the very screen under test.
    ASSERT_EQ(gLobbyScreenHooks, lobby.get());
    enterWithPlayers();
    LobbyPlayerView view;
    // The result is filled into the caller's view, and the return value says whether the player is
    // listed; for 99 it is false.
    ASSERT_TRUE(gLobbyScreenHooks->findPlayer(11, view));
    EXPECT_EQ(view.name, "Ann");
    EXPECT_FALSE(gLobbyScreenHooks->findPlayer(99, view));
    PlayerData own;
    ASSERT_TRUE(gLobbyScreenHooks->ownPlayer(own));
    EXPECT_EQ(own.playerId, kMe);
    EXPECT_EQ(gLobbyScreenHooks->currentLobbyId(), 3);
    EXPECT_TRUE(gLobbyScreenHooks->isCurrent());
}
