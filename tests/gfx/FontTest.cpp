/*
 * Checks how a face name, weight and slant resolve to a font file, and how text laid out with such
 * a font arrives as sprite quads or as pixels. The lookup tests change settings shared by the
 * whole process (the font folder, the private fonts, an environment variable) and undo them before
 * they end. The FreeType tests run on a recording device and read back its list of calls, while
 * the TextFixture tests draw black text on a white target and measure where the ink falls in the
 * frame.
 */
#include "GLFixture.h"

#include "gfx/FreeTypeFont.h"
#include "gfx/RecordingDevice.h"

#include <filesystem>
#include <fstream>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

// Both files must be installed: copy_file throws when its source is missing, and the test that
// called it fails.
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class TextFixture : public GLFixture {
protected:
    void SetUp() override
    {
        // The size has to be set before the base set-up runs. The tests draw in boxes reaching x =
        // 310 and y = 110, so a smaller target would cut them.
        width_ = 320;
        height_ = 120;
        GLFixture::SetUp();
    }
    FontPtr font(const wchar_t* face, int height, int weight = FW_NORMAL)
    {
        FontPtr f;
        // EXPECT and not ASSERT, since ASSERT can't leave a function that returns a value. After a
        // failure the caller still gets f as createFont left it.
        EXPECT_EQ(dev_->createFont(FontDesc{face, height, weight, false}, &f), S_OK);
        return f;
    }
    Image draw(Font& f, const wchar_t* text, RECT r, DWORD format)
    {
        dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
        EXPECT_GT(f.drawText(nullptr, text, -1, &r, format, 0xff000000), 0);
        return frame();
    }
};

} // namespace

TEST(FontFaces, TableMapsNamesToGameFilesThenSystemFaces)
{
    TempDir dir;
    for (const char* name : {"Gothic.ttf", "GothicB.ttf", "GothicBI.ttf"}) fs::copy_file(kDejaVu, dir.file(name));
    SetFontFolder(dir.path.string());
    // The folder has no file for slanted regular text, so the last case falls back to Gothic.ttf
    // with the slant synthesised; bold italic has its own file and needs neither flag.
    struct Case { const wchar_t* face; int weight; bool italic; const char* file; bool synthBold, synthItalic; } cases[] = {
        {L"Century Gothic", FW_NORMAL, false, "Gothic.ttf", false, false},
        {L"century gothic", FW_BOLD, false, "GothicB.ttf", false, false},
        {L"Century Gothic", FW_BOLD, true, "GothicBI.ttf", false, false},
        {L"Century Gothic", FW_NORMAL, true, "Gothic.ttf", false, true},
    };
    for (const Case& c : cases) {
        FontFile f = ResolveFontFace(c.face, c.weight, c.italic);
        EXPECT_EQ(fs::path(f.path).filename().string(), c.file);
        EXPECT_EQ(f.syntheticBold, c.synthBold);
        EXPECT_EQ(f.syntheticItalic, c.synthItalic);
    }
    // Faces without a game file (or whose file is missing) come from the system.
    for (const wchar_t* face : {L"Arial", L"Tahoma", L"Microsoft Sans Serif", L"Lucida Console", L"LCD", L"Algerian",
                                L"Final Frontier", L"No Such Face"}) {
        FontFile f = ResolveFontFace(face, FW_NORMAL, false);
        EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
    }
    EXPECT_NE(ResolveFontFace(L"Lucida Console", FW_NORMAL, false).path.find("Mono"), std::string::npos);
    SetFontFolder("");
}

TEST(FontFaces, PrivateFontsAreAddedFromTheFolder)
{
    TempDir dir;
    fs::copy_file(kDejaVuBold, dir.file("LCD.ttf"));
    std::ofstream(dir.file("readme.txt")) << "not a font";
    // Counts the fonts added, so the text file beside LCD.ttf doesn't raise it to 2.
    EXPECT_EQ(AddPrivateFonts(dir.path.string()), 1);
    EXPECT_EQ(AddPrivateFonts(dir.file("missing")), 0);
    RemovePrivateFonts();

    // By data-folder names, as the application lists them.
    fs::create_directory(dir.file("Fonts"));
    fs::copy_file(kDejaVuBold, dir.file("Fonts/LCD.ttf"));
    const char* old = std::getenv("KORVANA_DATA_DIR");
    // A later setenv may invalidate the pointer from getenv, so the value is copied; afterwards
    // old only tells whether the variable was set.
    std::string saved = old ? old : "";
    setenv("KORVANA_DATA_DIR", dir.path.c_str(), 1);
    // Backslashes in the names stand for folder separators. Of the three only the first counts:
    // the second doesn't exist and the third climbs out of the data folder.
    EXPECT_EQ(AddPrivateFontFiles({"Fonts\\LCD.ttf", "Fonts\\Missing.ttf", "..\\etc\\passwd"}), 1);
    RemovePrivateFontFiles({"Fonts\\LCD.ttf"});
    if (old) setenv("KORVANA_DATA_DIR", saved.c_str(), 1);
    else unsetenv("KORVANA_DATA_DIR");
}

// The FreeType font on the recording device: glyphs become sprite quads from its atlas.
TEST(FreeTypeFont, GlyphsGoThroughTheSpriteAndAreClipped)
{
    RecordingDevice d;
    FontPtr f;
    ASSERT_EQ(CreateFreeTypeFont(d, FontDesc{L"Tahoma", 20, FW_NORMAL, false}, &f), S_OK);
    EXPECT_EQ(f->metrics().height, 20);
    EXPECT_GT(f->metrics().ascent, 10);
    EXPECT_LT(f->metrics().ascent, 20);
    RECT r{0, 0, 1000, 40};
    f->drawText(nullptr, L"A B", -1, &r, DT_LEFT, 0xff00ff00);
    auto draws = d.callsOf(RecordedCall::Kind::SpriteDraw);
    ASSERT_EQ(draws.size(), 2u); // the space has no ink
    EXPECT_EQ(draws[0].color, 0xff00ff00u);
    EXPECT_EQ(d.count(RecordedCall::Kind::SpriteBegin), 1);
    EXPECT_EQ(d.count(RecordedCall::Kind::SpriteEnd), 1);
    // A rectangle ending inside the first glyph cuts its quad there and drops the rest.
    d.clearCalls();
    // Three pixels past the left edge of the A, so the A keeps a source 3 wide and the B, starting
    // further right, is dropped whole.
    RECT narrow{0, 0, int(draws[0].position.x) + 3, 40};
    f->drawText(nullptr, L"A B", -1, &narrow, DT_LEFT, 0xff00ff00);
    draws = d.callsOf(RecordedCall::Kind::SpriteDraw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].source.right - draws[0].source.left, 3);
    // With NOCLIP everything is drawn.
    d.clearCalls();
    f->drawText(nullptr, L"A B", -1, &narrow, DT_LEFT | DT_NOCLIP, 0xff00ff00);
    EXPECT_EQ(d.count(RecordedCall::Kind::SpriteDraw), 2);
    // A sprite already in a batch is used as it stands.
    SpritePtr s;
    d.createSprite(&s);
    s->begin(SPRITE_ALPHABLEND);
    // Cleared after begin(), so that a SpriteBegin counted below could come only from drawText
    // opening a batch of its own.
    d.clearCalls();
    f->drawText(s.get(), L"AB", -1, &r, DT_LEFT, 0xffffffff);
    EXPECT_EQ(d.count(RecordedCall::Kind::SpriteBegin), 0);
    EXPECT_EQ(d.count(RecordedCall::Kind::SpriteDraw), 2);
    s->end();
}

TEST(FreeTypeFont, MeasuringAgreesWithCaretsAndBoldIsWider)
{
    RecordingDevice d;
    FontPtr regular, bold;
    ASSERT_EQ(CreateFreeTypeFont(d, FontDesc{L"Arial", 18, FW_NORMAL, false}, &regular), S_OK);
    ASSERT_EQ(CreateFreeTypeFont(d, FontDesc{L"Arial", 18, FW_BOLD, false}, &bold), S_OK);
    const wchar_t* text = L"Korvana duel";
    RECT r{5, 5, 6, 6};
    regular->drawText(nullptr, text, -1, &r, DT_CALCRECT | DT_SINGLELINE, 0);
    auto carets = regular->caretPositions(text, -1);
    // Twelve characters give 13 carets: one before each and one after the last, which is the
    // measured width.
    ASSERT_EQ(carets.size(), 13u);
    EXPECT_EQ(r.right - r.left, carets.back());
    EXPECT_EQ(r.bottom - r.top, 18);
    for (std::size_t i = 1; i < carets.size(); ++i) EXPECT_GT(carets[i], carets[i - 1]);
    RECT rb{5, 5, 6, 6};
    bold->drawText(nullptr, text, -1, &rb, DT_CALCRECT | DT_SINGLELINE, 0);
    EXPECT_GT(rb.right, r.right);
    // Negative heights ask for the character height: the line is taller than that.
    FontPtr em;
    ASSERT_EQ(CreateFreeTypeFont(d, FontDesc{L"Arial", -18, FW_NORMAL, false}, &em), S_OK);
    EXPECT_GT(em->metrics().height, 18);
}

TEST_F(TextFixture, LineOfTextLandsInItsRectangle)
{
    FontPtr f = font(L"Tahoma", 24);
    const wchar_t* text = L"Hello Korvana";
    RECT calc{10, 10, 11, 11};
    f->drawText(nullptr, text, -1, &calc, DT_CALCRECT, 0);
    Image img = draw(*f, text, RECT{10, 10, 310, 40}, DT_LEFT | DT_TOP);
    InkBox ink = Ink(img);
    ASSERT_GT(ink.count, 50);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.left, 13);
    EXPECT_LE(ink.right, calc.right + 1);
    EXPECT_GE(ink.right, calc.right - 3);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 10 + 24);

    // Right-aligned and vertically centred in a taller box: the ink moves to the right edge.
    img = draw(*f, text, RECT{10, 10, 310, 110}, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    InkBox right = Ink(img);
    EXPECT_LE(right.right, 310);
    EXPECT_GE(right.right, 305);
    // A 24 pixel line in a box 100 high leaves 76, half of it above: the line spans y = 48 to 72.
    EXPECT_GE(right.top, 10 + (100 - 24) / 2);
    EXPECT_LE(right.bottom, 10 + (100 - 24) / 2 + 24);
}

TEST_F(TextFixture, ClippingAndWrapping)
{
    FontPtr f = font(L"Tahoma", 20);
    // Clipped at x = 60: no ink beyond.
    Image img = draw(*f, L"WWWWWWWWWW", RECT{10, 10, 60, 40}, DT_LEFT);
    InkBox ink = Ink(img);
    EXPECT_GT(ink.count, 20);
    EXPECT_LE(ink.right, 60);
    // Word wrap puts the second word on the second line.
    img = draw(*f, L"Lobby Chat", RECT{10, 10, 80, 100}, DT_LEFT | DT_WORDBREAK);
    // With 20 pixel lines from y = 10 the first line is 10 to 30 and the second 30 to 50; nothing
    // below 50 means no third line.
    EXPECT_GT(Ink(img, 0, 10, -1, 30).count, 10);
    EXPECT_GT(Ink(img, 0, 30, -1, 50).count, 10);
    EXPECT_EQ(Ink(img, 0, 50, -1, -1).count, 0);
}

TEST_F(TextFixture, TextThroughATransformedSprite)
{
    FontPtr f = font(L"Arial", 20);
    SpritePtr sprite;
    ASSERT_EQ(dev_->createSprite(&sprite), S_OK);
    dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
    sprite->begin(SPRITE_ALPHABLEND);
    sprite->setTransform(MatrixTranslation(100, 50, 0));
    // The box is at the origin, so the 100 and 50 in the checks come from the sprite's transform
    // alone; 50 + 30 gives the bottom limit of 80.
    RECT r{0, 0, 200, 30};
    f->drawText(sprite.get(), L"Score", -1, &r, DT_LEFT, 0xff000000);
    sprite->end();
    InkBox ink = Ink(frame());
    EXPECT_GE(ink.left, 100);
    EXPECT_GE(ink.top, 50);
    EXPECT_LE(ink.bottom, 80);
}
