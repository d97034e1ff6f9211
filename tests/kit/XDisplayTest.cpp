// The kit's window on a real X server without a window manager (a private Xvfb). Each
// check runs in a child process of this program, so the other tests keep SDL's
// offscreen driver.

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
#include <cstdlib>
#include <fcntl.h>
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


// A private X server on a display it picks itself; stopped when the object goes.
class PrivateX {
public:
    PrivateX()
    {
        const std::string xvfb = FindXvfb();
        if (xvfb.empty())
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Nothing of the server's on the test's output, which the test runner reads to its end.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The X server is a system program: what a sanitizer build preloads into this one is not for it.
        std::vector<char*> serverEnv;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0)
                serverEnv.push_back(*e);
        serverEnv.push_back(nullptr);
        mServer = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                         "tcp"},
                        &actions, serverEnv.data());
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
        if (number.find('\n') != std::string::npos)
            mDisplay = ":" + number.substr(0, number.find('\n'));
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
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            if (s.rfind("DISPLAY=", 0) != 0)
                envStrings.push_back(s);
        }
        envStrings.push_back("DISPLAY=" + mDisplay);
        envStrings.push_back("KORVANA_X_CHILD=1");
        std::vector<char*> env;
        for (auto& s : envStrings)
            env.push_back(s.data());
        env.push_back(nullptr);
        char self[4096];
        const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
        if (len <= 0)
            return -1;
        self[len] = 0;
        return Spawn({self, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, nullptr, env.data());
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
        GTEST_SKIP() << "Xvfb is not installed";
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
        GTEST_SKIP() << "Xvfb is not installed";
    PrivateX x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_NE(x.xlib(), nullptr);
    // SDL's box draws with the server's core fonts (Debian's xfonts-base).
    int fonts = 0;
    if (char** names = XListFonts(x.xlib(), "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", 1, &fonts))
        XFreeFontNames(names);
    if (fonts == 0)
        GTEST_SKIP() << "the X server has no fonts for message boxes (install xfonts-base)";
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
