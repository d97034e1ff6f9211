#include "platform/Browser.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace platform;

TEST(MessageBox, ScriptedRepliesAreRecordedAndAnswered)
{
    // One reply is queued for three boxes, so the second and third fall back to their default.
    ScriptedMessageBoxes boxes({IDNO});
    EXPECT_EQ(MessageBox(L"Leave the lobby?", L"Korvana", MB_YESNO), IDNO);
    // Queue empty: the first button's reply.
    EXPECT_EQ(MessageBox(L"Again?", L"", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBox(L"Done."), IDOK);
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[0].text, L"Leave the lobby?");
    EXPECT_EQ(boxes.shown()[0].caption, L"Korvana");
    EXPECT_EQ(boxes.shown()[1].type, MB_YESNO | MB_ICONQUESTION);
}

TEST(MessageBox, HeadlessBoxNeverBlocks)
{
    // CTest runs with SDL's offscreen driver: the box goes to stderr and answers at once.
    EXPECT_EQ(MessageBox(L"Nobody is there.", L"", MB_OKCANCEL), IDOK);
    EXPECT_EQ(DefaultMessageBoxReply(MB_RETRYCANCEL), IDRETRY);
}

// With a pump set, a box waits on a thread of its own while the asking thread keeps calling
// the pump; the answer is the box's. A box asked for from the pump, from another thread or
// with no pump set waits where it was asked for.
TEST(MessageBox, TheAskingThreadPumpsWhileTheBoxWaits)
{
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<int> pumped{0};
    std::mutex m;
    std::atomic<bool> patientUp{false};
    std::vector<std::pair<std::wstring, std::thread::id>> answeredOn;
    const auto patient = [&](const platform::MessageBoxRequest& r) {
        {
            std::lock_guard<std::mutex> lock(m);
            answeredOn.emplace_back(r.caption, std::this_thread::get_id());
        }
        if (r.caption == L"patient") {
            patientUp = true;
            // Stays up until the asker has pumped a few times (or a minute, which fails).
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (pumped.load() < 3 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return r.type == MB_YESNO ? IDNO : IDOK;
    };
    platform::MessageBoxHandler previous = platform::SetMessageBoxHandler(patient);
    std::thread::id pumpedOn;
    platform::SetMessageBoxPump([&] {
        pumpedOn = std::this_thread::get_id();
        if (!patientUp.load())
            return;  // the box's own thread has not reached the box yet
        if (pumped.fetch_add(1) == 0) {
            EXPECT_EQ(platform::MessageBox(L"from the pump", L"nested", MB_OK), IDOK);
        }
    });

    EXPECT_EQ(platform::MessageBox(L"read me", L"patient", MB_YESNO), IDNO);
    EXPECT_GE(pumped.load(), 3);
    EXPECT_EQ(pumpedOn, main);
    std::thread([] { EXPECT_EQ(platform::MessageBox(L"elsewhere", L"other thread", MB_OK), IDOK); }).join();
    platform::SetMessageBoxPump(nullptr);
    EXPECT_EQ(platform::MessageBox(L"no pump", L"unpumped", MB_OK), IDOK);
    platform::SetMessageBoxHandler(std::move(previous));

    ASSERT_EQ(answeredOn.size(), 4u);
    EXPECT_EQ(answeredOn[0].first, L"patient");
    EXPECT_NE(answeredOn[0].second, main);
    EXPECT_EQ(answeredOn[1].first, L"nested");
    EXPECT_EQ(answeredOn[1].second, main) << "a box from the pump waits where it was asked for";
    EXPECT_EQ(answeredOn[2].first, L"other thread");
    EXPECT_EQ(answeredOn[3].first, L"unpumped");
    EXPECT_EQ(answeredOn[3].second, main);
}

TEST(Browser, OnlyWebAddressesAreOpenedAndAsOneArgument)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    // The handler holds a reference to the local list, so the old one must be put back before the
    // test returns.
    SpawnHandler old = SetSpawnHandler([&](const std::string& p, const std::vector<std::string>& a) {
        started.push_back({p, a});
        return true;
    });
    struct Case {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://korvana.example/CreateAccount.aspx", true},
        {"HTTP://korvana.example/PlayerStats.aspx?PlayerName=a%20b", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://x.example/a b", false},
        {"https://x.example/;rm -rf ~", false},
        {"https://x.example/\n--help", false},
        {"-https://x.example", false},
        {"", false},
    };
    for (const Case& c : cases) {
        started.clear();
        EXPECT_EQ(OpenWebAddress(c.url), c.opens) << c.url;
        if (c.opens) {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(started[0].first, "xdg-open");
            EXPECT_EQ(started[0].second, std::vector<std::string>{c.url});
        } else {
            EXPECT_TRUE(started.empty()) << c.url;
        }
    }
    SetSpawnHandler(old);
}

TEST(Browser, UrlEncodeKeepsOnlyUnreservedCharacters)
{
    // Each byte is encoded by itself, so the single byte E9 becomes %E9 with no conversion to
    // UTF-8.
    EXPECT_EQ(UrlEncode("Ann Lee&x=1/\xe9~_.-"), "Ann%20Lee%26x%3D1%2F%E9~_.-");
}

TEST(Browser, SpawnReportsAProgramThatCannotStart)
{
    EXPECT_FALSE(SpawnDetached("korvana-no-such-program-here", {}));
    EXPECT_TRUE(SpawnDetached("true", {"ignored"}));
}
