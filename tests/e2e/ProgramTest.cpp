// Runs the real program as a child process on SDL's offscreen driver.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
};

std::string ProgramPath()
{
    const char* dir = std::getenv("KORVANA_DATA_DIR");
    return std::string(dir ? dir : ".") + "/korvana";
}

Child Start(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = {ProgramPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    c.out = pipeFds[0];
    fcntl(c.out, F_SETFL, O_NONBLOCK);
    return c;
}

// Waits for the child's end (at most the given time) and collects its output.
bool Finish(Child& c, std::chrono::seconds limit, int* status, std::string* output)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        ssize_t n;
        while ((n = read(c.out, buf, sizeof buf)) > 0)
            output->append(buf, static_cast<size_t>(n));
        const pid_t done = waitpid(c.pid, status, WNOHANG);
        if (done == c.pid) {
            while ((n = read(c.out, buf, sizeof buf)) > 0)
                output->append(buf, static_cast<size_t>(n));
            close(c.out);
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, status, 0);
            close(c.out);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(Program, ThreeArgumentsPrintUsageAndExitZero)
{
    Child c = Start({"a", "b", "c"});
    ASSERT_GT(c.pid, 0);
    int status = 0;
    std::string out;
    ASSERT_TRUE(Finish(c, std::chrono::seconds(20), &status, &out));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "Usage: Korvana.exe <masterServerAddr>:<port> | -localAI <port>\r\n");
}

// Whether the process has a handler of its own for the signal (the caught mask in its status).
bool CatchesSignal(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

TEST(Program, RunsAndExitsZeroOnAQuitRequest)
{
    Child c = Start({"localhost:1"});
    ASSERT_GT(c.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, WNOHANG), 0) << "the program ended on its own";
    // The request goes once SDL has taken the signal over; before that it would simply kill a
    // program that a busy machine has not yet brought that far.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!CatchesSignal(c.pid, SIGTERM) && waitpid(c.pid, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(waitpid(c.pid, &status, WNOHANG), 0) << "the program ended on its own";
    ASSERT_TRUE(CatchesSignal(c.pid, SIGTERM)) << "the program never took over SIGTERM";
    kill(c.pid, SIGTERM);  // SDL turns it into a quit event, which closes the window
    std::string out;
    ASSERT_TRUE(Finish(c, std::chrono::seconds(20), &status, &out));
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
}

}  // namespace
