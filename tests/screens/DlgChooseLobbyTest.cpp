/*
 * Tests the dialog that asks for the lobbies and enters one, either picked by the user from a list
 * or chosen automatically. The tests play the server: they hand the list to onLobbyList and the
 * answer to onEnterReply, in that order. Requests and the final notice are read from calls as
 * short texts, and the notice ends in "list" or "challenge" depending on the mode that led to it.
 */
#include "ScreensTestSupport.h"

#include "screens/DlgChooseLobby.h"

using scrtest::ScreensTest;

namespace {

// The counts are narrowed to uint8_t, so a test must stay within 0 to 255.
LobbyData Lobby(uint32_t id, const char* name, int count, int capacity)
{
    LobbyData l;
    l.id = id;
    l.name = name;
    l.playerCount = static_cast<uint8_t>(count);
    l.maxPlayers = static_cast<uint8_t>(capacity);
    return l;
}

class ChooseLobbyTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        host_(dialog);
        // Emptied after the dialog is hosted, so that a test sees just the calls it causes itself.
        calls.clear();
    }
    CDXUTListBox* list() { return dialog.getListBox(DlgChooseLobby::kListId); }
    DlgChooseLobby dialog;
};

// The first row is selected once there are two lobbies or more; a single one is left unselected.
// Enter then depends on the selected row and not on the list: with "Full" at 10 of 10 it stays
// disabled although "B" has room.
TEST_F(ChooseLobbyTest, ListModeFillsRowsAndSelectsOnlyWithTwoOrMore)
{
    struct Case {
        std::vector<LobbyData> lobbies;
        int selected;
        bool enter;
    };
    const Case cases[] = {
        {{}, -1, false},
        {{Lobby(1, "Solo", 3, 10)}, -1, false},
        {{Lobby(1, "Full", 10, 10), Lobby(2, "B", 0, 10)}, 0, false},
        {{Lobby(1, "Main", 12, 50), Lobby(2, "B", 0, 10), Lobby(3, "C", 1, 2)}, 0, true},
    };
    for (const Case& c : cases) {
        dialog.showList(&host);
        EXPECT_EQ(calls.back(), "listLobbies");
        EXPECT_TRUE(dialog.getVisible());
        dialog.onLobbyList(c.lobbies);
        // The dialog is reused from case to case, so this also shows that a new list replaces the
        // old rows.
        ASSERT_EQ(list()->getSize(), static_cast<int>(c.lobbies.size()));
        EXPECT_EQ(list()->getSelectedIndex(), c.selected);
        EXPECT_EQ(dialog.getControlEnabled(DlgChooseLobby::kEnterId), c.enter);
    }
    EXPECT_EQ(list()->getItem(0)->strText, std::wstring(L"Main (12/50)"));
}

TEST_F(ChooseLobbyTest, EnterIsEnabledOnlyForALobbyWithRoomAndEntersIt)
{
    dialog.showList(&host);
    dialog.onLobbyList({Lobby(4, "A", 3, 3), Lobby(9, "B", 1, 3)});
    list()->selectItem(0);
    dialog.sendEvent(GuiEvent::ListBoxSelection, true, list());
    EXPECT_FALSE(dialog.getControlEnabled(DlgChooseLobby::kEnterId));
    list()->selectItem(1);
    dialog.sendEvent(GuiEvent::ListBoxSelection, true, list());
    EXPECT_TRUE(dialog.getControlEnabled(DlgChooseLobby::kEnterId));
    click(dialog, DlgChooseLobby::kEnterId);
    EXPECT_EQ(calls.back(), "enterLobby 9");
    // After the request the dialog stays open under the wait cursor, for up to 10 seconds, and
    // closes when the positive reply arrives.
    EXPECT_TRUE(gWaitCursorActive);
    EXPECT_DOUBLE_EQ(gWaitTimeout, 10.0);
    EXPECT_TRUE(dialog.getVisible());

    dialog.onEnterReply(9, true);
    EXPECT_FALSE(dialog.getVisible());
    EXPECT_EQ(calls.back(), "lobbyEnter 9 list");
}

TEST_F(ChooseLobbyTest, ARefreshedSingleLobbyListDisablesAStaleEnter)
{
    dialog.showList(&host);
    dialog.onLobbyList({Lobby(1, "A", 0, 3), Lobby(2, "B", 0, 3)});
    ASSERT_TRUE(dialog.getControlEnabled(DlgChooseLobby::kEnterId));
    dialog.showList(&host);
    // One lobby selects nothing, so the Enter enabled by the earlier list of two has to be
    // switched off again.
    dialog.onLobbyList({Lobby(1, "A", 0, 3)});
    EXPECT_FALSE(dialog.getControlEnabled(DlgChooseLobby::kEnterId));
    calls.clear();
    click(dialog, DlgChooseLobby::kEnterId);  // no selection: nothing, no exception
    EXPECT_TRUE(calls.empty());
}

TEST_F(ChooseLobbyTest, AutomaticModeEntersTheFirstLobbyWithRoom)
{
    dialog.autoEnter();
    EXPECT_EQ(calls.back(), "listLobbies");
    // Lobby 1 is full at 5 of 5; 2 and 3 are both empty, and the earlier one wins.
    dialog.onLobbyList({Lobby(1, "A", 5, 5), Lobby(2, "B", 0, 5), Lobby(3, "C", 0, 5)});
    EXPECT_EQ(calls.back(), "enterLobby 2");
    EXPECT_FALSE(dialog.getVisible());
    dialog.onEnterReply(2, true);
    EXPECT_EQ(calls.back(), "lobbyEnter 2 challenge");

    // autoEnter is not called again: the dialog is still in automatic mode, and this list offers
    // no room anywhere.
    dialog.onLobbyList({Lobby(1, "A", 5, 5)});
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, L"All lobbies are full. Please try again later");
    EXPECT_EQ(boxes.shown()[0].caption, L"lobbies are full");
}

TEST_F(ChooseLobbyTest, WithoutAConnectionAndOnRefusal)
{
    connected = false;
    dialog.showList(&host);
    EXPECT_FALSE(dialog.getVisible());
    dialog.autoEnter();
    EXPECT_TRUE(calls.empty());
    // The two attempts without a connection give one message box between them.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, L"no server");

    // No request was sent, so the wait cursor is set by hand to show that a refusal clears it.
    SetWaitCursor(10.0, RkPtr<RkDelegate>());
    dialog.onEnterReply(3, false);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(boxes.shown()[1].text, L"the server did not allow you in");
    EXPECT_EQ(boxes.shown()[1].caption, L"Cannot Enter Lobby");
    EXPECT_FALSE(gWaitCursorActive);
}

}  // namespace
