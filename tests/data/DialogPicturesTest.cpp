// Dialog background pictures cover what lies behind them.

#include "gfx/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(DialogPictures, PanelsAreOpaqueInside)
{
    const char* dir = std::getenv("KORVANA_DATA_DIR");
    const std::string art = std::string(dir ? dir : ".") + "/Art/";
    for (const char* name : {"bgLogin.png", "bgEnterLobby.png", "bgOptions.png", "bgCameraSelection.png",
                             "bgGameSetup.png", "bgDetails.png", "bgBet.png", "bgPopup.png", "bgGameOver.png"}) {
        gfx::Image image;
        ASSERT_EQ(S_OK, gfx::LoadImageFile(art + name, &image)) << name;
        // Inside the rounded frame (its corners may fade out).
        int seeThrough = 0;
        for (UINT y = 20; y + 20 < image.height; ++y)
            for (UINT x = 20; x + 20 < image.width; ++x)
                seeThrough += (image.at(x, y) >> 24) < 0xFF;
        EXPECT_EQ(seeThrough, 0) << name;
    }
}
