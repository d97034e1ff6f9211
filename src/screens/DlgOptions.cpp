/*
 * Builds a four-page options dialog and moves values between its controls and the global settings.
 * createControls fills the pages from a table and tags the controls with a page number. Showing
 * the dialog copies the globals into the controls, and edits stay in the controls until Accept
 * copies them back, saves them and closes the popup. Cancel only closes, so the next showing loads
 * the unchanged globals again. Events arrive in sendEvent, which also drives the help text, the
 * page switch and the music of the credits page.
 */
#include "screens/DlgOptions.h"

#include "framework/Settings.h"
#include "gfx/Device.h"
#include "kit/AppShell.h"
#include "platform/MessageBox.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTEditBox.h"
#include "ui/RkScreen.h"

#include <initializer_list>

namespace {

// One labelled combo box. The position of an entry is the number that gets stored, so reordering
// entries changes the meaning of settings already saved; new choices belong at the end.
struct OptionRow {
    // Page 1 to 3, matching the user data of the tab that shows it; page 4 holds the credits.
    int page;
    // Top edge of label and combo box. Rows on a page are 45 apart: 120, 165, 210, 255, 300.
    int y;
    const wchar_t* label;
    // Control id of the combo box, also the key under which helpText finds its description.
    int id;
    // An initializer_list only refers to its array. The arrays here live as long as kRows because
    // they are part of its initialiser; a list assigned to a row later would not keep its array
    // alive.
    std::initializer_list<const wchar_t*> entries;
    int32_t* setting;
    bool pink;  // label colour 9 instead of 21
};

// Index 0 does not mean the same for every switch: it is "On" for the shadow ring, motion blur and
// rotation music, but "Off" for multithreading. Code that tests these globals has to follow the
// order given here. Page 3 leaves the slot at 255 free for the port field, which is not a combo
// box and is built separately.
const OptionRow kRows[] = {
    {1, 120, L"display", DlgOptions::kDisplay, {L"windowed", L"full screen"}, &gDisplayMode, false},
    {1, 165, L"ball", DlgOptions::kBall, {L"orbisk", L"blue", L"soccer", L"melon"}, &gBallType, false},
    {1, 210, L"background", DlgOptions::kBackground, {L"full detail", L"medium detail", L"none"}, &gBackground, false},
    {1, 255, L"sound&music", DlgOptions::kSound, {L"Both On", L"No Music", L"No Sounds or Music"}, &gMusic, false},
    {1, 300, L"rotation music", DlgOptions::kRotationMusic, {L"On", L"Off"}, &gRotationMusic, false},
    {2, 120, L"camera", DlgOptions::kCamera, {L"normal", L"close up", L"selective A", L"selective B", L"beginner"},
     &gCameraMode, false},
    {2, 165, L"control ques", DlgOptions::kControlQues, {L"on", L"off"}, &gControlQues, false},
    {2, 210, L"perspective", DlgOptions::kPerspective, {L"normal", L"telescopic"}, &gPerspective, false},
    {2, 255, L"shadow ring", DlgOptions::kShadowRing, {L"On", L"Off"}, &gShadowRing, false},
    {2, 300, L"notification", DlgOptions::kNotification, {L"None", L"received invite", L"player entered"},
     &gNotifyPlayerEntry, true},
    {3, 120, L"multithreading", DlgOptions::kMultithreading, {L"Off", L"On"}, &gMultithreading, true},
    {3, 165, L"motion blur", DlgOptions::kMotionBlur, {L"On", L"Off"}, &gMotionBlur, false},
    {3, 210, L"vertex processing", DlgOptions::kVertexProcessing, {L"hardware", L"software"}, &gVertexProcessing,
     false},
};

// Selects the entry for a stored value, and leaves the selection as it is when the control is
// missing or the value has no entry. With the two entries of "display", 0 and 1 are accepted while
// 2 or -1 is ignored, so a bad number from the settings cannot select past the end.
void SelectStored(CDXUTDialog& d, int id, int32_t value)
{
    if (CDXUTComboBox* c = d.getComboBox(id))
        if (value >= 0 && static_cast<UINT>(value) < c->getNumItems())
            c->setSelectedByIndex(static_cast<UINT>(value));
}

// Counterpart of SelectStored. A missing combo box and one without a selection both give -1, which
// becomes the fallback; Accept passes the current setting there, so such a setting keeps its
// value.
int32_t SelectedIndex(CDXUTDialog& d, int id, int32_t fallback)
{
    CDXUTComboBox* c = d.getComboBox(id);
    const int index = c ? c->getSelectedIndex() : -1;
    return index < 0 ? fallback : index;
}

}  // namespace

void DlgOptions::createControls()
{
    setLocation(187, 159);
    setSize(650, 450);
    setBackgroundImage(L"Art\\bgOptions.png");
    setFont(0, L"Century Gothic", 22, 400);
    setFont(1, L"Century Gothic", 22, 400);
    setFont(2, L"Final Frontier", 18, 700);
    setFont(3, L"Tahoma", 20, 400);
    setFont(4, L"Final Frontier", 20, 700);

    for (const OptionRow& row : kRows) {
        // Labels share id 0, so they are reached through the returned pointer here and not by an
        // id lookup later. A label spans x 25 to 185, where its combo box starts; that one ends at
        // 400, just left of the help text at 410.
        CDXUTStatic* label = nullptr;
        addStatic(0, row.label, 25, row.y, 160, 30, false, &label);
        label->setFont(1);
        label->setTextFormat(gfx::DT_CENTER | gfx::DT_VCENTER);
        label->setTextColor(UiColor(row.pink ? 9 : 21));
        // Label and combo box need the same page number, otherwise they would not belong to the
        // same tab.
        label->setUserData(static_cast<uintptr_t>(row.page));
        CDXUTComboBox* combo = nullptr;
        addComboBox(row.id, 185, row.y, 215, 30, 0, false, &combo);
        // Item data counts 0, 1, 2 along with the index. For "ball", "soccer" gets 2, the same
        // number SelectedIndex returns for it.
        uintptr_t value = 0;
        for (const wchar_t* entry : row.entries)
            combo->addItem(entry, value++);
        combo->setUserData(static_cast<uintptr_t>(row.page));
    }
    {
        CDXUTStatic* label = nullptr;
        // Takes the fourth row of page 3, with the label style of the table rows repeated by hand.
        addStatic(0, L"network port", 25, 255, 160, 30, false, &label);
        label->setFont(1);
        label->setTextFormat(gfx::DT_CENTER | gfx::DT_VCENTER);
        label->setTextColor(UiColor(21));
        label->setUserData(3);
        CDXUTEditBox* port = nullptr;
        // The "0" is only a start text; setVisible replaces it with gClientNetworkPort.
        addEditBox(kPort, L"0", 185, 255, 100, 35, false, &port);
        port->setLimits(5, EditInputMode::Integer);
        port->setUserData(3);
    }

    CDXUTStatic* credits = nullptr;
    addStatic(kCredits, L"", 69, 150, 512, 170, false, &credits);
    credits->enableScrollingBackground(512);
    credits->setUserData(4);

    const wchar_t* tabs[] = {L"Options 1", L"Options 2", L"Advanced", L"Credits"};
    // Relies on kTab1 to kTab4 being consecutive ids. For i = 2 this makes kTab3 at x = 350 with
    // user data 3, the "Advanced" page. The first tab starts checked.
    for (int i = 0; i < 4; ++i) {
        CDXUTRadioButton* tab = nullptr;
        addRadioButton(kTab1 + i, 0, tabs[i], 50 + 150 * i, 80, 130, 20, i == 0, 0, false, &tab);
        tab->setTextColor(UiColor(28));
        tab->setFont(4);
        tab->setUserData(static_cast<uintptr_t>(i + 1));
    }

    CDXUTStatic* help = nullptr;
    // Wide enough for the longest unbreakable word of the help texts (the sound file's name),
    // between the option boxes and the dialog's frame.
    addStatic(kHelp, L"", 410, 125, 215, 250, false, &help);
    help->setFont(3);
    help->setTextFormat(gfx::DT_WORDBREAK);
    help->setTextColor(0xFFFFFFFF);

    CDXUTButton* accept = nullptr;
    addButton(kAccept, L"Accept", 250, 380, 80, 40, 0, true, &accept);
    ApplyFrameStyle(3, accept, 4, 2);
    accept->setSounds(3, 5);
    CDXUTButton* cancel = nullptr;
    addButton(kCancel, L"Cancel", 350, 380, 80, 40, 0, false, &cancel);
    ApplyFrameStyle(0, cancel, 4, 2);
    cancel->setSounds(3, 6);

    // Runs last, when the controls exist, carry their page numbers and have a checked tab.
    updateRadioPages();
}

// Reloads the controls from the globals on every showing, which discards choices left over from a
// cancelled visit. Hiding skips the reload but still goes through updateCreditsPage.
void DlgOptions::setVisible(bool show)
{
    CDXUTDialog::setVisible(show);
    if (show) {
        SelectStored(*this, kDisplay, gDisplayMode);
        SelectStored(*this, kCamera, gCameraMode);
        SelectStored(*this, kBackground, gBackground);
        // Loaded after the camera on purpose of order: should selecting "beginner" raise a
        // selection event, the kCamera case sets the ring to "On", and this line then puts the
        // stored value back.
        SelectStored(*this, kShadowRing, gShadowRing);
        SelectStored(*this, kMotionBlur, gMotionBlur);
        SelectStored(*this, kVertexProcessing, gVertexProcessing);
        SelectStored(*this, kBall, gBallType);
        SelectStored(*this, kSound, gMusic);
        SelectStored(*this, kRotationMusic, gRotationMusic);
        SelectStored(*this, kPerspective, gPerspective);
        if (CDXUTEditBox* port = getEditBox(kPort))
            port->setInt(gClientNetworkPort);
        SelectStored(*this, kControlQues, gControlQues);
        SelectStored(*this, kMultithreading, gMultithreading);
        setControlEnabled(kMultithreading, true);
        SelectStored(*this, kNotification, gNotifyPlayerEntry);
        setControlEnabled(kNotification, true);
    }
    // Has to follow the base call, because it asks getVisible() whether the credits may run.
    updateCreditsPage();
}

// Brings picture and music in line with the current state, so it can be called after any change of
// tab or visibility. The credits run only while their tab is checked and the dialog is visible;
// otherwise the picture is removed and track 3 fades, also when the dialog closes with the credits
// tab still checked.
void DlgOptions::updateCreditsPage()
{
    CDXUTStatic* credits = getStatic(kCredits);
    CDXUTRadioButton* tab = getRadioButton(kTab4);
    screens::ScreenLinks& links = screens::Links();
    if (tab && tab->getChecked() && getVisible()) {
        if (credits) {
            credits->setBackground(L"Art\\credits.png");
            credits->setScrollTiming(20.0f, 1.0f);
        }
        // Track 0 is faded before track 3 starts; the other branch fades track 3 but does not
        // restart track 0.
        links.fadeMusic(0);
        links.playMusic(3, false, false);
    } else {
        if (credits)
            credits->setBackground(nullptr);
        links.fadeMusic(3);
    }
}

// Needs no dialog instance. Ids without a case, including the -1 sent when the mouse leaves, give
// an empty string, which clears the help area.
std::wstring DlgOptions::helpText(int controlId)
{
    switch (controlId) {
    case kCamera:
        return L"_closeup_ brings the eye closer to the paddle.\r\n_selective A/B_ use the right mouse button to "
               L"control camera movement. _beginner_ keeps the camera still and is preferred by some beginners.";
    case kBackground:
        return L"Reduce the detail if the game runs too slow.";
    case kMultithreading:
        return L"When turned on, the physics runs in a separate thread at a constant 240fps\r\nThis makes the paddle "
               L"respond much faster to your input. Network ping is reduced as well. Best on dual core.";
    case kShadowRing:
        return L"Casts a blue ring around the ball to help with depth perception.";
    case kMotionBlur:
        return L"Makes spinning ball look better. If your video card has a problem with it, you can turn it off.";
    case kDisplay:
        return L"In _windowed_ mode you can see the rest of your desktop while playing the game.";
    case kVertexProcessing:
        return L"If the game stutters on your computer, you can try to set this option to\r\n_software_.";
    case kBall:
        return L"Choose one of four balls\r\n(they perform the same).";
    case kSound:
        return L"Select whether sounds and music will play";
    case kPerspective:
        return L"Normal perspective approximates human vision. Telescopic makes things appears closer than they are.";
    case kNotification:
        return L"With the game window minimized, you can choose to have the window pop up and play a sound "
               L"(Sound\\playerEntry.wav) when you receive an invite, or when a player enters your lobby.";
    case kPort:
        return L"Normally leave this set to 0. If you experience network problems, you can choose a port number "
               L"(between 1024 and 65000), then set your router to forward that port to your machine.";
    case kControlQues:
        return L"the control lines help you to visualize the paddle";
    case kRotationMusic:
        return L"Play music with sound effects turned off for rotating courts";
    default:
        return L"";
    }
}

void DlgOptions::showHelpText(int controlId)
{
    if (CDXUTStatic* help = getStatic(kHelp))
        help->setText(helpText(controlId));
}

// Mouse enter and leave are dealt with first and for any control, so the cases below see only
// other events. Ids with a case of their own return without reaching the base class; the rest are
// passed on to it.
void DlgOptions::sendEvent(UINT event, bool byUser, CDXUTControl* control)
{
    if (!control)
        return;
    if (event == GuiEvent::MouseEnter) {
        showHelpText(control->getID());
        return;
    }
    if (event == GuiEvent::MouseLeave) {
        showHelpText(-1);
        return;
    }
    const int id = control->getID();
    switch (id) {
    case kTab1:
    case kTab2:
    case kTab3:
        if (event == GuiEvent::RadioButtonChanged)
            updateRadioPages();
        return;
    case kTab4:
        if (event == GuiEvent::RadioButtonChanged) {
            updateRadioPages();
            updateCreditsPage();
        }
        return;
    case kAccept: {
        if (event != GuiEvent::ButtonClicked)
            return;
        gDisplayMode = SelectedIndex(*this, kDisplay, gDisplayMode);
        gCameraMode = SelectedIndex(*this, kCamera, gCameraMode);
        gBackground = SelectedIndex(*this, kBackground, gBackground);
        // The render thread is stopped before gMultithreading takes its new value. This handler
        // only switches the thread off, even when "On" was chosen.
        if (AppIsRenderThreadMode())
            AppSetRenderThread(false);
        gMultithreading = SelectedIndex(*this, kMultithreading, gMultithreading);
        gShadowRing = SelectedIndex(*this, kShadowRing, gShadowRing);
        gMotionBlur = SelectedIndex(*this, kMotionBlur, gMotionBlur);
        gVertexProcessing = SelectedIndex(*this, kVertexProcessing, gVertexProcessing);
        gBallType = SelectedIndex(*this, kBall, gBallType);
        gMusic = SelectedIndex(*this, kSound, gMusic);
        gRotationMusic = SelectedIndex(*this, kRotationMusic, gRotationMusic);
        gPerspective = SelectedIndex(*this, kPerspective, gPerspective);
        gControlQues = SelectedIndex(*this, kControlQues, gControlQues);
        gNotifyPlayerEntry = SelectedIndex(*this, kNotification, gNotifyPlayerEntry);
        CDXUTEditBox* portBox = getEditBox(kPort);
        const int port = portBox ? portBox->getInt() : gClientNetworkPort;
        // The interface is closed while the old port is still set and created again once the new
        // one is stored. An unchanged port skips this, so accepting other options leaves the
        // network interface alone.
        if (port != gClientNetworkPort) {
            screens::Links().shutdownInterface();
            gClientNetworkPort = port;
            screens::Links().createInterface();
        }
        // Both "No Music" (1) and "No Sounds or Music" (2) silence the music; only 0 keeps it.
        if (gMusic != 0)
            screens::Links().fadeMusic(0);
        // Comes after all the globals are updated, so that the file receives the new values.
        SaveSettings();
        ClosePopup(this);
        return;
    }
    case kCancel:
        if (event == GuiEvent::ButtonClicked)
            ClosePopup(this);
        return;
    case kCamera:
        if (getVisible() && event == GuiEvent::ComboBoxSelectionChanged) {
            CDXUTComboBox* camera = getComboBox(kCamera);
            // Index 4 is "beginner" in kRows, and ring index 0 is "On". The ring is preset only at
            // the moment the camera changes, so the player can still turn it off afterwards.
            if (camera && camera->getSelectedIndex() == 4)
                if (CDXUTComboBox* ring = getComboBox(kShadowRing))
                    ring->setSelectedByIndex(0);
        }
        return;
    case kDisplay:
    case kVertexProcessing:
        // byUser keeps the message from appearing when setVisible loads the stored value. The
        // choice itself is stored by Accept, not here.
        if (event == GuiEvent::ComboBoxSelectionChanged && byUser)
            platform::MessageBox(L"change will take effect next time you start the game", L"Setting Changed", MB_OK);
        return;
    default:
        CDXUTDialog::sendEvent(event, byUser, control);
        return;
    }
}
