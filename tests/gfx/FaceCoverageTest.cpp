// Every face the game draws with, from the game's own font files, has every character the
// game puts into it: its own texts, the numbers it formats, and player names (any printable
// Windows-1252 character). A character the face lacks comes from its linked face; none may
// end up as the missing-glyph box.

#include "GLFixture.h"

#include "gfx/FreeTypeFont.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace gfx;
namespace fs = std::filesystem;

namespace {

struct FaceUse {
    const wchar_t* face;
    int height;
    int weight;
};

// The faces as the dialogs ask for them.
const FaceUse kFaces[] = {
    {L"LCD", 20, 700},          {L"LCD", 40, 700},
    {L"LCD", 20, 400},          {L"Century Gothic", 24, 700},
    {L"Century Gothic Bold", 30, 700}, {L"Century Gothic Bold Italic", 60, 700},
    {L"Century Gothic Italic", 30, 700}, {L"Final Frontier", 20, 700},
    {L"Algerian", 40, 400},     {L"Tahoma", 22, 400},
    {L"Arial", 20, 400},        {L"Microsoft Sans Serif", 20, 400},
    {L"Lucida Console", 16, 400}, {L"Lucida Sans", 20, 700},
};

// What the player banner, the game banner, the HUD and the end-of-match panels write in
// the LCD face, filled in as the game fills them.
const wchar_t* const kLcdTexts[] = {
    L"n/a", L"Details", L"Level:", L"Exp:", L"Skills:", L"Ping:", L"Training", L"Tournament", L"Coins",
    L"  -daily/stored", L"Exp Rank", L"To Next Level", L"Wake", L"Enter A Tournament", L"Rank", L"Victories",
    L"# Battles", L"Vic Value", L"Invite", L"Play AI", L"12p/ 3s/ 4d", L"\u00a2249", L"\u00a2150/\u00a299", L"38 ms",
    L"---", L"--", L"3x", L"(ends 2026-12-31 23:59)", L"you are not playing in any tournament",
    L"incompatible tournament", L"you have played against this player recently", L"you have no battles",
    L"this player has no battles", L"you may invite Zo\u00eb_99", L"player not in a tournament", L"BET", L"*server*",
    L"-60s", L"1:1", L"1.00:2.50", L"2.50:1.00", L"3:5", L"\u00a225  R\u00e9my-4", L"87 mph", L"1200 rpm", L"01234",
    L"You defeated ++AI Zorbit++ 5 to 3!", L"You lost to ++J\u00f6rg O'Neil++ 2 to 5",
    L"You surrendered to AI Zorbit", L"Fran\u00e7ois has surrendered to you!", L"unknown results",
    L"Reporting results. Please wait...", L"Rank server has accepted the results.",
    L"Rank server rejected the results: bad report", L"you won 12.50 coins, 40 exp!", L"exp: 1200 ->",
    L"coins: 150.00 ->", L"experience: ", L"coins: ", L"you won 2 victories!", L"victories: 7 ->",
    L"# battles: 3 ->", L"victories: ", L"# battles: ", L"you gave up!\n", L"you have eviscerated our AI!\n",
    L"a new personal record!\n", L"here is your score\n",
};

// Every printable character a narrow (Windows-1252) name can hold.
std::wstring NameCharacters()
{
    std::string narrow;
    for (int b = 0x20; b <= 0xff; ++b) {
        if (b == 0x7f || b == 0x81 || b == 0x8d || b == 0x8f || b == 0x90 || b == 0x9d)
            continue;
        narrow += static_cast<char>(b);
    }
    return platform::FromWindows1252(narrow);
}

class FaceCoverage : public GLFixture {
protected:
    void SetUp() override
    {
        width_ = 1024;
        height_ = 768;
        SetFontFolder(std::string(KORVANA_TEST_DATA_DIR) + "/Fonts");
        GLFixture::SetUp();
    }
    void TearDown() override
    {
        GLFixture::TearDown();
        SetFontFolder("");
    }
    FontPtr font(const FaceUse& use)
    {
        FontPtr f;
        EXPECT_EQ(dev_->createFont(FontDesc{use.face, use.height, use.weight, false}, &f), S_OK);
        return f;
    }
    int drawInk(Font& f, const std::wstring& text)
    {
        dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
        RECT r{0, 0, LONG(width_), LONG(height_)};
        f.drawText(nullptr, text.c_str(), int(text.size()), &r, DT_LEFT | DT_TOP | DT_NOCLIP, 0xff000000);
        return Ink(frame()).count;
    }
};

std::string Utf8(wchar_t c) { return platform::ToUtf8(std::wstring(1, c)); }

} // namespace

TEST_F(FaceCoverage, TheLcdFaceIsTheGamesOwnFileAndLinksWhatItLacks)
{
    ASSERT_TRUE(fs::is_regular_file(std::string(KORVANA_TEST_DATA_DIR) + "/Fonts/LCD.ttf"));
    EXPECT_EQ(fs::path(ResolveFontFace(L"LCD", 700, false).path).filename(), "LCD.ttf");
    // The display face has the letters itself; accented letters come from the linked face.
    const FontFile accented = ResolveLinkedFace(L"LCD", 700, false, L'\u00e9');
    ASSERT_FALSE(accented.path.empty());
    EXPECT_NE(fs::path(accented.path).filename(), "LCD.ttf");
    // Faces of the game's styles resolve to the game's style files.
    EXPECT_EQ(fs::path(ResolveFontFace(L"Century Gothic Bold", 700, false).path).filename(), "GothicB.ttf");
    EXPECT_EQ(fs::path(ResolveFontFace(L"Century Gothic Bold Italic", 700, false).path).filename(), "GothicBI.ttf");
    const FontFile italic = ResolveFontFace(L"Century Gothic Italic", 700, false);
    EXPECT_EQ(fs::path(italic.path).filename(), "GothicBI.ttf");
}

TEST_F(FaceCoverage, EveryFaceHasEveryCharacterOfANameAndOfItsTexts)
{
    const std::wstring names = NameCharacters();
    for (const FaceUse& use : kFaces) {
        SCOPED_TRACE(platform::ToUtf8(use.face));
        FontPtr f = font(use);
        ASSERT_TRUE(f);
        std::wstring all = names;
        if (std::wstring(use.face) == L"LCD")
            for (const wchar_t* t : kLcdTexts)
                all += t;
        for (wchar_t c : all) {
            if (c >= 0x20) {
                EXPECT_TRUE(f->hasGlyph(c)) << "U+" << std::hex << int(c) << " " << Utf8(c);
            }
        }
    }
}

TEST_F(FaceCoverage, EveryLcdTextDrawsEveryVisibleCharacter)
{
    for (const FaceUse& use : {kFaces[0], kFaces[1]}) {
        FontPtr f = font(use);
        ASSERT_TRUE(f);
        for (const wchar_t* text : kLcdTexts) {
            SCOPED_TRACE(platform::ToUtf8(text));
            EXPECT_GT(drawInk(*f, text), 0);
            // Each visible character leaves ink of its own.
            for (const wchar_t* p = text; *p; ++p) {
                if (*p > L' ') {
                    EXPECT_GT(drawInk(*f, std::wstring(1, *p)), 0) << Utf8(*p);
                }
            }
        }
    }
}

TEST_F(FaceCoverage, TheLcdTextsAsTheyLook)
{
    // Kept as a picture in the test home to look at: every text in two sizes.
    FontPtr small = font(kFaces[0]), big = font(kFaces[1]);
    ASSERT_TRUE(small && big);
    dev_->clear(CLEAR_TARGET, 0xff101820, 1.0f);
    int x = 8, y = 4;
    for (const wchar_t* text : kLcdTexts) {
        RECT r{x, y, x + 336, y + 24};
        small->drawText(nullptr, text, -1, &r, DT_LEFT | DT_TOP | DT_SINGLELINE, 0xfff0e68c);
        y += 24;
        if (y + 24 > 560) {
            y = 4;
            x += 340;
        }
    }
    RECT r{8, 570, 1020, 760};
    big->drawText(nullptr, L"You defeated ++J\u00f6rg++ 5 to 3! \u00a2249 01234", -1, &r, DT_LEFT | DT_TOP | DT_WORDBREAK,
                  0xffffc864);
    EXPECT_TRUE(WritePng(std::string(KORVANA_TEST_HOME) + "/lcd-texts.png", frame()));
}

TEST_F(FaceCoverage, ALinkedGlyphSitsInTheCellOfTheFace)
{
    FontPtr f = font(kFaces[1]);
    ASSERT_TRUE(f);
    const FontMetrics m = f->metrics();
    // A linked accented letter is about as tall as the face's own digits and within the cell.
    auto box = [&](wchar_t c) {
        dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
        RECT r{0, 0, LONG(width_), LONG(height_)};
        f->drawText(nullptr, &c, 1, &r, DT_LEFT | DT_TOP | DT_NOCLIP, 0xff000000);
        const InkBox b = Ink(frame());
        return std::pair<int, int>(b.top, b.bottom);
    };
    auto [dTop, dBottom] = box(L'8');
    auto [cTop, cBottom] = box(L'\u00e9');
    ASSERT_GT(dBottom, dTop);
    ASSERT_GT(cBottom, cTop);
    EXPECT_GE(cTop, 0);
    EXPECT_LE(cBottom, m.height + 2);
    EXPECT_GT(cBottom - cTop, (dBottom - dTop) / 2);
    EXPECT_LT(cBottom - cTop, (dBottom - dTop) * 3 / 2);
    EXPECT_GT(f->advance(L'\u00e9'), 0);
}

TEST_F(FaceCoverage, LcdArrowHeadsAreAsWideAsADigit)
{
    // Short arrow heads read as "1" when small ("exp: 0 -> 15" came out as "0 -1 15");
    // they must span a digit's cell.
    FontPtr f = font(kFaces[0]);
    ASSERT_TRUE(f);
    auto width = [&](wchar_t c) {
        dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
        RECT r{0, 0, LONG(width_), LONG(height_)};
        f->drawText(nullptr, &c, 1, &r, DT_LEFT | DT_TOP | DT_NOCLIP, 0xff000000);
        const InkBox b = Ink(frame());
        return b.right - b.left + 1;
    };
    const int digit = width(L'8');
    for (wchar_t c : {L'>', L'<'}) {
        SCOPED_TRACE(Utf8(c));
        EXPECT_GE(width(c), digit);
    }
}

namespace {

// A character as the LCD face draws it: the pixels clearly inked in a window around its
// pen position, and their extent.
struct GlyphPicture {
    wchar_t c = 0;
    int size = 0;
    std::vector<bool> ink;
    InkBox box;
};

// How unlike two pictures are at their best alignment (a pixel or so either way, as the
// eye forgives): the share of inked pixels that only one of them has. 0 is the same shape.
double Unlike(const GlyphPicture& a, const GlyphPicture& b, int slack)
{
    double best = 1.0;
    for (int dy = -slack; dy <= slack; ++dy)
        for (int dx = -slack; dx <= slack; ++dx) {
            int both = 0, either = 0;
            for (int y = 0; y < a.size; ++y)
                for (int x = 0; x < a.size; ++x) {
                    const bool pa = a.ink[std::size_t(y * a.size + x)];
                    const int bx = x + dx, by = y + dy;
                    const bool pb = bx >= 0 && by >= 0 && bx < a.size && by < a.size &&
                                    b.ink[std::size_t(by * a.size + bx)];
                    both += pa && pb;
                    either += pa || pb;
                }
            if (either > 0)
                best = std::min(best, 1.0 - double(both) / either);
        }
    return best;
}

} // namespace

TEST_F(FaceCoverage, EveryLcdLetterDigitAndSignReadsAsItself)
{
    // Segment faces draw some letters as others ("B" as "3", "R" as "A", "O" as "0") or
    // lose a letter's thin diagonals so that "K", "X" and "Y" shrink to dots: names and
    // sentences then misread ("BOB" as "]O]", "EXP" as "E:P").
    const std::wstring letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::wstring chars = letters + L":/+*-().,!?'#%][|<>";
    // Pairs a segment face confuses: each must differ in a good share of its ink.
    const std::pair<wchar_t, wchar_t> confused[] = {
        {L'B', L'3'}, {L'D', L']'}, {L'D', L'0'}, {L'K', L':'}, {L'X', L':'},
        {L'Y', L':'}, {L'Y', L'\''}, {L'R', L'A'}, {L'S', L'5'},
    };
    for (int height : {14, 26})
        for (int weight : {400, 700}) {
            SCOPED_TRACE("LCD " + std::to_string(height) + " px, weight " + std::to_string(weight));
            FontPtr f = font(FaceUse{L"LCD", height, weight});
            ASSERT_TRUE(f);
            const int size = height * 2;
            const int perRow = int(width_) / size;
            dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
            for (std::size_t i = 0; i < chars.size(); ++i) {
                const int x = int(i) % perRow * size + height / 2, y = int(i) / perRow * size + height / 2;
                RECT r{x, y, x + size, y + size};
                f->drawText(nullptr, &chars[i], 1, &r, DT_LEFT | DT_TOP | DT_NOCLIP, 0xff000000);
            }
            const gfx::Image img = frame();
            std::vector<GlyphPicture> pics;
            for (std::size_t i = 0; i < chars.size(); ++i) {
                GlyphPicture p;
                p.c = chars[i];
                p.size = size;
                p.ink.resize(std::size_t(size) * size);
                const int x0 = int(i) % perRow * size, y0 = int(i) / perRow * size;
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x)
                        p.ink[std::size_t(y * size + x)] = gfx::ColorG(img.at(UINT(x0 + x), UINT(y0 + y))) < 128;
                p.box = Ink(img, x0, y0, x0 + size, y0 + size);
                pics.push_back(std::move(p));
            }
            const int slack = std::max(1, height / 12);
            auto pic = [&](wchar_t c) -> const GlyphPicture& { return pics[chars.find(c)]; };
            auto unlike = [&](wchar_t a, wchar_t b) { return Unlike(pic(a), pic(b), slack); };

            // Every letter and digit stands as tall as a capital and is drawn in solid ink
            // across a good part of the cell's width.
            const InkBox cap = pic(L'H').box;
            ASSERT_GT(cap.count, 0);
            for (wchar_t c : letters) {
                const InkBox b = pic(c).box;
                EXPECT_GE(b.bottom - b.top, (cap.bottom - cap.top) * 3 / 4) << Utf8(c) << " is not as tall as a capital";
                EXPECT_GE(b.right - b.left, (cap.right - cap.left) / 2) << Utf8(c) << " is too narrow";
            }
            for (const auto& [a, b] : confused) {
                EXPECT_GT(unlike(a, b), 0.35) << Utf8(a) << " reads as " << Utf8(b);
            }
            for (std::size_t i = 0; i < chars.size(); ++i)
                for (std::size_t j = i + 1; j < chars.size(); ++j) {
                    EXPECT_GT(unlike(chars[i], chars[j]), 0.12) << Utf8(chars[i]) << " and " << Utf8(chars[j]) << " look alike";
                }
        }
}
