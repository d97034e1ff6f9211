// The window's real size in pixels.

#include "kit/ShellState.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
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

}  // namespace kit
