// The lobby's player banner on the offscreen GL context: its LCD-face texts reach the
// pixels as words (no character of them is a missing glyph), and the frame is kept as a
// picture in the test home.

#include "GLFrame.h"
#include "LobbyTestSupport.h"

using namespace lobbytest;

namespace {

// The lobby screen of the lobby tests, its device events moved to the GL device.
class BannerPixels : public LobbyTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ok()) << gl.error;
        LobbyTest::SetUp();
        ScreensOnDeviceLost();
        ScreensOnDeviceDestroyed();
        ASSERT_EQ(S_OK, ScreensOnDeviceCreated(gl.device.get()));
        ASSERT_EQ(S_OK, ScreensOnDeviceReset(gl.device.get()));
    }
    screentest::GLFrame gl;
};

TEST_F(BannerPixels, TheBannerWritesItsTextsInTheLcdFace)
{
    lobby->enterLobby(3, false);
    PlayerData ann = Player(11);
    ann.experience = 1234;
    ann.level = 5;
    ann.power = 10;
    ann.size = 20;
    ann.dexterity = 30;
    ann.dailyCoins = Coin(15000);
    ann.storedCoins = Coin(9999);
    ann.experienceRank = 17;
    ann.toNextLevel = 66;
    lobby->addPlayer("Ren\xe9" "e_99", ann, TNL::IPAddress{});
    lobby->addPlayer("Me", Player(kMe), TNL::IPAddress{});
    DlgBanner& banner = lobby->playerBanner();
    banner.showPlayer(lobby->findPlayer(11));
    ASSERT_TRUE(banner.getVisible());

    // Every character the banner shows is one of the face's own or of its linked face.
    for (int id : {DlgBanner::kName, DlgBanner::kSkills, DlgBanner::kCoins, DlgBanner::kDailyStored}) {
        CDXUTStatic* s = banner.getStatic(id);
        ASSERT_NE(s, nullptr);
        FontNode* node = banner.getFontNode(UINT(s->getElement(0)->iFont));
        ASSERT_TRUE(node && node->font);
        EXPECT_EQ(node->face, L"LCD");
        for (wchar_t c : s->getText()) {
            EXPECT_TRUE(node->font->hasGlyph(c)) << int(c);
        }
    }
    EXPECT_EQ(banner.getStatic(DlgBanner::kName)->getText(), L"Ren\u00e9e_99");

    for (int i = 0; i < 30; ++i)
        banner.onRender(0.05f);
    gl.device->clear(gfx::CLEAR_TARGET, 0xff000000, 1.0f);
    banner.onRender(0.05f);
    const gfx::Image image = gl.read();
    gfx::WritePng(std::string(KORVANA_TEST_HOME) + "/player-banner.png", image);

    // The name line and the coin lines leave ink inside the banner.
    auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += (image.at(UINT(x), UINT(y)) & 0x00ffffff) != 0;
        return n;
    };
    const POINT at = banner.getLocation();
    EXPECT_GT(ink(at.x + 5, at.y + 6, at.x + 175, at.y + 34), 100) << "the name";
    EXPECT_GT(ink(at.x + 445, at.y + 50, at.x + 545, at.y + 90), 50) << "the coins";

}

} // namespace
