#pragma once

// One dialog on the host screen, drawn on the offscreen GL context with the real data files
// and fonts.

#include "ScreensTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/Image.h"
#include "gfx/OffscreenContext.h"

namespace scrtest {

template <class D>
class GLDialogTest : public ScreensTest {
protected:
    void SetUp() override
    {
        setenv("KORVANA_DATA_DIR", std::filesystem::current_path().c_str(), 0);
        ScreensTest::SetUp();
        ASSERT_TRUE(context.ok()) << context.error();
        ASSERT_TRUE(context.makeCurrent());
        std::string error;
        gl = gfx::CreateGLDevice(1024, 768, &error);
        ASSERT_NE(gl, nullptr) << error;
        host_(dialog);
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(gl.get()));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(gl.get()));
        host.activate();
    }
    void TearDown() override
    {
        ScreensOnDeviceLost();
        ScreensOnDeviceDestroyed();
        ScreensTest::TearDown();
    }
    gfx::Image frame()
    {
        gfx::Image image;
        EXPECT_EQ(S_OK, RenderCurrentScreen(0.016f));
        EXPECT_EQ(gl->readPixels(&image), S_OK);
        return image;
    }
    // Width and height of a text as a static of the dialog wraps it in its font slot.
    struct TextBox {
        int width = 0, height = 0;
    };
    TextBox wrapped(int fontSlot, const std::wstring& text, int width)
    {
        FontNode* font = dialog.getFontNode(fontSlot);
        EXPECT_TRUE(font && font->font);
        if (!font || !font->font)
            return TextBox{};
        RECT r{0, 0, width, 0};
        font->font->drawText(nullptr, text.c_str(), -1, &r, gfx::DT_CALCRECT | gfx::DT_WORDBREAK, 0);
        return TextBox{r.right - r.left, r.bottom - r.top};
    }
    gfx::OffscreenContext context{1024, 768};
    std::unique_ptr<gfx::GLDevice> gl;
    D dialog;
};

} // namespace scrtest
