#pragma once
// The three screen-framework services the connection handlers use: the message popup, the end
// of the wait state and the modal message box. Tests replace them to see what the handlers
// showed without a screen.

#include <functional>
#include <string>

struct NetUi {
    std::function<void(const std::wstring& text)> showMessage;
    std::function<void()> endWait;
    std::function<void(const std::wstring& text, const std::wstring& caption)> messageBox;
};

// The services in use (the screen framework's by default).
NetUi& GetNetUi();
// Replaces the services; an empty entry falls back to the screen framework's.
void SetNetUi(const NetUi& ui);
