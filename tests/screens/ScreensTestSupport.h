/*
 * Replaces what lies around the start screens with fakes for the length of one test. SetUp points
 * the settings at a temporary folder, installs sound and mouse services that do nothing, and fills
 * the screen links with lambdas that mostly append one text line per request to a shared log.
 * Lookups such as the player id or a tournament are answered from fixture fields, which a test
 * changes to steer the screen. Tests then compare the log with the calls they expect. TearDown
 * takes the globals back, so a derived fixture that overrides SetUp or TearDown has to call the
 * base method too.
 */
#pragma once

// A headless stage for the start-screen family: a recording device, scripted message boxes,
// the settings reset, and screen links that write what the screens ask for into a log.

#include "framework/Settings.h"
#include "gfx/RecordingDevice.h"
#include "platform/MessageBox.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"
#include "ui/RkScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scrtest {

// A screen that only hosts dialogs.
class HostScreen : public RkScreen {
public:
    HRESULT onDeviceCreated(gfx::Device*) override { return S_OK; }
    HRESULT onDeviceReset() override { return S_OK; }
    HRESULT onDeviceLost() override { return S_OK; }
    HRESULT onDeviceDestroyed() override { return S_OK; }
    HRESULT createUi() override { return S_OK; }
    void onEnter() override {}
    void onLeave() override {}
};

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A settings folder of this test alone: the suite's tests run in parallel.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char base[] = "/tmp/korvana-screens-XXXXXX";
        if (const char* made = mkdtemp(base))
            folder = made;
        // Copied into strings at once, because the setenv calls below may invalidate the pointers
        // that getenv returned.
        oldConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        oldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        (void)info;
        ResetSettingsToDefaults();
        GuiServices services;
        services.playEffect = [](int) {};
        services.playMusic = [](int, bool, bool) {};
        services.setCapture = [] {};
        services.releaseCapture = [] {};
        GuiSetServices(services);
        SetScreenCursorSetter([](ScreenCursor) {});
        // Clears the links first, so that one not assigned below cannot keep a lambda from an
        // earlier test.
        screens::ResetLinks();
        screens::ScreenLinks& l = screens::Links();
        // Reads the field at the moment of the call, so a test can cut the connection halfway by
        // setting connected to false.
        l.hasServer = [this] { return connected; };
        l.myPlayerId = [this] { return myId; };
        l.myDisplayName = [] { return std::wstring(L"Zed"); };
        l.connectAndLogin = [this](const std::string& n, const std::string& p) { log("login " + n + " " + p); };
        l.logout = [this] { log("logout"); };
        l.dropServer = [this] { log("dropServer"); };
        l.enterLobby = [this](uint32_t id) { log("enterLobby " + std::to_string(id)); };
        l.shutdownInterface = [this] { log("shutdownInterface"); };
        l.createInterface = [this] { log("createInterface " + std::to_string(gClientNetworkPort)); };
        // The pointer leads into the map: it survives the adding of other tournaments and ends
        // with the erasing of its own entry. An unknown id gives nullptr.
        l.findTournament = [this](int32_t id) -> const TournamentData* {
            auto it = tournaments.find(id);
            return it == tournaments.end() ? nullptr : &it->second;
        };
        l.listLobbies = [this] { log("listLobbies"); };
        l.getTopScorePageCount = [this](TopScoreData::Type t) { log("count " + std::to_string(t)); };
        l.getTopScorePage = [this](TopScoreData::Type t, int32_t p) {
            log("page " + std::to_string(t) + " " + std::to_string(p));
        };
        // Enums are logged as numbers in the order state, status, window; the challenge screen's
        // return to the lobby reads "report 0 0 1".
        l.reportPlayerUpdate = [this](PlayerState s, PlayerStatus st, PlayerWindow w) {
            log("report " + std::to_string(s) + " " + std::to_string(st) + " " + std::to_string(w));
        };
        l.requestSkillAssign = [this](const PlayerData& p) {
            log("assign " + std::to_string(p.power) + " " + std::to_string(p.size) + " " +
                std::to_string(p.dexterity) + " " + std::to_string(p.unassignedPoints));
        };
        l.enterSpectatorWager = [this](int32_t g, int32_t p, Coin a) {
            log("wager " + std::to_string(g) + " " + std::to_string(p) + " " + std::to_string(a.amount));
        };
        l.lobbyEnter = [this](int32_t id, bool challenge) {
            log("lobbyEnter " + std::to_string(id) + (challenge ? " challenge" : " list"));
        };
        l.lobbyActivate = [this] { log("lobbyActivate"); };
        l.lobbyAddOwnGame = [this](const InviteData& i) { log("addOwnGame " + std::to_string(i.gameId)); };
        l.lobbyFindPlayer = [this](int32_t id) -> std::optional<screens::LobbyPerson> {
            auto it = players.find(id);
            if (it == players.end())
                return std::nullopt;
            return it->second;
        };
        l.lobbySelectBackground = [](uint32_t) {};
        // Flags appear only when set: track 0, looping and not forced, is logged as "play 0 loop".
        l.playMusic = [this](uint32_t t, bool f, bool loop) {
            log("play " + std::to_string(t) + (f ? " forced" : "") + (loop ? " loop" : ""));
        };
        l.fadeMusic = [this](uint32_t t) { log("fade " + std::to_string(t)); };
        l.matchActivate = [this] { log("matchActivate"); };
        l.windowNotMinimized = [] { return true; };
        l.closeWindow = [this] { log("closeWindow"); };
        // The result steers the updater tests: 0 counts as started and the screen goes on to close
        // the window, while another value, such as 2, makes it show an error box.
        l.startProcess = [this](const std::string& p) {
            log("start " + p);
            return spawnError;
        };
        l.openBrowser = [this](const std::wstring& a) { log("browse " + std::string(a.begin(), a.end())); };
        ASSERT_EQ(S_OK, host.init());
    }

    void TearDown() override
    {
        // The wait, the focus, the popup queue and the current screen are globals that can refer
        // to this test's dialogs, so they are emptied before the host shuts down and the members
        // are destroyed.
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        gCurrentScreen = nullptr;
        host.shutdown();
        gScreenList.clear();
        // The lambdas captured this, so they must be gone before the fixture is; a later call
        // would reach a destroyed object.
        screens::ResetLinks();
        SetScreenCursorSetter(nullptr);
        GuiResetServices();
        ResetSettingsToDefaults();
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        // With an error code, remove_all reports a failure instead of throwing, so a folder that
        // cannot be deleted does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder, oldConfig, oldData;

    // Puts a dialog on the host screen with the shared resources.
    template <class D>
    void host_(D& dialog)
    {
        dialog.Init(gDialogResourceManager, false);
        dialog.createControls();
        host.addDialog(&dialog, -1);
    }

    void log(const std::string& line) { calls.push_back(line); }
    // Matches a whole line at any position. It proves that a call happened, but neither its order
    // nor how often; compare calls itself for those.
    bool called(const std::string& line) const
    {
        for (const auto& c : calls)
            if (c == line)
                return true;
        return false;
    }
    static std::wstring text(CDXUTDialog& d, int id)
    {
        CDXUTStatic* s = d.getStatic(id);
        return s ? s->getText() : L"<none>";
    }
    // Sends the event straight through the dialog, with no mouse position involved. A failed
    // ASSERT_NE leaves only this helper, so the calling test is marked failed but runs on.
    static void click(CDXUTDialog& d, int id)
    {
        CDXUTControl* c = d.getControlById(id);
        ASSERT_NE(c, nullptr) << id;
        d.sendEvent(GuiEvent::ButtonClicked, true, c);
    }
    static void enter(CDXUTDialog& d, int id, const std::wstring& value)
    {
        CDXUTEditBox* e = d.getEditBox(id);
        ASSERT_NE(e, nullptr) << id;
        // The text goes in before the event, so that a handler reading the box finds the new
        // value.
        e->setText(value);
        d.sendEvent(GuiEvent::EditBoxString, true, e);
    }

    HostScreen host;
    gfx::RecordingDevice device;
    platform::ScriptedMessageBoxes boxes;
    std::vector<std::string> calls;
    bool connected = true;
    // Answer of the myPlayerId link: 7 plays a logged-in player, NoId one who is logged out.
    int32_t myId = 7;
    int spawnError = 0;
    std::map<int32_t, screens::LobbyPerson> players;
    std::map<int32_t, TournamentData> tournaments;
};

}  // namespace scrtest
