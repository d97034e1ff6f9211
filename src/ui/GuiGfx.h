#pragma once

// What the GUI toolkit takes from the drawing layer: the device, fonts, textures
// and the sprite, and the DrawText-style format flags.

#include "gfx/Device.h"

using GuiDevice = gfx::Device;
using GuiFont = gfx::Font;
using GuiTexture = gfx::Texture;

using gfx::DT_BOTTOM;
using gfx::DT_CALCRECT;
using gfx::DT_CENTER;
using gfx::DT_LEFT;
using gfx::DT_NOCLIP;
using gfx::DT_RIGHT;
using gfx::DT_SINGLELINE;
using gfx::DT_TOP;
using gfx::DT_VCENTER;
using gfx::DT_WORDBREAK;
