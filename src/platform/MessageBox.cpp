#include "platform/MessageBox.h"

#include "platform/Text.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::mutex gMutex;
MessageBoxHandler gHandler;
SDL_Window* gParent = nullptr;
std::function<void()> gPump;
std::thread::id gPumpThread;
thread_local bool tPumping = false;

constexpr auto kPumpPeriod = std::chrono::milliseconds(15);

// Runs ask (which blocks until the box is answered) on a thread of its own while this thread
// pumps, when the pump belongs to this thread and is not already running; else runs it here.
int AnswerWhilePumping(const std::function<int()>& ask)
{
    std::function<void()> pump;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gPumpThread == std::this_thread::get_id())
            pump = gPump;
    }
    if (!pump || tPumping)
        return ask();

    std::mutex m;
    std::condition_variable answered;
    bool done = false;
    int reply = 0;
    std::exception_ptr boxError;
    std::thread box([&] {
        int r = 0;
        std::exception_ptr e;
        try {
            r = ask();
        } catch (...) {
            e = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        reply = r;
        boxError = e;
        done = true;
        answered.notify_one();
    });
    std::exception_ptr pumpError;
    tPumping = true;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m);
            if (answered.wait_for(lock, kPumpPeriod, [&] { return done; }))
                break;
        }
        if (pumpError)
            continue;  // the box must still be waited for; the failure comes after it
        try {
            pump();
        } catch (...) {
            pumpError = std::current_exception();
        }
    }
    tPumping = false;
    box.join();
    if (boxError)
        std::rethrow_exception(boxError);
    if (pumpError)
        std::rethrow_exception(pumpError);
    return reply;
}

struct ButtonSet {
    int count;
    int ids[3];
    const char* labels[3];
};

ButtonSet ButtonsOf(UINT type)
{
    switch (type & 0xF) {
    case MB_OKCANCEL: return {2, {IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}};
    case MB_ABORTRETRYIGNORE: return {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}};
    case MB_YESNOCANCEL: return {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}};
    case MB_YESNO: return {2, {IDYES, IDNO, 0}, {"Yes", "No", nullptr}};
    case MB_RETRYCANCEL: return {2, {IDRETRY, IDCANCEL, 0}, {"Retry", "Cancel", nullptr}};
    default: return {1, {IDOK, 0, 0}, {"OK", nullptr, nullptr}};
    }
}

// SDL shows its X11 box from a forked child. That child must not outlive the game: it
// is killed with its parent, whatever ends the parent.
std::atomic<pid_t> gBoxParent{0};
std::once_flag gAtForkOnce;

void AfterForkInChild()
{
    const pid_t parent = gBoxParent.load();
    if (parent == 0)
        return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);  // the parent died before the line above
}

// While a box is up the game must not hold the pointer: the box is another client of
// the display, and a grab would send its clicks to the game window.
class PointerReleased {
public:
    PointerReleased()
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            return;
        mGrabbed = SDL_GetGrabbedWindow();
        mRelative = SDL_GetRelativeMouseMode() == SDL_TRUE;
        if (mRelative)
            SDL_SetRelativeMouseMode(SDL_FALSE);
        if (mGrabbed)
            SDL_SetWindowGrab(mGrabbed, SDL_FALSE);
        SDL_CaptureMouse(SDL_FALSE);
    }
    ~PointerReleased()
    {
        if (mGrabbed)
            SDL_SetWindowGrab(mGrabbed, SDL_TRUE);
        if (mRelative)
            SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    PointerReleased(const PointerReleased&) = delete;
    PointerReleased& operator=(const PointerReleased&) = delete;

private:
    SDL_Window* mGrabbed = nullptr;
    bool mRelative = false;
};

#if defined(SDL_VIDEO_DRIVER_X11)
// SDL places its X11 box from the owner's position counted twice, and a third of the
// way down: put it in the middle of the window it belongs to. This works on a connection
// of its own while the caller waits inside SDL. Without a window manager it takes the
// manager's part for the box's life, so the box is mapped where it belongs (moving it
// afterwards would leave its first image on the game's window, which cannot repaint
// while it waits); with one it moves the box once it shows.
class BoxCentring {
public:
    explicit BoxCentring(SDL_Window* owner)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!owner || !SDL_GetWindowWMInfo(owner, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        mDisplay = XOpenDisplay(DisplayString(info.info.x11.display));
        if (!mDisplay)
            return;
        mOwner = info.info.x11.window;
        const ::Window root = DefaultRootWindow(mDisplay);
        XWindowAttributes rootAttributes;
        if (XGetWindowAttributes(mDisplay, root, &rootAttributes) &&
            !(rootAttributes.all_event_masks & SubstructureRedirectMask)) {
            XSelectInput(mDisplay, root, SubstructureRedirectMask);
            XSync(mDisplay, False);
            mManaging = true;
        }
        mThread = std::thread([this] { run(); });
    }
    ~BoxCentring()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        if (mDisplay)
            XCloseDisplay(mDisplay);
    }
    BoxCentring(const BoxCentring&) = delete;
    BoxCentring& operator=(const BoxCentring&) = delete;

private:
    bool isBox(::Window w) const
    {
        ::Window transientFor = 0;
        return XGetTransientForHint(mDisplay, w, &transientFor) && transientFor == mOwner;
    }

    // The box's place in root coordinates, centred over the owner.
    bool centre(::Window box, int* x, int* y) const
    {
        XWindowAttributes ownerAttributes, boxAttributes;
        ::Window child = 0;
        int ox = 0, oy = 0;
        if (!XGetWindowAttributes(mDisplay, mOwner, &ownerAttributes) ||
            !XGetWindowAttributes(mDisplay, box, &boxAttributes) ||
            !XTranslateCoordinates(mDisplay, mOwner, DefaultRootWindow(mDisplay), 0, 0, &ox, &oy, &child))
            return false;
        *x = ox + (ownerAttributes.width - boxAttributes.width) / 2;
        *y = oy + (ownerAttributes.height - boxAttributes.height) / 2;
        return true;
    }

    // A mapped window, at most one level below the root (a window manager's frame), that
    // declares itself transient for the owner.
    ::Window findMappedBox() const
    {
        ::Window root = DefaultRootWindow(mDisplay), parent = 0, *top = nullptr, found = 0;
        unsigned int count = 0;
        if (!XQueryTree(mDisplay, root, &root, &parent, &top, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            std::vector<::Window> candidates{top[i]};
            ::Window* inner = nullptr;
            unsigned int innerCount = 0;
            ::Window r = 0, p = 0;
            if (XQueryTree(mDisplay, top[i], &r, &p, &inner, &innerCount)) {
                candidates.insert(candidates.end(), inner, inner + innerCount);
                if (inner)
                    XFree(inner);
            }
            for (::Window w : candidates) {
                XWindowAttributes a;
                if (isBox(w) && XGetWindowAttributes(mDisplay, w, &a) && a.map_state == IsViewable) {
                    found = w;
                    break;
                }
            }
        }
        if (top)
            XFree(top);
        return found;
    }

    // Passes every redirected request on as asked, except the box's place.
    void manage(XEvent& e)
    {
        int x = 0, y = 0;
        if (e.type == MapRequest) {
            const ::Window w = e.xmaprequest.window;
            if (isBox(w) && centre(w, &x, &y))
                XMoveWindow(mDisplay, w, x, y);
            XMapRaised(mDisplay, w);
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& c = e.xconfigurerequest;
            XWindowChanges changes;
            changes.x = c.x;
            changes.y = c.y;
            changes.width = c.width;
            changes.height = c.height;
            changes.border_width = c.border_width;
            changes.sibling = c.above;
            changes.stack_mode = c.detail;
            unsigned long mask = c.value_mask;
            if (isBox(c.window) && centre(c.window, &x, &y)) {
                changes.x = x;
                changes.y = y;
                mask |= CWX | CWY;
            }
            XConfigureWindow(mDisplay, c.window, static_cast<unsigned int>(mask), &changes);
        } else if (e.type == CirculateRequest) {
            if (e.xcirculaterequest.place == PlaceOnTop)
                XRaiseWindow(mDisplay, e.xcirculaterequest.window);
            else
                XLowerWindow(mDisplay, e.xcirculaterequest.window);
        }
    }

    void run()
    {
        bool placed = false;
        for (int tries = 0; !mStop; ++tries) {
            if (mManaging) {
                while (XPending(mDisplay)) {
                    XEvent e;
                    XNextEvent(mDisplay, &e);
                    manage(e);
                }
                XFlush(mDisplay);
            } else if (!placed && tries < 150) {
                int x = 0, y = 0;
                if (::Window box = findMappedBox(); box && centre(box, &x, &y)) {
                    XMoveWindow(mDisplay, box, x, y);
                    XFlush(mDisplay);
                    placed = true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(mManaging ? 5 : 20));
        }
    }

    Display* mDisplay = nullptr;
    ::Window mOwner = 0;
    bool mManaging = false;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
#else
struct BoxCentring {
    explicit BoxCentring(SDL_Window*) {}
};
#endif

bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

int DefaultMessageBoxReply(UINT type) { return ButtonsOf(type).ids[0]; }

void SetMessageBoxParent(void* sdlWindow)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gParent = static_cast<SDL_Window*>(sdlWindow);
}

void SetMessageBoxPump(std::function<void()> pump)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gPump = std::move(pump);
    gPumpThread = gPump ? std::this_thread::get_id() : std::thread::id();
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(gMutex);
    MessageBoxHandler old = std::move(gHandler);
    gHandler = std::move(handler);
    return old;
}

int MessageBox(const std::wstring& text, const std::wstring& caption, UINT type)
{
    MessageBoxHandler handler;
    SDL_Window* parent;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        handler = gHandler;
        parent = gParent;
    }
    MessageBoxRequest request{text, caption, type};
    if (handler)
        return AnswerWhilePumping([&] { return handler(request); });

    // A box without an owner still belongs to the game's window when there is one: it
    // stays above it and is centred on it.
    if (!parent && SDL_WasInit(SDL_INIT_VIDEO)) {
        parent = SDL_GetGrabbedWindow();
        if (!parent)
            parent = SDL_GetKeyboardFocus();
    }
    ButtonSet set = ButtonsOf(type);
    std::string utf8Text = ToUtf8(text);
    std::string utf8Caption = ToUtf8(caption);
    if (!HasDisplay()) {
        std::fprintf(stderr, "[message] %s%s%s\n", utf8Caption.c_str(), utf8Caption.empty() ? "" : ": ", utf8Text.c_str());
        return set.ids[0];
    }
    // The log keeps what each box said: its window alone is gone once answered.
    std::fprintf(stderr, "[message box] %s%s%s\n", utf8Caption.c_str(), utf8Caption.empty() ? "" : ": ",
                 utf8Text.c_str());

    SDL_MessageBoxButtonData buttons[3];
    int escapeId = set.ids[0];
    for (int i = 0; i < set.count; ++i) {
        buttons[i].flags = 0;
        if (i == 0)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (set.ids[i] == IDCANCEL) {
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            escapeId = IDCANCEL;
        }
        buttons[i].buttonid = set.ids[i];
        buttons[i].text = set.labels[i];
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    switch (type & 0xF0) {
    case MB_ICONERROR: flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONWARNING: flags = SDL_MESSAGEBOX_WARNING; break;
    default: break;
    }
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = parent;
    data.title = utf8Caption.c_str();
    data.message = utf8Text.c_str();
    data.numbuttons = set.count;
    data.buttons = buttons;
    int reply = -1;
    int shown;
    std::string error;
    {
        std::call_once(gAtForkOnce, [] { pthread_atfork(nullptr, nullptr, AfterForkInChild); });
        PointerReleased released;
        BoxCentring centring(parent);
        gBoxParent = getpid();
        shown = AnswerWhilePumping([&] {
            const int result = SDL_ShowMessageBox(&data, &reply);
            if (result != 0)
                error = SDL_GetError();  // SDL keeps it per thread
            return result;
        });
        gBoxParent = 0;
    }
    if (shown != 0) {
        std::fprintf(stderr, "[message] %s%s%s (no box: %s)\n", utf8Caption.c_str(), utf8Caption.empty() ? "" : ": ",
                     utf8Text.c_str(), error.c_str());
        return set.ids[0];
    }
    return reply < 0 ? escapeId : reply;
}

ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<int> replies)
    : mReplies(replies.begin(), replies.end())
{
    mPrevious = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
        std::lock_guard<std::mutex> lock(mMutex);
        mShown.push_back(r);
        if (mReplies.empty())
            return DefaultMessageBoxReply(r.type);
        int reply = mReplies.front();
        mReplies.pop_front();
        return reply;
    });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { SetMessageBoxHandler(std::move(mPrevious)); }

} // namespace platform
