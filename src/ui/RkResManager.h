#pragma once

// A dialog resource manager that also knows the pictures of the framework's buttons, one
// per button state, and keeps the result of the last device hook.

#include "ui/DXUTElement.h"

#include <array>
#include <string>

class RkResManager : public CDXUTDialogResourceManager {
public:
    static constexpr int kButtonImageCount = 5;

    RkResManager();

    HRESULT onCreateDevice(GuiDevice* device) override;
    HRESULT onResetDevice() override;

    // Normal, hot, pressed (the normal picture again), disabled, and an unused fifth (empty).
    const std::wstring& buttonImage(int index) const;
    HRESULT lastResult() const { return m_result; }

private:
    std::array<std::wstring, kButtonImageCount> m_buttonImages;
    HRESULT m_result = S_OK;
};
