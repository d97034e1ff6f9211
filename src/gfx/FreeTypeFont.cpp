/*
 * Resolves a face name, weight and slant to a font file and draws text with it through FreeType.
 * Names go through a fixed table of files first, then fontconfig. A font opens its file once,
 * renders each character into a shared atlas page on first use, and drawText() turns laid-out
 * lines into sprite quads cut from those pages; characters the face lacks come from linked faces
 * opened on demand. Two locks nest in one order: the font's own mutex_ first, then the
 * process-wide gFontMutex. The latter is not recursive, so the resolving functions, which take it
 * themselves, must be called without it.
 */
#include "gfx/FreeTypeFont.h"

#include "gfx/TextLayout.h"
#include "platform/DataPath.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace gfx {

namespace {

std::mutex gFontMutex; // FreeType library, fontconfig calls and the folder setting
std::string gFontFolder;
FT_Library gLibrary = nullptr;

// The caller holds gFontMutex. The library is created on the first call and then kept; a failed
// start leaves the pointer null, so the next call tries again.
FT_Library Library()
{
    if (!gLibrary && FT_Init_FreeType(&gLibrary) != 0) gLibrary = nullptr;
    return gLibrary;
}

// A character whose lower case lies outside ASCII becomes '?', so such a name cannot equal a table
// name. L"LCD" gives "lcd".
std::string Lower(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) s += char(std::towlower(c) < 128 ? std::towlower(c) : '?');
    return s;
}

// A null file means the entry has no file of that style: a missing bold falls back to the regular
// file, and a null regular with nothing bolder picked sends the lookup to the families. There is
// no plain italic column, so italic alone is slanted from the regular file.
struct FaceEntry {
    const char* name; // lower case
    const char* regular;
    const char* bold;
    const char* boldItalic;
    std::vector<const char*> families; // fontconfig fallbacks, first match wins
    const char* linked;                // where characters the face lacks are drawn from
    // Applied to the entry's own file; a family found through fontconfig keeps its natural width.
    float widthScale = 1.0f;           // the game's own file drawn narrower (its cells are wide)
    const wchar_t* borrowed = L"";     // characters the face has but that read as others in text
};

// Names are compared with the output of Lower(), so a new entry must be spelled in lower-case
// ASCII or it never matches.
const std::vector<FaceEntry>& Table()
{
    static const std::vector<FaceEntry> table = {
        {"century gothic", "Gothic.ttf", "GothicB.ttf", "GothicBI.ttf", {"TeX Gyre Adventor", "URW Gothic", "DejaVu Sans"}, "DejaVu Sans"},
        {"final frontier", "FINALNEW.TTF", nullptr, nullptr, {"Jura", "DejaVu Sans"}, "DejaVu Sans"},
        // A character display has one weight: the dot-matrix face serves both.
        {"lcd", "LCD.ttf", "LCD.ttf", nullptr, {"LCD", "DejaVu Sans Mono"}, "DejaVu Sans Mono"},
        {"algerian", "Alger.ttf", nullptr, nullptr, {"Okolaks", "DejaVu Serif"}, "DejaVu Serif"},
        {"tahoma", nullptr, nullptr, nullptr, {"DejaVu Sans", "Liberation Sans"}, "DejaVu Sans"},
        {"arial", nullptr, nullptr, nullptr, {"Liberation Sans", "DejaVu Sans"}, "DejaVu Sans"},
        {"microsoft sans serif", nullptr, nullptr, nullptr, {"Liberation Sans", "DejaVu Sans"}, "DejaVu Sans"},
        {"lucida console", nullptr, nullptr, nullptr, {"DejaVu Sans Mono", "Liberation Mono"}, "DejaVu Sans Mono"},
    };
    return table;
}

// The caller holds gFontMutex. An empty setting stands for the default folder.
std::string FolderLocked()
{
    if (!gFontFolder.empty()) return gFontFolder;
    return platform::DataDir() + "/Fonts";
}

bool Exists(const std::string& p)
{
    // The error_code overload turns a failed query into false instead of an exception.
    std::error_code ec;
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

// fontconfig's best file for a family; `exact` asks that the family really matches.
// With a character, fontconfig's coverage comes first and the family second.
bool Match(const std::string& family, int weight, bool italic, bool exact, FontFile* out, wchar_t covering = 0)
{
    // The caller holds gFontMutex. *out is written only when the match is accepted, so a caller
    // can try one family after another with the same FontFile.
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (covering) {
        FcCharSet* set = FcCharSetCreate();
        FcCharSetAddChar(set, FcChar32(covering));
        FcPatternAddCharSet(pat, FC_CHARSET, set);
        FcCharSetDestroy(set);
    }
    FcPatternAddInteger(pat, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // fontconfig needs both substitutions on the pattern before FcFontMatch, otherwise the match
    // is not reliable.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m) return false;
    bool ok = false;
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int index = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(m, FC_INDEX, 0, &index);
        FcPatternGetInteger(m, FC_WEIGHT, 0, &w);
        FcPatternGetInteger(m, FC_SLANT, 0, &slant);
        // FcFontMatch returns the nearest font it has, whatever its family. When the family must
        // really match, all the family names the found font carries are compared, since a font may
        // list several.
        bool familyOk = !exact;
        for (int i = 0; exact && FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
            if (FcStrCmpIgnoreCase(fam, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) familyOk = true;
        if (familyOk) {
            // The file string belongs to the matched pattern, so it is copied before that pattern
            // is destroyed.
            out->path = reinterpret_cast<const char*>(file);
            out->index = index;
            // Synthesis is asked for only where the found file falls short: bold wanted but
            // lighter than demibold, or italic wanted but upright. An oblique file counts as
            // slanted already.
            out->syntheticBold = weight >= 600 && w < FC_WEIGHT_DEMIBOLD;
            out->syntheticItalic = italic && slant == FC_SLANT_ROMAN;
            ok = true;
        }
    }
    FcPatternDestroy(m);
    return ok;
}

} // namespace

// Later lookups use the new folder; fonts already open keep their file. An empty string restores
// the default.
void SetFontFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    gFontFolder = folder;
}

std::string FontFolder()
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    return FolderLocked();
}

// Tries the table's own file, then the entry's families, then the name as given, then DejaVu Sans
// or whatever fontconfig puts nearest to it. Takes gFontMutex, so the caller must not hold it.
FontFile ResolveFontFace(const std::wstring& face, int weight, bool italic)
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    FcInit();
    std::string name = Lower(face);
    // A full face name ("Century Gothic Bold Italic") is the family with its style.
    {
        // Strips style words from the end, in either order and repeatedly. "Century Gothic Bold
        // Italic" at weight 400 loses " italic", then " bold", and becomes "century gothic" at
        // weight 700 with italic set.
        std::string stripped = name;
        int styledWeight = weight;
        bool styledItalic = italic;
        for (bool more = true; more;) {
            more = false;
            if (stripped.size() > 7 && stripped.compare(stripped.size() - 7, 7, " italic") == 0) {
                stripped.resize(stripped.size() - 7);
                styledItalic = more = true;
            } else if (stripped.size() > 5 && stripped.compare(stripped.size() - 5, 5, " bold") == 0) {
                stripped.resize(stripped.size() - 5);
                styledWeight = std::max(styledWeight, 700);
                more = true;
            }
        }
        // The stripped name counts only if the table knows it. Otherwise the full name, with the
        // weight and slant asked for, goes on to fontconfig, which may hold a family of that very
        // name.
        if (stripped != name &&
            std::any_of(Table().begin(), Table().end(), [&](const FaceEntry& e) { return stripped == e.name; })) {
            name = stripped;
            weight = styledWeight;
            italic = styledItalic;
        }
    }
    bool bold = weight >= 600;
    FontFile f;
    for (const FaceEntry& e : Table()) {
        if (name != e.name) continue;
        std::string dir = FolderLocked() + "/";
        // The game's own files: the closest style there is, the rest synthesised.
        const char* pick = e.regular;
        bool pickedBold = false, pickedItalic = false;
        // Bold italic without a file of its own takes the bold file and has the slant synthesised.
        // For "lcd" that is LCD.ttf with syntheticItalic set and syntheticBold clear.
        if (bold && italic && e.boldItalic) {
            pick = e.boldItalic;
            pickedBold = pickedItalic = true;
        } else if (bold && e.bold) {
            pick = e.bold;
            pickedBold = true;
        }
        if (pick) {
            std::string p = platform::DataPathUnder(dir, pick);
            if (Exists(p)) {
                f.path = p;
                f.syntheticBold = bold && !pickedBold;
                f.syntheticItalic = italic && !pickedItalic;
                f.widthScale = e.widthScale;
                f.borrowed = e.borrowed;
                return f;
            }
        }
        // Exact matching makes an uninstalled family fail here, so the next one in the list gets
        // its turn instead of an arbitrary substitute.
        for (const char* fam : e.families)
            if (Match(fam, weight, italic, true, &f)) {
                f.borrowed = e.borrowed;
                return f;
            }
        break;
    }
    std::string utf8;
    // Characters outside ASCII are dropped. A name made only of them ends up empty and skips the
    // lookup by name.
    for (wchar_t c : face) {
        if (c < 0x80) utf8 += char(c);
    }
    if (!utf8.empty() && Match(utf8, weight, italic, true, &f)) return f;
    // Not exact, so the nearest font is accepted. If the last attempt fails as well, the path
    // stays empty, which open() treats as failure.
    if (Match("DejaVu Sans", weight, italic, false, &f)) return f;
    Match("sans-serif", weight, italic, false, &f);
    return f;
}

// Covering c is a preference in the match, not a promise: the file returned may still lack the
// character, so faceFor() tests it with Draws().
FontFile ResolveLinkedFace(const std::wstring& face, int weight, bool italic, wchar_t c)
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    FcInit();
    std::string linked = "DejaVu Sans";
    const std::string name = Lower(face);
    for (const FaceEntry& e : Table())
        if (name == e.name) linked = e.linked;
    FontFile f;
    if (!Match(linked, weight, italic, false, &f, c)) f = FontFile{};
    return f;
}

std::vector<std::string> PrivateFontPaths()
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    std::vector<std::string> paths;
    // The set belongs to fontconfig and is not freed here. It can be null when no private font was
    // added, which gives an empty list.
    FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            paths.emplace_back(reinterpret_cast<const char*>(file));
    }
    return paths;
}

int AddPrivateFonts(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    FcInit();
    std::string dir = folder.empty() ? FolderLocked() : folder;
    int added = 0;
    // With an error code, a folder that cannot be opened gives an empty iteration, so the result
    // is 0 rather than an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        std::string ext = entry.path().extension().string();
        // Extensions are compared in lower case so that names such as FINALNEW.TTF are accepted.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext != ".ttf" && ext != ".otf") continue;
        if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(entry.path().c_str()))) ++added;
    }
    return added;
}

int AddPrivateFontFiles(const std::vector<std::string>& dataNames)
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    FcInit();
    int added = 0;
    for (const std::string& name : dataNames) {
        std::string path = platform::DataPath(name);
        if (Exists(path) && FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) ++added;
    }
    return added;
}

void RemovePrivateFontFiles(const std::vector<std::string>&) { RemovePrivateFonts(); }

// Clears fontconfig's whole application set. Faces already opened by a font stay usable, because
// FreeType holds them itself.
void RemovePrivateFonts()
{
    std::lock_guard<std::mutex> lock(gFontMutex);
    FcConfigAppFontClear(nullptr);
}

namespace {

// Side of a square atlas page in pixels. With a one-pixel margin on both sides, the largest glyph
// that fits is 510 by 510.
constexpr UINT kAtlasSize = 512;

// Whether the face draws the character as itself. A display face may map a printable
// character to an empty cell (a segment face's blank digit) or to a mark of no width that
// sits on the digit before it (its decimal point): neither is a glyph for running text.
// gFontMutex held.
bool Draws(FT_Face face, wchar_t c)
{
    // Index 0 is the face's missing-glyph entry, so the character is not mapped at all.
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
    if (index == 0) return false;
    // The soft hyphen is accepted as soon as it is mapped, without looking at its shape or width.
    if (c == 0xad) return true;
    // Unscaled loading gives advances in font units, so the answer does not depend on the font's
    // size: with an em of 2048, a space needs an advance of at least 341. The load overwrites the
    // face's glyph slot, which is why glyph() loads the character again before rendering.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_GlyphSlot g = face->glyph;
    // A space too narrow to part two words (a segment face's) is no space for running text either.
    if (std::iswspace(wint_t(c)) || c == 0xa0) return g->advance.x >= face->units_per_EM / 6;
    if (g->format == FT_GLYPH_FORMAT_OUTLINE && g->outline.n_contours <= 0) return false;
    // Combining marks in this range normally have no advance of their own, so zero width does not
    // disqualify them.
    const bool combining = c >= 0x300 && c < 0x370;
    return combining || g->advance.x > 0;
}

// Cell ascent and descent in font units as the platform measures them: the face's Windows
// metrics, else its own, else 80/20 of the em.
void CellMetrics(FT_Face face, double* ascent, double* descent)
{
    *ascent = face->ascender;
    *descent = -face->descender;
    // Null for a face without this table, which leaves the face's own ascender and descender in
    // place. The last check below keeps the sum above zero, because callers divide by it.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            *ascent = os2->usWinAscent;
            *descent = os2->usWinDescent;
        }
    }
    if (*ascent + *descent <= 0) {
        *ascent = face->units_per_EM * 0.8;
        *descent = face->units_per_EM * 0.2;
    }
}

// The const methods fill mutable caches, so measuring can render glyphs and create textures. The
// device is held by plain reference and must outlive the font. open() must succeed before the font
// is handed out.
class FreeTypeFont : public Font {
public:
    FreeTypeFont(Device& d, const FontDesc& desc) : Font(desc), device_(d) {}
    ~FreeTypeFont() override
    {
        // Closing a face changes the shared FreeType library, hence the global lock.
        std::lock_guard<std::mutex> lock(gFontMutex);
        if (face_) FT_Done_Face(face_);
        for (Linked& l : linked_)
            if (l.face) FT_Done_Face(l.face);
    }

    HRESULT open()
    {
        // Resolved before the lock below is taken, since ResolveFontFace() locks the same
        // non-recursive mutex.
        FontFile file = ResolveFontFace(desc_.face, desc_.weight, desc_.italic);
        if (file.path.empty()) return E_FAIL;
        std::lock_guard<std::mutex> lock(gFontMutex);
        FT_Library lib = Library();
        if (!lib || FT_New_Face(lib, file.path.c_str(), file.index, &face_) != 0) {
            face_ = nullptr;
            if (lib)
                platform::NoteUnreadableFile(file.path);
            return E_FAIL;
        }
        path_ = file.path;
        bold_ = file.syntheticBold;
        italic_ = file.syntheticItalic;
        borrowed_ = file.borrowed;
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        double ascent = 0, descent = 0;
        CellMetrics(face_, &ascent, &descent);
        double em = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
        // A positive height is the whole cell, a negative one the em, and zero means a 16-pixel
        // cell. With em 2048, ascent 1900 and descent 500, height 20 gives 20 * 2048 / 2400 =
        // 17.07 pixels per em; height -16 gives 16 per em and a cell of 18.75, rounded to 19.
        int h = desc_.height == 0 ? 16 : desc_.height;
        double pixelsPerEm = h > 0 ? h * em / (ascent + descent) : -h;
        double scale = pixelsPerEm / em;
        metrics_.height = h > 0 ? h : std::max(1, int(std::lround((ascent + descent) * scale)));
        metrics_.ascent = int(std::lround(ascent * scale));
        // Taken as the remainder, so ascent and descent add up to the height exactly. In the
        // 20-pixel case, ascent rounds to 16 and descent is 4.
        metrics_.descent = metrics_.height - metrics_.ascent;
        // Sizes are in 1/64 point, and at 72 dpi a point is a pixel.
        FT_Set_Char_Size(face_, 0, FT_F26Dot6(std::lround(pixelsPerEm * 64)), 72, 72);
        if (file.widthScale != 1.0f) {
            // A 16.16 matrix that scales x alone. FreeType applies it to advances as well as
            // outlines when it loads a glyph, so measuring and drawing stay in step.
            FT_Matrix narrow{FT_Fixed(std::lround(file.widthScale * 65536.0)), 0, 0, 0x10000};
            FT_Set_Transform(face_, &narrow, nullptr);
        }
        return S_OK;
    }

    // True also when a linked face supplies the character. The first query for a character renders
    // and caches it.
    bool hasGlyph(wchar_t c) const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const Glyph* g = glyph(c);
        return g && g->found;
    }

    FontMetrics metrics() const override { return metrics_; }

    int advance(wchar_t c) const override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const Glyph* g = glyph(c);
        return g ? g->advance : 0;
    }

    // With DT_CALCRECT this only measures. Otherwise it returns the layout height, or 0 when a
    // sprite could not be started or any quad failed.
    int drawText(Sprite* sprite, const wchar_t* text, int count, RECT* rect, DWORD format, D3DCOLOR color) override
    {
        RECT r = rect ? *rect : RECT{};
        TextLayoutResult lay = LayoutText(*this, text, count, r, format);
        if (format & DT_CALCRECT) {
            if (rect) *rect = CalcRect(lay, r);
            return lay.returnHeight;
        }
        if (lay.lines.empty()) return lay.returnHeight;
        // The caller's sprite is used only while its batch is open, so the text keeps its place in
        // that batch and follows its transform. Otherwise the font runs a batch of its own with an
        // identity transform.
        Sprite* target = sprite && sprite->inBatch() ? sprite : nullptr;
        if (!target) {
            if (!ownSprite_ && FAILED(device_.createSprite(&ownSprite_))) return 0;
            if (FAILED(ownSprite_->begin(SPRITE_ALPHABLEND))) return 0;
            ownSprite_->setTransform(MatrixIdentity());
            target = ownSprite_.get();
        }
        bool clip = !(format & DT_NOCLIP);
        HRESULT result = S_OK;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            for (const TextLine& line : lay.lines) {
                int pen = line.x;
                int baseline = line.y + metrics_.ascent;
                for (int i = line.begin; i < line.end; ++i) {
                    wchar_t c = text[i];
                    int adv = CharAdvance(*this, c, pen - line.x, format);
                    // A tab has no quad but still moves the pen by its advance.
                    const Glyph* g = c == L'\t' ? nullptr : glyph(c);
                    if (g && g->w > 0 && g->h > 0) {
                        int x0 = pen + g->left, y0 = baseline - g->top;
                        RECT src{g->atlasX, g->atlasY, g->atlasX + g->w, g->atlasY + g->h};
                        if (clip) {
                            // Clipping trims the source by what is cut from the target, so nothing
                            // is scaled. A glyph 10 wide at x0 = 95 with r.right = 100 loses 5
                            // from src.right and draws 5 pixels.
                            int cl = std::max<int>(x0, r.left), ct = std::max<int>(y0, r.top);
                            int cr = std::min<int>(x0 + g->w, r.right), cb = std::min<int>(y0 + g->h, r.bottom);
                            if (cr <= cl || cb <= ct) {
                                pen += adv;
                                continue;
                            }
                            src.left += cl - x0;
                            src.top += ct - y0;
                            src.right -= (x0 + g->w) - cr;
                            src.bottom -= (y0 + g->h) - cb;
                            x0 = cl;
                            y0 = ct;
                        }
                        Vec3 pos(float(x0), float(y0), 0.0f);
                        HRESULT hr = target->draw(pages_[std::size_t(g->page)].texture, &src, nullptr, &pos, color);
                        if (FAILED(hr)) result = hr;
                    }
                    pen += adv;
                }
            }
        }
        // The font's own batch is ended even after a failed draw, so it is not left open for the
        // next call.
        if (target == ownSprite_.get()) {
            HRESULT hr = ownSprite_->end();
            if (FAILED(hr)) result = hr;
        }
        return FAILED(result) ? 0 : lay.returnHeight;
    }

private:
    // Zero w or h means there is nothing to draw while the advance still counts, as for a space or
    // a glyph that found no room.
    struct Glyph {
        bool found = false; // some face has the character
        int advance = 0;
        int left = 0, top = 0, w = 0, h = 0;
        int page = -1, atlasX = 0, atlasY = 0;
    };
    // x and y are the next free position; rowHeight is the tallest glyph in the current row.
    struct Page {
        TexturePtr texture;
        int x = 0, y = 0, rowHeight = 0;
    };

    // A face the font draws the characters from that its own face lacks, as the platform's
    // font linking does; sized to the same cell height.
    struct Linked {
        std::string path;
        FT_Face face = nullptr;
        bool bold = false, italic = false;
        int shift = 0; // pixels the glyphs move down so the two cells' tops meet
    };

    // The face that has the character: the font's own, else a linked one found through
    // fontconfig (opened on first need); null when no face has it. mutex_ held.
    FT_Face faceFor(wchar_t c, bool* bold, bool* italic, int* shift) const
    {
        *bold = bold_;
        *italic = italic_;
        *shift = 0;
        if (!face_) return nullptr;
        {
            std::lock_guard<std::mutex> lock(gFontMutex);
            // Borrowed characters skip the font's own face even when it has them.
            if (borrowed_.find(c) == std::wstring::npos && Draws(face_, c)) return face_;
            for (const Linked& l : linked_)
                if (l.face && Draws(l.face, c)) {
                    *bold = l.bold;
                    *italic = l.italic;
                    *shift = l.shift;
                    return l.face;
                }
        }
        // Called between the two locked sections because it takes gFontMutex itself.
        FontFile file = ResolveLinkedFace(desc_.face, desc_.weight, desc_.italic, c);
        if (file.path.empty() || file.path == path_) return nullptr;
        std::lock_guard<std::mutex> lock(gFontMutex);
        for (const Linked& l : linked_)
            if (l.path == file.path) return nullptr; // that face was asked already and lacks it
        Linked l;
        l.path = file.path;
        l.bold = file.syntheticBold;
        l.italic = file.syntheticItalic;
        if (FT_New_Face(Library(), file.path.c_str(), file.index, &l.face) != 0) l.face = nullptr;
        if (l.face) {
            FT_Select_Charmap(l.face, FT_ENCODING_UNICODE);
            double ascent = 0, descent = 0;
            CellMetrics(l.face, &ascent, &descent);
            double em = l.face->units_per_EM > 0 ? l.face->units_per_EM : 1000;
            // For a positive height the linked cell is scaled to this font's cell height; for a
            // negative one both faces share the em size.
            double pixelsPerEm = desc_.height > 0 ? metrics_.height * em / (ascent + descent)
                                                  : (desc_.height < 0 ? -desc_.height : 16);
            FT_Set_Char_Size(l.face, 0, FT_F26Dot6(std::lround(pixelsPerEm * 64)), 72, 72);
            // If the linked ascent is 18 pixels and the font's own is 16, shift is 2, and glyph()
            // lowers the bitmap by 2.
            l.shift = int(std::lround(ascent * pixelsPerEm / em)) - metrics_.ascent;
        }
        // Stored even when the file did not open, so the path check above stops it from being
        // tried again.
        linked_.push_back(l);
        if (!l.face || !Draws(l.face, c)) return nullptr;
        *bold = l.bold;
        *italic = l.italic;
        *shift = l.shift;
        return l.face;
    }

    // Loads, renders and packs a glyph on first use. mutex_ held.
    const Glyph* glyph(wchar_t c) const
    {
        // Failures are cached too, so each character is looked up and rendered once per font.
        // Pointers into the map stay valid as it grows, which lets callers keep the result while
        // more glyphs are added.
        auto it = glyphs_.find(c);
        if (it != glyphs_.end()) return &it->second;
        Glyph g;
        // Control characters below the space get an empty glyph with no advance.
        if (c >= 0x20 && face_) {
            bool bold = bold_, italic = italic_;
            int shift = 0;
            FT_Face face = faceFor(c, &bold, &italic, &shift);
            g.found = face != nullptr;
            if (!face) face = face_; // the face's own missing-glyph box
            std::lock_guard<std::mutex> lock(gFontMutex); // FreeType library state
            if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
                FT_GlyphSlot slot = face->glyph;
                // Both changes work on the outline, so they come before rendering; emboldening
                // also widens the advance read below.
                if (bold) FT_GlyphSlot_Embolden(slot);
                if (italic) FT_GlyphSlot_Oblique(slot);
                // Rounds from 1/64 pixel: 620 becomes 652 >> 6 = 10.
                g.advance = int((slot->advance.x + 32) >> 6);
                if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                    const FT_Bitmap& bm = slot->bitmap;
                    g.left = slot->bitmap_left;
                    g.top = slot->bitmap_top - shift;
                    g.w = int(bm.width);
                    g.h = int(bm.rows);
                    if (g.w > 0 && g.h > 0) pack(g, bm);
                }
            }
        }
        return &glyphs_.emplace(c, g).first->second;
    }

    void pack(Glyph& g, const FT_Bitmap& bm) const
    {
        // Fills rows left to right on the last page and opens a new page when the rows run out.
        // Packed glyphs never move, so quads already queued keep valid source rectangles. On
        // failure the size is zeroed and the glyph keeps its advance without drawing.
        if (g.w + 2 > int(kAtlasSize) || g.h + 2 > int(kAtlasSize)) {
            g.w = g.h = 0;
            return;
        }
        Page* p = pages_.empty() ? nullptr : &pages_.back();
        // The one-pixel gaps keep linear filtering from picking up a neighbour. After a 10 by 14
        // glyph at (1, 1), the next goes to x = 12, and a new row would start at y = 16.
        if (p && p->x + g.w + 1 > int(kAtlasSize)) {
            p->x = 1;
            p->y += p->rowHeight + 1;
            p->rowHeight = 0;
        }
        if (!p || p->y + g.h + 1 > int(kAtlasSize)) {
            Page np;
            if (FAILED(device_.createTexture(kAtlasSize, kAtlasSize, Format::A8R8G8B8, 0, &np.texture))) {
                g.w = g.h = 0;
                return;
            }
            np.x = 1;
            np.y = 1;
            pages_.push_back(std::move(np));
            p = &pages_.back();
        }
        std::vector<D3DCOLOR> px(std::size_t(g.w) * g.h);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                // Coverage goes into alpha over white, so the draw colour alone tints the text.
                unsigned a = bm.buffer[y * bm.pitch + x];
                px[std::size_t(y) * g.w + x] = (a << 24) | 0x00ffffffu;
            }
        RECT dst{p->x, p->y, p->x + g.w, p->y + g.h};
        p->texture->update(&dst, px.data(), UINT(g.w));
        g.page = int(pages_.size() - 1);
        g.atlasX = p->x;
        g.atlasY = p->y;
        p->x += g.w + 1;
        p->rowHeight = std::max(p->rowHeight, g.h);
    }

    Device& device_;
    FT_Face face_ = nullptr;
    std::string path_;
    bool bold_ = false, italic_ = false;
    std::wstring borrowed_;
    mutable std::vector<Linked> linked_;
    FontMetrics metrics_;
    mutable std::recursive_mutex mutex_; // drawing measures through advance() while holding it
    mutable std::unordered_map<wchar_t, Glyph> glyphs_;
    mutable std::vector<Page> pages_;
    // Made on the first draw outside a caller's batch, then reused.
    SpritePtr ownSprite_;
};

} // namespace

HRESULT CreateFreeTypeFont(Device& device, const FontDesc& desc, FontPtr* out)
{
    if (!out) return E_INVALIDARG;
    // Cleared first and set only after open() succeeds, so a failure leaves the caller with null.
    out->reset();
    auto f = std::make_shared<FreeTypeFont>(device, desc);
    HRESULT hr = f->open();
    if (FAILED(hr)) return hr;
    *out = std::move(f);
    return S_OK;
}

} // namespace gfx
