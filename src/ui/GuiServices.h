#pragma once

// The services the GUI toolkit takes from the program around it: clocks, key
// state, mouse capture, sounds, the clipboard and text layout. Each has a real
// default; tests replace them to drive the toolkit without a window.

#include "platform/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

struct GuiServices {
    std::function<double()> appTime;            // the kit's time (pauses with the kit)
    std::function<double()> absoluteTime;       // monotonic seconds
    std::function<bool(UINT virtualKey)> isKeyDown;
    std::function<void()> setCapture;
    std::function<void()> releaseCapture;
    std::function<void(int effect)> playEffect;
    std::function<void(int track, bool forced, bool looping)> playMusic;
    // False when the clipboard cannot be used.
    std::function<bool(const std::wstring& text)> setClipboardText;
    std::function<bool(std::wstring* text)> getClipboardText;
    // The picture changed or is changing (a fade): the next frame is to be drawn.
    std::function<void()> requestFrame;
    // The picture changes by itself at this absolute time (a caret blink).
    std::function<void(double absoluteTime)> requestFrameAt;
    double caretBlinkSeconds = 0.53;
    int wheelScrollLines = 3;
};

// The installed services (the real ones until a test installs its own).
GuiServices& GuiGetServices();
// Replaces them; missing functions fall back to the real ones.
void GuiSetServices(const GuiServices& services);
void GuiResetServices();

// Shorthands for the two frame requests above.
void GuiRequestFrame();
void GuiRequestFrameAt(double absoluteTime);

// The real services.
GuiServices GuiDefaultServices();
