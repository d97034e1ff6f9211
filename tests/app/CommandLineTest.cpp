/*
 * Checks what the program takes from its command line, how it logs, and the release tag and server
 * addresses it gives the shell. The address choice is tested directly through a table, then
 * AppMain runs with too many arguments to show that it leaves before any screen starts. Standard
 * output is captured to compare logged text exactly, line ending included.
 */
#include "app/AppMain.h"
#include "app/ShellServices.h"
#include "kit/AppShell.h"
#include "kit/Shell.h"
#include "netlib/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, ServerAddressByArgumentCount)
{
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        std::string address;
    };
    // The program name counts: one entry gives the default host with port 20074, two or three give
    // the second entry, and none or four are refused.
    const Case cases[] = {
        {{"korvana"}, true, "lobby.test:20074"},
        {{"korvana", "host.example:1234"}, true, "host.example:1234"},
        {{"korvana", "10.1.2.3:5", "ignored"}, true, "10.1.2.3:5"},
        {{"korvana", "-localAI", "5"}, true, "-localAI"},  // no argument is interpreted
        {{"korvana", "a", "b", "c"}, false, ""},
        {{}, false, ""},
    };
    for (const Case& c : cases) {
        std::string address;
        EXPECT_EQ(app::ServerAddressFromArguments(c.args, "lobby.test", &address), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(address, c.address);
        }
    }
}

TEST(CommandLine, ThreeArgumentsLogUsageAndExitWithoutWindow)
{
    app::ResetServices();
    bool screensStarted = false;
    // The lambda refers to a local, so the services are reset again before the test returns.
    app::Services().initScreens = [&] { screensStarted = true; };
    const char* argv[] = {"korvana", "a", "b", "c"};
    testing::internal::CaptureStdout();
    const int code = AppMain(4, const_cast<char**>(argv));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, std::string(app::kUsageLine) + "\r\n");
    EXPECT_FALSE(screensStarted);
    EXPECT_EQ(ShellGetWindow(), nullptr);
    app::ResetServices();
}

TEST(CommandLine, LogSinkWritesLinesVerbatim)
{
    testing::internal::CaptureStdout();
    // The percent signs sit in the argument, not the format, and would be altered if the sink
    // formatted the finished line again.
    TNL::logprintf("%s", "100% of %s and %d stay as written");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "100% of %s and %d stay as written\r\n");
}

TEST(ShellServices, ReleaseTagAndServerAddresses)
{
    EXPECT_EQ(AppReleaseTag(), L"rel6");
    gServerAddress = "a.example:20074";
    // Old entries are put in first to show that the call replaces the list instead of appending.
    std::vector<std::string> list = {"stale", "entries"};
    AppGetServerAddresses(list);
    EXPECT_EQ(list, std::vector<std::string>{"a.example:20074"});
    const std::wstring url = AppWebSiteUrl();
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(url.back(), L'/');
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(url.rfind(L"http", 0), 0u);
}

}  // namespace
