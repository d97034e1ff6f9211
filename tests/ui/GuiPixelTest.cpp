// Dialogs drawn with a skin on a real GL context (SDL's offscreen driver), read
// back and checked pixel by pixel. The skin is a fixture with flat colours, so the
// state tints are what the pixels show.

#include "TestSkip.h"
#include "GuiTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/Image.h"
#include "gfx/OffscreenContext.h"
#include "platform/DataPath.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using gfx::D3DCOLOR;

// An uncompressed 32-bit DDS of one level.
void writeDds(const fs::path& path, const gfx::Image& image)
{
    // The 31 words are the 124 header bytes that follow the four-byte magic, so index n sits at
    // byte 4n of the header. Fields not set below stay zero, the mip count among them.
    uint32_t header[31] = {};
    header[0] = 124;                               // size
    header[1] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;    // caps, height, width, pitch, pixel format
    header[2] = image.height;
    header[3] = image.width;
    header[4] = image.width * 4;
    header[18] = 32;                               // pixel format size
    header[19] = 0x40 | 0x1;                       // RGB with alpha
    header[21] = 32;
    // The masks describe a D3DCOLOR held in a little-endian 32-bit word: red in bits 16 to 23,
    // alpha on top. They match the memory layout of the pixels, so the rows can be written below
    // without swapping channels.
    header[22] = 0x00ff0000;
    header[23] = 0x0000ff00;
    header[24] = 0x000000ff;
    header[25] = 0xff000000;
    header[26] = 0x1000;                           // texture
    std::ofstream out(path, std::ios::binary);
    out.write("DDS ", 4);
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              static_cast<std::streamsize>(image.pixels.size() * sizeof(uint32_t)));
}

gfx::Image solid(UINT w, UINT h, D3DCOLOR color)
{
    gfx::Image image;
    image.width = w;
    image.height = h;
    // The cast widens the first factor, so the product is computed as size_t and not in 32 bits.
    image.pixels.assign(static_cast<size_t>(w) * h, color);
    return image;
}

// Gives a test its own GL context, device, resource manager and a dialog as large as the window. A
// test adds controls, draws with frame() and compares points with expectColor(). A derived fixture
// can override fixtureSkin() to draw with another skin; SetUp and TearDown both ask it, so its
// answer has to stay the same during a test.
class PixelTest : public ::testing::Test {
protected:
    // The fixture skin; the real game data otherwise.
    virtual bool fixtureSkin() const { return true; }

    void SetUp() override
    {
        world.install();
        // The data folder has to be switched before the dialog is initialised, or the skin would
        // be looked up in the folder that was set before.
        if (fixtureSkin())
            makeFixtureData();
        context = std::make_unique<gfx::OffscreenContext>(1024, 768);
        if (!context->ok() || !context->makeCurrent())
            KORVANA_SKIP_FOR_MISSING("no GL context: " << context->error());
        std::string error;
        device = gfx::CreateGLDevice(1024, 768, &error);
        ASSERT_NE(nullptr, device) << error;
        ASSERT_EQ(S_OK, manager.onCreateDevice(device.get()));
        ASSERT_EQ(S_OK, manager.onResetDevice());
        dialog = std::make_unique<CDXUTDialog>();
        dialog->Init(&manager, false);
        dialog->setVisible(true);
        dialog->setSize(1024, 768);
    }

    void makeFixtureData()
    {
        // The process id keeps test processes that run side by side from writing into, or
        // deleting, each other's folder.
        dataDir = fs::temp_directory_path() / ("korvana_gui_pixels_" + std::to_string(::getpid()));
        fs::create_directories(dataDir / "Art");
        // The whole skin is opaque white: what a control shows is its element's tint.
        writeDds(dataDir / "Art" / "texDXUT_0.dds", solid(256, 256, 0xffffffff));
        gfx::WritePng((dataDir / "Art" / "texDXUT_1.png").string(), solid(64, 64, 0xffffffff));
        const char* old = std::getenv("KORVANA_DATA_DIR");
        // The value is copied at once because the setenv below may invalidate the pointer getenv
        // returned.
        oldDataDir = old ? old : "";
        setenv("KORVANA_DATA_DIR", dataDir.c_str(), 1);
    }

    void TearDown() override
    {
        // googletest calls this even when SetUp stopped early, so the dialog, the device and the
        // context may still be null here.
        CDXUTDialog::clearFocus();
        // Teardown runs against the order of creation: the dialog was initialised with the
        // manager's address, the manager holds objects of the device, and the device needs its GL
        // context until it is gone.
        dialog.reset();
        manager.onLostDevice();
        manager.onDestroyDevice();
        device.reset();
        context.reset();
        if (fixtureSkin()) {
            // An empty string stands for a variable that was not set, so the variable is removed
            // and not set to an empty value.
            if (oldDataDir.empty())
                unsetenv("KORVANA_DATA_DIR");
            else
                setenv("KORVANA_DATA_DIR", oldDataDir.c_str(), 1);
            // With an error code remove_all reports a failure without throwing, so a leftover
            // folder does not fail the test.
            std::error_code ec;
            fs::remove_all(dataDir, ec);
        }
        GuiResetServices();
    }

    // Several frames so that the fading colours settle, then the picture.
    gfx::Image frame(int frames = 1, float elapsed = 1.0f)
    {
        for (int i = 0; i < frames; ++i) {
            device->beginScene();
            device->clear(gfx::CLEAR_TARGET | gfx::CLEAR_ZBUFFER, 0xff000000, 1.0f);
            dialog->onRender(elapsed);
            device->endScene();
        }
        gfx::Image image;
        // A non-fatal check, because googletest's fatal ones compile only in functions that return
        // void.
        EXPECT_EQ(S_OK, device->readPixels(&image));
        return image;
    }

    static void expectColor(const gfx::Image& image, int x, int y, D3DCOLOR expected, int tolerance,
                            const char* what)
    {
        D3DCOLOR got = image.at(static_cast<UINT>(x), static_cast<UINT>(y));
        // Red, green and blue are compared one by one, each within the tolerance; alpha is left
        // out.
        for (int shift : {16, 8, 0}) {
            int a = static_cast<int>((got >> shift) & 0xff), b = static_cast<int>((expected >> shift) & 0xff);
            EXPECT_NEAR(b, a, tolerance) << what << " at " << x << "," << y << std::hex << " got 0x" << got
                                         << " expected 0x" << expected;
        }
    }

    FakeWorld world;
    fs::path dataDir;
    std::string oldDataDir;
    std::unique_ptr<gfx::OffscreenContext> context;
    std::unique_ptr<gfx::GLDevice> device;
    CDXUTDialogResourceManager manager;
    std::unique_ptr<CDXUTDialog> dialog;
};

// White skin x tint over black: the tint's colour scaled by its alpha.
D3DCOLOR overBlack(D3DCOLOR tint)
{
    // Adding 127 before dividing by 255 rounds to the nearest value. For 0xc86496ff the alpha is
    // 200, so red 100 becomes 20127 / 255 = 78, green 150 becomes 118 and blue 255 becomes 200.
    unsigned a = (tint >> 24) & 0xff;
    auto ch = [&](int shift) { return (((tint >> shift) & 0xff) * a + 127) / 255; };
    return gfx::D3DCOLOR_XRGB(ch(16), ch(8), ch(0));
}

TEST_F(PixelTest, ButtonInEachState)
{
    CDXUTButton* normal = nullptr;
    CDXUTButton* hovered = nullptr;
    CDXUTButton* pressed = nullptr;
    CDXUTButton* disabled = nullptr;
    dialog->addButton(1, L"", 100, 100, 136, 54, 0, false, &normal);
    dialog->addButton(2, L"", 300, 100, 136, 54, 0, false, &hovered);
    dialog->addButton(3, L"", 500, 100, 136, 54, 0, false, &pressed);
    dialog->addButton(4, L"", 700, 100, 136, 54, 0, false, &disabled);
    disabled->setEnabled(false);
    // The order of messages sets up two states for one picture. Button 3 is pressed with the
    // pointer on it and gets no button-up, then the pointer moves back to button 2, which leaves 3
    // held down and 2 hovered.
    dialog->msgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(350, 120));
    dialog->msgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(550, 120));
    dialog->msgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(550, 120));
    dialog->msgProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(350, 120));

    gfx::Image image = frame(3);
    // Normal: face tint 0xc86496ff, the fill layer is transparent.
    expectColor(image, 160, 130, overBlack(0xc86496ff), 3, "normal");
    // Hovered: white face under a 0xa0ffffff layer: white. Drawn 1 left and 2 up.
    expectColor(image, 360, 130, 0xffffffff, 3, "hovered");
    // This is near the bottom-right corner of the unmoved button, which spans x 300 to 435 and y
    // 100 to 153. Shifted by 1 left and 2 up it ends at x 434 and y 151, so the point shows the
    // black clear colour.
    expectColor(image, 300 + 135, 100 + 52, 0xff000000, 3, "hovered right edge moved");
    // Pressed: face 0xe6ffffff, then 0x3c000000 over it. Drawn 1 right and 2 down.
    D3DCOLOR face = overBlack(0xe6ffffff);
    // Black at alpha 60 leaves 195/255 of what lies under it: the face value 230 becomes (230 *
    // 195 + 127) / 255 = 176.
    unsigned dark = ((face & 0xff) * (255 - 0x3c) + 127) / 255;
    expectColor(image, 560, 130, gfx::D3DCOLOR_XRGB(dark, dark, dark), 3, "pressed");
    expectColor(image, 500, 100, 0xff000000, 3, "pressed top-left moved away");
    // Disabled: both layers 0xc8808080.
    D3DCOLOR grey1 = overBlack(0xc8808080);
    unsigned g1 = grey1 & 0xff;
    // The same grey is blended twice. The first layer over black gives 100, the second gives (128
    // * 200 + 100 * 55 + 127) / 255 = 122.
    unsigned g2 = (0x80 * 0xc8 + g1 * (255 - 0xc8) + 127) / 255;
    expectColor(image, 760, 130, gfx::D3DCOLOR_XRGB(g2, g2, g2), 3, "disabled");
    // Nothing outside the buttons.
    expectColor(image, 50, 50, 0xff000000, 0, "background");
}

TEST_F(PixelTest, EditBoxWithTextAndCaret)
{
    CDXUTEditBox* edit = nullptr;
    dialog->enableKeyboardInput(true);
    dialog->addEditBox(1, L"Korvana", 100, 300, 300, 40, false, &edit);
    CDXUTDialog::requestFocus(edit);
    // The blink is restarted right before drawing so that the picture is taken while the caret is
    // showing.
    edit->resetCaretBlink();
    gfx::Image image = frame(3);

    const RECT& text = edit->getTextRect();
    // The field is white (skin x white tint).
    expectColor(image, text.right - 5, text.top + 2, 0xffffffff, 2, "field");
    // Dark glyph pixels in the left part of the text area.
    int dark = 0;
    for (int y = text.top; y < text.bottom; ++y)
        for (int x = text.left; x < text.left + 60; ++x)
            dark += (image.at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0xff) < 0x60;
    EXPECT_GT(dark, 20);
    // The caret: a black bar two pixels wide behind the last character.
    int caretX = 0;
    // The position comes from the edit box's own text buffer, so the check does not depend on the
    // glyph widths of the installed font.
    edit->getBuffer().cpToX(edit->getCaret(), false, &caretX);
    int x = text.left + caretX;
    for (int y = text.top + 1; y < text.bottom - 1; y += 4)
        expectColor(image, x, y, 0xff000000, 8, "caret");
    expectColor(image, x + 3, (text.top + text.bottom) / 2, 0xffffffff, 8, "right of caret");
}

TEST_F(PixelTest, BackgroundImageCoversTheDialog)
{
    // The picture is 32 pixels square and the dialog 300 by 100, so the bottom-right check passes
    // only if the picture is stretched over the dialog.
    gfx::WritePng((dataDir / "Art" / "bgTest.png").string(), solid(32, 32, 0xff20c040));
    dialog->setLocation(200, 150);
    dialog->setSize(300, 100);
    dialog->setBackgroundImage(L"Art\\bgTest.png");
    gfx::Image image = frame();
    expectColor(image, 210, 160, 0xff20c040, 2, "inside, top-left");
    expectColor(image, 490, 240, 0xff20c040, 2, "inside, bottom-right");
    expectColor(image, 199, 160, 0xff000000, 0, "left of it");
    expectColor(image, 350, 251, 0xff000000, 0, "below it");
}

// The game's own skin, as the data build makes it.
class GameSkinPixelTest : public PixelTest {
protected:
    bool fixtureSkin() const override { return false; }

    void SetUp() override
    {
        // The data build puts the skin beside the programs; the tests run there.
        if (!fs::exists(platform::DataPath("Art/texDXUT_0.dds"))) {
            if (!fs::exists("Art/texDXUT_0.dds"))
                KORVANA_SKIP_FOR_MISSING("no game data here");
            const char* old = std::getenv("KORVANA_DATA_DIR");
            savedDataDir = old ? old : "";
            restoreDataDir = true;
            setenv("KORVANA_DATA_DIR", fs::current_path().c_str(), 1);
        }
        // The base SetUp comes last because it loads the skin, and the data folder must be settled
        // by then.
        PixelTest::SetUp();
    }
    void TearDown() override
    {
        PixelTest::TearDown();
        // The flag is needed beside the saved string: an empty string alone could not tell an
        // untouched variable from one that was unset before SetUp changed it.
        if (restoreDataDir) {
            if (savedDataDir.empty())
                unsetenv("KORVANA_DATA_DIR");
            else
                setenv("KORVANA_DATA_DIR", savedDataDir.c_str(), 1);
        }
    }
    bool restoreDataDir = false;
    std::string savedDataDir;
};

TEST_F(GameSkinPixelTest, EveryControlTypeDrawsSomething)
{
    CDXUTButton* button = nullptr;
    CDXUTCheckBox* check = nullptr;
    CDXUTEditBox* edit = nullptr;
    CDXUTComboBox* combo = nullptr;
    CDXUTListBox* list = nullptr;
    dialog->addButton(1, L"Play", 50, 50, 200, 50, 0, false, &button);
    dialog->addCheckBox(2, L"Sound", 50, 150, 200, 30, true, 0, false, &check);
    dialog->addEditBox(3, L"Player_1", 50, 250, 250, 40, false, &edit);
    dialog->addComboBox(4, 50, 350, 250, 36, 0, false, &combo);
    combo->addItem(L"Large court", 1);
    dialog->addListBox(5, 400, 50, 300, 200, 0, &list);
    list->addItem(L"Lobby one", 1);
    gfx::Image image = frame(3);
    struct Area {
        const char* what;
        RECT r;
    } areas[] = {{"button", {50, 50, 250, 100}},
                 {"check box", {50, 150, 80, 180}},
                 {"edit box", {50, 250, 300, 290}},
                 {"combo box", {50, 350, 300, 386}},
                 {"list box", {400, 50, 700, 250}}};
    // Every second pixel in both directions is sampled, and more than half must be lit. The check
    // box area covers just its 30 by 30 box, so 225 samples are taken and at least 113 must not be
    // black.
    for (const Area& a : areas) {
        int lit = 0, total = 0;
        for (LONG y = a.r.top; y < a.r.bottom; y += 2)
            for (LONG x = a.r.left; x < a.r.right; x += 2, ++total)
                lit += (image.at(static_cast<UINT>(x), static_cast<UINT>(y)) & 0x00ffffff) != 0;
        EXPECT_GT(lit, total / 2) << a.what;
    }
}

} // namespace
