/*
 * Builds a small popup with two camera buttons, a check box and a help line, and turns a click on
 * either button into a camera setting followed by the start of the challenge. Hover events fill
 * and clear the help line through helpText. The check box is read at the moment a camera button is
 * clicked, so ticking it has no effect by itself.
 */
#include "screens/DlgChooseCamera.h"

#include "framework/Settings.h"
#include "gfx/Device.h"
#include "screens/ScrnChallenge.h"
#include "ui/DXUTControls.h"
#include "ui/RkScreen.h"

void DlgChooseCamera::createControls()
{
    setLocation(322, 259);
    setSize(400, 250);
    enableKeyboardInput(true);
    setBackgroundImage(L"Art\\bgCameraSelection.png");
    setFont(0, L"Century Gothic", 26, 400);
    setFont(1, L"Final Frontier", 20, 700);
    setFont(2, L"Final Frontier", 18, 700);
    setFont(3, L"Tahoma", 18, 700);

    CDXUTButton* training = nullptr;
    addButton(kTraining, L"Training Camera", 75, 70, 250, 40, 0, true, &training);
    ApplyFrameStyle(0, training, 1, 2);
    training->setSounds(3, 6);
    CDXUTButton* recommended = nullptr;
    addButton(kRecommended, L"Recommended Camera", 75, 120, 250, 40, 0, false, &recommended);
    ApplyFrameStyle(0, recommended, 1, 2);
    recommended->setSounds(3, 6);
    CDXUTCheckBox* dontAsk = nullptr;
    addCheckBox(kDontAsk, L"don't ask again", 100, 170, 250, 20, false, 0, false, &dontAsk);
    dontAsk->setFont(2);
    // Starts empty and is filled on hover. Word breaking lets the longer help sentences wrap
    // inside the 360 by 60 box.
    CDXUTStatic* help = nullptr;
    addStatic(kHelp, L"", 20, 200, 360, 60, false, &help);
    help->setTextColor(UiColor(0));
    help->setFont(3);
    help->setTextFormat(gfx::DT_WORDBREAK);
}

std::wstring DlgChooseCamera::helpText(int controlId)
{
    switch (controlId) {
    case kTraining:
        return L"Hold down RIGHT MOUSE BUTTON to slide the camera";
    case kRecommended:
        return L"The camera slides automaticly";
    case kDontAsk:
        return L"You can always change the camera mode under Options->Options 2.";
    // Controls without help of their own, the help line included, give an empty string, which
    // blanks the line.
    default:
        return L"";
    }
}

void DlgChooseCamera::sendEvent(UINT event, bool, CDXUTControl* control)
{
    if (!control)
        return;
    CDXUTStatic* help = getStatic(kHelp);
    if (event == GuiEvent::MouseEnter) {
        if (help)
            help->setText(helpText(control->getID()));
        return;
    }
    if (event == GuiEvent::MouseLeave) {
        if (help)
            help->setText(L"");
        return;
    }
    if (event != GuiEvent::ButtonClicked)
        return;
    const int id = control->getID();
    if (id != kTraining && id != kRecommended)
        return;
    // The camera mode and the don't-ask choice are both applied before startChallenge below, so
    // the challenge begins with them already in force.
    if (id == kTraining)
        SetCameraModeSelectiveA();
    else
        SetCameraModeNormal();
    CDXUTCheckBox* dontAsk = getCheckBox(kDontAsk);
    if (dontAsk && dontAsk->getChecked())
        DisableAskCameraMode();
    gScrnChallenge.startChallenge();
}
