#include "platform/MessageBox.h"

#include "platform/Text.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex gMutex;
MessageBoxHandler gHandler;
SDL_Window* gParent = nullptr;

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
        return handler(request);

    ButtonSet set = ButtonsOf(type);
    std::string utf8Text = ToUtf8(text);
    std::string utf8Caption = ToUtf8(caption);
    if (!HasDisplay()) {
        std::fprintf(stderr, "[message] %s%s%s\n", utf8Caption.c_str(), utf8Caption.empty() ? "" : ": ", utf8Text.c_str());
        return set.ids[0];
    }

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
    if (SDL_ShowMessageBox(&data, &reply) != 0) {
        std::fprintf(stderr, "[message] %s%s%s\n", utf8Caption.c_str(), utf8Caption.empty() ? "" : ": ", utf8Text.c_str());
        return set.ids[0];
    }
    return reply < 0 ? escapeId : reply;
}

ScriptedMessageBoxes::ScriptedMessageBoxes(std::vector<int> replies)
    : mReplies(replies.begin(), replies.end())
{
    mPrevious = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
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
