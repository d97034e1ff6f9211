/*
 * Checks how OpenBrowser passes a web address to the platform and what the user sees when no
 * browser opens. The fixture swaps the spawn handler for one that records each program with its
 * arguments and answers with spawnWorks, so the handler itself launches nothing.
 * ScriptedMessageBoxes collects the boxes that would have been shown, and the tests compare both
 * records.
 */
#include "kit/AppShell.h"
#include "platform/Browser.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct BrowserFixture : ::testing::Test {
    std::vector<std::vector<std::string>> started;
    bool spawnWorks = true;
    platform::SpawnHandler previous;
    void SetUp() override
    {
        // The handler captures this, so TearDown must put the previous one back before the fixture
        // is destroyed.
        previous = platform::SetSpawnHandler([this](const std::string& program, const std::vector<std::string>& args) {
            std::vector<std::string> call = {program};
            call.insert(call.end(), args.begin(), args.end());
            started.push_back(call);
            return spawnWorks;
        });
    }
    void TearDown() override { platform::SetSpawnHandler(previous); }
};

TEST_F(BrowserFixture, AddressGoesToTheOpenerAsOneArgumentWithoutAShell)
{
    platform::ScriptedMessageBoxes boxes;
    // A shell would act on the ; & and $( ) here, so their unchanged arrival in one argument shows
    // that none took part.
    const std::wstring url = L"https://korvana.example.org/PlayerStats.aspx?PlayerName=a%20b;rm%20-rf&x=$(y)";
    OpenBrowser(nullptr, url);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 2u);
    EXPECT_EQ(started[0][0], "xdg-open");
    EXPECT_EQ(started[0][1], "https://korvana.example.org/PlayerStats.aspx?PlayerName=a%20b;rm%20-rf&x=$(y)");
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(BrowserFixture, FailureOrARefusedAddressIsReported)
{
    struct Case {
        std::wstring url;
        bool spawnWorks;
        size_t starts;
    };
    const Case cases[] = {
        {L"https://korvana.example.org/CreateAccount.aspx", false, 1},
        {L"file:///etc/passwd", true, 0},  // only web addresses are opened
        {L"-a https://x.example/", true, 0},
    };
    // Only the first case reaches the spawn, which fails; the other two have a working spawn, so
    // their box comes from the refusal.
    for (const Case& c : cases) {
        started.clear();
        spawnWorks = c.spawnWorks;
        platform::ScriptedMessageBoxes boxes;
        OpenBrowser(nullptr, c.url);
        EXPECT_EQ(started.size(), c.starts);
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].caption, L"Browser Configuration Problem");
        EXPECT_EQ(boxes.shown()[0].text, L"Trying to display " + c.url + L" but could not open a browser");
    }
}

}  // namespace
