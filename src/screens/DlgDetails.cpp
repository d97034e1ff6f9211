/*
 * Shows a player's level and skills and lets the own player move free points into skills. show
 * makes two copies of the player's data: mStored stays as it came and sets the lowest value of the
 * spinners, while mEdited takes the changes. A spinner click updates mEdited and calls refresh,
 * which rewrites the texts and spinner ranges from the two copies. Nothing reaches the server
 * until Accept is clicked, and closing the dialog drops unsent changes because the next show
 * copies afresh.
 */
#include "screens/DlgDetails.h"
#include "screens/DialogText.h"

#include "gfx/Device.h"
#include "kit/AppShell.h"
#include "match/Paddle.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "screens/Screens.h"
#include "ui/DXUTControls.h"
#include "ui/RkScreen.h"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/xchar.h>

namespace {

void AddSpinner(CDXUTDialog& d, int id, int y)
{
    auto* spinner = new CDXUTScrollButton(&d);
    // If the dialog does not take the spinner it is still owned here and must be deleted. Later
    // lookups by its id then find nothing, and SetSkillRange skips the null.
    if (FAILED(d.addControl(spinner))) {
        delete spinner;
        return;
    }
    spinner->setID(id);
    spinner->setBounds(275, y, 25, 30);
}

CDXUTScrollButton* Spinner(CDXUTDialog& d, int id)
{
    // Scroll buttons are looked up under the scroll bar type. The cast gives null for a missing
    // control or one of another class.
    return dynamic_cast<CDXUTScrollButton*>(d.getControl(id, ControlType::ScrollBar));
}

void SetText(CDXUTDialog& d, int id, const std::wstring& text)
{
    if (CDXUTStatic* s = d.getStatic(id))
        s->setText(text);
}

// The range of a skill's spinner: from the stored value up to what the free points allow.
void SetSkillRange(CDXUTScrollButton* spinner, int stored, int current, int unassigned)
{
    if (!spinner)
        return;
    // With 10 stored, 12 current and 3 free points the range is 10 to 15, provided MaxSkillValue
    // is no lower. Points already added can be taken back, but not those in the stored value.
    const int upper = std::min(current + unassigned, MaxSkillValue);
    // Keeps the range from turning inside out when the stored value is above the upper limit.
    const int lower = std::min(stored, upper);
    spinner->setRange(lower, upper);
    spinner->setValue(current);
}

}  // namespace

std::wstring PlayerStatsAddress(const std::wstring& base, const std::wstring& name)
{
    static const char* hex = "0123456789ABCDEF";
    std::wstring encoded;
    // Works on UTF-8 bytes, not on wide characters, so a space becomes %20 and an e with acute
    // accent becomes the two groups %C3%A9. The byte must be unsigned: with a signed char, bytes
    // from 0x80 up would give a negative index into hex.
    for (unsigned char c : platform::ToUtf8(name)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            encoded += static_cast<wchar_t>(c);
        } else {
            encoded += L'%';
            encoded += static_cast<wchar_t>(hex[c >> 4]);
            encoded += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return base + L"PlayerStats.aspx?PlayerName=" + encoded;
}

void DlgDetails::createControls()
{
    setLocation(256, 204);
    setSize(512, 360);
    enableKeyboardInput(true);
    setBackgroundImage(L"Art\\bgDetails.png");
    setFont(0, L"Century Gothic", 22, 400);
    setFont(1, L"Final Frontier", 20, 700);
    setFont(2, L"Final Frontier", 18, 700);
    setFont(3, L"Final Frontier", 17, 700);
    setFont(4, L"Century Gothic", 22, 700);
    setFont(5, L"Tahoma", 20, 400);
    setFont(6, L"Century Gothic", 26, 700);

    using gfx::DT_CENTER;
    using gfx::DT_RIGHT;
    using gfx::DT_VCENTER;
    using gfx::DT_WORDBREAK;
    // Left of the buttons and four lines tall, from the "Un-assigned" row down to the
    // dialog's foot, so that no help text is cut off or runs under Accept.
    screens::AddText(*this, kHelp, L"", 30, 275, 245, 80, 5, 0, DT_VCENTER | DT_WORDBREAK);
    screens::AddText(*this, kLevel, L"0", 10, 75, 300, 30, 6, 0, DT_CENTER | DT_VCENTER);
    struct Row {
        const wchar_t* label;
        int y, value, points, spinner;
    };
    const Row rows[] = {{L"Power", 125, kPowerValue, kPowerPoints, kPowerSpin},
                        {L"Size", 165, kSizeValue, kSizePoints, kSizeSpin},
                        {L"Dexterity", 205, kDexValue, kDexPoints, kDexSpin}};
    for (const Row& r : rows) {
        // The fixed labels share id 0, as nothing here looks them up again; the value and points
        // texts get ids of their own because refresh rewrites them.
        screens::AddText(*this, 0, r.label, 0, r.y, 145, 30, 0, 21, DT_RIGHT | DT_VCENTER);
        screens::AddText(*this, r.value, L"0", 145, r.y, 70, 30, 0, 0, DT_RIGHT | DT_VCENTER);
        screens::AddText(*this, r.points, L"0", 215, r.y, 50, 30, 4, 0, DT_RIGHT | DT_VCENTER);
        AddSpinner(*this, r.spinner, r.y);
    }
    screens::AddText(*this, 0, L"Un-assigned", 20, 245, 145, 30, 0, 21, DT_RIGHT | DT_VCENTER);
    screens::AddText(*this, kUnassigned, L"0", 215, 245, 50, 30, 4, 0, DT_RIGHT | DT_VCENTER);

    CDXUTButton* b = nullptr;
    addButton(kAccept, L"Accept", getWidth() - 230, 295, 100, 40, 0, false, &b);
    ApplyFrameStyle(3, b, 1, 2);
    b->setSounds(3, 5);
    // Accept stays hidden until a spinner has changed something, so there is no sending an
    // unchanged distribution.
    b->setVisible(false);
    addButton(kOk, L"OK", getWidth() - 125, 295, 100, 40, 0, false, &b);
    ApplyFrameStyle(0, b, 1, 2);
    b->setSounds(3, 6);
    addButton(kWebStats, L"Web Stats", 335, 215, 150, 30, 0, false, &b);
    ApplyFrameStyle(6, b, 2, 3);
    b->setSounds(14, 4);
}

void DlgDetails::show(RkScreen* screen, const std::string& name, const PlayerData& player)
{
    mStored = player;
    // Both copies must be replaced before refresh, which takes the lower spinner limits from
    // mStored and the rest from mEdited. Edits left over from an earlier opening are lost here.
    mEdited = player;
    mName = platform::FromWindows1252(name);
    refresh();
    if (CDXUTButton* accept = getButton(kAccept))
        accept->setVisible(false);
    if (CDXUTButton* ok = getButton(kOk))
        ok->setText(L"OK");
    if (screen)
        screen->showPopup(this);
}

void DlgDetails::refresh()
{
    // The NoId test stops an entry without an id from counting as the own player when myPlayerId
    // is NoId too. For other players the spinners are hidden, which leaves the dialog read-only.
    const bool own = mEdited.playerId != NoId && mEdited.playerId == screens::Links().myPlayerId();
    for (int id : {kPowerSpin, kSizeSpin, kDexSpin})
        if (CDXUTControl* c = getControlById(id))
            c->setVisible(own);
    SetText(*this, kLevel, fmt::format(L"LEVEL {}", int(mEdited.level)));
    const int free = mEdited.unassignedPoints;
    // The factors 10 here and 100 for the size below scale the displayed number only; the skill
    // bytes stay as they are.
    SetText(*this, kPowerValue, fmt::format(L"{:4.2f}", PaddlePower(mEdited.power) * 10.0f));
    SetText(*this, kPowerPoints, std::to_wstring(mEdited.power));
    SetSkillRange(Spinner(*this, kPowerSpin), mStored.power, mEdited.power, free);
    SetText(*this, kSizeValue, fmt::format(L"{:4.2f}", PaddleArea(mEdited.size) * 100.0f));
    SetText(*this, kSizePoints, std::to_wstring(mEdited.size));
    SetSkillRange(Spinner(*this, kSizeSpin), mStored.size, mEdited.size, free);
    SetText(*this, kDexValue, fmt::format(L"{:4.2f}", PaddleSpeed(mEdited.dexterity)));
    SetText(*this, kDexPoints, std::to_wstring(mEdited.dexterity));
    SetSkillRange(Spinner(*this, kDexSpin), mStored.dexterity, mEdited.dexterity, free);
    SetText(*this, kUnassigned, std::to_wstring(free));
}

void DlgDetails::showHelpText(int controlId)
{
    std::wstring text;
    switch (controlId) {
    case kPowerPoints:
    case kPowerValue:
    case kPowerSpin:
        text = L"More power makes the paddle hit harder and bounce harder.";
        break;
    case kDexSpin:
        text = L"Dexterity increases the movement speed, turn rate, and turn limit.";
        break;
    case kSizeSpin:
        text = L"Makes the paddle bigger in size.";
        break;
    default:
        break;
    }
    SetText(*this, kHelp, text);
}

void DlgDetails::sendEvent(UINT event, bool, CDXUTControl* control)
{
    if (!control)
        return;
    if (event == GuiEvent::MouseEnter) {
        showHelpText(control->getID());
        return;
    }
    if (event == GuiEvent::MouseLeave) {
        SetText(*this, kHelp, L"");
        return;
    }
    if (event != GuiEvent::ButtonClicked)
        return;
    const int id = control->getID();
    uint8_t* skill = nullptr;
    if (id == kPowerSpin)
        skill = &mEdited.power;
    else if (id == kSizeSpin)
        skill = &mEdited.size;
    else if (id == kDexSpin)
        skill = &mEdited.dexterity;
    if (skill) {
        auto* spinner = dynamic_cast<CDXUTScrollButton*>(control);
        if (!spinner)
            return;
        const int v = spinner->getValue();
        // The points held by this skill go back to the pool before the new value is taken out.
        // With 5 free points and a skill going from 10 to 12, 5 + 10 - 12 leaves 3; going back to
        // 10 gives 5 again. Working in int lets the check below catch a negative result before it
        // would wrap in a byte.
        const int free = int(mEdited.unassignedPoints) + int(*skill) - v;
        // The spinner's range keeps this within 0..255; a value outside it changes nothing.
        if (free < 0 || free > 255 || v < 0 || v > MaxSkillValue)
            return;
        mEdited.unassignedPoints = static_cast<uint8_t>(free);
        *skill = static_cast<uint8_t>(v);
        // Needed after each change because the free points are shared: spending on one skill
        // lowers the upper limit of the other two spinners as well.
        refresh();
        if (CDXUTButton* accept = getButton(kAccept))
            accept->setVisible(true);
        if (CDXUTButton* ok = getButton(kOk))
            ok->setText(L"Cancel");
        return;
    }
    switch (id) {
    case kAccept:
        if (!screens::Links().hasServer())
            return;
        screens::Links().requestSkillAssign(mEdited);
        // The dialog stays open while the answer is awaited. If none comes within
        // kAssignWaitSeconds, onAssignTimeout reports it and the edited values are still there to
        // be sent again.
        SetWaitCursor(kAssignWaitSeconds, MakeDelegate(this, &DlgDetails::onAssignTimeout));
        return;
    case kOk:
        // OK and Cancel are the same button with a different caption, so both end here; cancelling
        // needs no undo because mStored was never touched.
        finish();
        return;
    case kWebStats:
        screens::Links().openBrowser(PlayerStatsAddress(AppWebSiteUrl(), mName));
        finish();
        return;
    default:
        return;
    }
}

void DlgDetails::onAssignTimeout()
{
    platform::MessageBox(L"The server did not respond", L"Assignment Failed", MB_OK);
}

// Common way out for OK, Web Stats and callers that hold the dialog through DetailsDialogHooks. It
// ends a wait started by Accept and puts the buttons back to their unedited state before closing.
void DlgDetails::finish()
{
    EndWait();
    if (CDXUTButton* accept = getButton(kAccept)) {
        accept->setVisible(false);
        accept->refresh();
    }
    if (CDXUTButton* ok = getButton(kOk))
        ok->setText(L"OK");
    ClosePopup(this);
}
