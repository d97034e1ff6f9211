/*
 * Lets a test drive the real lobby screen while the network, window, sound and match sides are
 * played by plain data. The fixture hands WorldLinks to the lobby before building it, so what the
 * screen asks for lands in World: its simple fields are answers a test sets beforehand, its
 * vectors are records it reads afterwards. Some calls do both, changing an answer as they are
 * recorded, as starting a ping does. Several pieces of state are global (links, GUI services,
 * screen list, popup queue, focus), so TearDown has to undo them in a set order. The free
 * functions build small players, invitations and games, and turn lists into strings for
 * comparison.
 */
#pragma once

// A lobby screen of its own on a recording device, with every link outside the screen
// replaced by a recorder: network calls, screen changes, window and sound requests.

#include "gfx/RecordingDevice.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "screens/ScrnLobby.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"
#include "ui/RkScrollWnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lobbytest {

// The id WorldLinks gives as the own player. It must stay different from 11 and 12, the other
// players enterWithPlayers adds.
constexpr int32_t kMe = 7;

// The arguments of one reportPlayerUpdate call. WorldLinks fills it by position, so the fields
// keep the order of the parameters.
struct Report {
    PlayerState state;
    PlayerStatus status;
    PlayerWindow window;
};

// Shared by accepted and sent invitations, and filled by position from the call's three arguments.
struct Sent {
    InviteData invitation;
    bool autoPlay;
    bool keyI;
};

// What the screen asked of the world outside it.
struct World {
    // From here to the tournaments are the answers the screen gets. The defaults describe a
    // connected player with a visible window, no peer and no match.
    bool hasServer = true;
    bool minimized = false;
    bool fullScreen = false;
    // Turned on by matchActivate. endMatch clears matchRunning but leaves this one as it is.
    bool matchCurrent = false;
    bool matchRunning = false;
    bool hasPeer = false;
    bool initSent = false;
    bool initReceived = false;
    int32_t notify = 0;
    // Follows startPinging and stopPinging; NoId means that nobody is being pinged.
    int32_t pingTarget = NoId;
    // Stands still until a test changes it: advancing the fixture's FakeClock does not move it.
    double now = 100.0;
    std::set<UINT> keys;
    std::set<std::wstring> files;
    // findTournament hands out pointers into this vector, so adding an entry later can move the
    // elements and leave such a pointer dangling.
    std::vector<TournamentData> tournaments;

    std::vector<std::string> log; // screen changes and one-word requests, in order
    std::vector<std::pair<uint32_t, std::wstring>> chats;
    std::vector<Report> reports;
    std::vector<Sent> accepted, invited;
    std::vector<InviteData> declined;
    std::vector<uint32_t> effects;
    std::vector<bool> flashes;
    std::vector<std::pair<int32_t, int32_t>> pings; // (start: player id) or (-1, -1) for stop
    std::vector<std::pair<PlayerData, PlayerData>> rewards;
    std::vector<std::pair<bool, std::wstring>> rankReplies;
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
    std::vector<std::wstring> browsed;
    // The pointers as the screen passed them, null included, not copies of the records. They can
    // be followed only while the game records live.
    std::vector<const GameRecord*> gameBanners;
    std::vector<std::string> setups; // "ai" or "invite <id> <tournament>"
    std::vector<int32_t> details;
    std::vector<int32_t> leaves;
    std::vector<PlayerData> aiMatches;

    // Compares whole entries: count("suspend") does not include "suspend keep", and music has to
    // be asked for with its track, as in "music 4".
    int count(const std::string& what) const
    {
        int n = 0;
        for (const std::string& s : log)
            n += s == what;
        return n;
    }
};

// Every call the lobby screen makes outside itself, recorded in the world or answered from it.
class WorldLinks : public LobbyLinks {
public:
    explicit WorldLinks(World& world) : w(world) {}

    bool hasServer() override { return w.hasServer; }
    int32_t myPlayerId() override { return kMe; }
    std::wstring myDisplayName() override { return std::wstring(L"Me"); }
    void sendChat(uint32_t to, const std::wstring& text) override { w.chats.push_back({to, text}); }
    void leaveLobby(int32_t id) override { w.leaves.push_back(id); }
    void acceptInvitation(const InviteData& i, bool a, bool k) override { w.accepted.push_back({i, a, k}); }
    void declineInvitation(const InviteData& i) override { w.declined.push_back(i); }
    void sendInvitation(const InviteData& i, bool a, bool k) override { w.invited.push_back({i, a, k}); }
    void abortGameStart() override { w.log.push_back("abort"); }
    void dropServer() override { w.log.push_back("drop"); }
    void reportPlayerUpdate(PlayerState s, PlayerStatus st, PlayerWindow win) override
    {
        w.reports.push_back({s, st, win});
    }
    // NoId finds nothing, even if a listed tournament still carries that id. With duplicate ids
    // the first entry wins.
    const TournamentData* findTournament(int32_t id) override
    {
        for (const TournamentData& t : w.tournaments)
            if (t.id == id && id != NoId)
                return &t;
        return nullptr;
    }
    bool hasPeer() override { return w.hasPeer; }
    bool peerGameInitSent() override { return w.initSent; }
    bool peerGameInitReceived() override { return w.initReceived; }
    // After this call peerGameInitSent answers true. The other side's half, initReceived, changes
    // only when a test sets it.
    void peerSendGameInit() override
    {
        w.initSent = true;
        w.log.push_back("gameInit");
    }
    // The id is stored twice, so starting on player 11 gives (11, 11), which cannot be confused
    // with the (-1, -1) of a stop. The address is not recorded.
    void startPinging(const TNL::IPAddress&, int32_t id) override
    {
        w.pings.push_back({id, id});
        w.pingTarget = id;
    }
    void stopPinging() override
    {
        w.pings.push_back({-1, -1});
        w.pingTarget = NoId;
    }
    int32_t pingTargetPlayerId() override { return w.pingTarget; }
    // The other screens become current: the lobby is left.
    void startActivate() override
    {
        w.log.push_back("start");
        // Logged before leaving, so anything the screen logs on its way out comes after "start".
        LeaveCurrentScreen();
    }
    void challengeActivate() override
    {
        w.log.push_back("challenge");
        LeaveCurrentScreen();
    }
    void matchActivate() override
    {
        w.log.push_back("match");
        // Set before the lobby leaves, so isMatchCurrent already answers true to code that runs
        // during the leaving.
        w.matchCurrent = true;
        LeaveCurrentScreen();
    }
    bool isMatchCurrent() override { return w.matchCurrent; }
    void showRewards(const PlayerData& a, const PlayerData& b) override { w.rewards.push_back({a, b}); }
    void showRankServerReply(bool ok, const std::wstring& t) override { w.rankReplies.push_back({ok, t}); }
    // Keeps the id alone, so the record stays valid after the player is changed or removed.
    void showDetails(const LobbyPlayer& p) override { w.details.push_back(p.playerData.playerId); }
    void setupAiMatch() override { w.setups.push_back("ai"); }
    // Records the other player and the kind: a tournament invitation to player 11 becomes "invite
    // 11 t", any other "invite 11 w".
    void setupInvitation(const LobbyPlayer&, const LobbyPlayer& other, bool tournament) override
    {
        w.setups.push_back("invite " + std::to_string(other.playerData.playerId) + (tournament ? " t" : " w"));
    }
    void showGameBanner(const GameRecord* g) override { w.gameBanners.push_back(g); }
    // This and the next two calls leave no trace in World, so a test cannot check for them there.
    void closeGameBanner() override {}
    void resetGameBanner() override {}
    void updateGameBannerTimer() override {}
    bool matchRunning() override { return w.matchRunning; }
    void endMatch() override
    {
        w.log.push_back("endMatch");
        w.matchRunning = false;
    }
    void stopRenderThread() override
    {
        w.log.push_back("stopRenderThread");
        // The hook is optional, and calling an empty std::function would throw. It runs after the
        // log entry, so it already sees "stopRenderThread" in the log.
        if (atStopRenderThread)
            atStopRenderThread();
    }
    void startAiMatch(const PlayerData& me) override { w.aiMatches.push_back(me); }
    void beginPlay() override { w.log.push_back("beginPlay"); }
    bool isMinimized() override { return w.minimized; }
    void flashWindow(bool invert) override { w.flashes.push_back(invert); }
    void minimizeWindow() override
    {
        w.minimized = true;
        w.log.push_back("minimize");
    }
    void restoreMinimizedWindow() override
    {
        // A window that is not minimized adds no "restore", so repeated calls after one minimize
        // leave a single entry.
        if (w.minimized) {
            w.minimized = false;
            w.log.push_back("restore");
        }
    }
    // Answers from the field alone; the display mode requests below are logged without changing
    // it.
    bool isFullScreen() override { return w.fullScreen; }
    void setGameDisplayMode() override { w.log.push_back("gameDisplay"); }
    void recreateShell() override { w.log.push_back("recreate"); }
    void suspendShell(bool keep) override { w.log.push_back(keep ? "suspend keep" : "suspend"); }
    void restoreDisplayMode() override { w.log.push_back("desktopDisplay"); }
    // Separate from the isKeyDown of the GUI services, which the fixture makes answer false for
    // every key. Put a key into World::keys to have the lobby's links report it as held.
    bool isKeyDown(UINT key) override { return w.keys.count(key) > 0; }
    double now() override { return w.now; }
    bool fileExists(const std::wstring& f) override { return w.files.count(f) > 0; }
    std::wstring webSiteUrl() override { return std::wstring(L"https://korvana.example/"); }
    void openBrowser(const std::wstring& a) override { w.browsed.push_back(a); }
    void messageBox(const std::wstring& t, const std::wstring& c) override { w.boxes.push_back({t, c}); }
    void playEffect(uint32_t e) override { w.effects.push_back(e); }
    // Only the track reaches the log; the two flags are dropped.
    void playMusic(uint32_t t, bool, bool) override { w.log.push_back("music " + std::to_string(t)); }
    bool isMusicPlaying(uint32_t) override { return false; }
    int32_t notifyPlayerEntry() override { return w.notify; }

    World& w;
    std::function<void()> atStopRenderThread; // a test's look at the screen as the thread stops
};

inline PlayerData Player(int32_t id)
{
    PlayerData d;
    d.playerId = id;
    return d;
}

// Sender and receiver carry nothing but their ids; their other fields keep the PlayerData
// defaults.
inline InviteData Invitation(int32_t invitationId, int32_t sender, int32_t receiver, InviteState state,
                             int32_t gameId = NoId)
{
    InviteData i;
    i.invitationId = invitationId;
    i.sender.playerId = sender;
    i.receiver.playerId = receiver;
    i.state = state;
    i.gameId = gameId;
    return i;
}

// The game comes from an accepted invitation numbered 100 + gameId, so game 5 belongs to
// invitation 105. myId is the player from whose side the record is set up.
inline GameRecord Game(int32_t gameId, int32_t sender, int32_t receiver, int32_t myId = kMe)
{
    GameRecord g;
    g.init(Invitation(100 + gameId, sender, receiver, Accepted, gameId), myId);
    return g;
}

// Texts of the rows of a scrolling list, element by element joined by "|".
inline std::vector<std::wstring> RowTexts(RkScrollWnd* w)
{
    std::vector<std::wstring> rows;
    for (size_t i = 0; i < w->getRowCount(); ++i) {
        std::wstring t;
        for (RkWndElement* e : w->getRow(i)->elements) {
            // The separator depends on the text so far, not on the position: "Ann" then "" gives
            // "Ann|", but "" then "Ann" gives just "Ann".
            if (!t.empty())
                t += L"|";
            CDXUTControl* c = e->getControl();
            // Button texts go in brackets, so a static "Ann" beside a button "Join" reads
            // "Ann|[Join]". The cast is unchecked: a control that is not a static must be a
            // CDXUTButton or derived from it.
            if (c->getType() == ControlType::Static)
                t += static_cast<CDXUTStatic*>(c)->getText();
            else
                t += L"[" + static_cast<CDXUTButton*>(c)->getText() + L"]";
        }
        rows.push_back(t);
    }
    return rows;
}

inline std::vector<std::wstring> ListTexts(CDXUTListBox* list)
{
    std::vector<std::wstring> rows;
    for (int i = 0; i < list->getSize(); ++i)
        rows.push_back(list->getItem(i)->strText);
    return rows;
}

// GoogleTest makes a new fixture object for each test, so World starts from its defaults. A
// derived fixture calls this SetUp before its own steps and this TearDown after them, as
// LobbyRedrawTest does.
class LobbyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the lobby exists, so controls made during its init already meet these
        // stubs.
        GuiServices services;
        services.playEffect = [](int) {};
        services.playMusic = [](int, bool, bool) {};
        services.setCapture = [] {};
        services.releaseCapture = [] {};
        services.isKeyDown = [](UINT) { return false; };
        GuiSetServices(services);
        SetLobbyLinks(&links);
        lobby = std::make_unique<ScrnLobby>();
        // A fatal failure here skips the test body, but GoogleTest still runs TearDown. The lobby
        // object exists by then, so the shutdown there has something to act on.
        ASSERT_EQ(S_OK, lobby->init());
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
    }

    void TearDown() override
    {
        // The wait, focus, popups and current screen are released while the lobby's controls still
        // exist, so no global is left pointing at a destroyed one.
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        gCurrentScreen = nullptr;
        // Lost before destroyed, mirroring created before reset in SetUp.
        ScreensOnDeviceLost();
        ScreensOnDeviceDestroyed();
        lobby->shutdown();
        lobby.reset();
        gScreenList.clear();
        // Comes after the lobby is gone, so requests it makes while shutting down still reach the
        // recorder rather than a null link.
        SetLobbyLinks(nullptr);
        GuiResetServices();
    }

    // In lobby 3 with the own entry and players 11 ("Ann") and 12 ("Bob").
    void enterWithPlayers()
    {
        lobby->enterLobby(3, false);
        lobby->addPlayer("Ann", Player(11), TNL::IPAddress{});
        lobby->addPlayer("Me", Player(kMe), TNL::IPAddress{});
        lobby->addPlayer("Bob", Player(12), TNL::IPAddress{});
    }

    void frame(float seconds) { lobby->renderScene(seconds); }
    // One pass of the main loop as the lobby sees it (timers and the start window).
    void pass(float seconds) { lobby->tick(seconds); }

    platform::ScriptedMessageBoxes boxes;
    platform::FakeClock clock;
    gfx::RecordingDevice device;
    // Declared before links and lobby. Members are destroyed in reverse order, so the world
    // outlives both of its users.
    World world;
    WorldLinks links{world};
    std::unique_ptr<ScrnLobby> lobby;
};

} // namespace lobbytest
