#pragma once

// The game setup popup: a match against the computer, a wager invitation or a tournament
// invitation. Remembers the last setup in the settings store and hands the accepted
// InviteData to its owner through the callback.

#include "framework/RefCounter.h"
#include "framework/RkDelegate.h"
#include "match/Records.h"
#include "ui/DXUTDialog.h"

#include <string>

class RkScreen;

class DlgGameSetup : public CDXUTDialog {
public:
    static constexpr int kMyName = 103, kOtherName = 104, kMyBetLabel = 107, kMyWager = 101, kMyMax = 105,
                         kOtherBetLabel = 108, kOtherWager = 102, kOtherMax = 106;
    static constexpr int kRules = 202, kDrag = 201, kCourt = 204, kGravity = 203, kRotation = 205,
                         kMaxScore = 206, kAiLevelLabel = 210, kAiLevel = 209, kStartDelayLabel = 208,
                         kStartDelay = 207;
    static constexpr int kHeader = 901, kOk = 301, kCancel = 302, kControlsPicture = 303;

    DlgGameSetup();
    ~DlgGameSetup();

    void createControls();
    void setVisible(bool visible) override;
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;

    void setupAiMatch(RkScreen* screen);
    // me and other: lobby entries (anything with `name` and `playerData`, such as LobbyPlayer).
    template <class Player>
    void setupInvitation(RkScreen* screen, const Player& me, const Player& other, bool tournament)
    {
        setupInvitation(screen, me.name, me.playerData, other.name, other.playerData, tournament);
    }
    void setupInvitation(RkScreen* screen, const std::string& myName, const PlayerData& me,
                         const std::string& otherName, const PlayerData& other, bool tournament);

    void showHelpText(int controlId);
    void updateHeader();
    static std::wstring helpText(int controlId);

    RkPtr<RkDelegate1<InviteData>> callback;
    const InviteData& invite() const { return mInvite; }

private:
    void accept();
    void followRules();
    void updateControlsPicture();
    void selectSettings();

    std::string mMyName, mOtherName;
    PlayerData mMe, mOther;
    InviteData mInvite;
};
