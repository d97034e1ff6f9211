// Runs the real program as a child process on SDL's offscreen driver.

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawn does not pass the environment on by itself; it has to be handed this table.
extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
    int err = -1;  // and of its standard error
};

std::string ProgramPath()
{
    const char* dir = std::getenv("KORVANA_DATA_DIR");
    return std::string(dir ? dir : ".") + "/korvana";
}

// Starts the program with the given arguments and, after the test's own, these variables.
Child Start(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {})
{
    int outFds[2], errFds[2];
    if (pipe(outFds) != 0)
        return {};
    if (pipe(errFds) != 0) {
        close(outFds[0]);
        close(outFds[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outFds[0]);
    posix_spawn_file_actions_addclose(&actions, errFds[0]);
    std::vector<std::string> all = {ProgramPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (const auto& [name, value] : env)
        vars.push_back(name + "=" + value);
    for (const char* fixed : {"SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"})
        if (std::none_of(env.begin(), env.end(), [&](const auto& e) { return std::string(fixed).rfind(e.first + "=", 0) == 0; }))
            vars.push_back(fixed);
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (std::none_of(vars.begin(), vars.end(), [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; }))
            vars.push_back(var);
    }
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(outFds[1]);
    close(errFds[1]);
    c.out = outFds[0];
    c.err = errFds[0];
    fcntl(c.out, F_SETFL, O_NONBLOCK);
    fcntl(c.err, F_SETFL, O_NONBLOCK);
    return c;
}

void ReadAvailable(int fd, std::string* into)
{
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        into->append(buf, static_cast<size_t>(n));
}

// Waits for the child's end (at most the given time) and collects its output; with
// stopWhenSeen, asks it to quit once its standard error holds that text.
bool Finish(Child& c, std::chrono::seconds limit, int* status, std::string* output, std::string* errors = nullptr,
            const std::string& stopWhenSeen = {})
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string ignored;
    std::string* err = errors ? errors : &ignored;
    bool stopAsked = false;
    auto close = [&] {
        ::close(c.out);
        ::close(c.err);
    };
    for (;;) {
        ReadAvailable(c.out, output);
        ReadAvailable(c.err, err);
        if (!stopAsked && !stopWhenSeen.empty() && err->find(stopWhenSeen) != std::string::npos) {
            kill(c.pid, SIGTERM);  // SDL turns it into a quit event, which closes the window
            stopAsked = true;
        }
        const pid_t done = waitpid(c.pid, status, WNOHANG);
        if (done == c.pid) {
            ReadAvailable(c.out, output);
            ReadAvailable(c.err, err);
            close();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, status, 0);
            close();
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
    ASSERT_TRUE(Finish(c, std::chrono::seconds(120), &status, &out));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(out, "Usage: Korvana.exe <masterServerAddr>:<port> | -localAI <port>\r\n");
}

// Whether the process catches the signal: its handler is in place (Linux's /proc status).
bool Catches(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST(Program, RunsAndExitsZeroOnAQuitRequest)
{
    Child c = Start({"localhost:1"});
    ASSERT_GT(c.pid, 0);
    // It keeps running on its own a while; the request goes once SDL has taken SIGTERM over.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Catches(c.pid, SIGTERM) && waitpid(c.pid, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(waitpid(c.pid, &status, WNOHANG), 0) << "the program ended on its own";
    ASSERT_TRUE(Catches(c.pid, SIGTERM)) << "the program did not take over SIGTERM within 120 s";
    kill(c.pid, SIGTERM);  // SDL turns it into a quit event, which closes the window
    std::string out;
    ASSERT_TRUE(Finish(c, std::chrono::seconds(120), &status, &out));
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
}

// A folder of the test's own, removed with it.
struct TempDir {
    TempDir()
    {
        std::string base = (std::filesystem::temp_directory_path() / "korvana-program-XXXXXX").string();
        if (mkdtemp(base.data()))
            path = base;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST(Program, WithoutASoundOutputItSaysSoOnceInItsOwnWords)
{
    // An ALSA set-up without a default device: the ALSA library and OpenAL Soft both complain.
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string alsaConfig = (dir.path / "asound.conf").string();
    std::ofstream(alsaConfig) << "\n";
    unsetenv("ALSOFT_LOGLEVEL");
    Child c = Start({"localhost:1"}, {{"ALSOFT_DRIVERS", "alsa"}, {"ALSA_CONFIG_PATH", alsaConfig}});
    ASSERT_GT(c.pid, 0);
    int status = 0;
    std::string out, err;
    // The warning comes last at start-up, after the sound manager's log line.
    const std::string box = "[message] Korvana: The sound output could not be opened. No sound will play.";
    ASSERT_TRUE(Finish(c, std::chrono::seconds(120), &status, &out, &err, box)) << out << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(err.find("AL lib"), std::string::npos) << err;
    EXPECT_EQ(Occurrences(out, "Sound: the sound output could not be opened"), 1u) << out;
    EXPECT_EQ(Occurrences(err, box), 1u) << "the box, written out as there is no display: " << err;
    EXPECT_EQ(err.find("DirectSound"), std::string::npos) << err;
}

TEST(Program, ADamagedOrMissingDataFileIsNamedWithWhatToDo)
{
    const std::filesystem::path data = std::getenv("KORVANA_DATA_DIR");
    struct Case {
        const char* file;
        bool remove;  // else garbage in its place
    };
    const Case cases[] = {{"Art/bgLogin.png", false}, {"Art/bgLogin.png", true}, {"Fonts/Gothic.ttf", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.file) + (k.remove ? " removed" : " damaged"));
        TempDir copy;
        ASSERT_FALSE(copy.path.empty());
        for (const char* folder : {"Art", "Fonts"})
            std::filesystem::copy(data / folder, copy.path / folder, std::filesystem::copy_options::recursive);
        for (const char* shared : {"Models", "Sound", "orbisk.ini"})
            std::filesystem::create_symlink(data / shared, copy.path / shared);
        const std::filesystem::path bad = copy.path / k.file;
        if (k.remove)
            std::filesystem::remove(bad);
        else
            std::ofstream(bad, std::ios::trunc) << "not what the name says";

        Child c = Start({"localhost:1"}, {{"KORVANA_DATA_DIR", copy.path.string()}});
        ASSERT_GT(c.pid, 0);
        int status = 0;
        std::string out, err;
        ASSERT_TRUE(Finish(c, std::chrono::seconds(120), &status, &out, &err)) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
        EXPECT_NE(out.find(bad.string()), std::string::npos) << out;
        EXPECT_NE(out.find("Rebuild the data with scripts/setup"), std::string::npos) << out;
        EXPECT_EQ(out.find("drawing device"), std::string::npos) << "a bad data file blames the graphics driver";
        EXPECT_NE(err.find(bad.string()), std::string::npos) << "the box names it too: " << err;
    }
}

}  // namespace
