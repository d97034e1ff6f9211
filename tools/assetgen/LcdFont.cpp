// The LCD face: a character display's 5x7 dot matrix (with two rows below the
// baseline for descenders), each dot a rounded rectangle, written as a TrueType file.
// Every letter keeps the shape it has on a character display, so none reads as
// another the way segment faces' letters do.

#include "LcdFont.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace assetgen {

namespace {

// Rows top to bottom: seven from the cap line down to the baseline, then up to two
// below it; '#' is a lit dot.
struct Pattern {
    char32_t code;
    // Rows left out of an initialiser are null, and FromRows stops at the first null. A letter
    // without a descender therefore lists seven rows, while 'g' lists nine.
    const char* rows[9];
};

// clang-format off
const Pattern kPatterns[] = {
    {U'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {U'"', {".#.#.", ".#.#.", ".#.#.", ".....", ".....", ".....", "....."}},
    {U'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {U'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
    {U'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
    {U'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {U'\'', {"..#..", "..#..", "..#..", ".....", ".....", ".....", "....."}},
    {U'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {U')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {U'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
    {U'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {U',', {".....", ".....", ".....", ".....", ".....", ".##..", ".##..", "..#..", ".#..."}},
    {U'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {U'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {U'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {U'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {U'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {U'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {U'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {U'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {U'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {U'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {U'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {U'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {U':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {U';', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "..#..", ".#..."}},
    // The arrow heads span the whole cell: narrow ones read as "1" in "exp: 0 -> 15".
    {U'<', {".....", "...##", ".##..", "#....", ".##..", "...##", "....."}},
    {U'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {U'>', {".....", "##...", "..##.", "....#", "..##.", "##...", "....."}},
    {U'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {U'@', {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."}},
    {U'A', {".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#"}},
    {U'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {U'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {U'D', {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {U'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {U'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {U'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {U'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {U'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {U'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {U'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {U'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {U'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {U'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {U'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {U'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {U'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {U'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {U'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {U'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {U'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {U'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {U'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {U'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {U'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
    {U'\\', {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."}},
    {U']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
    {U'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."}},
    {U'_', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {U'`', {".#...", "..#..", "...#.", ".....", ".....", ".....", "....."}},
    {U'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {U'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {U'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {U'd', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {U'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {U'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {U'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {U'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {U'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
    {U'j', {"...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {U'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
    {U'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {U'm', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
    {U'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {U'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {U'p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}},
    {U'q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
    {U'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {U's', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
    {U't', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {U'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {U'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {U'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {U'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {U'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
    {U'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {U'{', {"...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."}},
    {U'|', {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {U'}', {".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."}},
    {U'~', {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}},
    // The coin sign is in most of the game's sums.
    {U'\u00a2', {"..#..", ".###.", "#.#.#", "#.#..", "#.#.#", ".###.", "..#.."}},
};
// clang-format on

// Font units: one em is the cell, ten dot rows high (a blank row above the caps, seven
// rows to the baseline, two below it). Dots are a little narrower than high so a line
// of text keeps the width the screens lay out for.
constexpr int kEm = 1000;
// The ten rows fill the em, so kAscent + kDescent has to stay equal to kEm: eight rows above the
// baseline and two below.
constexpr int kRow = 100;
constexpr int kColumn = 85;
constexpr int kAscent = 800;
constexpr int kDescent = 200;
// 6 * 85 = 510 units, shared by every glyph including the space, which is what makes the face
// monospaced.
constexpr int kAdvance = 6 * kColumn;          // five dots and a blank column
// Integer division gives 42, so the left side gets one unit less than the right.
constexpr int kLeft = kColumn / 2;            // the blank column split on both sides
// 85 * 90 / 100 truncates to 76, leaving a seam of 9 units between neighbouring dots.
constexpr int kDotWidth = kColumn * 90 / 100; // the dark seam between dots
constexpr int kDotHeight = kRow * 90 / 100;
// Has to stay below half of the smaller dot side (76 / 2 = 38), or the arcs at the two ends of an
// edge would overlap.
constexpr int kCorner = 20;

// A contour point in font units. When on is false it is the control point of a quadratic curve and
// the outline does not pass through it.
struct Point {
    int x, y;
    bool on;
};
// One closed contour per lit dot. A glyph with no contours is a blank such as the space, and its
// bounds stay at zero.
struct Glyph {
    std::vector<std::vector<Point>> contours;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// One dot, clockwise as TrueType's outer contours go, its corners quadratic arcs.
std::vector<Point> Dot(int column, int row)
{
    // Column 0 spans 42 + 4 = 46 to 122, and column 4 spans 386 to 462, inside the advance of 510.
    const int x0 = kLeft + column * kColumn + (kColumn - kDotWidth) / 2, x1 = x0 + kDotWidth;
    // Pattern rows count downwards while font y counts upwards, hence 6 - row. Row 0 spans 605 to
    // 695, row 6 sits on the baseline at 5 to 95, and row 8 reaches down to -195, still within
    // kDescent.
    const int y0 = (6 - row) * kRow + (kRow - kDotHeight) / 2, y1 = y0 + kDotHeight;
    const int r = kCorner;
    // Starts low on the left edge and goes up, across, down and back. Each rectangle corner is an
    // off-curve control point between two on-curve points kCorner away from it. The last point is
    // off-curve, so the closing arc runs back to the first point. Reversing the order would turn
    // the contour into a counter-clockwise one.
    return {{x0, y0 + r, true}, {x0, y1 - r, true}, {x0, y1, false}, {x0 + r, y1, true},
            {x1 - r, y1, true}, {x1, y1, false},    {x1, y1 - r, true}, {x1, y0 + r, true},
            {x1, y0, false},    {x1 - r, y0, true}, {x0 + r, y0, true}, {x0, y0, false}};
}

// Turns a pattern into contours, row by row and left to right. Bounds are not filled in here;
// Bounds must run on the result before it is serialised.
Glyph FromRows(const char* const rows[9])
{
    Glyph g;
    for (int row = 0; row < 9 && rows[row]; ++row)
        for (int col = 0; col < 5 && rows[row][col]; ++col)
            if (rows[row][col] == '#')
                g.contours.push_back(Dot(col, row));
    return g;
}

// The missing-glyph box: the cell's outline in dots.
Glyph Box()
{
    // 20 lit dots, which come to 20 contours and 240 points.
    static const char* const rows[9] = {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"};
    return FromRows(rows);
}

void Bounds(Glyph& g)
{
    // Without this return a blank glyph would keep the huge starting values below as its box.
    if (g.contours.empty())
        return;
    // Starting values beyond any coordinate the dots can have, so the first point replaces all
    // four. Control points are counted too, but they lie on the dot's rectangle and do not widen
    // the box.
    g.xMin = g.yMin = 1 << 30;
    g.xMax = g.yMax = -(1 << 30);
    for (const auto& c : g.contours)
        for (const Point& p : c) {
            g.xMin = std::min(g.xMin, p.x);
            g.yMin = std::min(g.yMin, p.y);
            g.xMax = std::max(g.xMax, p.x);
            g.yMax = std::max(g.yMax, p.y);
        }
}

// Big-endian table bytes.
struct Bytes {
    std::vector<uint8_t> b;
    // Keeps the low eight bits only; the wider writers rely on that and do no range check.
    void u8(unsigned v) { b.push_back(uint8_t(v)); }
    void u16(unsigned v)
    {
        u8(v >> 8);
        u8(v);
    }
    // Negative values go out in two's complement: -195 becomes the bytes FF 3D.
    void i16(int v) { u16(unsigned(uint16_t(int16_t(v)))); }
    void u32(uint32_t v)
    {
        u16(v >> 16);
        u16(v & 0xffff);
    }
    // Reads exactly four characters, so a tag has to be at least that long; a terminator is not
    // written.
    void tag(const char* t)
    {
        for (int i = 0; i < 4; ++i)
            u8(uint8_t(t[i]));
    }
    void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
    // Pads relative to the start of this buffer. That matches the position in the file only if the
    // buffer itself is placed on a multiple of four.
    void pad4()
    {
        while (b.size() % 4)
            u8(0);
    }
    // Overwrites four bytes that are already there instead of appending; at + 3 has to be inside
    // the buffer.
    void put32(std::size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = uint8_t(v >> (24 - 8 * i));
    }
};

// Sum of big-endian 32-bit words, wrapping on overflow. Bytes missing from the last word count as
// zero, so the result is the same before and after padding. For example 00 00 00 01 02 gives 1 +
// 0x02000000 = 0x02000001.
uint32_t Checksum(const std::vector<uint8_t>& data)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        uint32_t w = 0;
        for (std::size_t k = 0; k < 4; ++k)
            w = (w << 8) | (i + k < data.size() ? data[i + k] : 0);
        sum += w;
    }
    return sum;
}

// Serialises one simple glyph for the glyf table: contour count, box, contour ends, flags, then
// all x and all y. A blank glyph gives no bytes at all, which loca then expresses as two equal
// offsets.
Bytes GlyphBytes(const Glyph& g)
{
    Bytes out;
    if (g.contours.empty())
        return out;
    out.i16(int(g.contours.size()));
    out.i16(g.xMin);
    out.i16(g.yMin);
    out.i16(g.xMax);
    out.i16(g.yMax);
    // Contour ends are indices of last points across the whole glyph, not sizes. Starting at -1
    // makes twelve-point dots end at 11, 23, 35 and so on.
    int end = -1;
    for (const auto& c : g.contours) {
        end += int(c.size());
        out.u16(unsigned(end));
    }
    out.u16(0); // no instructions
    // Only the on-curve bit is ever set. With the short-vector and repeat bits clear, a reader
    // expects one flag per point and a full 16-bit delta for each coordinate, as written below.
    for (const auto& c : g.contours)
        for (const Point& p : c)
            out.u8(p.on ? 1 : 0);
    // Coordinates are stored as differences from the previous point, and the first is measured
    // from 0. The running value carries over from one contour to the next: a dot ending at x = 46
    // followed by its right neighbour starting at 131 stores 85. Resetting it per contour would
    // shift every later dot.
    int last = 0;
    for (const auto& c : g.contours)
        for (const Point& p : c) {
            out.i16(p.x - last);
            last = p.x;
        }
    last = 0;
    for (const auto& c : g.contours)
        for (const Point& p : c) {
            out.i16(p.y - last);
            last = p.y;
        }
    // Keeps each glyph's start, and so its loca offset, on a multiple of four.
    out.pad4();
    return out;
}

// Records come first and their strings are collected separately, because each record needs the
// offset of its string within the storage that follows.
Bytes NameTable()
{
    // Kept in ascending id order, as the format wants its records sorted.
    const std::pair<int, std::string> names[] = {
        {0, "Made in code by Korvana's data generator"},
        {1, "LCD"},
        {2, "Regular"},
        {3, "Korvana: LCD Regular"},
        {4, "LCD"},
        {5, "Version 1.000"},
        {6, "LCD-Regular"},
    };
    Bytes strings;
    Bytes t;
    const int count = int(std::size(names));
    t.u16(0);
    t.u16(unsigned(count));
    // Where the strings start: a 6-byte header plus seven 12-byte records makes 90.
    t.u16(unsigned(6 + 12 * count));
    for (const auto& [id, text] : names) {
        t.u16(3); // Windows
        t.u16(1); // Unicode BMP
        t.u16(0x409);
        t.u16(unsigned(id));
        // Length in bytes, not characters: "LCD" is 6.
        t.u16(unsigned(text.size() * 2));
        t.u16(unsigned(strings.b.size()));
        // Each char becomes one UTF-16 unit with a zero high byte, which is right for ASCII. Text
        // in UTF-8 with characters beyond that would come out as one wrong unit per byte.
        for (char c : text)
            strings.u16(unsigned(uint8_t(c)));
    }
    t.b.insert(t.b.end(), strings.b.begin(), strings.b.end());
    return t;
}

// Format 4, one segment per run of consecutive codes.
Bytes CmapTable(const std::vector<std::pair<char32_t, int>>& map)
{
    struct Segment {
        unsigned start, end;
        int delta;
    };
    std::vector<Segment> segs;
    for (const auto& [code, id] : map) {
        // A reader gets the glyph as code + delta, so a run can share a segment only while this
        // difference stays constant. Space (32 to 1) and '!' (33 to 2) both give -31, and the run
        // goes on to '~'. The no-break space gives 1 - 160 = -159 and needs its own segment.
        const int delta = id - int(code);
        if (!segs.empty() && segs.back().end + 1 == code && segs.back().delta == delta)
            segs.back().end = unsigned(code);
        else
            segs.push_back({unsigned(code), unsigned(code), delta});
    }
    // Format 4 must end with a segment for 0xffff. Its delta of 1 wraps 0xffff round to glyph 0,
    // the missing-glyph box.
    segs.push_back({0xffff, 0xffff, 1});
    const unsigned n = unsigned(segs.size());
    // Ends as twice the largest power of two not above n, with entrySelector its logarithm. Four
    // segments give 8 and 2, and a remaining shift of 0.
    unsigned searchRange = 2, entrySelector = 0;
    while (searchRange * 2 <= n * 2) {
        searchRange *= 2;
        ++entrySelector;
    }
    Bytes sub;
    sub.u16(4);
    // Seven 16-bit header fields, one reserved field and four arrays of n 16-bit values; 48 bytes
    // for four segments.
    sub.u16(unsigned(16 + 8 * n));
    sub.u16(0);
    sub.u16(n * 2);
    sub.u16(searchRange);
    sub.u16(entrySelector);
    sub.u16(n * 2 - searchRange);
    for (const Segment& s : segs)
        sub.u16(s.end);
    // Reserved field the format places between the end codes and the start codes.
    sub.u16(0);
    for (const Segment& s : segs)
        sub.u16(s.start);
    // Arithmetic is modulo 65536, so a negative delta works as its wrapped value: -31 is stored as
    // 65505, and 'A' (65) + 65505 wraps to 34.
    for (const Segment& s : segs)
        sub.u16(unsigned(uint16_t(s.delta)));
    // A zero range offset tells the reader to use the delta directly, so no glyph index array
    // follows.
    for (std::size_t i = 0; i < segs.size(); ++i)
        sub.u16(0);
    Bytes t;
    t.u16(0);
    t.u16(2);
    t.u16(0); // Unicode, BMP
    t.u16(3);
    // Both records point at the same subtable, right after the 4-byte header and two 8-byte
    // records.
    t.u32(20);
    t.u16(3); // Windows, Unicode BMP
    t.u16(1);
    t.u32(20);
    t.b.insert(t.b.end(), sub.b.begin(), sub.b.end());
    return t;
}

} // namespace

// Builds the whole file in memory: glyphs and their code map first, then each table, then the
// directory and the tables behind it. The checksum adjustment comes last because it depends on
// every other byte.
std::vector<uint8_t> MakeLcdFont()
{
    // Glyph 0 is the missing-glyph box, 1 the space; the rest in code order.
    std::vector<Glyph> glyphs{Box(), Glyph{}};
    // The no-break space shares the space's glyph instead of getting a second blank one.
    std::vector<std::pair<char32_t, int>> map{{U' ', 1}, {U'\u00a0', 1}};
    // Sorting by code gives consecutive characters consecutive glyph numbers, which is what lets
    // CmapTable merge them. If a code were listed twice in kPatterns, the later entry would win.
    std::map<char32_t, const Pattern*> byCode;
    for (const Pattern& p : kPatterns)
        byCode[p.code] = &p;
    for (const auto& [code, pattern] : byCode) {
        // The size before the push is the index the new glyph will get, so these two statements
        // must keep their order.
        map.emplace_back(code, int(glyphs.size()));
        glyphs.push_back(FromRows(pattern->rows));
    }
    // The no-break space was added ahead of the patterns and has to move behind '~' for CmapTable.
    std::sort(map.begin(), map.end());
    // Has to come before anything that reads a glyph's box: the totals below, GlyphBytes and hmtx.
    for (Glyph& g : glyphs)
        Bounds(g);

    // Font-wide box and the largest point and contour counts, which go into head, hhea and maxp.
    // Blank glyphs are skipped.
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0, maxPoints = 0, maxContours = 0;
    for (const Glyph& g : glyphs) {
        if (g.contours.empty())
            continue;
        xMin = std::min(xMin, g.xMin);
        yMin = std::min(yMin, g.yMin);
        xMax = std::max(xMax, g.xMax);
        yMax = std::max(yMax, g.yMax);
        int points = 0;
        for (const auto& c : g.contours)
            points += int(c.size());
        maxPoints = std::max(maxPoints, points);
        maxContours = std::max(maxContours, int(g.contours.size()));
    }
    const unsigned numGlyphs = unsigned(glyphs.size());

    Bytes glyf, loca;
    for (const Glyph& g : glyphs) {
        // The offset is taken before the glyph is appended. A reader gets a glyph's length from
        // the next entry, so the space, glyph 1, has the same offset as glyph 2.
        loca.u32(uint32_t(glyf.b.size()));
        Bytes one = GlyphBytes(g);
        glyf.b.insert(glyf.b.end(), one.b.begin(), one.b.end());
    }
    // One entry more than there are glyphs, giving the last one its end.
    loca.u32(uint32_t(glyf.b.size()));

    // One advance and left bearing per glyph, in glyph order. The bearing equals xMin, so outlines
    // are drawn at the coordinates Dot gave them.
    Bytes hmtx;
    for (const Glyph& g : glyphs) {
        hmtx.u16(kAdvance);
        hmtx.i16(g.contours.empty() ? 0 : g.xMin);
    }

    Bytes head;
    head.u32(0x00010000);
    head.u32(0x00010000);
    // Must stay zero until the end: the checksums of this table and of the whole file are both
    // taken with it empty. It lies 8 bytes into the table, which the final patch relies on.
    head.u32(0); // checksum adjustment, set last
    head.u32(0x5F0F3CF5);
    head.u16(0x0001); // baseline at y = 0
    head.u16(kEm);
    head.zeros(16); // created and modified: none, so two builds give the same file
    head.i16(xMin);
    head.i16(yMin);
    head.i16(xMax);
    head.i16(yMax);
    head.u16(0);
    head.u16(8);
    head.i16(2);
    head.i16(1); // long offsets in loca
    head.i16(0);

    Bytes hhea;
    hhea.u32(0x00010000);
    hhea.i16(kAscent);
    hhea.i16(-kDescent);
    hhea.i16(0);
    hhea.u16(kAdvance);
    hhea.i16(xMin);
    // The rightmost dots end at 462, so 48 units remain before the next cell.
    hhea.i16(kAdvance - xMax);
    hhea.i16(xMax);
    hhea.i16(1);
    hhea.i16(0);
    hhea.i16(0);
    hhea.zeros(8);
    hhea.i16(0);
    // As many full records as glyphs, matching the hmtx loop above.
    hhea.u16(numGlyphs);

    Bytes maxp;
    maxp.u32(0x00010000);
    maxp.u16(numGlyphs);
    maxp.u16(unsigned(maxPoints));
    maxp.u16(unsigned(maxContours));
    maxp.u16(0);
    maxp.u16(0);
    maxp.u16(2);
    maxp.zeros(16); // no hinting: no twilight points, storage, functions or stack

    Bytes os2;
    os2.u16(4);
    os2.i16(kAdvance);
    os2.u16(400);
    os2.u16(5);
    os2.u16(0); // installable
    os2.i16(650); // subscript
    os2.i16(600);
    os2.i16(0);
    os2.i16(75);
    os2.i16(650); // superscript
    os2.i16(600);
    os2.i16(0);
    os2.i16(350);
    os2.i16(kRow); // strikeout: the middle dot row
    os2.i16(3 * kRow + kRow / 2);
    os2.i16(0);
    const uint8_t panose[10] = {2, 0, 5, 9, 0, 0, 0, 0, 0, 0}; // monospaced
    for (uint8_t p : panose)
        os2.u8(p);
    os2.u32(0x3); // Basic Latin, Latin-1 Supplement
    os2.u32(0);
    os2.u32(0);
    os2.u32(0);
    os2.tag("KRVN");
    os2.u16(0x0040 | 0x0080); // regular, the typo metrics are the line's
    // First and last character codes. The last one follows the coin sign in kPatterns and has to
    // change if a higher code is added.
    os2.u16(0x20);
    os2.u16(0xa2);
    os2.i16(kAscent);
    os2.i16(-kDescent);
    os2.i16(0);
    os2.u16(kAscent);
    os2.u16(kDescent);
    os2.u32(0x1); // Latin 1
    os2.u32(0);
    // Height of the lowercase letters, five dot rows, then of the capitals, seven.
    os2.i16(5 * kRow);
    os2.i16(7 * kRow);
    os2.u16(0);
    os2.u16(0x20);
    os2.u16(0);

    Bytes post;
    // Version 3 carries no glyph names, so the table is just this fixed header.
    post.u32(0x00030000);
    post.u32(0);
    post.i16(-kRow - kRow / 2);
    post.i16(kRow * 8 / 10);
    post.u32(1); // fixed pitch
    post.zeros(16);

    // In ascending byte order of the tags, as the directory has to be; capitals sort first, which
    // puts OS/2 ahead of cmap. The two null entries stand for tables built just below and are
    // filled in by the loop.
    const std::pair<const char*, Bytes*> tables[] = {
        {"OS/2", &os2}, {"cmap", nullptr}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca},  {"maxp", &maxp}, {"name", nullptr}, {"post", &post},
    };
    Bytes cmap = CmapTable(map), name = NameTable();
    Bytes font;
    const unsigned numTables = unsigned(std::size(tables));
    font.u32(0x00010000);
    font.u16(numTables);
    // Search values for ten tables: 8 is the largest power of two that fits and 3 its logarithm.
    // They hold for 8 to 15 tables and need changing outside that range.
    font.u16(128); // 8 tables * 16
    font.u16(3);
    font.u16(numTables * 16 - 128);
    // Table data starts after the 12-byte header and the 16-byte directory entries, at 172 for ten
    // tables. This is always a multiple of four, so pad4 on the whole file aligns each table as
    // well.
    std::size_t offset = 12 + 16 * numTables;
    std::size_t headAt = 0;
    std::vector<const Bytes*> order;
    for (const auto& [tag, bytes] : tables) {
        const Bytes* t = bytes ? bytes : (std::string(tag) == "cmap" ? &cmap : &name);
        order.push_back(t);
        if (std::string(tag) == "head")
            headAt = offset;
        font.tag(tag);
        font.u32(Checksum(t->b));
        font.u32(uint32_t(offset));
        font.u32(uint32_t(t->b.size()));
        // The directory records the true length, but the next table starts at the rounded one:
        // head is 54 bytes and takes up 56. The loop below must append in the same order and with
        // the same padding, or the offsets would point elsewhere.
        offset += (t->b.size() + 3) / 4 * 4;
    }
    for (const Bytes* t : order) {
        font.b.insert(font.b.end(), t->b.begin(), t->b.end());
        font.pad4();
    }
    // Chosen so that the finished file sums to the constant the format prescribes; the unsigned
    // subtraction may wrap. The directory keeps the checksum of head as it was with this field
    // zero, as the format defines it.
    font.put32(headAt + 8, 0xB1B0AFBAu - Checksum(font.b));
    return font.b;
}

// Returns true only if every byte was written and the file closed cleanly. WriteFonts clears its
// path on false.
bool WriteLcdFont(const std::string& path)
{
    const std::vector<uint8_t> bytes = MakeLcdFont();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the expression so that it happens even after a short write. Its
    // result counts because buffered data may only fail to reach the disk at that point.
    return std::fclose(f) == 0 && ok;
}

} // namespace assetgen
