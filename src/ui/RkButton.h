#pragma once

// The framework's own button: a push button that takes input like any other but draws
// nothing itself, for places where the picture behind it is the button.

#include "ui/DXUTControls.h"

#include <cstdint>

class RkButton : public CDXUTButton {
public:
    explicit RkButton(CDXUTDialog* dialog = nullptr) : CDXUTButton(dialog) {}

    void render(float) override {}

    int32_t m_extra0 = 0;
    int32_t m_extra1 = 0;
    int32_t m_extra2 = 0;
};
