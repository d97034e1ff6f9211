#include "platform/Browser.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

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
