#pragma once

// The offscreen GL context and device of a 1024x768 frame for screens drawn for real.

#include "gfx/GLDevice.h"
#include "gfx/Image.h"
#include "gfx/OffscreenContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace screentest {

// The GL frame; the data folder is where the tests run.
struct GLFrame {
    GLFrame()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("KORVANA_DATA_DIR", std::filesystem::current_path().c_str(), 0);
        context = std::make_unique<gfx::OffscreenContext>(1024, 768);
        if (!context->ok() || !context->makeCurrent())
            return;
        device = gfx::CreateGLDevice(1024, 768, &error);
    }
    bool ok() const { return device != nullptr; }
    gfx::Image read()
    {
        gfx::Image image;
        EXPECT_EQ(device->readPixels(&image), S_OK);
        return image;
    }

    std::string error;
    std::unique_ptr<gfx::OffscreenContext> context;
    std::unique_ptr<gfx::GLDevice> device;
};

} // namespace screentest
