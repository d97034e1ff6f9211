/*
 * Runs start-screen dialogs on an empty host screen and turns what they request into lines of text
 * a test can compare. A test puts a dialog on the host with host_, then click or enter raises a
 * control event; the dialog's handler calls the screen links, and SpyLinks appends a line to calls
 * or answers from the fixture's fields. SetUp points the XDG folders at a temporary directory
 * before it touches the settings, and TearDown puts the environment and the globals back. A test
 * that needs other links swaps them through installLinks.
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
#include <utility>
#include <vector>

namespace scrtest {

// A screen that only hosts dialogs.
class HostScreen : public RkScreen {
public:
    // These overrides succeed without doing anything, so a failure seen in a test does not start
    // in them.
    HRESULT onDeviceCreated(gfx::Device*) override { return S_OK; }
    HRESULT onDeviceReset() override { return S_OK; }
    HRESULT onDeviceLost() override { return S_OK; }
    HRESULT onDeviceDestroyed() override { return S_OK; }
    HRESULT createUi() override { return S_OK; }
    void onEnter() override {}
    void onLeave() override {}
};

// A derived fixture runs this SetUp first and this TearDown last. ProgramWiring, for one, sets the
// links back to null after SetUp in order to test the real wiring.
class ScreensTest : public ::testing::Test {
protected:
    // Links that log what the screens ask for and answer from the test's fields.
    class SpyLinks : public screens::ScreenLinks {
    public:
        // Keeps a reference to the fixture. As a nested class it may use the fixture's protected
        // fields and log.
        explicit SpyLinks(ScreensTest& test) : t(test) {}
        bool hasServer() override { return t.connected; }
        int32_t myPlayerId() override { return t.myId; }
        std::wstring myDisplayName() override { return std::wstring(L"Zed"); }
        void connectAndLogin(const std::string& n, const std::string& p) override { t.log("login " + n + " " + p); }
        void logout() override { t.log("logout"); }
        void dropServer() override { t.log("dropServer"); }
        void enterLobby(uint32_t id) override { t.log("enterLobby " + std::to_string(id)); }
        void shutdownInterface() override { t.log("shutdownInterface"); }
        // Logs the port global as it stands at the call, so a port changed beforehand shows up in
        // the line.
        void createInterface() override { t.log("createInterface " + std::to_string(gClientNetworkPort)); }
        // Points into a std::map, whose nodes do not move: the pointer survives later insertions
        // and ends only when that entry is erased.
        const TournamentData* findTournament(int32_t id) override
        {
            auto it = t.tournaments.find(id);
            return it == t.tournaments.end() ? nullptr : &it->second;
        }
        void listLobbies() override { t.log("listLobbies"); }
        // The list type is logged as its number, here and for pages, so the expected line needs
        // the enumerator's value rather than its name.
        void getTopScorePageCount(TopScoreData::Type list) override { t.log("count " + std::to_string(list)); }
        void getTopScorePage(TopScoreData::Type list, int32_t page) override
        {
            t.log("page " + std::to_string(list) + " " + std::to_string(page));
        }
        void reportPlayerUpdate(PlayerState s, PlayerStatus st, PlayerWindow w) override
        {
            t.log("report " + std::to_string(s) + " " + std::to_string(st) + " " + std::to_string(w));
        }
        void requestSkillAssign(const PlayerData& p) override
        {
            // The order is power, size, dexterity, then what is left to assign: 3, 2, 1 and 0 give
            // "assign 3 2 1 0".
            t.log("assign " + std::to_string(p.power) + " " + std::to_string(p.size) + " " +
                  std::to_string(p.dexterity) + " " + std::to_string(p.unassignedPoints));
        }
        void enterSpectatorWager(int32_t g, int32_t p, Coin a) override
        {
            // Game, player and amount; the Coin's amount is the part of it that is logged.
            t.log("wager " + std::to_string(g) + " " + std::to_string(p) + " " + std::to_string(a.amount));
        }
        void lobbyEnter(int32_t id, bool challenge) override
        {
            t.log("lobbyEnter " + std::to_string(id) + (challenge ? " challenge" : " list"));
        }
        void lobbyActivate() override { t.log("lobbyActivate"); }
        void lobbyAddOwnGame(const InviteData& i) override { t.log("addOwnGame " + std::to_string(i.gameId)); }
        // Hands out a copy, so a screen that changes it does not alter the test's players. An
        // unknown id gives an empty optional.
        std::optional<screens::LobbyPerson> lobbyFindPlayer(int32_t id) override
        {
            auto it = t.players.find(id);
            if (it == t.players.end())
                return std::nullopt;
            return it->second;
        }
        // Not logged, so a test comparing the whole of calls need not expect it.
        void lobbySelectBackground(uint32_t) override {}
        void playMusic(uint32_t track, bool f, bool loop) override
        {
            // The flags add words in a fixed order: track 3 with both set is "play 3 forced loop",
            // with neither "play 3".
            t.log("play " + std::to_string(track) + (f ? " forced" : "") + (loop ? " loop" : ""));
        }
        void fadeMusic(uint32_t track) override { t.log("fade " + std::to_string(track)); }
        void matchActivate() override { t.log("matchActivate"); }
        bool windowNotMinimized() override { return true; }
        void closeWindow() override { t.log("closeWindow"); }
        int startProcess(const std::string& p) override
        {
            // The request is logged even when spawnError makes the start count as failed.
            t.log("start " + p);
            return t.spawnError;
        }
        // Narrows character by character, so the logged text matches only for ASCII addresses.
        void openBrowser(const std::wstring& a) override { t.log("browse " + std::string(a.begin(), a.end())); }

    protected:
        ScreensTest& t;
    };

    // Installs links of the test's own kind; the fixture keeps them until it ends.
    template <class L, class... Args>
    L& installLinks(Args&&... args)
    {
        auto made = std::make_unique<L>(std::forward<Args>(args)...);
        // Taken before the move, which leaves made null; the object itself stays where it is, so
        // the reference remains good.
        L& installed = *made;
        // The global is switched before the assignment below destroys the previous links, so it
        // never points at a dead object.
        screens::SetScreenLinks(&installed);
        links = std::move(made);
        return installed;
    }

    void SetUp() override
    {
        // A settings folder of this test alone: the suite's tests run in parallel.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char base[] = "/tmp/korvana-screens-XXXXXX";
        if (const char* made = mkdtemp(base))
            folder = made;
        // getenv gives null for an unset variable, from which a std::string must not be built. The
        // values are copied now because the setenv calls below can invalidate the returned
        // pointers.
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
        installLinks<SpyLinks>(*this);
        ASSERT_EQ(S_OK, host.init());
    }

    void TearDown() override
    {
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        gCurrentScreen = nullptr;
        // Focus, popups and the current screen are dropped first, while the host and its dialogs
        // can still be referred to.
        host.shutdown();
        gScreenList.clear();
        screens::SetScreenLinks(nullptr);
        SetScreenCursorSetter(nullptr);
        GuiResetServices();
        // Done while the XDG variables still name the test's folder, and before that folder is
        // removed.
        ResetSettingsToDefaults();
        setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        setenv("XDG_DATA_HOME", oldData.c_str(), 1);
        // With an error code remove_all reports a failure instead of throwing, so a folder that
        // cannot be deleted does not fail the test.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder, oldConfig, oldData;

    // Puts a dialog on the host screen with the shared resources.
    template <class D>
    void host_(D& dialog)
    {
        // The dialog gets its resource manager before createControls adds controls that depend on
        // it.
        dialog.Init(gDialogResourceManager, false);
        dialog.createControls();
        host.addDialog(&dialog, -1);
    }

    void log(const std::string& line) { calls.push_back(line); }
    // Looks for the exact line anywhere in calls. It says nothing of order or repeats; compare
    // calls itself for those.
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
        // A missing control gives a marker text instead of a crash, and so differs from a label
        // that is merely empty.
        return s ? s->getText() : L"<none>";
    }
    static void click(CDXUTDialog& d, int id)
    {
        CDXUTControl* c = d.getControlById(id);
        // On a missing control this leaves the helper, not the calling test, which runs on already
        // marked as failed.
        ASSERT_NE(c, nullptr) << id;
        // Raises the event straight at the dialog, with no mouse input or hit test; true marks it
        // as triggered by the user.
        d.sendEvent(GuiEvent::ButtonClicked, true, c);
    }
    static void enter(CDXUTDialog& d, int id, const std::wstring& value)
    {
        CDXUTEditBox* e = d.getEditBox(id);
        ASSERT_NE(e, nullptr) << id;
        // Set before the event, so a handler that reads the box finds the new value.
        e->setText(value);
        d.sendEvent(GuiEvent::EditBoxString, true, e);
    }

    HostScreen host;
    gfx::RecordingDevice device;
    platform::ScriptedMessageBoxes boxes;
    std::vector<std::string> calls;
    // The fields from here to the tournaments, except for the links, are what SpyLinks answers
    // with; a test may change them at any point.
    bool connected = true;
    int32_t myId = 7;
    int spawnError = 0;
    std::map<int32_t, screens::LobbyPerson> players;
    std::map<int32_t, TournamentData> tournaments;
    // Declared last and so destroyed first, while the fields SpyLinks refers to still exist.
    std::unique_ptr<screens::ScreenLinks> links;
};

}  // namespace scrtest
