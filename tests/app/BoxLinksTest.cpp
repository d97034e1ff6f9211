// A message box does not stop the program's network: while a box asked for by a dispatched
// message waits for its answer, the main loop's network manager goes on answering a peer on
// 127.0.0.1; a box asked for from the network's own tick does not re-enter it.

#include "app/AppKit.h"
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "net/NetworkManager.h"
#include "net/PingableInterface.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace {

// The other end: a pingable interface of its own, used only by the thread the box waits on.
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
        svc.checkWaitTimeout = [] {};
        svc.tickScreens = [] {};
        svc.matchRunning = [] { return false; };
        auto& kit = app::Kit();
        kit.peekMessage = [this](WindowMessage* m) {
            if (current.empty())
                return false;
            *m = current.front();
            current.erase(current.begin());
            return true;
        };
        kit.renderFrame = [] {};
        kit.waitForMessages = [](DWORD, DWORD) {};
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
    EXPECT_EQ(AppMainLoop(), 0);
    platform::SetMessageBoxHandler(std::move(previous));
    EXPECT_TRUE(answered) << "the program's network stood still while the box was up";
    EXPECT_EQ(reply, IDNO) << "the box's own answer";
}

TEST_F(BoxLinks, ABoxFromTheNetworksOwnTickDoesNotReEnterIt)
{
    std::atomic<int> ticks{0};
    int ticksWhileUp = -1;
    auto& svc = app::Services();
    const auto tickReceive = svc.networkTickReceive;
    svc.networkTickReceive = [&, tickReceive] {
        ++ticks;
        tickReceive();
        if (ticks == 1) {
            // As a handler of an arriving packet would: the box waits without ticking again.
            platform::MessageBoxHandler previous =
                platform::SetMessageBoxHandler([&](const platform::MessageBoxRequest&) {
                    const int before = ticks;
                    // Longer than the pump's period: a pumping wait would have ticked by now.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                    while (std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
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
    EXPECT_EQ(AppMainLoop(), 0);
    EXPECT_EQ(ticksWhileUp, 0);
}

}  // namespace
