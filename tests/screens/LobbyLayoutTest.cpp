// The lobby's controls against its real background pictures: every label stays readable
// where the screen puts it.

#include "LobbyTestSupport.h"

#include "gfx/GLDevice.h"
#include "gfx/Image.h"
#include "gfx/OffscreenContext.h"
#include "platform/DataPath.h"

#include <algorithm>

using namespace lobbytest;

namespace {

// Weighted brightness of a packed colour on a scale of 0 to 1: red comes from bits 16 to 23, green
// from 8 to 15, blue from the lowest eight. The weights add up to 1, so white gives 1 and pure
// green 0.587; alpha plays no part.
float Luma(gfx::D3DCOLOR c)
{
    const float r = ((c >> 16) & 0xFF) / 255.0f, g = ((c >> 8) & 0xFF) / 255.0f, b = (c & 0xFF) / 255.0f;
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

struct Area {
    int x0, y0, x1, y1;  // x1, y1 past the end
};

// Control positions are relative to their dialog, so the dialog's location is added to reach
// picture pixels. A control at x 10, 80 wide, in a dialog at x 100 covers 110 up to but not
// including 190.
Area Place(const CDXUTControl* c)
{
    const POINT at = c->getDialog()->getLocation();
    return Area{at.x + c->getX(), at.y + c->getY(), at.x + c->getX() + c->getWidth(),
                at.y + c->getY() + c->getHeight()};
}

// The area is cut to the picture first, so parts outside it count as nothing.
int BrightPixels(const gfx::Image& image, const Area& a, float above)
{
    int n = 0;
    for (int y = std::max(0, a.y0); y < std::min<int>(image.height, a.y1); ++y)
        for (int x = std::max(0, a.x0); x < std::min<int>(image.width, a.x1); ++x)
            n += Luma(image.at(UINT(x), UINT(y))) > above;
    return n;
}

// Does not cut the area to the picture as BrightPixels does: callers must pass one that lies
// inside. An empty area gives 0 instead of a division by zero.
float MeanLuma(const gfx::Image& image, const Area& a)
{
    float sum = 0;
    int n = 0;
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = a.x0; x < a.x1; ++x, ++n)
            sum += Luma(image.at(UINT(x), UINT(y)));
    return n ? sum / n : 0;
}

class LobbyLayoutTest : public LobbyTest {
protected:
    // A picture of the wrong size fails the test but is left out of the result, so the pixel loops
    // run on 1024 by 768 pictures only.
    std::vector<gfx::Image> backgrounds()
    {
        std::vector<gfx::Image> out;
        for (const char* name : {"Art\\bgLobby0.jpg", "Art\\bgLobby0-b.jpg"}) {
            gfx::Image image;
            EXPECT_EQ(S_OK, gfx::LoadImageFile(platform::DataPath(name), &image)) << name;
            EXPECT_EQ(image.width, 1024u);
            EXPECT_EQ(image.height, 768u);
            if (image.width == 1024 && image.height == 768)
                out.push_back(std::move(image));
        }
        return out;
    }
};

}  // namespace

TEST_F(LobbyLayoutTest, TheGamesCaptionIsClearOfTheTitlePicture)
{
    enterWithPlayers();
    CDXUTStatic* games = lobby->mainDialog().getStatic(0);
    ASSERT_NE(games, nullptr);
    ASSERT_EQ(games->getText(), std::wstring(L"GAMES"));
    const Area caption = Place(games);
    // Both checks share the threshold 0.35. The first shows that it does pick out the title,
    // without which the second would also pass on a blank picture.
    for (const gfx::Image& image : backgrounds()) {
        // The title's letters are the bright pixels of the dark top bar (a star is a few pixels).
        EXPECT_GT(BrightPixels(image, Area{0, 0, 1024, 54}, 0.35f), 300) << "the title is drawn";
        EXPECT_LT(BrightPixels(image, caption, 0.35f), 12) << "title letters under the GAMES caption";
    }
}

TEST_F(LobbyLayoutTest, MessageTabsHaveALightGroundForTheirBlackTextAndTheChatInputAField)
{
    enterWithPlayers();
    const std::vector<gfx::Image> images = backgrounds();
    for (int id : {ScrnLobby::kAllMsgs, ScrnLobby::kMyMsgs}) {
        CDXUTRadioButton* tab = lobby->mainDialog().getRadioButton(id);
        ASSERT_NE(tab, nullptr);
        Area text = Place(tab);
        text.x0 += tab->getHeight();  // right of the button's picture
        for (const gfx::Image& image : images)
            EXPECT_GT(MeanLuma(image, text), 0.6f) << "tab " << id;
    }
    CDXUTEditBox* edit = lobby->chatDialog().getEditBox(ScrnLobby::kChatEdit);
    ASSERT_NE(edit, nullptr);
    const Area field = Place(edit);
    for (const gfx::Image& image : images) {
        // A bright rim around a dark slot.
        const float rim = (MeanLuma(image, Area{field.x0 - 2, field.y0 - 2, field.x1 + 2, field.y0 + 1}) +
                           MeanLuma(image, Area{field.x0 - 2, field.y1 - 1, field.x1 + 2, field.y1 + 2})) / 2;
        // Starts 8 pixels in to keep the rim out of the mean. A field 24 high leaves 8 rows, while
        // one of 16 or less would leave none and read as 0.
        const float inside = MeanLuma(image, Area{field.x0 + 8, field.y0 + 8, field.x1 - 8, field.y1 - 8});
        EXPECT_GT(rim, 0.35f);
        EXPECT_GT(rim - inside, 0.25f);
    }
}

// Draws the lobby with a few chat lines to a picture, for looking at by hand:
// KORVANA_SHOT=/path/lobby.png
TEST_F(LobbyLayoutTest, PictureOnRequest)
{
    const char* path = std::getenv("KORVANA_SHOT");
    if (!path)
        GTEST_SKIP() << "set KORVANA_SHOT to a PNG path";
    gfx::OffscreenContext context(1024, 768);
    ASSERT_TRUE(context.ok() && context.makeCurrent()) << context.error();
    std::string error;
    std::unique_ptr<gfx::GLDevice> gl = gfx::CreateGLDevice(1024, 768, &error);
    ASSERT_NE(gl, nullptr) << error;
    // The screens still hold resources of the fixture's recording device, so these are given up
    // before the GL device takes over.
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    ASSERT_EQ(S_OK, ScreensOnDeviceCreated(gl.get()));
    ASSERT_EQ(S_OK, ScreensOnDeviceReset(gl.get()));
    enterWithPlayers();
    lobby->addChatLine(11, L"hello there", true, false);
    lobby->addChatLine(12, L"anyone for a match?", true, false);
    gfx::Image image;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(S_OK, lobby->renderFrame(0.016f));
    ASSERT_EQ(S_OK, gl->readPixels(&image));
    EXPECT_TRUE(gfx::WritePng(path, image));
    // The GL device is a local that dies with this body, while TearDown still releases device
    // resources. The screens therefore go back to the recording device first.
    ScreensOnDeviceLost();
    ScreensOnDeviceDestroyed();
    ASSERT_EQ(S_OK, ScreensOnDeviceCreated(&device));
}
