#pragma once

// A match against the computer started by the real engine on the match screen, drawn on
// the offscreen GL context.

#include "DrawnMatch.h"
#include "GLFrame.h"
#include "GameTestSupport.h"

namespace gametest {

// A lobby match against the computer on the GL frame, the match screen current and the
// match begun; every link outside the screen does nothing.
class GLMatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ok()) << gl.error << (gl.context ? gl.context->error() : std::string());
        ASSERT_EQ(S_OK, drawnmatch::Start(gl.device.get(), record, kMe));
    }

    void TearDown() override
    {
        gScrnGame.onLeave();
        gCurrentScreen = nullptr;
        gPopupQueue.clear();
        ReleaseScreens();
    }

    // One frame of the current screen, read back.
    gfx::Image frame()
    {
        EXPECT_EQ(S_OK, RenderCurrentScreen(0.016f));
        return gl.read();
    }

    screentest::GLFrame gl;
    GameRecord record;
};

} // namespace gametest
