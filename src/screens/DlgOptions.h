#pragma once

// The options dialog of the start screen: four tab pages of settings with help texts;
// Accept stores the choices and writes them to the settings file.

#include "ui/DXUTDialog.h"

#include <string>

class DlgOptions : public CDXUTDialog {
public:
    // Control ids.
    static constexpr int kCamera = 63, kBackground = 64, kMultithreading = 65, kShadowRing = 66,
                         kMotionBlur = 67, kDisplay = 68, kVertexProcessing = 69, kBall = 70, kSound = 71,
                         kPerspective = 72, kNotification = 73, kPort = 74, kControlQues = 75,
                         kRotationMusic = 701;
    static constexpr int kTab1 = 51, kTab2 = 52, kTab3 = 53, kTab4 = 54;
    static constexpr int kCredits = 105, kHelp = 106, kAccept = 61, kCancel = 62;

    void createControls();
    void setVisible(bool show) override;
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override;
    void showHelpText(int controlId);
    void updateCreditsPage();

    static std::wstring helpText(int controlId);
};
