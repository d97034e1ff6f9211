/*
 * Drives a dialog through its window-message entry point and collects what comes out in plain
 * vectors that tests can compare. SetUp installs the fake services first, takes the resource
 * manager through create and reset, and only then initialises the dialog on it. The input helpers
 * pack Win32 messages for msgProc. A resulting event is noted first by the dialog subclass and
 * then, if the base class passes it on, by the callback that fills the fixture's event list.
 * TearDown undoes the global parts, focus and services, so that one test does not affect the next.
 */
#pragma once

// A dialog on a recording device with every outside service faked: a clock the
// test moves, a key table, a clipboard string, and records of sounds, captures
// and the events the dialog passes on.

#include "gfx/RecordingDevice.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/DXUTEditBox.h"
#include "ui/GuiServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// Equality compares the control by address, so two controls with the same id still count as
// different.
struct RecordedEvent {
    UINT event;
    int id;
    CDXUTControl* control;
    bool operator==(const RecordedEvent& o) const { return event == o.event && id == o.id && control == o.control; }
};

struct FakeWorld {
    double appTime = 100.0;
    // Kept apart from appTime, with a different start value, so that a test can move one clock
    // without the other.
    double absTime = 1000.0;
    std::set<UINT> keysDown;
    int captures = 0;
    int releases = 0;
    std::vector<int> effects;
    std::vector<int> music;
    std::wstring clipboard;
    // False makes both clipboard services report failure and leaves the stored text as it was.
    bool clipboardWorks = true;
    // Tells an empty string that was written from a clipboard that was not touched.
    bool clipboardSet = false;

    // The services hold this object's address, so it must stay in place and alive until
    // GuiResetServices is called or other services are set.
    void install()
    {
        GuiServices s;
        s.appTime = [this] { return appTime; };
        s.absoluteTime = [this] { return absTime; };
        s.isKeyDown = [this](UINT key) { return keysDown.count(key) > 0; };
        s.setCapture = [this] { ++captures; };
        s.releaseCapture = [this] { ++releases; };
        s.playEffect = [this](int e) { effects.push_back(e); };
        s.playMusic = [this](int t, bool, bool) { music.push_back(t); };
        s.setClipboardText = [this](const std::wstring& t) {
            if (!clipboardWorks)
                return false;
            clipboard = t;
            clipboardSet = true;
            return true;
        };
        s.getClipboardText = [this](std::wstring* t) {
            if (!clipboardWorks)
                return false;
            *t = clipboard;
            return true;
        };
        GuiSetServices(s);
    }
};

// Records what a dialog passes to its callback.
inline void RecordEventCallback(UINT event, int id, CDXUTControl* control, void* context)
{
    // The context must be the address of a vector of RecordedEvent, as given to setCallback; the
    // cast cannot check it.
    static_cast<std::vector<RecordedEvent>*>(context)->push_back(RecordedEvent{event, id, control});
}

// A dialog subclass that also sees events before the callback filter.
class ProbeDialog : public CDXUTDialog {
public:
    void sendEvent(UINT event, bool byUser, CDXUTControl* control) override
    {
        // Recorded before the base call, so an event raised from inside the callback comes after
        // the one that led to it. An event without a control gets id 0.
        seen.push_back(RecordedEvent{event, control ? control->getID() : 0, control});
        seenByUser.push_back(byUser);
        CDXUTDialog::sendEvent(event, byUser, control);
    }
    std::vector<RecordedEvent> seen;
    std::vector<bool> seenByUser;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.install();
        // This flag belongs to the class and not to one combo box, so without the reset a test
        // would depend on those that ran before it.
        CDXUTComboBox::resetFirstRender();
        ASSERT_EQ(S_OK, manager.onCreateDevice(&device));
        ASSERT_EQ(S_OK, manager.onResetDevice());
        dialog = std::make_unique<ProbeDialog>();
        // False keeps the dialog out of the manager's ring, so tests can register their own
        // dialogs from index 0.
        dialog->Init(&manager, false);
        dialog->setCallback(RecordEventCallback, &events);
        dialog->setVisible(true);
        dialog->setSize(1024, 768);
    }

    void TearDown() override
    {
        // The focus is shared by all dialogs and has to be dropped while the focused control still
        // exists, hence before the dialog is destroyed.
        CDXUTDialog::clearFocus();
        dialog.reset();
        GuiResetServices();
    }

    // Window messages, with points in window pixels.
    bool mouse(UINT message, int x, int y, WPARAM wParam = 0, CDXUTDialog* d = nullptr)
    {
        // The coordinates are packed into 16 bits each. A null dialog stands for the fixture's
        // own.
        return (d ? d : dialog.get())->msgProc(nullptr, message, wParam, MAKELPARAM(x, y));
    }
    void click(int x, int y, CDXUTDialog* d = nullptr)
    {
        // The button flag is set on the press and absent on the release, when the button is no
        // longer held.
        mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON, d);
        mouse(WM_LBUTTONUP, x, y, 0, d);
    }
    bool wheel(int delta, int x, int y)
    {
        // The wheel delta travels in the high word of wParam, and the zero low word means that no
        // button or modifier key is held.
        return dialog->msgProc(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(x, y));
    }
    bool keyDown(UINT vk, LPARAM lParam = 0, CDXUTDialog* d = nullptr)
    {
        return (d ? d : dialog.get())->msgProc(nullptr, WM_KEYDOWN, vk, lParam);
    }
    bool keyUp(UINT vk, CDXUTDialog* d = nullptr)
    {
        // As in a real key-up message, the top two bits say that the key was down before and is
        // now being released; the low part is a repeat count of 1.
        return (d ? d : dialog.get())->msgProc(nullptr, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    }
    // Sends no WM_CHAR, so text entry has to go through character or type.
    void press(UINT vk)
    {
        keyDown(vk);
        keyUp(vk);
    }
    bool character(wchar_t c) { return dialog->msgProc(nullptr, WM_CHAR, static_cast<WPARAM>(c), 0); }
    void type(const std::wstring& text)
    {
        for (wchar_t c : text)
            character(c);
    }
    void render(float elapsed = 1.0f / 60.0f) { dialog->onRender(elapsed); }

    std::vector<UINT> eventCodes() const
    {
        std::vector<UINT> codes;
        for (const auto& e : events)
            codes.push_back(e.event);
        return codes;
    }
    int countEvents(UINT code) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.event == code;
        return n;
    }

    // Members are destroyed in reverse order, so the manager goes before the device it was created
    // on, and both go before the world.
    FakeWorld world;
    gfx::RecordingDevice device;
    CDXUTDialogResourceManager manager;
    std::unique_ptr<ProbeDialog> dialog;
    std::vector<RecordedEvent> events;
};
