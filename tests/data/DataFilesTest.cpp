// Every data file the game loads is in the data folder and opens with the
// loaders the game itself uses.

#include "gfx/Image.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The data folder comes from the environment; when the variable is unset the current directory is
// used, and "Art/paddle.png" becomes "./Art/paddle.png".
std::string DataDir()
{
    const char* dir = std::getenv("KORVANA_DATA_DIR");
    return dir ? dir : ".";
}

std::string InData(const std::string& relative) { return DataDir() + "/" + relative; }

// The per-file tests walk these lists, so a new data file is checked only once its name is added
// to the matching one.
const std::vector<std::string> kPictures = {
    "Art/startscreen.jpg", "Art/bgLogin.png", "Art/bgEnterLobby.png", "Art/bgOptions.png", "Art/credits.png",
    "Art/bgChallengeLobby.jpg", "Art/bgCameraSelection.png", "Art/picBasicControls.png", "Art/picBasicControlsA.png",
    "Art/picBasicControlsB.png", "Art/picCompetitionControls.png", "Art/bgGameSetup.png", "Art/bgDetails.png",
    "Art/bgBet.png", "Art/bgLobby0.jpg", "Art/bgLobby0-b.jpg", "Art/trophy-gold.png", "Art/trophy-silver.png",
    "Art/trophy-bronze.png", "Art/texDXUT_0.dds", "Art/texDXUT_1.png", "Art/bgPopup.png", "Art/bgGameOver.png",
    "Art/bgGame.jpg", "Art/paddle.png", "Art/paddle-opp.png", "Models/tube_texture.png", "Models/hex_texture.png",
    "Models/tube_logo.png", "Models/shadow.png", "Models/tube_end.png", "Models/hex_end.png", "Models/laser_blue.png",
    "Models/laser_red.png", "Models/panel_green.png", "Models/panel_red.png", "Models/ball_space.jpg",
    "Models/ball_blue.png", "Models/ball_soccer.jpg", "Models/ball_melon.jpg", "Art/btn_normal.png",
    "Art/btn_hot.png", "Art/btn_disabled.png"};

const std::vector<std::string> kMeshes = {"Models/launcher.X", "Models/launcher2.X", "Models/background.X",
                                          "Models/chess.X", "Models/box_small.X", "Models/box_big.X", "Models/soccer.X"};

// Effects and music are held to opposite length limits, under two seconds here and at least a
// minute for the tracks, so a sound must go into the right list.
const std::vector<std::string> kEffects = {"Sound/padStrike.wav", "Sound/bounceBot.wav", "Sound/bounceTop.wav",
                                           "Sound/mouseOver.wav", "Sound/mouseClickDef.wav", "Sound/scoreWin.wav",
                                           "Sound/scoreLose.wav", "Sound/coin.wav", "Sound/playerEntry.wav",
                                           "Sound/spin.wav", "Sound/wake.wav"};

const std::vector<std::string> kTracks = {"Sound/intro.mp3", "Sound/lobby.mp3", "Sound/gameWin.mp3",
                                          "Sound/piano.mp3", "Sound/bgm-ingame1.mp3"};

const std::vector<std::string> kFonts = {"Fonts/Gothic.ttf", "Fonts/GothicB.ttf", "Fonts/GothicBI.ttf",
                                         "Fonts/Alger.ttf", "Fonts/FINALNEW.TTF", "Fonts/LCD.ttf"};

} // namespace

TEST(DataFiles, EveryPictureDecodes)
{
    for (const auto& name : kPictures) {
        // Adds the file's name to any failure in this pass of the loop.
        SCOPED_TRACE(name);
        gfx::Image img;
        std::string error;
        // A failed load ends the test here, because the checks below read the decoded image; the
        // loader's own message is printed with it.
        ASSERT_EQ(gfx::LoadImageFile(InData(name), &img, nullptr, {}, &error), S_OK) << error;
        EXPECT_GT(img.width, 0u);
        EXPECT_GT(img.height, 0u);
        // A picture that is one flat colour is a placeholder, not art.
        std::set<gfx::D3DCOLOR> colours(img.pixels.begin(), img.pixels.end());
        // At least five different values are needed. They are compared as whole pixels, so two
        // that differ only in alpha count as two.
        EXPECT_GT(colours.size(), 4u);
    }
}

TEST(DataFiles, SkinCoversTheElementRectangles)
{
    // The control atlas must reach the caption bar; the frame styles reach row 512.
    gfx::Image atlas, frames;
    ASSERT_EQ(gfx::LoadImageFile(InData("Art/texDXUT_0.dds"), &atlas), S_OK);
    ASSERT_EQ(gfx::LoadImageFile(InData("Art/texDXUT_1.png"), &frames), S_OK);
    // These are lower bounds: larger pictures pass, but smaller ones would cut off rectangles that
    // lie near the right or bottom edge.
    EXPECT_GE(atlas.width, 252u);
    EXPECT_GE(atlas.height, 288u);
    EXPECT_GE(frames.width, 485u);
    EXPECT_GE(frames.height, 512u);
    // Caption bar and button face are drawn (not transparent).
    EXPECT_GT(atlas.at(100, 278) >> 24, 200u);
    // The shift leaves the top byte, which is alpha: 201 passes and 200 does not.
    EXPECT_GT(atlas.at(60, 27) >> 24, 200u);
    // The match HUD's pieces: the power meter's tube and charge, both sides' point
    // markers and the emblem are opaque where they are looked at.
    const struct {
        // Names the sampled spot in the failure message; x and y are pixels in the frame picture.
        const char* piece;
        unsigned x, y;
    } hud[] = {{"meter background", 60, 18}, {"meter fill", 60, 54}, {"my marker", 166, 24},
               {"opponent marker", 214, 24}, {"emblem", 272, 25}, {"emblem edge", 250, 25}};
    for (const auto& h : hud)
        EXPECT_GT(frames.at(h.x, h.y) >> 24, 200u) << h.piece;
    // Outside the markers' discs the tiles stay clear, so the court shows between them.
    EXPECT_LT(frames.at(143, 1) >> 24, 40u);
}

TEST(DataFiles, EveryMeshLoadsWithNormalsCoordinatesAndItsTextures)
{
    for (const auto& name : kMeshes) {
        SCOPED_TRACE(name);
        Assimp::Importer importer;
        // The flag only splits polygons into triangles. It generates no normals or texture
        // coordinates, so the ones checked below must come from the file. The importer owns the
        // scene, which is valid only as long as the importer lives.
        const aiScene* scene = importer.ReadFile(InData(name), aiProcess_Triangulate);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_GT(scene->mNumMeshes, 0u);
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh* mesh = scene->mMeshes[m];
            EXPECT_GT(mesh->mNumFaces, 0u);
            EXPECT_TRUE(mesh->HasNormals());
            EXPECT_TRUE(mesh->HasTextureCoords(0));
        }
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            aiString tex;
            // A material without a diffuse texture is passed over, not failed. One that names a
            // texture must have it in the Models folder, whatever folder the test runs from.
            if (scene->mMaterials[i]->GetTexture(aiTextureType_DIFFUSE, 0, &tex) == AI_SUCCESS) {
                std::string texPath = InData("Models/" + std::string(tex.C_Str()));
                gfx::Image img;
                EXPECT_EQ(gfx::LoadImageFile(texPath, &img), S_OK) << texPath;
            }
        }
    }
    // The scene gives the background's twelfth material its glow.
    Assimp::Importer importer;
    const aiScene* background = importer.ReadFile(InData("Models/background.X"), 0);
    ASSERT_NE(background, nullptr);
    EXPECT_GE(background->mNumMaterials, 12u);
}

TEST(DataFiles, EffectsAreShortAndAudible)
{
    for (const auto& name : kEffects) {
        SCOPED_TRACE(name);
        SF_INFO info{};
        SNDFILE* f = sf_open(InData(name).c_str(), SFM_READ, &info);
        // There is no handle after a failed open, so the library is asked with null for the reason
        // of the last failure.
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // A frame holds one sample per channel, so half a second of stereo at 44100 needs 22050 *
        // 2 = 44100 floats. The read below counts in frames, not samples, and relies on this size.
        std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
        EXPECT_EQ(info.samplerate, 44100);
        // Fewer than 88200 frames, which is under two seconds at the rate checked above.
        EXPECT_LT(info.frames, 44100 * 2);
        float peak = 0;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        // Samples are read as floats with full scale at 1, so this asks for at least one peak
        // above a fifth of it.
        EXPECT_GT(peak, 0.2f);
        EXPECT_LE(peak, 1.0f);
    }
}

TEST(DataFiles, MusicTracksLastAMinuteAndAreAudible)
{
    for (const auto& name : kTracks) {
        SCOPED_TRACE(name);
        SF_INFO info{};
        SNDFILE* f = sf_open(InData(name).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, 2);
        std::vector<float> samples(static_cast<size_t>(info.frames) * 2);
        sf_count_t got = sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
        // Uses the number of frames really decoded, not the one the header announces. At 44100 a
        // minute is 2646000 frames.
        EXPECT_GE(got, 60 * info.samplerate);
        double energy = 0;
        for (float s : samples)
            energy += static_cast<double>(s) * s;
        // The root of the mean square measures loudness over the whole track, where a peak would
        // be satisfied by a single click. The sum is kept in double because it adds up millions of
        // small squares.
        EXPECT_GT(std::sqrt(energy / samples.size()), 0.02);
    }
}

TEST(DataFiles, EveryFontOpensAndHasTheGlyphsTheGameShows)
{
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const auto& name : kFonts) {
        SCOPED_TRACE(name);
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(lib, InData(name).c_str(), 0, &face), 0);
        // The display face writes words too: letters of both cases and the punctuation
        // of its texts ("¢" and accents come from its linked face).
        const bool lcd = name == "Fonts/LCD.ttf";
        // FreeType returns glyph index 0 for a character the face does not map, so any other index
        // means that it is there.
        for (char c : std::string(lcd ? "0123456789AZaz:/+*-()." : "AZaz09"))
            EXPECT_NE(FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), 0u) << c;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
}

// The LCD face is written by the generator, not taken from a package: its TrueType tables
// keep the format's sums and sizes (FreeType forgives a wrong one, other readers do not).
TEST(DataFiles, TheGeneratedLcdFaceKeepsTheTrueTypeSums)
{
    std::ifstream in(InData("Fonts/LCD.ttf"), std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header takes 12 bytes, and the readers below index the file without a range check of
    // their own.
    ASSERT_GT(file.size(), 12u);
    // TrueType stores numbers with the high byte first: bytes 01 02 give 0x0102.
    auto u16 = [&](std::size_t at) { return uint32_t(file[at]) << 8 | file[at + 1]; };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    // Adds the range as 32-bit words, high byte first, letting the total wrap. Bytes beyond the
    // length or the end of the file count as zero: 01 02 03 04 05 gives 0x01020304 + 0x05000000 =
    // 0x06020304.
    auto sum = [&](std::size_t at, std::size_t length) {
        uint32_t total = 0;
        for (std::size_t i = 0; i < length; i += 4)
            for (std::size_t k = 0; k < 4; ++k)
                total += uint32_t(at + i + k < file.size() && i + k < length ? file[at + i + k] : 0) << (24 - 8 * k);
        return total;
    };
    EXPECT_EQ(u32(0), 0x00010000u);
    const uint32_t tables = u16(4);
    // The directory follows the header with 16 bytes per table, so ten tables need 172 bytes. This
    // keeps the loop's reads inside the file.
    ASSERT_GE(file.size(), 12 + 16 * tables);
    std::set<std::string> tags;
    for (uint32_t i = 0; i < tables; ++i) {
        const std::size_t entry = 12 + 16 * i;
        const std::string tag(file.begin() + long(entry), file.begin() + long(entry) + 4);
        SCOPED_TRACE(tag);
        tags.insert(tag);
        // After the four-letter tag an entry holds the table's sum, its offset from the start of
        // the file and its length.
        const uint32_t checksum = u32(entry + 4), offset = u32(entry + 8), length = u32(entry + 12);
        // Widening the offset first keeps the addition from wrapping at 32 bits, so an oversized
        // entry cannot slip through before the sum is taken.
        ASSERT_LE(std::size_t(offset) + length, file.size());
        EXPECT_EQ(offset % 4, 0u);
        uint32_t expected = sum(offset, length);
        if (tag == "head")
            expected -= u32(offset + 8); // the adjustment is left out of its own table's sum
        EXPECT_EQ(checksum, expected);
        if (tag == "maxp") {
            EXPECT_EQ(length, 32u);
        }
        if (tag == "head") {
            EXPECT_EQ(u32(offset + 12), 0x5F0F3CF5u);
        }
    }
    // The adjustment inside "head" was left out of that table's own check, so a wrong one shows up
    // only here.
    EXPECT_EQ(sum(0, file.size()), 0xB1B0AFBAu) << "the whole file's sum";
    // The tables that must be present; others may be there too.
    for (const char* t : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
        EXPECT_EQ(tags.count(t), 1u) << t;
}
