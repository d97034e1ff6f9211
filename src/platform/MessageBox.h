#pragma once

#include "platform/WinTypes.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Button sets and icons of the message box, with the platform's values.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

// Replies.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace platform {

struct MessageBoxRequest {
    std::wstring text;
    std::wstring caption;
    UINT type = MB_OK;
};

// Shows a modal message box (SDL's) and returns the reply (IDOK, IDYES, ...). Closing the box
// gives IDCANCEL where the set has a Cancel button, else the first button's reply.
// Without a display (SDL's offscreen or dummy video driver, or no X/Wayland display)
// the text goes to standard error and the first button's reply is returned: never blocks.
int MessageBox(const std::wstring& text, const std::wstring& caption = L"", UINT type = MB_OK);

// The window the box belongs to (an SDL_Window*), or null.
void SetMessageBoxParent(void* sdlWindow);

// The reply a box of this type gives when nobody is there to answer: its first button.
int DefaultMessageBoxReply(UINT type);

// While a box waits for its answer the thread that asked for it calls pump every few
// milliseconds, and the box waits on a thread of its own: the program keeps its network
// serviced while the player reads. Only a box asked for on the thread that set the pump is
// waited for so, and not one asked for from within the pump (that one waits as before).
// The box is the same either way: the same reply, and the asking thread takes nothing else
// until it comes. An empty pump ends this.
void SetMessageBoxPump(std::function<void()> pump);

// Test seam: a handler that answers instead of showing anything. Returns the previous one.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Scripted replies for tests: records every box, answers from the queue, and with an
// empty queue gives the first button's reply. Installs itself for its lifetime.
class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(std::vector<int> replies = {});
    ~ScriptedMessageBoxes();
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    void push(int reply)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReplies.push_back(reply);
    }
    // Read between boxes: a box may be answered on another thread (SetMessageBoxPump).
    const std::vector<MessageBoxRequest>& shown() const { return mShown; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mShown.clear();
    }

private:
    std::mutex mMutex;
    std::deque<int> mReplies;
    std::vector<MessageBoxRequest> mShown;
    MessageBoxHandler mPrevious;
};

} // namespace platform
