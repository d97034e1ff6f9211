// The window's real size in pixels, and what SDL misses of a restore on X.

#include "kit/ShellState.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace kit {

void GetDrawableSize(SDL_Window* window, int* width, int* height)
{
    int w = 0, h = 0;
    if (window) {
        SDL_GL_GetDrawableSize(window, &w, &h);
#if defined(SDL_VIDEO_DRIVER_X11)
        // Full screen on an X server without a window manager leaves the window as it was,
        // while SDL reports the desktop's size: ask the server.
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) &&
                attributes.width > 0 && attributes.height > 0) {
                w = attributes.width;
                h = attributes.height;
            }
        }
#endif
    }
    *width = w;
    *height = h;
}

void SettleProgramRestore(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL's X11 restore maps the window and then takes the server's MapNotify off the queue
    // while it waits for it. A window manager that maps an icon back without changing
    // _NET_WM_STATE (twm, and others without EWMH) then leaves SDL thinking the window is
    // still minimised: no restored event, and a later minimise is ignored. When the server
    // shows the window and no manager says it is hidden, the notice goes back on the queue
    // for SDL to handle as its own.
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED))
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return;
    Display* display = info.info.x11.display;
    const ::Window xwindow = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xwindow, &attributes) || attributes.map_state != IsViewable)
        return;
    const Atom netState = XInternAtom(display, "_NET_WM_STATE", True);
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", True);
    if (netState != None && hidden != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool isHidden = false;
        if (XGetWindowProperty(display, xwindow, netState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            if (type == XA_ATOM && format == 32) {
                const Atom* atoms = reinterpret_cast<const Atom*>(data);
                for (unsigned long i = 0; i < count; ++i)
                    isHidden = isHidden || atoms[i] == hidden;
            }
            XFree(data);
        }
        if (isHidden)
            return;
    }
    XEvent event{};
    event.xmap.type = MapNotify;
    event.xmap.display = display;
    event.xmap.event = xwindow;
    event.xmap.window = xwindow;
    XPutBackEvent(display, &event);
    SDL_PumpEvents();
#else
    (void)window;
#endif
}

}  // namespace kit
