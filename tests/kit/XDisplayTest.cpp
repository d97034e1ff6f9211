// The kit's window on a real X server without a window manager (a private Xvfb). Each
// check runs in a child process of this program, so the other tests keep SDL's
// offscreen driver.

#include "TestSkip.h"
#include "kit/Shell.h"
#include "kit/ShellState.h"

#include "gfx/Device.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr gfx::D3DCOLOR kFill = 0xFFFF0000;

void OnFrame(gfx::Device* device, double, float, void*) { device->clear(gfx::CLEAR_TARGET, kFill, 1.0f); }

std::string FindXvfb()
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(dir) + "/Xvfb";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

pid_t Spawn(std::vector<std::string> args, posix_spawn_file_actions_t* actions, char** env)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), env) != 0)
        return -1;
    return pid;
}

// Reads the pixel at (x, y) of the window as the X server shows it (0xRRGGBB).
unsigned long WindowPixel(SDL_Window* window, int x, int y)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return ~0ul;
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0ul;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}


// A private X server; stopped when the object goes.
class PrivateX {
public:
    PrivateX()
    {
        const std::string xvfb = FindXvfb();
        if (xvfb.empty())
            return;
        // The X server is a system program: what a sanitizer build preloads into this one is not for it.
        std::vector<char*> serverEnv;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
                serverEnv.push_back(*e);
        serverEnv.push_back(nullptr);
        // KORVANA_X_DISPLAY_FIRST/LAST keep the server within displays given to this run;
        // without them the server picks a free one.
        const char* first = std::getenv("KORVANA_X_DISPLAY_FIRST");
        const char* last = std::getenv("KORVANA_X_DISPLAY_LAST");
        if (first && last) {
            for (int n = std::atoi(first); n <= std::atoi(last) && mDisplay.empty(); ++n)
                start(xvfb, serverEnv, ":" + std::to_string(n));
        } else {
            start(xvfb, serverEnv, "");
        }
    }
    ~PrivateX()
    {
        if (mXlib)
            XCloseDisplay(mXlib);
        if (mServer > 0) {
            kill(mServer, SIGTERM);
            waitpid(mServer, nullptr, 0);
        }
    }
    PrivateX(const PrivateX&) = delete;
    PrivateX& operator=(const PrivateX&) = delete;

    static bool Installed() { return !FindXvfb().empty(); }
    const std::string& display() const { return mDisplay; }

    // This program again, running one test on this display.
    pid_t startChild(const std::string& test)
    {
        char self[4096];
        const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
        if (len <= 0)
            return -1;
        self[len] = 0;
        return startOnDisplay({self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, false,
                              {"KORVANA_X_CHILD=1"});
    }

    // A program with this display as its DISPLAY; a system program gets no sanitizer preload.
    pid_t startOnDisplay(std::vector<std::string> args, bool systemProgram, std::vector<std::string> extraEnv = {})
    {
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("DISPLAY=", 0) != 0 && !(systemProgram && s.rfind("LD_PRELOAD=", 0) == 0))
                envStrings.push_back(s);
        }
        envStrings.push_back("DISPLAY=" + mDisplay);
        for (auto& s : extraEnv)
            envStrings.push_back(s);
        std::vector<char*> env;
        for (auto& s : envStrings)
            env.push_back(s.data());
        env.push_back(nullptr);
        if (!systemProgram)
            return Spawn(std::move(args), nullptr, env.data());
        posix_spawn_file_actions_t actions;  // its complaints about fonts are not ours
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const pid_t pid = Spawn(std::move(args), &actions, env.data());
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // This test's own connection to the server. The game's windows come and go while the test
    // looks at them: a request about one that has just gone fails and is answered as such,
    // where Xlib's own handler would end the test's process and leave the server and the game
    // running.
    Display* xlib()
    {
        if (!mXlib) {
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            mXlib = XOpenDisplay(mDisplay.c_str());
        }
        return mXlib;
    }

    // A mapped top-level window with this title (0 when there is none).
    Window findWindow(const std::string& title)
    {
        Display* d = xlib();
        if (!d)
            return 0;
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
        unsigned int count = 0;
        if (!XQueryTree(d, root, &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            XTextProperty name{};
            XWindowAttributes a{};
            if (XGetWMName(d, children[i], &name) && name.value) {
                const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
                if (text == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                    found = children[i];
                XFree(name.value);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

private:
    // One try at starting the server (on `display`, or on one it picks); mDisplay is set once it is up.
    void start(const std::string& xvfb, std::vector<char*>& serverEnv, const std::string& display)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Nothing of the server's on the test's output, which the test runner reads to its end.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{xvfb};
        if (!display.empty())
            args.push_back(display);
        args.insert(args.end(), {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        mServer = Spawn(args, &actions, serverEnv.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (mServer > 0 && number.find('\n') == std::string::npos && poll(&pfd, 1, 60000) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            mDisplay = ":" + number.substr(0, number.find('\n'));
        } else if (mServer > 0) {  // the display was taken, or the server failed
            kill(mServer, SIGTERM);
            waitpid(mServer, nullptr, 0);
            mServer = -1;
        }
    }

    pid_t mServer = -1;
    std::string mDisplay;
    Display* mXlib = nullptr;
};

// Polls until the condition holds or the limit passes; a loaded machine (or a sanitizer build
// in the child) may take many seconds for what takes milliseconds alone.
template <class Condition>
bool WaitUntil(Condition done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool ExitedZero(pid_t child)
{
    int status = -1;
    if (child <= 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The kit's window and device on the child's display, shown full screen.
void BuildFullScreenShell()
{
    setenv("SDL_VIDEODRIVER", "x11", 1);
    kit::ResetStateForTest();
    ShellSetFrameRenderCallback(OnFrame);
    ASSERT_EQ(ShellInit(false, false, false, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    ASSERT_NE(ShellGetWindow(), nullptr);
    ShellSetCursorSettings(true, true);
    ShellSetFullScreenDesktop(true);
    // Twenty frames at least, and on until the server has made the window cover the desktop.
    int frames = 0;
    WaitUntil([&] {
        WindowMessage msg;
        while (ShellPeekMessage(&msg))
            ShellDispatchMessage(msg);
        ShellRenderFrame();
        int w = 0, h = 0;
        SDL_GetWindowSize(ShellGetWindow(), &w, &h);
        return ++frames >= 20 && w == 1280;
    });
}

}  // namespace

// Runs only inside the child that the test below starts with a display.
TEST(FullScreenOnX, DISABLED_WindowThatKeepsItsSize)
{
    if (!std::getenv("KORVANA_X_CHILD"))
        GTEST_SKIP() << "runs only in a child on a private X display";
    platform::ScriptedMessageBoxes boxes;
    BuildFullScreenShell();
    SDL_Window* window = ShellGetWindow();
    int reportedW = 0, reportedH = 0, realW = 0, realH = 0;
    SDL_GetWindowSize(window, &reportedW, &reportedH);
    kit::GetDrawableSize(window, &realW, &realH);
    EXPECT_EQ(realW, 1024);
    EXPECT_EQ(realH, 768);
    // The situation this test is about: SDL believes the window covers the desktop.
    EXPECT_EQ(reportedW, 1280) << "the server resized the window; nothing to check";

    // The frame fills the real window, corners included.
    for (POINT p : {POINT{2, 2}, POINT{1000, 10}, POINT{10, 760}, POINT{1021, 765}})
        EXPECT_EQ(WindowPixel(window, p.x, p.y), 0xFF0000ul) << "at " << p.x << "," << p.y;
    // Mouse positions in the window are back-buffer positions.
    for (POINT p : {POINT{0, 0}, POINT{512, 384}, POINT{1000, 700}}) {
        POINT b = ShellWindowToBackBuffer(p.x, p.y);
        EXPECT_EQ(b.x, p.x);
        EXPECT_EQ(b.y, p.y);
    }
    ShellShutdown(0);
    kit::ResetStateForTest();
}

TEST(FullScreenOnX, PictureAndMouseFollowTheRealWindow)
{
    if (!PrivateX::Installed())
        KORVANA_SKIP_FOR_MISSING("Xvfb is not installed");
    PrivateX x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    EXPECT_TRUE(ExitedZero(x.startChild("FullScreenOnX.DISABLED_WindowThatKeepsItsSize")))
        << "the check on the X display failed (see above)";
}

// Runs only inside the child of the test below: a real box over a grabbing full-screen window.
TEST(MessageBoxOnX, DISABLED_BoxOverTheGrabbingWindow)
{
    if (!std::getenv("KORVANA_X_CHILD"))
        GTEST_SKIP() << "runs only in a child on a private X display";
    BuildFullScreenShell();
    ASSERT_EQ(SDL_GetGrabbedWindow(), ShellGetWindow());
    kit::KitMessageBox(ShellGetWindow(), L"A box over the game", L"KorvanaBoxCheck", MB_OK);
    // The grab comes back once the box is answered.
    EXPECT_EQ(SDL_GetGrabbedWindow(), ShellGetWindow());
    ShellShutdown(0);
    kit::ResetStateForTest();
}

TEST(MessageBoxOnX, BoxTakesThePointerAndDiesWithTheGame)
{
    if (!PrivateX::Installed())
        KORVANA_SKIP_FOR_MISSING("Xvfb is not installed");
    PrivateX x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_NE(x.xlib(), nullptr);
    // SDL's box draws with the server's core fonts (Debian's xfonts-base).
    int fonts = 0;
    if (char** names = XListFonts(x.xlib(), "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", 1, &fonts))
        XFreeFontNames(names);
    if (fonts == 0)
        KORVANA_SKIP_FOR_MISSING("the X server has no fonts for message boxes (install xfonts-base)");
    const pid_t game = x.startChild("MessageBoxOnX.DISABLED_BoxOverTheGrabbingWindow");
    ASSERT_GT(game, 0);
    Window box = 0;
    WaitUntil([&] { return (box = x.findWindow("KorvanaBoxCheck")) != 0; }, std::chrono::seconds(120));
    EXPECT_NE(box, 0ul) << "no box appeared";
    if (box) {
        // Nobody holds the pointer while the box is up, so the box gets the clicks.
        Display* d = x.xlib();
        const int grab = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                      None, None, CurrentTime);
        EXPECT_EQ(grab, GrabSuccess);
        XUngrabPointer(d, CurrentTime);
        XSync(d, False);
        // The box sits in the middle of the game's window.
        const ::Window game = x.findWindow("Korvana");
        EXPECT_NE(game, 0ul);
        auto centre = [d](::Window w) {
            XWindowAttributes a{};
            ::Window child = 0;
            int rx = 0, ry = 0;
            XGetWindowAttributes(d, w, &a);
            XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
            return POINT{rx + a.width / 2, ry + a.height / 2};
        };
        POINT boxCentre{0, 0};
        const POINT gameCentre = centre(game);
        WaitUntil([&] {  // it is moved once it shows
            boxCentre = centre(box);
            return std::abs(boxCentre.x - gameCentre.x) <= 1 && std::abs(boxCentre.y - gameCentre.y) <= 1;
        });
        EXPECT_NEAR(boxCentre.x, gameCentre.x, 1);
        EXPECT_NEAR(boxCentre.y, gameCentre.y, 1);
    }
    // A killed game takes its box with it.
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    const bool gone = WaitUntil([&] { return x.findWindow("KorvanaBoxCheck") == 0; });
    EXPECT_TRUE(gone) << "the box outlived the game";
}

namespace {

std::vector<WPARAM> gSizes;  // the WM_SIZE kinds the window procedure passed on
int gFrames = 0;

LRESULT RecordSizes(HWND, UINT message, WPARAM wParam, LPARAM, bool*, void*)
{
    if (message == WM_SIZE)
        gSizes.push_back(wParam);
    return 0;
}

void CountingFrame(gfx::Device* device, double, float, void*)
{
    ++gFrames;
    device->clear(gfx::CLEAR_TARGET, kFill, 1.0f);
}

// Runs the main loop's message handling and frames until `done`, for at most 60 s.
bool RunUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
        WindowMessage msg;
        while (ShellPeekMessage(&msg))
            ShellDispatchMessage(msg);
        ShellRenderFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

bool SdlMinimized(SDL_Window* w) { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0; }

// Whether the X server shows the window, and whether a window manager has framed it.
bool XViewable(SDL_Window* window, bool* framed = nullptr)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* d = info.info.x11.display;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, info.info.x11.window, &a))
        return false;
    if (framed) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        *framed = XQueryTree(d, info.info.x11.window, &root, &parent, &children, &count) && parent != root;
        if (children)
            XFree(children);
    }
    return a.map_state == IsViewable;
}

std::string FindProgram(const char* name)
{
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

}  // namespace

// Runs only inside the child of the test below: the program minimises its window, then
// restores it (as a player's arrival or an invitation does) under a real window manager.
TEST(RestoreOnX, DISABLED_ProgramRestoreUnderTheWindowManager)
{
    if (!std::getenv("KORVANA_X_CHILD"))
        GTEST_SKIP() << "runs only in a child on a private X display";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    kit::ResetStateForTest();
    gSizes.clear();
    ShellSetFrameRenderCallback(CountingFrame);
    ShellSetWindowMsgCallback(RecordSizes);
    ASSERT_EQ(ShellInit(false, false, false, true), S_OK);
    ASSERT_EQ(ShellCreateWindow("Korvana"), S_OK);
    ASSERT_EQ(ShellCreateDevice(0, true, 1024, 768, nullptr, nullptr, nullptr), S_OK);
    SDL_Window* window = ShellGetWindow();
    ASSERT_NE(window, nullptr);
    ShellSetRedrawOnlyOnChange(true);
    bool framed = false;
    ASSERT_TRUE(RunUntil([&] { return XViewable(window, &framed) && framed && gFrames > 0; }))
        << "the window manager did not take the window";

    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ShellMinimizeWindow();
        ASSERT_TRUE(RunUntil([&] { return !XViewable(window) && ShellIsRenderingPaused() && SdlMinimized(window); }))
            << "the window did not go to an icon";
        gSizes.clear();
        gFrames = 0;

        ShellRestoreWindow();
        // The lobby reports the window open as soon as the restore has been asked for and
        // the window is no longer minimised.
        EXPECT_FALSE(SdlMinimized(window)) << "still minimised right after the restore";
        EXPECT_TRUE(RunUntil([&] { return !ShellIsRenderingPaused() && gFrames > 0; }))
            << "no frame drawn after the restore";
        EXPECT_TRUE(XViewable(window));
        EXPECT_EQ(gSizes, std::vector<WPARAM>{SIZE_RESTORED});
        EXPECT_TRUE(RunUntil([&] { return WindowPixel(window, 512, 384) == 0xFF0000ul; }))
            << "the restored window shows no picture";
    }
    ShellShutdown(0);
    kit::ResetStateForTest();
}

TEST(RestoreOnX, ProgramRestoreUnderTheWindowManager)
{
    const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
    const std::string twm = FindProgram("twm");
    if (!PrivateX::Installed() || twm.empty()) {
        if (ci)
            FAIL() << "Xvfb and twm are needed (scripts/setup installs them)";
        GTEST_SKIP() << "Xvfb or twm is not installed (scripts/setup installs them)";
    }
    PrivateX x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Windows placed by the manager itself (twm's default asks the user for a place), and the
    // server's own font (twm stops when its default fonts are not there).
    const std::string config = testing::TempDir() + "korvana-twmrc-" + std::to_string(getpid());
    {
        FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("RandomPlacement\nNoGrabServer\n", f);
        for (const char* font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"})
            std::fprintf(f, "%s \"fixed\"\n", font);
        std::fclose(f);
    }
    const pid_t wm = x.startOnDisplay({twm, "-f", config}, true);
    ASSERT_GT(wm, 0);
    EXPECT_TRUE(ExitedZero(x.startChild("RestoreOnX.DISABLED_ProgramRestoreUnderTheWindowManager")))
        << "the check on the X display failed (see above)";
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    std::remove(config.c_str());
}
