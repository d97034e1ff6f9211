// Narrows a TrueType font horizontally: every outline x, advance and side bearing is
// scaled, so a seven-segment face of wide cells gets the narrow cells of a digital
// display. Only the tables that hold horizontal measures are rewritten.

#include "Theme.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace assetgen {

namespace {

using Bytes = std::vector<uint8_t>;

// Values are big-endian. Reading past the end gives 0 instead of failing, and S16 and U32 inherit
// this; Put16 and Put32 have no such check, so their offset must lie inside the buffer.
uint16_t U16(const Bytes& b, size_t o) { return o + 2 <= b.size() ? uint16_t(b[o] << 8 | b[o + 1]) : 0; }
int16_t S16(const Bytes& b, size_t o) { return int16_t(U16(b, o)); }
uint32_t U32(const Bytes& b, size_t o) { return uint32_t(U16(b, o)) << 16 | U16(b, o + 2); }
void Put16(Bytes& b, size_t o, uint16_t v)
{
    b[o] = uint8_t(v >> 8);
    b[o + 1] = uint8_t(v);
}
void Put32(Bytes& b, size_t o, uint32_t v)
{
    Put16(b, o, uint16_t(v >> 16));
    Put16(b, o + 2, uint16_t(v));
}
void Append16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Rounds to the nearest unit, halves away from zero: 101 at 0.5 becomes 51 and -101 becomes -51.
// The result has to fit in 16 bits.
int16_t Scaled(int v, float k) { return int16_t(std::lround(v * k)); }

// One simple glyph with its x coordinates scaled, written with plain 16-bit coordinates.
bool CondenseSimple(const Bytes& g, int contours, float k, Bytes* out)
{
    // The glyph header is 10 bytes: the contour count and four bounds. The contour end points
    // follow.
    size_t p = 10;
    std::vector<uint16_t> ends(contours);
    for (int i = 0; i < contours; ++i, p += 2)
        ends[i] = U16(g, p);
    // Each entry is the index of a contour's last point, so ends of 3 and 7 mean 8 points.
    const size_t points = contours ? size_t(ends.back()) + 1 : 0;
    const uint16_t instructionLength = U16(g, p);
    p += 2 + instructionLength;
    std::vector<uint8_t> flags;
    while (flags.size() < points) {
        if (p >= g.size())
            return false;
        const uint8_t f = g[p++];
        flags.push_back(f);
        // A repeat bit means the next byte says how many more points share this flag: a count of 3
        // covers 4 points in all. The loop stops at the point count even if the byte asks for
        // more.
        if (f & 0x08) {
            if (p >= g.size())
                return false;
            for (int r = g[p++]; r > 0 && flags.size() < points; --r)
                flags.push_back(f);
        }
    }
    // Coordinates are stored as steps from the previous point. With the short bit a step is one
    // byte and the other bit is its sign; without it, the other bit means no change, and otherwise
    // a signed 16-bit step follows. The running sum makes them absolute.
    auto readCoords = [&](uint8_t shortBit, uint8_t sameBit, std::vector<int>* coords) {
        int v = 0;
        for (uint8_t f : flags) {
            if (f & shortBit) {
                if (p >= g.size())
                    return false;
                const int d = g[p++];
                v += (f & sameBit) ? d : -d;
            } else if (!(f & sameBit)) {
                if (p + 2 > g.size())
                    return false;
                v += S16(g, p);
                p += 2;
            }
            coords->push_back(v);
        }
        return true;
    };
    std::vector<int> xs, ys;
    // The x values must be read first: both calls advance the same position, and the y data starts
    // where the x data ends.
    if (!readCoords(0x02, 0x10, &xs) || !readCoords(0x04, 0x20, &ys))
        return false;

    int xMin = 0, xMax = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        // Absolute positions are scaled, not steps, so rounding does not pile up. Four steps of 1
        // at 0.5 end at 2; scaling each step would round it up to 1 and end at 4.
        xs[i] = Scaled(xs[i], k);
        xMin = i == 0 ? xs[i] : std::min(xMin, xs[i]);
        xMax = i == 0 ? xs[i] : std::max(xMax, xs[i]);
    }
    Bytes o(g.begin(), g.begin() + 10);
    Put16(o, 2, uint16_t(int16_t(xMin)));
    Put16(o, 6, uint16_t(int16_t(xMax)));
    for (uint16_t e : ends)
        Append16(o, e);
    Append16(o, 0);  // the hinting no longer matches the outlines
    for (uint8_t f : flags)
        o.push_back(uint8_t(f & 0x41));  // on-curve and overlap; both coordinates as words
    int last = 0;
    for (int x : xs) {
        // Steps are taken between values already rounded, so a reader's running sum lands exactly
        // on them.
        Append16(o, uint16_t(int16_t(x - last)));
        last = x;
    }
    last = 0;
    for (int y : ys) {
        Append16(o, uint16_t(int16_t(y - last)));
        last = y;
    }
    *out = std::move(o);
    return true;
}

// A composite glyph: its parts are already narrowed; only their x offsets move.
bool CondenseComposite(const Bytes& g, float k, Bytes* out)
{
    Bytes o = g;
    Put16(o, 2, uint16_t(Scaled(S16(g, 2), k)));
    Put16(o, 6, uint16_t(Scaled(S16(g, 6), k)));
    size_t p = 10;
    for (;;) {
        if (p + 4 > o.size())
            return false;
        const uint16_t flags = U16(o, p);
        p += 4;
        // The two arguments are offsets only when xy is set; otherwise they are point numbers and
        // must not be scaled.
        const bool words = flags & 0x0001, xy = flags & 0x0002;
        if (xy) {
            if (words)
                Put16(o, p, uint16_t(Scaled(S16(o, p), k)));
            else
                o[p] = uint8_t(int8_t(std::lround(int8_t(o[p]) * k)));
        }
        // Steps over both arguments, then over an optional transform of one, two or four 16-bit
        // values, which stays as it is. The last flag tested says whether another part follows.
        p += words ? 4 : 2;
        if (flags & 0x0008)
            p += 2;
        else if (flags & 0x0040)
            p += 4;
        else if (flags & 0x0080)
            p += 8;
        if (!(flags & 0x0020))
            break;
    }
    *out = std::move(o);
    return true;
}

// Adds up big-endian 32-bit words, wrapping on overflow. A short tail counts as if padded with
// zeros: bytes 00 00 00 01 02 give 1 + 0x02000000.
uint32_t TableChecksum(const Bytes& t)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t j = 0; j < 4; ++j)
            word = word << 8 | (i + j < t.size() ? t[i + j] : 0);
        sum += word;
    }
    return sum;
}

} // namespace

// Rewrites the font in place and returns false if it cannot be read or parsed. The file is opened
// for writing only after the new font is complete in memory, so a parse failure leaves it
// untouched.
bool CondenseFont(const std::string& path, float k)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    if (font.size() < 12)
        return false;
    const uint16_t count = U16(font, 4);
    std::vector<std::string> order;
    std::map<std::string, Bytes> tables;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t rec = 12 + 16 * size_t(i);
        if (rec + 16 > font.size())
            return false;
        const std::string tag(font.begin() + long(rec), font.begin() + long(rec) + 4);
        const uint32_t off = U32(font, rec + 8), len = U32(font, rec + 12);
        if (size_t(off) + len > font.size())
            return false;
        // The map sorts by tag, so the directory's own order is kept here for writing the tables
        // back.
        order.push_back(tag);
        tables[tag] = Bytes(font.begin() + off, font.begin() + off + len);
    }
    for (const char* need : {"head", "hhea", "hmtx", "maxp", "loca", "glyf"})
        if (!tables.count(need))
            return false;
    Bytes& head = tables["head"];
    Bytes& hhea = tables["hhea"];
    Bytes& hmtx = tables["hmtx"];
    const Bytes& loca = tables["loca"];
    const Bytes& glyf = tables["glyf"];
    const uint16_t glyphs = U16(tables["maxp"], 4);
    const bool longLoca = S16(head, 50) == 1;
    // Short entries hold half the byte offset: 300 means byte 600.
    auto offset = [&](size_t i) { return longLoca ? U32(loca, 4 * i) : uint32_t(U16(loca, 2 * i)) * 2; };

    Bytes newGlyf, newLoca;
    for (size_t i = 0; i < glyphs; ++i) {
        // The offset is stored before the glyph is looked at, so an empty one still has its entry;
        // the next entry repeats the offset, which marks it as empty and keeps glyph numbers
        // unchanged.
        Append16(newLoca, uint16_t(newGlyf.size() >> 16));
        Append16(newLoca, uint16_t(newGlyf.size()));
        const uint32_t a = offset(i), b = offset(i + 1);
        if (b <= a || b > glyf.size())
            continue;  // an empty glyph
        const Bytes g(glyf.begin() + a, glyf.begin() + b);
        const int contours = S16(g, 0);
        Bytes out;
        // A negative contour count marks a composite glyph.
        if (!(contours >= 0 ? CondenseSimple(g, contours, k, &out) : CondenseComposite(g, k, &out)))
            return false;
        newGlyf.insert(newGlyf.end(), out.begin(), out.end());
        while (newGlyf.size() % 4)
            newGlyf.push_back(0);
    }
    // One entry more than there are glyphs, giving the end of the last one.
    Append16(newLoca, uint16_t(newGlyf.size() >> 16));
    Append16(newLoca, uint16_t(newGlyf.size()));
    // Replaced only now, because the loop above reads the old offsets and outlines through
    // references to these same tables.
    tables["glyf"] = newGlyf;
    tables["loca"] = newLoca;
    Put16(head, 50, 1);  // long offsets
    Put16(head, 36, uint16_t(Scaled(S16(head, 36), k)));
    Put16(head, 40, uint16_t(Scaled(S16(head, 40), k)));
    // The whole-font checksum field must be zero while the checksums are computed; it is filled in
    // last.
    Put32(head, 8, 0);

    const uint16_t metrics = U16(hhea, 34);
    for (size_t i = 0; i < glyphs; ++i) {
        if (i < metrics) {
            // Advances are unsigned, so they are rounded directly instead of going through the
            // signed Scaled.
            Put16(hmtx, 4 * i, uint16_t(std::lround(U16(hmtx, 4 * i) * k)));
            Put16(hmtx, 4 * i + 2, uint16_t(Scaled(S16(hmtx, 4 * i + 2), k)));
        } else {
            // Glyphs past the full records share the last advance and store just a bearing. With 3
            // full records, glyph 5 has its bearing at 4 * 3 + 2 * 2 = 16.
            const size_t o = 4 * size_t(metrics) + 2 * (i - metrics);
            if (o + 2 <= hmtx.size())
                Put16(hmtx, o, uint16_t(Scaled(S16(hmtx, o), k)));
        }
    }
    Put16(hhea, 10, uint16_t(std::lround(U16(hhea, 10) * k)));
    for (size_t o : {12, 14, 16})
        Put16(hhea, o, uint16_t(Scaled(S16(hhea, o), k)));
    if (tables.count("OS/2"))
        Put16(tables["OS/2"], 2, uint16_t(Scaled(S16(tables["OS/2"], 2), k)));

    // The header and directory are copied as they are, since table count, tags and order do not
    // change; each record then gets a new checksum, offset and length.
    Bytes outFont(font.begin(), font.begin() + 12 + 16 * long(count));
    size_t at = outFont.size();
    for (uint16_t i = 0; i < count; ++i) {
        const Bytes& t = tables[order[i]];
        const size_t rec = 12 + 16 * size_t(i);
        Put32(outFont, rec + 4, TableChecksum(t));
        Put32(outFont, rec + 8, uint32_t(at));
        Put32(outFont, rec + 12, uint32_t(t.size()));
        outFont.insert(outFont.end(), t.begin(), t.end());
        // Padding keeps the next table on a 4-byte boundary; the recorded length leaves it out.
        while (outFont.size() % 4)
            outFont.push_back(0);
        at = outFont.size();
    }
    // The whole-font checksum the head table carries.
    for (uint16_t i = 0; i < count; ++i)
        if (order[i] == "head")
            Put32(outFont, U32(outFont, 12 + 16 * size_t(i) + 8) + 8, 0xB1B0AFBAu - TableChecksum(outFont));

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(outFont.data()), std::streamsize(outFont.size()));
    return bool(out);
}

} // namespace assetgen
