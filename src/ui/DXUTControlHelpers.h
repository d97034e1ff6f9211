// Small pieces the controls share; internal to the GUI toolkit.
#pragma once

#include "platform/WinTypes.h"
#include "ui/DXUTElement.h"

namespace gui_detail {

// Half-open, as hit tests on adjacent rectangles must not both claim a shared edge.
inline bool InRect(const RECT& r, POINT pt)
{
    return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

// The look a control blends toward, strongest condition first.
inline ControlState PickControlState(bool visible, bool enabled, bool pressed, bool mouseOver, bool focus)
{
    if (!visible)
        return ControlState::Hidden;
    if (!enabled)
        return ControlState::Disabled;
    if (pressed)
        return ControlState::Pressed;
    if (mouseOver)
        return ControlState::MouseOver;
    if (focus)
        return ControlState::Focus;
    return ControlState::Normal;
}

} // namespace gui_detail
