// The lobby screen as the player uses it: backgrounds, chat input, buttons, invitation rows,
// the start of the own game, minimising and restoring.

#include "LobbyTestSupport.h"

#include "kit/Messages.h"

using namespace lobbytest;

// Plays the lobby screen through the events and calls that a player or the server would cause,
// then reads the effects in two places: the screen's own dialogs and message windows, and `world`,
// which supplies the simulated surroundings (files, held keys, window state) and records what the
// lobby asks of them. The usual start is enterWithPlayers, which enters lobby 3 with the own
// player, Ann (11) and Bob (12). Time moves when a test says so, so waits and start timers need no
// real delay. Records in `world` pile up, which is why looping tests clear them between cases.
TEST_F(LobbyTest, BackgroundFallsBackToLobbyZero)
{
    // The two layers are looked up independently. With just bgLobby4.jpg present, layer 0 stays
    // with lobby 4 while layer 1 falls back to bgLobby0-b.jpg, and the last case is the reverse.
    struct Case {
        std::set<std::wstring> files;
        const wchar_t* layer0;
        const wchar_t* layer1;
    } cases[] = {
        {{L"Art\\bgLobby4.jpg", L"Art\\bgLobby4-b.jpg"}, L"Art\\bgLobby4.jpg", L"Art\\bgLobby4-b.jpg"},
        {{}, L"Art\\bgLobby0.jpg", L"Art\\bgLobby0-b.jpg"},
        {{L"Art\\bgLobby4.jpg"}, L"Art\\bgLobby4.jpg", L"Art\\bgLobby0-b.jpg"},
        {{L"Art\\bgLobby4-b.jpg"}, L"Art\\bgLobby0.jpg", L"Art\\bgLobby4-b.jpg"},
    };
    for (const Case& c : cases) {
        world.files = c.files;
        EXPECT_EQ(lobby->backgroundFile(4, 0), c.layer0);
        EXPECT_EQ(lobby->backgroundFile(4, 1), c.layer1);
    }
    // Entering a lobby without its own pictures loads lobby 0's (which exist in the data).
    world.files.clear();
    lobby->enterLobby(4, false);
    EXPECT_EQ(lobby->backgroundPath(0), L"Art\\bgLobby0.jpg");
    EXPECT_EQ(lobby->backgroundPath(1), L"Art\\bgLobby0-b.jpg");
    EXPECT_EQ(lobby->selectedBackground(), 0u);
    // Missing pictures are no error to the player: the fallback happens without a message box.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(LobbyTest, EnteringShowsTheDialogsAllMessagesAndMusic)
{
    enterWithPlayers();
    EXPECT_TRUE(lobby->mainDialog().getVisible());
    EXPECT_TRUE(lobby->chatDialog().getVisible());
    EXPECT_TRUE(lobby->mainDialog().getRadioButton(ScrnLobby::kAllMsgs)->getChecked());
    EXPECT_TRUE(lobby->allMessages()->getVisible());
    EXPECT_FALSE(lobby->myMessages()->getVisible());
    // Exactly one start of the music is wanted for the whole entry, player arrivals included, so a
    // repeated start fails here just like a missing one.
    EXPECT_EQ(world.count("music 1"), 1);
}

TEST_F(LobbyTest, ChatInput)
{
    enterWithPlayers();
    CDXUTEditBox* edit = lobby->chatDialog().getEditBox(ScrnLobby::kChatEdit);
    CDXUTRadioButton* mine = lobby->mainDialog().getRadioButton(ScrnLobby::kMyMsgs);
    CDXUTRadioButton* all = lobby->mainDialog().getRadioButton(ScrnLobby::kAllMsgs);

    // Typing switches to All Msgs.
    mine->setChecked(true);
    EXPECT_TRUE(lobby->myMessages()->getVisible());
    // The change event is sent by hand while the edit box is still empty, so the switch must come
    // from the event itself and not from the text.
    lobby->onGuiEvent(GuiEvent::EditBoxChange, ScrnLobby::kChatEdit, edit, 0);
    EXPECT_TRUE(all->getChecked());
    EXPECT_TRUE(lobby->allMessages()->getVisible());
    EXPECT_FALSE(lobby->myMessages()->getVisible());

    // An empty line sends nothing but still switches.
    mine->setChecked(true);
    lobby->onGuiEvent(GuiEvent::ButtonClicked, ScrnLobby::kSend, lobby->chatDialog().getButton(ScrnLobby::kSend), 0);
    EXPECT_TRUE(world.chats.empty());
    EXPECT_TRUE(all->getChecked());

    // Enter sends to everybody and echoes the line locally.
    edit->setText(L"good game");
    lobby->onGuiEvent(GuiEvent::EditBoxString, ScrnLobby::kChatEdit, edit, 0);
    // ASSERT rather than EXPECT, because the next lines index element 0. The size of one also
    // confirms that the empty line before left nothing behind.
    ASSERT_EQ(world.chats.size(), 1u);
    EXPECT_EQ(world.chats[0].first, 0xFFFFFFFFu);
    EXPECT_EQ(world.chats[0].second, L"good game");
    // The box is emptied by sending. A second Enter would then meet the empty-line rule above and
    // not repeat the message.
    EXPECT_EQ(edit->getTextString(), L"");
    EXPECT_EQ(RowTexts(lobby->allMessages()), std::vector<std::wstring>{L"[Me]: good game"});
    // The row carries its sender's player id as data; the cast matches the integer type that the
    // row stores.
    EXPECT_EQ(lobby->allMessages()->getRow(0)->data, static_cast<uintptr_t>(kMe));
}

TEST_F(LobbyTest, ChallengeAndSleepAreRefusedWhileTheOwnGameStarts)
{
    enterWithPlayers();
    auto click = [&](int id) { lobby->onGuiEvent(GuiEvent::ButtonClicked, id, lobby->mainDialog().getButton(id), 0); };
    auto popupText = [] { return gMessagePopup.getStatic(kMessagePopupTextId)->getText(); };

    // The arguments are invitation id, sender, receiver, state and game id. An accepted own game
    // with id 9 is what makes both buttons refuse.
    lobby->addOwnGame(Invitation(1, kMe, 11, Accepted, 9));
    click(ScrnLobby::kChallenge);
    EXPECT_EQ(popupText(), L"Cannot go to Challenge screen while game is starting.");
    // The popup is one global object read by both checks, so it is closed before the next click
    // puts its own text there.
    ClosePopup(&gMessagePopup);
    click(ScrnLobby::kSleep);
    EXPECT_EQ(popupText(), L"Cannot go to sleep while game is starting.");
    ClosePopup(&gMessagePopup);
    EXPECT_EQ(world.count("challenge"), 0);
    EXPECT_EQ(world.count("minimize"), 0);
    EXPECT_TRUE(world.reports.empty());

    // Leaving drops the own game. The second entry therefore has nothing starting, and the same
    // two clicks must now go through.
    lobby->leaveLobby();
    enterWithPlayers();
    click(ScrnLobby::kChallenge);
    EXPECT_EQ(world.count("challenge"), 1);
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.reports[0].state, InChallenge);
    click(ScrnLobby::kSleep);
    EXPECT_EQ(world.count("minimize"), 1);
    // Going to sleep adds a second report after the challenge one, hence back() here and index 0
    // above.
    EXPECT_EQ(world.reports.back().window, Minimized);
}

TEST_F(LobbyTest, ButtonsAndAvailability)
{
    enterWithPlayers();
    // The control pointer is null for this button and the next, so their handling has to go by the
    // id alone.
    lobby->onGuiEvent(GuiEvent::ButtonClicked, ScrnLobby::kWebsite, nullptr, 0);
    EXPECT_EQ(world.browsed, std::vector<std::wstring>{L"https://korvana.example/"});

    lobby->onGuiEvent(GuiEvent::ButtonClicked, ScrnLobby::kMainMenu, nullptr, 0);
    // The leave request names the lobby being left, 3, and the wait cursor stays on until
    // something ends it; here the test does so itself.
    EXPECT_EQ(world.leaves, std::vector<int32_t>{3});
    EXPECT_TRUE(gWaitCursorActive);
    EndWait();

    CDXUTComboBox* combo = lobby->mainDialog().getComboBox(ScrnLobby::kAvailability);
    // Setting the index from code runs the same path as a player's choice: index 2 becomes
    // LevelOne and is reported at once together with the lobby state. Index 1 is NotAvailable.
    combo->setSelectedByIndex(2);
    EXPECT_EQ(lobby->availability(), LevelOne);
    ASSERT_EQ(world.reports.size(), 1u);
    EXPECT_EQ(world.reports[0].state, InLobby);
    EXPECT_EQ(world.reports[0].status, LevelOne);
    combo->setSelectedByIndex(1);
    EXPECT_EQ(lobby->availability(), NotAvailable);
    // A reset from code reports nothing.
    const size_t reports = world.reports.size();
    // The number of reports is taken before the reset and compared after it. Without that rule, a
    // reset would send the server a change the player never made.
    lobby->resetAvailability();
    EXPECT_EQ(lobby->availability(), Available);
    EXPECT_EQ(world.reports.size(), reports);
}

TEST_F(LobbyTest, ReceivedInvitationRowsAndAnswers)
{
    enterWithPlayers();
    lobby->addInvitation(Invitation(21, 11, kMe, Pending), L"ignored");
    lobby->addInvitation(Invitation(22, 12, kMe, Pending), L"");
    ASSERT_EQ(lobby->invitations().size(), 2u);
    // An invitation puts a separate row into each of the two windows, so both copies are checked
    // for the same ids and buttons.
    for (RkScrollWnd* w : {lobby->allMessages(), lobby->myMessages()}) {
        ASSERT_EQ(w->getRowCount(), 2u);
        RkWndItem* row = w->getRow(0);
        // value holds the invitation id, data the sender and data2 the receiver. The answer
        // handler is given the row, and invitation 21 comes back out of it below.
        EXPECT_EQ(row->value, 21);
        EXPECT_EQ(row->data, 11u);
        EXPECT_EQ(row->data2, static_cast<uintptr_t>(kMe));
        const std::wstring text = RowTexts(w)[0];
        EXPECT_NE(text.find(L"Ann"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"|[Accept]|[Decline]"), std::wstring::npos) << text;
    }
    // The "My Msgs" tab turns red while it holds rows with buttons.
    EXPECT_EQ(lobby->mainDialog().getRadioButton(ScrnLobby::kMyMsgs)->getElement(0)->fontColor.states[0], 0xFFFF0000u);

    // Ctrl+Shift while accepting lets the computer play; Ctrl alone does not.
    struct Case {
        std::set<UINT> keys;
        bool autoPlay;
        bool keyI;
    } cases[] = {{{VK_CONTROL, VK_SHIFT}, true, false}, {{VK_CONTROL}, false, false}, {{'I'}, false, true}};
    for (const Case& c : cases) {
        world.keys = c.keys;
        world.accepted.clear();
        lobby->onInvitationAnswer(lobby->allMessages()->getRow(0), ScrnLobby::kAccept);
        ASSERT_EQ(world.accepted.size(), 1u);
        EXPECT_EQ(world.accepted[0].invitation.invitationId, 21);
        EXPECT_EQ(world.accepted[0].autoPlay, c.autoPlay);
        EXPECT_EQ(world.accepted[0].keyI, c.keyI);
    }
    // The answer was given on the all-messages copy, yet both copies must now show it; otherwise
    // the other window would still offer the buttons.
    for (RkScrollWnd* w : {lobby->allMessages(), lobby->myMessages()})
        EXPECT_NE(RowTexts(w)[0].find(L"|you accepted"), std::wstring::npos);

    // Decline through the windows' own row handler, from the my-messages copy.
    RkWndItem* row = lobby->myMessages()->getRow(1);
    lobby->myMessages()->getRowEventHandler()->invoke(GuiEvent::ButtonClicked, row, ScrnLobby::kDecline);
    ASSERT_EQ(world.declined.size(), 1u);
    EXPECT_EQ(world.declined[0].invitationId, 22);
    EXPECT_NE(RowTexts(lobby->allMessages())[1].find(L"|you declined"), std::wstring::npos);
    // Invitation 21 was accepted and 22 declined, so no row has buttons left. That brings the
    // control count to 0 and the tab from red back to its normal colour.
    EXPECT_EQ(lobby->myMessages()->getControlElementCount(), 0);
    EXPECT_EQ(lobby->mainDialog().getRadioButton(ScrnLobby::kMyMsgs)->getElement(0)->fontColor.states[0], UiColor(29));

    // Unknown actions and rows without an invitation do nothing.
    lobby->onInvitationAnswer(row, 3);
    // A null row must be tolerated. The count checked next is still the one from the decline
    // above, so neither call sent anything.
    lobby->onInvitationAnswer(nullptr, ScrnLobby::kAccept);
    EXPECT_EQ(world.declined.size(), 1u);
}

TEST_F(LobbyTest, SentInvitationRowHasCancelAndEndsTheWait)
{
    enterWithPlayers();
    // Starts a wait by hand, with an empty time-out delegate, to stand for the one that runs after
    // sending an invitation. Seeing the own invitation listed is the reply that ends it.
    SetWaitCursor(30.0, RkPtr<RkDelegate>());
    lobby->addInvitation(Invitation(31, kMe, 12, Pending), L"");
    EXPECT_FALSE(gWaitCursorActive);
    const std::wstring text = RowTexts(lobby->allMessages())[0];
    EXPECT_NE(text.find(L"Bob"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"|[Cancel]"), std::wstring::npos) << text;
    // The sender gets no Accept: he could otherwise answer his own invitation.
    EXPECT_EQ(text.find(L"Accept"), std::wstring::npos) << text;
    // Cancel shares the action id of Decline, so withdrawing invitation 31 is recorded in the same
    // list as declining a received one.
    lobby->onInvitationAnswer(lobby->allMessages()->getRow(0), ScrnLobby::kDecline);
    ASSERT_EQ(world.declined.size(), 1u);
    EXPECT_EQ(world.declined[0].invitationId, 31);
}

TEST_F(LobbyTest, InvitationsThatAreNotOursOrNotPendingAreIgnored)
{
    enterWithPlayers();
    // Three reasons to ignore an invitation, one per line: it has no id, it is no longer pending,
    // or the own player is neither sender nor receiver.
    lobby->addInvitation(Invitation(NoId, 11, kMe, Pending), L"");
    lobby->addInvitation(Invitation(40, 11, kMe, Accepted), L"");
    lobby->addInvitation(Invitation(41, 11, 12, Pending), L"");
    EXPECT_EQ(lobby->allMessages()->getRowCount(), 0u);
    EXPECT_TRUE(lobby->invitations().empty());
    // A sender who is not listed still gets a row, under a stand-in name.
    lobby->addInvitation(Invitation(42, 55, kMe, Pending), L"");
    EXPECT_NE(RowTexts(lobby->allMessages())[0].find(L"user 55"), std::wstring::npos);
}

TEST_F(LobbyTest, NotificationsRestoreTheWindowBySetting)
{
    // Setting 0 restores for nothing, 1 for invitations alone, and 2 for invitations and arriving
    // players alike.
    struct Case {
        int32_t setting;
        bool invitation; // else a player's arrival
        bool restores;
    } cases[] = {
        {0, true, false}, {1, true, true}, {2, true, true}, {0, false, false}, {1, false, false}, {2, false, true},
    };
    // Counted up before use, so the cases take 51 to 56 and no invitation or player id occurs
    // twice.
    int id = 50;
    for (const Case& c : cases) {
        lobby->leaveLobby();
        enterWithPlayers();
        world.notify = c.setting;
        // Set after enterWithPlayers, because the arrivals in there could already restore the
        // window under setting 2. Clearing the reports next removes those made by entering.
        world.minimized = true;
        world.reports.clear();
        if (c.invitation)
            lobby->addInvitation(Invitation(++id, 11, kMe, Pending), L"");
        else
            lobby->addPlayer("Cy", Player(++id), TNL::IPAddress{});
        EXPECT_EQ(world.minimized, !c.restores) << c.setting << " " << c.invitation;
        // A restore from here reports the window open, as one by the player would.
        EXPECT_EQ(!world.reports.empty() && world.reports.back().window == Open, c.restores);
    }
}

TEST_F(LobbyTest, InvitationStateTexts)
{
    enterWithPlayers();
    // endsWait tells whether the state also takes the wait cursor away. The text sent along, \"too
    // busy\", appears just in the SystemCanceled line; the other cases receive it too and do not
    // show it.
    struct Case {
        InviteState state;
        const wchar_t* text;
        bool endsWait;
    } cases[] = {
        {AlreadyClosed, L"already canceled or game has started", true},
        {Canceled, L"Ann canceled.", false},
        {Declined, L"Me declined", false},
        {SystemCanceled, L"the system canceled: too busy", true},
        {Notice1, L"an error has occurred", true},
        {Accepted, L"Me accepted...", false},
    };
    int id = 60;
    for (const Case& c : cases) {
        // A new invitation for each case gives the state change a pending row to work on, and
        // makes that row the last one in both windows.
        lobby->addInvitation(Invitation(++id, 11, kMe, Pending), L"");
        // Begun after addInvitation, so that nothing but the state change can end this wait.
        // EndWait further down then clears it for the cases that leave it running.
        SetWaitCursor(30.0, RkPtr<RkDelegate>());
        lobby->onInvitationState(Invitation(id, 11, kMe, c.state), L"too busy");
        EXPECT_EQ(gWaitCursorActive, !c.endsWait) << c.text;
        EndWait();
        for (RkScrollWnd* w : {lobby->allMessages(), lobby->myMessages()}) {
            const std::wstring row = RowTexts(w).back();
            EXPECT_NE(row.find(std::wstring(L"|") + c.text), std::wstring::npos) << row;
        }
    }
    // Names of unlisted players have stand-ins.
    lobby->addInvitation(Invitation(70, kMe, 99, Pending), L"");
    lobby->onInvitationState(Invitation(70, kMe, 99, Declined), L"");
    EXPECT_NE(RowTexts(lobby->allMessages()).back().find(L"|receiver declined"), std::wstring::npos);
    // Accepted without a game id lists no game.
    EXPECT_TRUE(lobby->games().empty());
}

TEST_F(LobbyTest, AcceptedInvitationListsTheOwnGameAndAnnouncesIt)
{
    enterWithPlayers();
    // Another pair's game is listed first, so finding game 9 at the front proves that the own game
    // was put before it and not appended.
    lobby->addGame(Game(5, 11, 12));
    lobby->addInvitation(Invitation(80, 11, kMe, Pending), L"");
    lobby->onInvitationState(Invitation(80, 11, kMe, Accepted, 9), L"");
    ASSERT_EQ(lobby->games().size(), 2u);
    EXPECT_EQ(lobby->games().front().invite.gameId, 9);
    ASSERT_NE(lobby->currentGame(), nullptr);
    const std::wstring line = RowTexts(lobby->allMessages()).back();
    // rfind with position 0 tests for a beginning: the result is 0 just when the line starts with
    // this text. What follows the bracket is left open.
    EXPECT_EQ(line.rfind(L"[SYSTEM]: ++Ann++ and ++Me++ have started a game (", 0), 0u) << line;
    EXPECT_EQ(RowTexts(lobby->myMessages()).back().find(L"SYSTEM"), std::wstring::npos);
}

TEST_F(LobbyTest, OwnGameStartWindow)
{
    enterWithPlayers();
    GameRecord other = Game(5, 11, 12);
    // A negative timer counts up towards the start, and a positive one is the time since it.
    other.startTimer = -1.0f;
    lobby->addGame(other);
    InviteData inv = Invitation(1, kMe, 11, Accepted, 9);
    inv.gameWait = 0; // no start delay: it still waits for the start signal
    lobby->addOwnGame(inv);
    world.hasPeer = true;

    pass(5.0f);
    GameRecord* own = lobby->findGame(9);
    // After 5 s both timers would have passed zero, but they are held just below it. Time alone
    // does not start a game; the start signal does.
    EXPECT_FLOAT_EQ(own->startTimer, -0.0001f);
    EXPECT_FLOAT_EQ(lobby->findGame(5)->startTimer, -0.0001f); // others' timers run for their banners
    EXPECT_EQ(world.count("gameInit"), 0);

    lobby->startGameNow(9);
    pass(0.1f);
    // The first pass after the signal sends the start message and begins a wait. The match opens
    // later, once initReceived says that the other side's message has arrived.
    EXPECT_EQ(world.count("gameInit"), 1);
    EXPECT_TRUE(gWaitCursorActive);
    pass(0.1f);
    EXPECT_EQ(world.count("gameInit"), 1); // once
    EXPECT_EQ(world.count("match"), 0);
    world.initReceived = true;
    pass(0.1f);
    EXPECT_EQ(world.count("match"), 1);

    // Another game's start opens no window.
    lobby->startGameNow(5);
    world.log.clear();
    lobby->leaveLobby();
    // Re-entered without an own game, so a start message counted from here on could come from
    // nothing but game 5.
    enterWithPlayers();
    lobby->addGame(Game(5, 11, 12));
    lobby->startGameNow(5);
    pass(1.0f);
    EXPECT_EQ(world.count("gameInit"), 0);
}

TEST_F(LobbyTest, StartWindowRunsOnTheMainLoopPassWithoutFrames)
{
    enterWithPlayers();
    ASSERT_EQ(gCurrentScreen, lobby.get());
    lobby->addOwnGame(Invitation(1, kMe, 11, Accepted, 9));
    world.hasPeer = true;
    // Taken before the signal, so that the 0.1 s added below lies between two ticks. The timer
    // should then be near 0.1, and the bound of 0.05 leaves room for rounding.
    screens::TickScreens();
    lobby->startGameNow(9);
    clock.advanceSeconds(0.1);
    screens::TickScreens(); // no frame is drawn in between
    EXPECT_EQ(world.count("gameInit"), 1);
    EXPECT_GT(lobby->findGame(9)->startTimer, 0.05f);
    world.initReceived = true;
    clock.advanceSeconds(0.1);
    screens::TickScreens();
    EXPECT_EQ(world.count("match"), 1);
}

TEST_F(LobbyTest, OwnGameStartIsGivenUpOnce)
{
    enterWithPlayers();
    lobby->addOwnGame(Invitation(1, kMe, 11, Accepted, 9));
    world.hasPeer = true;
    lobby->startGameNow(9);
    pass(0.1f); // start message sent, 45-s wait begun
    ASSERT_TRUE(gWaitCursorActive);
    // The peer is lost after the start message went out, so the game cannot begin and both limits
    // below run out.
    world.hasPeer = false;
    clock.advanceSeconds(46.0);
    CheckWaitTimeout(); // the wait's time-out
    pass(46.0f);        // and the start window's limit, both past 45 s
    pass(1.0f);
    // Two independent paths notice the failure, the cursor's time-out and the start window's
    // limit. Whichever comes first must give up for both, or the game would be aborted twice.
    EXPECT_EQ(world.count("abort"), 1);
    // The start that never happened no longer holds the screen.
    EXPECT_EQ(lobby->currentGame(), nullptr);
    // Challenge is refused while an own game is starting, so getting there shows that the failed
    // start has been let go.
    lobby->onGuiEvent(GuiEvent::ButtonClicked, ScrnLobby::kChallenge, nullptr, 0);
    EXPECT_EQ(world.count("challenge"), 1);

    // The server's end of that game still reaches the player who waited, as it reaches the
    // others; the end of a game never listed here says nothing.
    PlayerGameData mine, theirs;
    mine.playerId = kMe;
    theirs.playerId = 11;
    lobby->onGameEnd(9, mine, theirs, L"the game did not start");
    lobby->onGameEnd(33, theirs, mine, L"the game did not start");
    const std::vector<std::wstring> rows = RowTexts(lobby->allMessages());
    ASSERT_FALSE(rows.empty());
    // Game 33 is reported last, so a line for it would stand here instead. The count after this
    // catches game 9 being announced twice.
    EXPECT_EQ(rows.back(), L"[SYSTEM]: Me vs Ann, the game did not start");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), rows.back()), 1);
}

TEST_F(LobbyTest, SetupAcceptedForTheComputer)
{
    enterWithPlayers();
    // A game against the computer has no invitation id and never goes to the server: `invited`
    // stays empty and the match opens within this one call.
    InviteData inv = Invitation(NoId, kMe, AiPlayerId, New, LocalAiGameId);
    lobby->onSetupAccepted(inv);
    ASSERT_EQ(world.aiMatches.size(), 1u);
    EXPECT_EQ(world.aiMatches[0].playerId, kMe);
    // beginPlay must be the last entry, after the match screen was opened.
    EXPECT_EQ(world.log.back(), "beginPlay");
    EXPECT_EQ(world.count("match"), 1);
    ASSERT_NE(lobby->currentGame(), nullptr);
    EXPECT_TRUE(lobby->currentGame()->opponentIsAi());
    ASSERT_FALSE(world.reports.empty());
    EXPECT_EQ(world.reports.back().state, Practicing);
    EXPECT_TRUE(world.invited.empty());
}

TEST_F(LobbyTest, SetupAcceptedForAPlayerWaitsForTheServer)
{
    enterWithPlayers();
    world.keys = {VK_CONTROL, VK_SHIFT};
    lobby->onSetupAccepted(Invitation(NoId, kMe, 11, New));
    ASSERT_EQ(world.invited.size(), 1u);
    EXPECT_TRUE(world.invited[0].autoPlay);
    EXPECT_TRUE(gWaitCursorActive);
    // 29 s are still inside the 30-second limit and show no box. Two more make 31, which is past
    // it: the player is told, the connection is dropped and the cursor goes.
    clock.advanceSeconds(29.0);
    CheckWaitTimeout();
    EXPECT_TRUE(world.boxes.empty());
    clock.advanceSeconds(2.0);
    CheckWaitTimeout();
    ASSERT_EQ(world.boxes.size(), 1u);
    EXPECT_EQ(world.boxes[0].first, L"Server is not responding. Try to login again.");
    EXPECT_EQ(world.boxes[0].second, L"No Server Response");
    EXPECT_EQ(world.count("drop"), 1);
    EXPECT_FALSE(gWaitCursorActive);
}

TEST_F(LobbyTest, MinimiseAndRestore)
{
    struct Case {
        bool inLobby, server, ownGame, fullScreen, restoring;
        bool allowed;
        std::vector<std::string> log;
        bool reports;
    } cases[] = {
        {false, true, false, false, false, true, {}, false},
        {true, false, false, false, false, true, {}, false},
        {true, true, true, false, false, false, {}, false},
        {true, true, false, false, false, true, {}, true},
        {true, true, false, true, false, true, {"suspend keep", "desktopDisplay"}, true},
        {true, true, false, true, true, true, {"gameDisplay", "recreate"}, true},
        {true, true, false, true, true, true, {}, true}, // the display is up already
    };
    // The order of the cases matters, because whether the display is up outlasts leaving the
    // lobby. The fifth case takes it down, the sixth brings it back with \"gameDisplay\" and
    // \"recreate\", and the seventh finds it up and logs nothing.
    for (const Case& c : cases) {
        lobby->leaveLobby();
        if (c.inLobby)
            enterWithPlayers();
        if (c.ownGame)
            lobby->addOwnGame(Invitation(1, kMe, 11, Accepted, 9));
        world.hasServer = c.server;
        world.fullScreen = c.fullScreen;
        // Cleared after the set-up, since entering and adding a game log and report things of
        // their own.
        world.log.clear();
        world.reports.clear();
        world.flashes.clear();
        EXPECT_EQ(lobby->onMinimizeRestore(c.restoring), c.allowed);
        EXPECT_EQ(world.log, c.log);
        // ASSERT keeps back() below from running on an empty list.
        ASSERT_EQ(!world.reports.empty(), c.reports);
        if (c.reports) {
            EXPECT_EQ(world.reports.back().window, c.restoring ? Open : Minimized);
        }
        EXPECT_EQ(!world.flashes.empty(), c.allowed && c.inLobby && c.server && c.restoring);
    }
    // The state is static, so the table has to end with the display up or later tests would
    // inherit it.
    EXPECT_TRUE(ScrnLobby::displayActive());
    // The framework's window commands reach the handler.
    world.hasServer = true;
    world.log.clear();
    // With an own game listed, minimising is refused, as in the third case. Through msgProc that
    // refusal shows as a result of 1.
    lobby->addOwnGame(Invitation(2, kMe, 11, Accepted, 10));
    EXPECT_EQ(1, lobby->msgProc(nullptr, WM_SYSCOMMAND, SC_MINIMIZE, 0));
}

TEST_F(LobbyTest, AcceptedGameSetupComesBackToTheLobby)
{
    enterWithPlayers();
    // The dialog hands its result over through this callback, so it must be set before it can be
    // invoked. The call then has to act like onSetupAccepted: invite player 11 and wait.
    ASSERT_TRUE(lobby->setupDialog().callback);
    lobby->setupDialog().callback->invoke(Invitation(NoId, kMe, 11, New));
    ASSERT_EQ(world.invited.size(), 1u);
    EXPECT_EQ(world.invited[0].invitation.receiver.playerId, 11);
    EXPECT_TRUE(gWaitCursorActive);
}
