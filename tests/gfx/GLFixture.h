/*
 * Gives each GL test a fresh offscreen context with a device on top, and checks at teardown that
 * no GL error is pending. Tests draw through the device, read the result back as one pixel or a
 * whole frame, and judge it with ColorNear, which allows for rounding, or with Ink, which measures
 * dark marks. TempDir needs no GL and serves tests that work with files.
 */
#pragma once

// A real GL device on SDL's offscreen driver, and pixel helpers.

#include "gfx/GLDevice.h"
#include "gfx/OffscreenContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class GLFixture : public ::testing::Test {
protected:
    // The context has to be current before the device is created, because GL calls act on the
    // current context. A failed ASSERT leaves early, so TearDown must cope with a null dev_.
    void SetUp() override
    {
        ctx_ = std::make_unique<gfx::OffscreenContext>(256, 256);
        ASSERT_TRUE(ctx_->ok()) << ctx_->error();
        ASSERT_TRUE(ctx_->makeCurrent());
        std::string error;
        dev_ = gfx::CreateGLDevice(width_, height_, &error);
        ASSERT_NE(dev_, nullptr) << error;
    }
    void TearDown() override
    {
        // Whatever the test did, the device used GL without errors.
        if (dev_ && dev_->onOwnerThread()) {
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        // The device goes before the context it was created on.
        dev_.reset();
        ctx_.reset();
    }

    // Reads back the whole frame for one pixel; to sample several points, call frame() once.
    gfx::D3DCOLOR pixel(int x, int y)
    {
        gfx::Image img;
        EXPECT_EQ(dev_->readPixels(&img), S_OK);
        return img.at(UINT(x), UINT(y));
    }
    gfx::Image frame()
    {
        gfx::Image img;
        EXPECT_EQ(dev_->readPixels(&img), S_OK);
        return img;
    }

    // Plain states for 2D tests: no depth, no culling, no lighting.
    void flat()
    {
        dev_->setRenderState(gfx::RenderState::ZEnable, 0);
        dev_->setRenderState(gfx::RenderState::CullMode, gfx::CULL_NONE);
        dev_->setRenderState(gfx::RenderState::Lighting, 0);
    }

    UINT width_ = 128, height_ = 96;
    std::unique_ptr<gfx::OffscreenContext> ctx_;
    std::unique_ptr<gfx::GLDevice> dev_;
};

// Channel-wise comparison within a tolerance, printing both colours.
inline ::testing::AssertionResult ColorNear(gfx::D3DCOLOR got, gfx::D3DCOLOR want, int tol = 2)
{
    // Alpha counts like the colours: with tol 2, a wanted 0x40 accepts 0x3e but not 0x3d.
    for (int s = 0; s < 32; s += 8) {
        int a = int((got >> s) & 0xff), b = int((want >> s) & 0xff);
        if (std::abs(a - b) > tol) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "got %08x, want %08x", got, want);
            return ::testing::AssertionFailure() << buf;
        }
    }
    return ::testing::AssertionSuccess();
}

// Ink: pixels clearly darker than the white background.
struct InkBox {
    // Starts inverted so the first dark pixel sets all four edges. right and bottom are exclusive:
    // one pixel at (5, 7) gives 5, 7, 6, 8.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};
inline InkBox Ink(const gfx::Image& img, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1)
{
    if (x1 < 0) x1 = int(img.width);
    if (y1 < 0) y1 = int(img.height);
    InkBox b;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (gfx::ColorG(img.at(UINT(x), UINT(y))) < 128) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
                ++b.count;
            }
    return b;
}

// A temporary folder removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/korvana-gfx-XXXXXX";
        // mkdtemp fills in the X's in place, so tmpl must be a writable array.
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};
