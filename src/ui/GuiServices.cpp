/*
 * Holds the one set of service functions that the GUI toolkit calls, with defaults that forward to
 * the shell, the sound manager and the SDL clipboard. The set is built from the defaults on first
 * use, can be replaced or reset as a whole, and is reached by reference. Nothing here takes a
 * lock.
 */
#include "ui/GuiServices.h"

#include "framework/SoundManager.h"
#include "kit/Shell.h"
#include "platform/Text.h"

#include <SDL.h>

namespace {

// A function-local static, so it exists even if a call comes during the start-up of other globals.
GuiServices& installed()
{
    static GuiServices services = GuiDefaultServices();
    return services;
}

bool sdlSetClipboard(const std::wstring& text)
{
    return SDL_SetClipboardText(platform::ToUtf8(text).c_str()) == 0;
}

bool sdlGetClipboard(std::wstring* text)
{
    if (!text || !SDL_HasClipboardText())
        return false;
    // SDL allocates this string, so it must go back through SDL_free once it is converted.
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return false;
    *text = platform::FromUtf8(utf8);
    SDL_free(utf8);
    return true;
}

} // namespace

GuiServices GuiDefaultServices()
{
    GuiServices s;
    s.appTime = [] { return ShellGetTime(); };
    s.absoluteTime = [] { return ShellGetAbsoluteTime(); };
    s.isKeyDown = [](UINT key) { return ShellIsKeyDown(key); };
    s.setCapture = [] { ShellSetCapture(); };
    s.releaseCapture = [] { ShellReleaseCapture(); };
    s.playEffect = [](int effect) {
        // Negative numbers mean no sound; without the test the cast would turn -1 into 4294967295.
        if (effect >= 0)
            gSoundManager.playEffect(static_cast<uint32_t>(effect));
    };
    s.playMusic = [](int track, bool forced, bool looping) {
        if (track >= 0)
            gSoundManager.playMusic(static_cast<uint32_t>(track), forced, looping);
    };
    s.setClipboardText = sdlSetClipboard;
    s.getClipboardText = sdlGetClipboard;
    s.requestFrame = [] { ShellRequestNextFrame(); };
    s.requestFrameAt = [](double at) { ShellRequestFrameAt(at); };
    return s;
}

GuiServices& GuiGetServices()
{
    return installed();
}

void GuiSetServices(const GuiServices& services)
{
    // Gaps are filled from the defaults, not from the set installed before, so successive calls do
    // not add up. The caret and wheel values are taken as given.
    GuiServices real = GuiDefaultServices();
    GuiServices s = services;
    if (!s.appTime) s.appTime = real.appTime;
    if (!s.absoluteTime) s.absoluteTime = real.absoluteTime;
    if (!s.isKeyDown) s.isKeyDown = real.isKeyDown;
    if (!s.setCapture) s.setCapture = real.setCapture;
    if (!s.releaseCapture) s.releaseCapture = real.releaseCapture;
    if (!s.playEffect) s.playEffect = real.playEffect;
    if (!s.playMusic) s.playMusic = real.playMusic;
    if (!s.setClipboardText) s.setClipboardText = real.setClipboardText;
    if (!s.getClipboardText) s.getClipboardText = real.getClipboardText;
    if (!s.requestFrame) s.requestFrame = real.requestFrame;
    if (!s.requestFrameAt) s.requestFrameAt = real.requestFrameAt;
    installed() = s;
}

void GuiResetServices()
{
    installed() = GuiDefaultServices();
}

void GuiRequestFrame()
{
    // Tested because GuiGetServices hands out a mutable reference through which the function can
    // be cleared, and calling an empty std::function throws.
    if (auto& request = installed().requestFrame)
        request();
}

void GuiRequestFrameAt(double absoluteTime)
{
    if (auto& request = installed().requestFrameAt)
        request(absoluteTime);
}
