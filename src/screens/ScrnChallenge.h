#pragma once

// The challenge screen: the two top-score lists of the lobby server, the controls picture of
// the chosen camera mode, "Start Game" for a match against the computer and a way back to the
// lobby.

#include "match/Records.h"
#include "screens/DlgChooseCamera.h"
#include "ui/RkScreen.h"

#include <string>
#include <vector>

class ScrnChallenge : public RkScreen {
public:
    static constexpr int kGotoLobby = 1, kStartGame = 2, kTop100List1 = 3, kTop100List0 = 4, kList1 = 5,
                         kList0 = 6, kNotAvailable = 7, kControlsPicture = 8;

    ScrnChallenge();
    ~ScrnChallenge() override;

    HRESULT onDeviceCreated(gfx::Device*) override { return S_OK; }
    HRESULT onDeviceReset() override { return S_OK; }
    HRESULT onDeviceLost() override { return S_OK; }
    HRESULT onDeviceDestroyed() override { return S_OK; }
    HRESULT renderScene(float) override { return S_OK; }
    void onGuiEvent(UINT event, int controlId, CDXUTControl* control, uintptr_t userData) override;
    HRESULT createUi() override;
    void onEnter() override;
    void onLeave() override {}

    // The lobby connection's handlers (list is a TopScoreData::Type; others are ignored).
    void setPageCount(int32_t list, int32_t count);
    void addScorePage(int32_t list, int32_t page, const std::vector<TopScoreData>& entries);

    void startChallenge();
    void onStartTimeout() {}

    int32_t pageCount(int32_t list) const { return list == 0 ? mPageCount0 : mPageCount1; }
    CDXUTDialog& mainDialog() { return mMain; }
    DlgChooseCamera& cameraChooser() { return mChooseCamera; }
    // The program-wide challenge player record (all zero skills).
    static PlayerData& challengePlayer();

private:
    CDXUTListBox* listBox(int32_t list);

    DlgChooseCamera mChooseCamera;
    CDXUTDialog mMain;
    CDXUTListBox* mList1 = nullptr;
    CDXUTListBox* mList0 = nullptr;
    int32_t mPageCount0 = -1;
    int32_t mPageCount1 = -1;
};

// Lowest two decimal digits with a leading zero: 7 -> "07", 123 -> "23".
std::string FormatFixedDigits(int value);
// One line of a top-score list (list 0 a time of day, list 1 a date).
std::wstring TopScoreLine(int32_t list, int rank, const TopScoreData& entry);
// The controls picture for the current camera mode.
const wchar_t* ControlsPictureForCamera();

extern ScrnChallenge gScrnChallenge;
