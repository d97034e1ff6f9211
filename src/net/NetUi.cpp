/*
 * Keeps one program-wide set of callbacks, filled with the screen framework's functions at
 * start-up and reached by reference through GetNetUi.
 */
#include "net/NetUi.h"

#include "platform/MessageBox.h"
#include "ui/RkScreen.h"

namespace {

NetUi Defaults()
{
    NetUi ui;
    ui.showMessage = [](const std::wstring& text) { ShowMessage(text); };
    ui.endWait = [] { EndWait(); };
    ui.messageBox = [](const std::wstring& text, const std::wstring& caption) {
        platform::MessageBox(text, caption, MB_OK);
    };
    return ui;
}

NetUi gNetUi = Defaults();

} // namespace

NetUi& GetNetUi()
{
    return gNetUi;
}

void SetNetUi(const NetUi& ui)
{
    // Built afresh, so an empty entry restores the default rather than keeping an earlier
    // replacement.
    NetUi d = Defaults();
    gNetUi.showMessage = ui.showMessage ? ui.showMessage : d.showMessage;
    gNetUi.endWait = ui.endWait ? ui.endWait : d.endWait;
    gNetUi.messageBox = ui.messageBox ? ui.messageBox : d.messageBox;
}
