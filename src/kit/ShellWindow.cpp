// The kit's window procedure and the translation of SDL events into window messages.

#include "kit/Shell.h"
#include "kit/ShellState.h"
#include "kit/AppShell.h"

#include <SDL.h>

#include <cmath>

using kit::State;

namespace {

// Windows scan codes for the keys whose left and right halves the key table tells apart.
constexpr LPARAM kScanShiftLeft = 0x2A;
constexpr LPARAM kScanShiftRight = 0x36;
constexpr LPARAM kScanControl = 0x1D;
constexpr LPARAM kScanAlt = 0x38;

// The extended flag separates right Ctrl and right Alt from the left ones, which share their scan
// codes here; UpdateKeyTable reads it back to pick the half. The Shift keys are absent because
// their scan codes already differ.
bool IsExtendedKey(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RCTRL:
    case SDLK_RALT:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_INSERT:
    case SDLK_DELETE:
    case SDLK_HOME:
    case SDLK_END:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
    case SDLK_KP_ENTER:
    case SDLK_KP_DIVIDE:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_APPLICATION:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_PRINTSCREEN: return true;
    default: return false;
    }
}

// Only the modifier keys get a scan code. Any other key gives 0, so these bits of lParam cannot be
// used to identify a letter or an arrow.
LPARAM ScanCodeBits(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LSHIFT: return kScanShiftLeft;
    case SDLK_RSHIFT: return kScanShiftRight;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kScanControl;
    case SDLK_LALT:
    case SDLK_RALT: return kScanAlt;
    default: return 0;
    }
}

// Appends only. State that ShellWindowProc changes when it handles a message, such as minimized,
// keeps its old value until the message is taken from the queue.
void Queue(UINT message, WPARAM wParam, LPARAM lParam) { State().queue.push_back(WindowMessage{message, wParam, lParam}); }

// The flags come from SDL's state at the time of the call, not from the event being translated.
// They are also separate from State().mouseButtons, which follows the messages as they are
// handled.
WPARAM MouseKeyFlags()
{
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    const SDL_Keymod mods = SDL_GetModState();
    WPARAM mk = 0;
    if (buttons & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
    if (buttons & SDL_BUTTON_X1MASK) mk |= MK_XBUTTON1;
    if (buttons & SDL_BUTTON_X2MASK) mk |= MK_XBUTTON2;
    if (mods & KMOD_SHIFT) mk |= MK_SHIFT;
    if (mods & KMOD_CTRL) mk |= MK_CONTROL;
    return mk;
}

// Mouse messages carry back-buffer coordinates, not window ones. Each is cut to 16 bits and read
// back with the signed GET_X_LPARAM and GET_Y_LPARAM, so a negative coordinate survives the trip.
LPARAM PointParam(int windowX, int windowY)
{
    const POINT p = ShellWindowToBackBuffer(windowX, windowY);
    return MAKELPARAM(p.x, p.y);
}

// Queues the key message and, for some presses, a WM_CHAR behind it. Printable characters do not
// come from here: they arrive as SDL text and go through TranslateText.
void TranslateKey(const SDL_KeyboardEvent& k)
{
    const UINT vk = kit::VirtualKeyFromSdl(k.keysym.sym);
    if (vk == 0)
        return;
    const bool down = k.type == SDL_KEYDOWN;
    const SDL_Keymod mods = static_cast<SDL_Keymod>(k.keysym.mod);
    // When Alt itself is released the modifier state may no longer include it, so the key is
    // tested as well. Without that its release would go out as WM_KEYUP instead of WM_SYSKEYUP.
    const bool alt = (mods & KMOD_ALT) != 0 || vk == VK_MENU;
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    // The low word is a repeat count of 1 and the scan code starts at bit 16: right Shift gives 1
    // | (0x36 << 16) = 0x360001.
    LPARAM lp = 1 | (ScanCodeBits(k.keysym.sym) << 16);
    if (IsExtendedKey(k.keysym.sym))
        lp |= KF_EXTENDED_BIT;
    if (alt && !ctrl)
        lp |= KF_ALTDOWN_BIT;
    // In a Win32 key message the repeat bit means that the key was already down, which is true of
    // a release as well as of an auto-repeated press.
    if (!down)
        lp |= KF_REPEAT_BIT | KF_UP_BIT;
    else if (k.repeat)
        lp |= KF_REPEAT_BIT;
    // Alt (without Ctrl, which would make it AltGr) and F10 are system keys.
    const bool sys = (alt && !ctrl) || vk == VK_F10;
    Queue(down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk, lp);
    // Releases and system keys make no WM_CHAR, so Alt+Enter does not also deliver a carriage
    // return.
    if (!down || sys)
        return;

    // The characters a key makes without text input: control keys and Ctrl+letter.
    WPARAM ch = 0;
    // A ch of 0 means no character at all, as for Ctrl+Tab.
    switch (vk) {
    case VK_BACK: ch = ctrl ? 0x7F : 0x08; break;
    case VK_TAB: ch = ctrl ? 0 : 0x09; break;
    case VK_RETURN: ch = ctrl ? 0x0A : 0x0D; break;
    case VK_ESCAPE: ch = 0x1B; break;
    default:
        // Ctrl+C gives 0x43 - 0x41 + 1 = 3. Ctrl together with Alt is left out because that is how
        // AltGr shows up, and AltGr types ordinary characters that arrive as text.
        if (ctrl && !(mods & KMOD_ALT) && vk >= 'A' && vk <= 'Z')
            ch = vk - 'A' + 1;
        break;
    }
    if (ch)
        Queue(WM_CHAR, ch, lp);
}

// Decodes UTF-8 and queues UTF-16 WM_CHAR messages. The lParam is a bare repeat count of 1, since
// SDL text does not say which key made it. A malformed sequence is dropped and decoding goes on
// behind it.
void TranslateText(const char* text)
{
    // Ctrl+letter already made its control character; SDL may still report the letter.
    const SDL_Keymod mods = SDL_GetModState();
    if ((mods & KMOD_CTRL) && !(mods & KMOD_ALT))
        return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t c = *s;
        int extra = 0;
        // The lead byte tells how many continuation bytes follow, and its marker bits are masked
        // off. For E2 82 AC, c starts as 0x02 with two bytes to come, then becomes 0x82 and
        // finally 0x20AC.
        if (c >= 0xF0) { c &= 0x07; extra = 3; }
        else if (c >= 0xE0) { c &= 0x0F; extra = 2; }
        else if (c >= 0xC0) { c &= 0x1F; extra = 1; }
        else if (c >= 0x80) { ++s; continue; }  // stray continuation byte
        ++s;
        bool bad = false;
        for (int i = 0; i < extra; ++i) {
            // The offending byte is not consumed, so the outer loop looks at it again as a
            // possible lead byte. The terminating zero fails this test too, which keeps a sequence
            // cut short from reading past the end of the text.
            if ((*s & 0xC0) != 0x80) { bad = true; break; }
            c = (c << 6) | (*s & 0x3F);
            ++s;
        }
        // Backspace, Tab, Enter and Escape already got their WM_CHAR in TranslateKey and would
        // otherwise come twice. Surrogate values and anything above 0x10FFFF are not characters in
        // UTF-8.
        if (bad || c < 0x20 || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            continue;
        // Beyond 16 bits a character takes two messages, high surrogate first. For 0x1F600 the
        // rest is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            Queue(WM_CHAR, 0xD800 + (c >> 10), 1);
            Queue(WM_CHAR, 0xDC00 + (c & 0x3FF), 1);
        } else {
            Queue(WM_CHAR, c, 1);
        }
    }
}

void TranslateButton(const SDL_MouseButtonEvent& b)
{
    const bool down = b.type == SDL_MOUSEBUTTONDOWN;
    // SDL goes on counting fast clicks where Win32 alternates. Presses 2 and 4 are double clicks,
    // while press 3 is a plain button down again.
    const bool dbl = down && b.clicks >= 2 && b.clicks % 2 == 0;
    UINT msg = 0;
    WPARAM extra = 0;
    switch (b.button) {
    case SDL_BUTTON_LEFT: msg = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: msg = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: msg = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
        msg = down ? (dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
        extra = b.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
        break;
    default: return;
    }
    // The X button number goes into the high word, where GET_XBUTTON_WPARAM looks for it; for the
    // other buttons that word stays 0.
    Queue(msg, MouseKeyFlags() | (extra << 16), PointParam(b.x, b.y));
}

void TranslateWheel(const SDL_MouseWheelEvent& w)
{
    auto& st = State();
    float y = w.preciseY;
    if (w.direction == SDL_MOUSEWHEEL_FLIPPED)
        y = -y;
    // Fine wheels and touchpads report fractions. Three steps of 0.4 add up to 1.2, which sends
    // one notch and keeps 0.2. The cast below cuts toward zero, so both directions need a full
    // notch before a message goes out.
    st.wheelRemainder += y;
    const int notches = static_cast<int>(st.wheelRemainder);  // whole notches only; keep the rest
    if (notches == 0)
        return;
    st.wheelRemainder -= static_cast<float>(notches);
    int mx = 0, my = 0;
    SDL_GetMouseState(&mx, &my);
    // Downward scrolling survives the packing: -1 * 120 is stored as 0xFF88 in the high word, and
    // GET_WHEEL_DELTA_WPARAM reads it as -120. The position is in back-buffer coordinates like
    // that of the other mouse messages, where Win32 itself gives screen coordinates.
    Queue(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), notches * WHEEL_DELTA), PointParam(mx, my));
}

// A window the program asked back that shows, is exposed or gets the focus is back, whether
// or not the window system also says restored (under some window managers it never does).
void TakeProgramRestore(LPARAM clientSize)
{
    auto& st = State();
    // After a refused minimise the minimized flag was never set, so this does nothing then and the
    // restored event does the work.
    if (!st.programRestore || !st.minimized)
        return;
    st.programRestore = false;
    // Tells the RESTORED case that this restore has been reported, so that a restored event
    // arriving later is not queued as a second one.
    st.programRestoreTaken = true;
    Queue(WM_SIZE, SIZE_RESTORED, clientSize);
}

void TranslateWindowEvent(const SDL_WindowEvent& w)
{
    auto& st = State();
    // Size messages report the logical back buffer, not the window's own size. The fixed 1024 by
    // 768 serves while the back buffer has no size.
    const LPARAM clientSize = MAKELPARAM(static_cast<int>(st.backBuffer.width ? st.backBuffer.width : 1024),
                                         static_cast<int>(st.backBuffer.height ? st.backBuffer.height : 768));
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: Queue(WM_CLOSE, 0, 0); break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
        // What the window system lost of the window is drawn again, whatever else changed.
        ShellRequestNextFrame();
        TakeProgramRestore(clientSize);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: ShellRequestNextFrame(); break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // A mark left over from an earlier restore would swallow the RESTORED event that ends this
        // minimise.
        st.programRestoreTaken = false;
        // The window system has minimised already; the request still goes first, and a
        // refusal puts the window back (see ShellWindowProc).
        if (!st.programMinimize)
            Queue(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        st.programMinimize = false;
        // Must stay behind SC_MINIMIZE in the queue: a refusal sets refusedMinimize, and this
        // message is the one that flag removes.
        Queue(WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED: Queue(WM_SIZE, SIZE_MAXIMIZED, clientSize); break;
    case SDL_WINDOWEVENT_RESTORED:
        if (st.programRestoreTaken) {
            st.programRestoreTaken = false;
            break;
        }
        // The program is asked only about a restore it did not start itself.
        if (st.minimized && !st.programRestore)
            Queue(WM_SYSCOMMAND, SC_RESTORE, 0);
        st.programRestore = false;
        Queue(WM_SIZE, SIZE_RESTORED, clientSize);
        break;
    case SDL_WINDOWEVENT_MOVED: Queue(WM_MOVE, 0, MAKELPARAM(w.data1, w.data2)); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // The size message goes ahead of the activation, so the pause of the minimised window has
        // ended before the program hears that it is active.
        TakeProgramRestore(clientSize);
        Queue(WM_ACTIVATE, WA_ACTIVE, 0);
        Queue(WM_ACTIVATEAPP, 1, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Capture is given up before the deactivation is queued. Clearing the flag keeps a second
        // focus loss from reporting WM_CAPTURECHANGED again.
        if (st.capture) {
            st.capture = false;
            SDL_CaptureMouse(SDL_FALSE);
            Queue(WM_CAPTURECHANGED, 0, 0);
        }
        Queue(WM_ACTIVATE, WA_INACTIVE, 0);
        Queue(WM_ACTIVATEAPP, 0, 0);
        break;
    default: break;
    }
}

// ---- window procedure helpers ----

void UpdateKeyTable(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& st = State();
    const UINT vk = static_cast<UINT>(wParam & 0xFF);
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const unsigned char v = down ? 0x80 : 0;
    st.keys[vk] = v;
    const LPARAM scan = (lParam >> 16) & 0xFF;
    const bool ext = (lParam & KF_EXTENDED_BIT) != 0;
    auto both = [&](UINT generic, UINT left, UINT right, bool isRight) {
        st.keys[isRight ? right : left] = v;
        // The generic key stays down while either half is. With both Shift keys held and the left
        // one released, VK_SHIFT was just set to 0 above, and VK_RSHIFT at 0x80 puts it back to
        // 0x80.
        st.keys[generic] = ((st.keys[left] | st.keys[right]) & 0x80) ? 0x80 : 0;
    };
    if (vk == VK_SHIFT)
        both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, scan == kScanShiftRight);
    else if (vk == VK_CONTROL)
        both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, ext);
    else if (vk == VK_MENU)
        both(VK_MENU, VK_LMENU, VK_RMENU, ext);
}

// Double clicks count as presses, because they replace the button-down message. The wheel falls
// through to the default and changes nothing.
void UpdateMouseTable(UINT message, WPARAM wParam)
{
    auto& st = State();
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: st.mouseButtons[0] = true; break;
    case WM_LBUTTONUP: st.mouseButtons[0] = false; break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: st.mouseButtons[1] = true; break;
    case WM_RBUTTONUP: st.mouseButtons[1] = false; break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: st.mouseButtons[2] = true; break;
    case WM_MBUTTONUP: st.mouseButtons[2] = false; break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP: {
        const bool down = message != WM_XBUTTONUP;
        if (GET_XBUTTON_WPARAM(wParam) == XBUTTON1)
            st.mouseButtons[3] = down;
        else
            st.mouseButtons[4] = down;
        break;
    }
    default: break;
    }
}

// The first argument stands for time, the second for rendering. A minimise pauses in one message
// and resumes in a later one, so the two halves of a pair need not sit in the same handler.
void PauseBoth() { ShellPause(true, true); }
void ResumeBoth() { ShellPause(false, false); }

// The window-size and monitor checks. The GL back buffer is logical and scaled at
// presentation, so a size change never needs a reset; only the active flag follows.
void CheckWindowSizeAndMonitor() {}

void CloseWindow()
{
    auto& st = State();
    // Closing the last window makes SDL report both a window close and a quit, and each is queued
    // as WM_CLOSE. The second one ends here.
    if (!st.windowOpen)
        return;
    AppStopRenderThread();  // no frame may be drawing into a window that is going away
    st.windowOpen = false;
    if (st.sdlWindow)
        SDL_HideWindow(st.sdlWindow);  // the SDL window itself goes with the device
    // A direct call, not a queued message: the program's callback sees WM_DESTROY before
    // CloseWindow returns, and the default handling then posts the quit.
    ShellWindowProc(nullptr, WM_DESTROY, 0, 0);
}

}  // namespace

// Turns one event into any number of queued messages, including none. The pointer must be to an
// SDL_Event.
void ShellTranslateEvent(const void* event)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key); break;
    case SDL_TEXTINPUT: TranslateText(e.text.text); break;
    case SDL_MOUSEMOTION: Queue(WM_MOUSEMOVE, MouseKeyFlags(), PointParam(e.motion.x, e.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(e.button); break;
    case SDL_MOUSEWHEEL: TranslateWheel(e.wheel); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_QUIT: Queue(WM_CLOSE, 0, 0); break;  // a request: the program may refuse it
    default:
        if (e.type >= SDL_USEREVENT && e.type < SDL_LASTEVENT && e.user.code >= 0) {
            // Posted messages (kind in code, parameters in the two data words).
            static_assert(sizeof(void*) == sizeof(WPARAM));
            // A quit goes straight to ShellPostQuitMessage with its exit code from data1, so it
            // never enters the message queue from here.
            if (static_cast<UINT>(e.user.code) == WM_QUIT) {
                ShellPostQuitMessage(static_cast<int>(reinterpret_cast<WPARAM>(e.user.data1)));
                break;
            }
            Queue(static_cast<UINT>(e.user.code), reinterpret_cast<WPARAM>(e.user.data1),
                  reinterpret_cast<LPARAM>(e.user.data2));
        }
        break;
    }
}

// Input tables and input callbacks come before the general message callback, so the key and button
// state is current even for a message which that callback stops.
LRESULT ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& st = State();
    auto& cb = st.callbacks;

    // A minimise the program refused never happened as far as it is concerned.
    if (message == WM_SIZE && wParam == SIZE_MINIMIZED && st.refusedMinimize) {
        // The flag is good for one message, the WM_SIZE queued right behind the refused command.
        // Clearing it lets the next real minimise through.
        st.refusedMinimize = false;
        return 0;
    }
    if (message == WM_SIZE && wParam == SIZE_RESTORED && st.refusedRestore) {
        st.refusedRestore = false;
        return 0;
    }

    // 1. Key and mouse tables and their callbacks.
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
        UpdateKeyTable(message, wParam, lParam);
        if (cb.keyboard) {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            cb.keyboard(static_cast<UINT>(wParam), down, (lParam & KF_ALTDOWN_BIT) != 0, cb.keyboardContext);
        }
    }
    // The range from WM_LBUTTONDOWN to WM_XBUTTONDBLCLK includes the wheel. WM_MOUSEMOVE lies just
    // below it and passes only if the program asked for moves.
    const bool mouseMsg = (message >= WM_LBUTTONDOWN && message <= WM_XBUTTONDBLCLK) ||
                          (message == WM_MOUSEMOVE && cb.mouseMoves);
    if (message >= WM_LBUTTONDOWN && message <= WM_XBUTTONDBLCLK)
        UpdateMouseTable(message, wParam);
    if (mouseMsg) {
        st.mousePos = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (cb.mouse) {
            const int wheel = message == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(wParam) : 0;
            cb.mouse(st.mouseButtons[0], st.mouseButtons[1], st.mouseButtons[2], st.mouseButtons[3],
                     st.mouseButtons[4], wheel, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), cb.mouseContext);
        }
    }

    // 2. The program's message callback; its stop flag ends the handling here.
    if (cb.msgProc) {
        bool stop = false;
        const LRESULT result = cb.msgProc(window, message, wParam, lParam, &stop, cb.msgProcContext);
        if (stop) {
            // Windows keeps the low four bits of a system command for itself, so they are masked
            // before the comparison.
            if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) {
                // Refused: the window system minimised before asking, so undo it.
                st.refusedMinimize = true;
                if (st.sdlWindow) {
                    st.programRestore = true;
                    SDL_RestoreWindow(st.sdlWindow);
                }
            } else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) {
                st.refusedRestore = true;
                if (st.sdlWindow) {
                    // Marks the coming minimise event as the program's own. Otherwise
                    // TranslateWindowEvent would ask about it with a fresh SC_MINIMIZE.
                    st.programMinimize = true;
                    SDL_MinimizeWindow(st.sdlWindow);
                }
            }
            return result;
        }
    }

    switch (message) {
    // 3. Size changes: time and rendering stay paused around every check.
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            PauseBoth();
            st.minimized = true;
            // The restore branch tests maximized first and would pause again on top of the pause
            // taken here.
            st.maximized = false;
        } else if (wParam == SIZE_MAXIMIZED) {
            // A minimised window is still under the pause from its minimise, and the resume below
            // ends that one.
            if (!st.minimized)
                PauseBoth();
            st.minimized = false;
            st.maximized = true;
            CheckWindowSizeAndMonitor();
            ResumeBoth();
        } else if (wParam == SIZE_RESTORED) {
            if (st.maximized) {
                PauseBoth();
                st.maximized = false;
                CheckWindowSizeAndMonitor();
                ResumeBoth();
            } else if (st.minimized) {
                // No pause here: the one taken at the minimise still holds until the resume below.
                st.minimized = false;
                CheckWindowSizeAndMonitor();
                ResumeBoth();
            } else if (st.inSizeMove) {
                // the end of the drag checks
            } else {
                PauseBoth();
                CheckWindowSizeAndMonitor();
                ResumeBoth();
            }
        }
        break;
    case WM_ENTERSIZEMOVE:
        PauseBoth();
        st.inSizeMove = true;
        break;
    case WM_EXITSIZEMOVE:
        // The checks that WM_SIZE skipped during the drag happen once here, before anything
        // resumes.
        CheckWindowSizeAndMonitor();
        st.inSizeMove = false;
        ResumeBoth();
        break;
    case WM_ENTERMENULOOP: PauseBoth(); break;
    case WM_EXITMENULOOP: ResumeBoth(); break;

    // 4. Closing.
    case WM_CLOSE: CloseWindow(); return 0;
    case WM_DESTROY: ShellPostQuitMessage(0); return 0;

    case WM_ACTIVATEAPP: st.active = wParam != 0; break;

    case WM_SYSKEYDOWN:
        // 5. Alt+Enter switches between the window and desktop full screen.
        if (wParam == VK_RETURN && st.handleAltEnter) {
            PauseBoth();
            ShellSetFullScreenDesktop(!st.fullScreenDesktop);
            ResumeBoth();
            return 0;
        }
        break;

    case WM_KEYDOWN:
        // 6. The kit's own hot keys, only when asked for.
        if (!st.handleDefaultHotKeys)
            break;
        switch (wParam) {
        // Toggles time alone and asks for no rendering pause.
        case VK_PAUSE: ShellPause(!st.timePaused, false); break;
        case VK_ESCAPE: ShellSendMessage(WM_CLOSE); break;
        case 0x2B:
        case VK_ADD:
        case VK_OEM_PLUS:
            // A single step makes sense only while time stands still, and the hook is optional.
            if (st.timePaused && st.hooks.stepGameOnce) {
                // Constant frame time is forced on for this one step, then put back to what the
                // program had chosen.
                const bool wasConstant = st.constantFrameTime;
                st.constantFrameTime = true;
                st.hooks.stepGameOnce();
                st.constantFrameTime = wasConstant;
            }
            break;
        default: break;  // F3 and F8 switch nothing on GL
        }
        break;
    default: break;
    }
    return 0;
}
