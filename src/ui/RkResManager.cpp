/*
 * Runs the base manager's device hooks while keeping their latest result, and looks up button
 * pictures by state index.
 */
#include "ui/RkResManager.h"

#include <stdexcept>

RkResManager::RkResManager()
    : m_buttonImages{L"Art\\btn_normal.png", L"Art\\btn_hot.png", L"Art\\btn_normal.png", L"Art\\btn_disabled.png",
                     L""}
{
}

HRESULT RkResManager::onCreateDevice(GuiDevice* device)
{
    m_result = CDXUTDialogResourceManager::onCreateDevice(device);
    return m_result;
}

HRESULT RkResManager::onResetDevice()
{
    m_result = CDXUTDialogResourceManager::onResetDevice();
    return m_result;
}

const std::wstring& RkResManager::buttonImage(int index) const
{
    // Valid indexes are 0 to 4; index 4 passes the check and gives the empty string.
    if (index < 0 || index >= kButtonImageCount)
        throw std::invalid_argument("button image index out of range");
    return m_buttonImages[static_cast<size_t>(index)];
}
