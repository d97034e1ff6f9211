// A message box does not stop the program's network: while any box of the main thread waits
// for its answer, the lobby and match links are kept alive (a peer on 127.0.0.1 is answered,
// the lobby server's session outlives its time-out), but nothing that arrives is handled until
// the box is answered; then each call runs once, in order, with no box beside another.

#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "net/NetworkManager.h"
#include "net/PingableInterface.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "server/ServerSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace {

// The other end: a pingable interface of its own, used only by the thread the box waits on.
// The main loop's other work left out; its window messages are read from `current`.
void ScriptTheLoop(app::ShellServices& svc, std::vector<WindowMessage>& current)
{
    svc.checkWaitTimeout = [] {};
    svc.tickScreens = [] {};
    svc.matchRunning = [] { return false; };
    auto& kit = app::Kit();
    kit.peekMessage = [&current](WindowMessage* m) {
        if (current.empty())
            return false;
        *m = current.front();
        current.erase(current.begin());
        return true;
    };
    kit.renderFrame = [] {};
    kit.waitForMessages = [](DWORD, DWORD) {};
}

class Probe : public PingableInterface {
public:
    explicit Probe(NetworkManager* m) : PingableInterface(TNL::Address("127.0.0.1:0"), m) {}
    void onPingReply(const TNL::Address&, TNL::U32 word1, TNL::U32) override
    {
        if (word1 == kWord)
            replied = true;
    }
    static constexpr TNL::U32 kWord = 0x4B4F5256;
    bool replied = false;
};

// The real network manager and main loop; the kit's messages are scripted, one per pass.
struct BoxLinks : ::testing::Test {
    std::deque<std::vector<WindowMessage>> passes;
    std::vector<WindowMessage> current;

    void SetUp() override
    {
        app::ResetServices();
        app::ResetKit();
        gNetworkManager.setLoopbackOnly(true);
        gNetworkManager.createInterface();
        ASSERT_TRUE(gNetworkManager.iface.isValid());
        auto& svc = app::Services();
        const auto tickReceive = svc.networkTickReceive;
        svc.networkTickReceive = [this, tickReceive] {
            tickReceive();
            current = passes.empty() ? std::vector<WindowMessage>{} : passes.front();
            if (!passes.empty())
                passes.pop_front();
        };
        ScriptTheLoop(svc, current);
    }
    void TearDown() override
    {
        gNetworkManager.shutdown();
        gNetworkManager.setLoopbackOnly(false);
        app::ResetServices();
        app::ResetKit();
    }

    // The box's side (the probe is made beforehand, on this thread): pings the program's
    // interface and waits for the answer, a minute at most.
    static bool AnsweredWhileTheBoxIsUp(Probe* probe, const TNL::Address& program)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto nextPing = std::chrono::steady_clock::now();
        while (!probe->replied && std::chrono::steady_clock::now() < limit) {
            if (std::chrono::steady_clock::now() >= nextPing) {
                probe->sendPingRequest(program, Probe::kWord, OpenPortPingMarker);
                nextPing += std::chrono::milliseconds(500);
            }
            probe->checkIncomingPackets();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return probe->replied;
    }
};

TEST_F(BoxLinks, TheNetworkIsServicedWhileABoxFromAMessageWaits)
{
    const TNL::Address program = gNetworkManager.iface->getBoundAddress();
    NetworkManager owner;
    TNL::RefPtr<Probe> probe = new Probe(&owner);
    ASSERT_TRUE(probe->isValid());
    bool answered = false;
    platform::MessageBoxHandler previous = platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest& r) {
        answered = AnsweredWhileTheBoxIsUp(probe.getPointer(), program);
        return r.type == MB_YESNO ? IDNO : IDOK;
    });
    int reply = 0;
    app::Kit().dispatchMessage = [&](const WindowMessage& m) {
        if (m.message == WM_KEYDOWN)
            reply = platform::MessageBox(L"Really?", L"A question", MB_YESNO);
    };
    passes.push_back({WindowMessage{WM_KEYDOWN, 'A', 0}});
    passes.push_back({WindowMessage{WM_QUIT, 0, 0}});
    {
        app::LinksServicedInBoxes links;
        EXPECT_EQ(AppMainLoop(), 0);
    }
    platform::SetMessageBoxHandler(std::move(previous));
    EXPECT_TRUE(answered) << "the program's network stood still while the box was up";
    EXPECT_EQ(reply, IDNO) << "the box's own answer";
}

TEST_F(BoxLinks, ABoxFromTheNetworksOwnTickKeepsTheLinksWithoutReEnteringTheTick)
{
    const TNL::Address program = gNetworkManager.iface->getBoundAddress();
    NetworkManager owner;
    TNL::RefPtr<Probe> probe = new Probe(&owner);
    ASSERT_TRUE(probe->isValid());
    std::atomic<int> ticks{0};
    int ticksWhileUp = -1;
    bool answered = false;
    auto& svc = app::Services();
    const auto tickReceive = svc.networkTickReceive;
    svc.networkTickReceive = [&, tickReceive] {
        ++ticks;
        tickReceive();
        if (ticks == 1) {
            // As a handler of an arriving packet would.
            platform::MessageBoxHandler previous =
                platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest&) {
                    const int before = ticks;
                    answered = AnsweredWhileTheBoxIsUp(probe.getPointer(), program);
                    ticksWhileUp = ticks - before;
                    return IDOK;
                });
            platform::MessageBox(L"lost", L"No Server Response", MB_OK);
            platform::SetMessageBoxHandler(std::move(previous));
        }
    };
    passes.push_back({});
    passes.push_back({WindowMessage{WM_QUIT, 0, 0}});
    app::Kit().dispatchMessage = [](const WindowMessage&) {};
    {
        app::LinksServicedInBoxes links;
        EXPECT_EQ(AppMainLoop(), 0);
    }
    EXPECT_TRUE(answered) << "the program's network stood still while the box was up";
    EXPECT_EQ(ticksWhileUp, 0) << "the network's tick ran inside its own box";
}

// The program's own network manager in the main loop, logged in to the real lobby server
// beside a second player; one injected clock for every end. The first box waits until what
// the other player sent has reached the program's link and the clock has gone well past
// both ends' link time-outs.
class BoxUnderTheLobby : public servertest::ServerSession {
protected:
    class Screens : public servertest::Screens {
    public:
        explicit Screens(std::atomic<int>* boxesUp) : mBoxesUp(boxesUp) {}
        void addChatLine(int32_t sender, const std::wstring& text, bool all, bool mine) override
        {
            servertest::Screens::addChatLine(sender, text, all, mine);
            lines.push_back({sender, text, mBoxesUp->load()});
            // As the lobby's own handlers do: a box of their own.
            if (text == L"box")
                platform::MessageBox(L"from a handler", L"Second", MB_OK);
        }
        void addPlayer(const std::string& name, const PlayerData& player, const TNL::IPAddress& address) override
        {
            servertest::Screens::addPlayer(name, player, address);
            // Where the lobby screen restores its window for a player's arrival.
            if (name == "bob")
                restores.push_back(mBoxesUp->load());
        }
        struct Line {
            int32_t sender;
            std::wstring text;
            int boxesUp;
        };
        std::vector<Line> lines;
        std::vector<int> restores; // boxes up when each was asked for
    private:
        std::atomic<int>* mBoxesUp;
    };

    void SetUp() override
    {
        ServerSession::SetUp();
        app::ResetServices();
        app::ResetKit();
        startServer();
        bob = &loggedIn("bob");
        gNetworkManager.setLoopbackOnly(true);
        gNetworkManager.setScreenHooks(ann.set());
        gNetworkManager.createInterface();
        gNetworkManager.connectAndLogin("ann", "pw-ann");
        ASSERT_TRUE(everyoneUntil([&] { return ann.loggedIn; }));
        annId = gNetworkManager.myPlayerId();
        gNetworkManager.enterLobby(0);
        ASSERT_TRUE(everyoneUntil([&] { return ann.lobby == 0 && ann.players.count(bob->id()) == 1; }));
        // Bob steps out: his return is a player's arrival for Ann.
        bob->manager.leaveLobby(0);
        ASSERT_TRUE(everyoneUntil([&] { return ann.players.count(bob->id()) == 0; }));
        ann.restores.clear();
        ann.lines.clear();

        auto& svc = app::Services();
        const auto tickReceive = svc.networkTickReceive;
        svc.networkTickReceive = [this, tickReceive] {
            tickReceive();
            othersTick(10);
            current = passes.empty() ? std::vector<WindowMessage>{} : passes.front();
            if (!passes.empty())
                passes.pop_front();
        };
        const auto keepLinksAlive = svc.networkKeepLinksAlive;
        svc.networkKeepLinksAlive = [this, keepLinksAlive] {
            keepLinksAlive();
            othersTick(500);
            // Bob's calls reached the server (which passed them on), then Ann's link has them.
            if (!bobSent && !bob->manager.server->hasUndeliveredGuaranteed())
                bobSent = true;
            else if (bobSent && server->player(annId) && !server->player(annId)->connection->hasUndeliveredGuaranteed())
                arrived = true;
        };
        ScriptTheLoop(svc, current);
    }
    void TearDown() override
    {
        gNetworkManager.shutdown();
        gNetworkManager.setScreenHooks(ScreenHookSet());
        gNetworkManager.setLoopbackOnly(false);
        app::ResetServices();
        app::ResetKit();
        ServerSession::TearDown();
    }

    // The server and Bob, once; the clock moves on by ms.
    void othersTick(TNL::U32 ms)
    {
        servertest::gNow += ms;
        clock = servertest::gNow;
        bob->manager.tickReceive();
        server->tick();
        bob->manager.tickProcess();
    }
    bool everyoneUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 4000 && !done(); ++i) {
            gNetworkManager.tickReceive();
            tick();
            gNetworkManager.tickProcess();
        }
        return done();
    }
    // The box's side: every box counts while up; the first waits as described above, a
    // minute of real time at most.
    int answer(const platform::MessageBoxRequest& r)
    {
        const int up = ++boxesUp;
        maxUp = std::max(maxUp.load(), up);
        if (boxes++ == 0) {
            const TNL::U32 from = clock;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!(arrived && clock - from > 120000) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            firstWaitedEnough = arrived && clock - from > 120000;
        }
        --boxesUp;
        return r.type == MB_YESNO ? IDNO : IDOK;
    }
    size_t seen(const std::wstring& text) const
    {
        return size_t(std::count_if(ann.lines.begin(), ann.lines.end(), [&](const Screens::Line& l) {
            return l.text == text;
        }));
    }

    std::atomic<int> boxesUp{0}, maxUp{0}, boxes{0};
    std::atomic<bool> bobSent{false}, arrived{false}, firstWaitedEnough{false};
    std::atomic<TNL::U32> clock{0};
    Screens ann{&boxesUp};
    servertest::GameClient* bob = nullptr;
    int32_t annId = -1;
    std::deque<std::vector<WindowMessage>> passes;
    std::vector<WindowMessage> current;
};

TEST_F(BoxUnderTheLobby, WhatArrivesUnderABoxIsHandledAfterItOnceInOrderAndTheSessionLives)
{
    platform::MessageBoxHandler previous =
        platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) { return answer(r); });
    size_t linesAtClose = 99, restoresAtClose = 99;
    int reply = 0;
    app::Kit().dispatchMessage = [&](const WindowMessage& m) {
        if (m.message != WM_KEYDOWN)
            return;
        bob->manager.enterLobby(0);
        for (const wchar_t* line : {L"one", L"box", L"two"})
            bob->manager.sendChat(0xFFFFFFFF, line);
        reply = platform::MessageBox(L"Really?", L"A question", MB_YESNO);
        linesAtClose = ann.lines.size();
        restoresAtClose = ann.restores.size();
    };
    passes.push_back({WindowMessage{WM_KEYDOWN, 'A', 0}});
    for (int i = 0; i < 200; ++i)
        passes.push_back({});
    passes.push_back({WindowMessage{WM_QUIT, 0, 0}});
    {
        app::LinksServicedInBoxes links;
        EXPECT_EQ(AppMainLoop(), 0);
    }
    platform::SetMessageBoxHandler(std::move(previous));

    ASSERT_TRUE(firstWaitedEnough) << "the calls never reached the program's link while the box was up";
    EXPECT_EQ(reply, IDNO) << "the box's own answer";
    EXPECT_EQ(linesAtClose, 0u) << "a chat line was handled while the box was up";
    EXPECT_EQ(restoresAtClose, 0u) << "a player's arrival asked for a restore while the box was up";
    ASSERT_EQ(ann.lines.size(), 3u);
    EXPECT_EQ(ann.lines[0].text, L"one");
    EXPECT_EQ(ann.lines[1].text, L"box");
    EXPECT_EQ(ann.lines[2].text, L"two");
    for (const auto& l : ann.lines)
        EXPECT_EQ(l.boxesUp, 0) << "\"" << platform::ToUtf8(l.text) << "\" was handled while a box was up";
    EXPECT_EQ(ann.restores, std::vector<int>{0});
    EXPECT_EQ(boxes, 2) << "the handler's own box";
    EXPECT_EQ(maxUp, 1) << "a handler's box showed beside the first";
    // The session outlived the box: both ends still hold it.
    ASSERT_TRUE(gNetworkManager.server);
    EXPECT_TRUE(gNetworkManager.server->isEstablished());
    EXPECT_EQ(gNetworkManager.myPlayerId(), annId);
    ASSERT_NE(server->player(annId), nullptr);
    EXPECT_TRUE(server->player(annId)->connection);
}

}  // namespace
