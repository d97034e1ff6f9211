#pragma once

// The lobby chooser of the start screen: lists the lobby server's lobbies and enters the
// chosen one (list mode), or enters the first lobby with room by itself (automatic mode, on
// the way to the challenge screen).

#include "match/Records.h"
#include "ui/DXUTDialog.h"

#include <vector>

class RkScreen;

class DlgChooseLobby : public CDXUTDialog {
public:
    static constexpr int kListId = 101;
    static constexpr int kEnterId = 301;
    static constexpr int kCancelId = 302;

    void createControls();
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;

    // List mode: asks for the lobbies and shows the dialog as a popup of the screen.
    void showList(RkScreen* screen);
    // Automatic mode: asks for the lobbies; the first with room is entered.
    void autoEnter();
    // The lobby connection's handlers.
    void onLobbyList(const std::vector<LobbyData>& lobbies);
    void onEnterReply(uint32_t lobbyId, bool accepted);
    void onEnterTimeout() {}

    bool automaticMode() const { return mAutomatic; }
    const std::vector<LobbyData>& lobbies() const { return mLobbies; }

private:
    void updateEnterButton();

    bool mAutomatic = false;
    CDXUTListBox* mList = nullptr;
    std::vector<LobbyData> mLobbies;
};
