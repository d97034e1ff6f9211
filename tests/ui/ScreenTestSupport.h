/*
 * Records, in one shared log, the calls that reach screens and dialogs, and provides a fixture
 * with two screens on a recording device. Each logging override adds a line such as "enter A" or
 * "hide p1", so a test compares plain strings in the order they happened. Setup stubs the sound
 * and capture services, initialises screens and dialogs, then creates and resets the device before
 * emptying the log, so a test sees just what it causes itself. Teardown resets the global screen
 * and popup state, which outlives the fixture's own members.
 */
#pragma once

// Two screens on a recording device, with dialogs and screens that write what happens to
// them into one log, so that tests can check the order of leave, hide and enter.

#include "gfx/RecordingDevice.h"
#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/GuiServices.h"
#include "ui/RkScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace screentest {

inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

class LoggingDialog : public CDXUTDialog {
public:
    explicit LoggingDialog(std::string name) : name(std::move(name)) {}
    void setVisible(bool visible) override
    {
        // The entry is written before the base class acts, so it comes ahead of anything the base
        // call logs in turn, and it appears even when the visibility does not change.
        Log().push_back((visible ? "show " : "hide ") + name);
        CDXUTDialog::setVisible(visible);
    }
    std::string name;
};

class TestScreen : public RkScreen {
public:
    explicit TestScreen(std::string name) : name(std::move(name)) {}
    HRESULT onDeviceCreated(gfx::Device*) override { return log("created", createdResult); }
    HRESULT onDeviceReset() override { return log("reset", S_OK); }
    HRESULT onDeviceLost() override { return log("lost", S_OK); }
    HRESULT onDeviceDestroyed() override { return log("destroyed", S_OK); }
    HRESULT createUi() override { return log("createUi", S_OK); }
    void onEnter() override { log("enter", S_OK); }
    void onLeave() override { log("leave", S_OK); }
    void onGuiEvent(UINT event, int id, CDXUTControl*, uintptr_t) override
    {
        Log().push_back("event " + name + " " + std::to_string(event) + " " + std::to_string(id));
    }
    bool alphaAt(double now, uint8_t* alpha) const { return bannerAlphaAt(now, alpha); }

    std::string name;
    // Set this to a failing code before the device is created to make onDeviceCreated fail; the
    // call is still logged.
    HRESULT createdResult = S_OK;

private:
    HRESULT log(const char* what, HRESULT hr)
    {
        Log().push_back(std::string(what) + " " + name);
        return hr;
    }
};

inline std::vector<ScreenCursor>& Cursors()
{
    static std::vector<ScreenCursor> cursors;
    return cursors;
}
inline void RecordCursor(ScreenCursor c) { Cursors().push_back(c); }

// Screens A and B, initialised, on a recording device; A's dialog a1 and popups p1, p2; B's b1.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiServices services;
        services.playEffect = [](int) {};
        services.playMusic = [](int, bool, bool) {};
        services.setCapture = [] {};
        services.releaseCapture = [] {};
        GuiSetServices(services);
        SetScreenCursorSetter(&RecordCursor);
        // The cursor list is a function static shared by the whole test program, so it has to be
        // emptied for each test.
        Cursors().clear();
        // A failed ASSERT leaves SetUp at once; the test body is then skipped, but TearDown still
        // runs.
        ASSERT_EQ(S_OK, a.init());
        ASSERT_EQ(S_OK, b.init());
        for (LoggingDialog* d : {&a1, &p1, &p2, &b1}) {
            d->Init(gDialogResourceManager);
            d->setSize(200, 100);
        }
        a.addDialog(&a1);
        a.addDialog(&p1);
        a.addDialog(&p2);
        b.addDialog(&b1);
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(&device));
        Log().clear();
    }

    void TearDown() override
    {
        EndWait();
        CDXUTDialog::clearFocus();
        gPopupQueue.clear();
        // The current screen may be one of the fixture's members, so the global pointer is dropped
        // before they are destroyed.
        gCurrentScreen = nullptr;
        ScreensOnDeviceLost();
        ScreensOnDeviceDestroyed();
        a.shutdown();
        gScreenList.clear();
        SetScreenCursorSetter(nullptr);
        SetMinimizeRestoreHandler(nullptr);
        GuiResetServices();
    }

    LRESULT mouse(UINT message, int x, int y) { return ScreenMsgProc(nullptr, message, 0, MAKELPARAM(x, y)); }
    void click(int x, int y)
    {
        // The press carries MK_LBUTTON and the release does not, since the button is already up
        // when the release message is sent.
        ScreenMsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ScreenMsgProc(nullptr, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }

    gfx::RecordingDevice device;
    TestScreen a{"A"};
    TestScreen b{"B"};
    LoggingDialog a1{"a1"}, p1{"p1"}, p2{"p2"}, b1{"b1"};
};

} // namespace screentest
