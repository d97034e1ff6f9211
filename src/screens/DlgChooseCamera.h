#pragma once

// Asks, before a challenge, which camera to use (unless "don't ask again" was ticked).

#include "ui/DXUTDialog.h"

#include <string>

class DlgChooseCamera : public CDXUTDialog {
public:
    static constexpr int kTraining = 301, kRecommended = 302, kDontAsk = 303, kHelp = 304;

    void createControls();
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;
    static std::wstring helpText(int controlId);
};
