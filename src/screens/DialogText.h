#pragma once

#include "ui/DXUTControls.h"
#include "ui/DXUTDialog.h"
#include "ui/RkScreen.h"

namespace screens {

// A static text with its font slot, interface colour and text format, as every
// dialog's control table gives them.
inline CDXUTStatic* AddText(CDXUTDialog& d, int id, const wchar_t* text, int x, int y, int w, int h, UINT font,
                            int color, DWORD format)
{
    CDXUTStatic* s = nullptr;
    d.addStatic(id, text, x, y, w, h, false, &s);
    s->setFont(font);
    s->setTextColor(UiColor(color));
    s->setTextFormat(format);
    return s;
}

} // namespace screens
