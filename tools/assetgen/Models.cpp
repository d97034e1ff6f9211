// The scene's meshes, written as DirectX .X text files: left-handed, clockwise
// front faces, one material list per mesh.

#include "Theme.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace assetgen {

namespace {

struct V3 { float x, y, z; };
struct V2 { float u, v; };

// Mat fills this by position, so the field order matters: name, base colour with alpha, specular
// power, specular colour, emissive colour, texture file.
struct Material {
    std::string name;
    float r, g, b, a;
    float power;
    float sr, sg, sb;
    float er, eg, eb;
    std::string texture;
};

// pos, nrm and uv run in parallel: vertex() appends to the three together, so one index serves
// them all. WriteX depends on this when it reuses the triangle indices for the normals. Tri.mat is
// an index into mats.
struct Mesh {
    std::vector<V3> pos, nrm;
    std::vector<V2> uv;
    struct Tri { int a, b, c, mat; };
    std::vector<Tri> tris;
    std::vector<Material> mats;

    int vertex(V3 p, V3 n, V2 t)
    {
        pos.push_back(p);
        nrm.push_back(n);
        uv.push_back(t);
        return static_cast<int>(pos.size()) - 1;
    }
    // A quad a-b-c-d given clockwise as seen from the side its normal faces.
    void quad(V3 a, V3 b, V3 c, V3 d, V3 n, int mat, float us = 1, float vs = 1)
    {
        // Each quad gets four vertices of its own, so neighbouring faces keep separate normals and
        // the edge between them stays sharp. us and vs are the number of texture repeats.
        int ia = vertex(a, n, {0, 0}), ib = vertex(b, n, {us, 0}), ic = vertex(c, n, {us, vs}), id = vertex(d, n, {0, vs});
        // The two triangles share the diagonal a-c and both keep the clockwise order of the quad.
        tris.push_back({ia, ib, ic, mat});
        tris.push_back({ia, ic, id, mat});
    }
    // An axis-aligned box seen from outside.
    void box(V3 lo, V3 hi, int mat, float texScale = 0)
    {
        // With texScale 0 the texture is stretched once over each face; otherwise it repeats by
        // length, so 0.5 on a side of 4 gives 2 repeats.
        auto ts = [&](float a, float b) { return texScale > 0 ? std::fabs(b - a) * texScale : 1.0f; };
        // lo must be below hi on each axis; swapping one axis would reverse the winding and turn
        // the faces inwards.
        float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
        quad({x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, {0, 0, -1}, mat, ts(x0, x1), ts(y0, y1)); // front (-z)
        quad({x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}, {0, 0, 1}, mat, ts(x0, x1), ts(y0, y1));  // back (+z)
        quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, {0, 1, 0}, mat, ts(x0, x1), ts(z0, z1));  // top
        quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {0, -1, 0}, mat, ts(x0, x1), ts(z0, z1)); // bottom
        quad({x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {-1, 0, 0}, mat, ts(z0, z1), ts(y0, y1)); // left
        quad({x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, z0}, {1, 0, 0}, mat, ts(z0, z1), ts(y0, y1));  // right
    }
    // A cylinder along y from y0 to y1, seen from outside, with caps.
    void cylinder(float cx, float cz, float r, float y0, float y1, int slices, int mat)
    {
        const float pi = 3.1415927f;
        // Each slice adds 10 vertices and 4 triangles, two for the side and one per cap, so 16
        // slices make 160 vertices and 64 triangles.
        for (int i = 0; i < slices; ++i) {
            float a0 = 2 * pi * i / slices, a1 = 2 * pi * (i + 1) / slices;
            V3 p0{cx + r * std::cos(a0), 0, cz + r * std::sin(a0)}, p1{cx + r * std::cos(a1), 0, cz + r * std::sin(a1)};
            // Side normals point straight out from the axis and agree between neighbouring slices,
            // so the side shades as round. The caps use separate vertices with vertical normals,
            // which keeps the rims sharp.
            V3 n0{std::cos(a0), 0, std::sin(a0)}, n1{std::cos(a1), 0, std::sin(a1)};
            int t0 = vertex({p0.x, y1, p0.z}, n0, {static_cast<float>(i) / slices, 0});
            int t1 = vertex({p1.x, y1, p1.z}, n1, {static_cast<float>(i + 1) / slices, 0});
            int b0 = vertex({p0.x, y0, p0.z}, n0, {static_cast<float>(i) / slices, 1});
            int b1 = vertex({p1.x, y0, p1.z}, n1, {static_cast<float>(i + 1) / slices, 1});
            tris.push_back({t0, t1, b1, mat});
            tris.push_back({t0, b1, b0, mat});
            int ct = vertex({cx, y1, cz}, {0, 1, 0}, {0.5f, 0.5f});
            int c0 = vertex({p0.x, y1, p0.z}, {0, 1, 0}, {0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0)});
            int c1 = vertex({p1.x, y1, p1.z}, {0, 1, 0}, {0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1)});
            // The top fan runs c1 to c0 and the bottom one d0 to d1, because they are seen from
            // opposite sides and both must appear clockwise.
            tris.push_back({ct, c1, c0, mat});
            int cb = vertex({cx, y0, cz}, {0, -1, 0}, {0.5f, 0.5f});
            int d0 = vertex({p0.x, y0, p0.z}, {0, -1, 0}, {0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0)});
            int d1 = vertex({p1.x, y0, p1.z}, {0, -1, 0}, {0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1)});
            tris.push_back({cb, d0, d1, mat});
        }
    }
    // The returned index is the position in the file's material list, so the order of these calls
    // decides the numbering.
    int material(Material m)
    {
        mats.push_back(std::move(m));
        return static_cast<int>(mats.size()) - 1;
    }
};

// emissive is a factor on the base colour and specular a grey level. For 0x5068a0 with emissive
// 0.2, red is 80 / 255 = 0.314 and its emission 0.063.
Material Mat(const std::string& name, uint32_t rgb, float a, const std::string& texture = "", float emissive = 0,
             float power = 20, float specular = 0.3f)
{
    Color c = Color::Hex(rgb);
    return {name, c.r, c.g, c.b, a, power, specular, specular, specular, c.r * emissive, c.g * emissive, c.b * emissive, texture};
}

// Fixed notation keeps exponents out of the file. The text is returned as a string, so several
// results can be used within one fprintf call.
std::string F(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    return buf;
}

// Writes the mesh as one block with its normals, texture coordinates and materials nested inside.
// List entries end in a comma and the last one in a semicolon, which is why the loops test i + 1
// against the size.
bool WriteX(const std::string& path, const Mesh& m)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
        return false;
    }
    // The header declares format 3.3, text encoding and 32-bit floats.
    std::fprintf(f, "xof 0303txt 0032\n\n");
    std::fprintf(f, "Mesh {\n %zu;\n", m.pos.size());
    // Each number has its own semicolon before the list separator: (1, 0, 0) is written as
    // 1.000000;0.000000;0.000000; and then a comma.
    for (size_t i = 0; i < m.pos.size(); ++i)
        std::fprintf(f, " %s;%s;%s;%s\n", F(m.pos[i].x).c_str(), F(m.pos[i].y).c_str(), F(m.pos[i].z).c_str(),
                     i + 1 < m.pos.size() ? "," : ";");
    std::fprintf(f, " %zu;\n", m.tris.size());
    for (size_t i = 0; i < m.tris.size(); ++i)
        std::fprintf(f, " 3;%d,%d,%d;%s\n", m.tris[i].a, m.tris[i].b, m.tris[i].c, i + 1 < m.tris.size() ? "," : ";");
    std::fprintf(f, "\n MeshNormals {\n  %zu;\n", m.nrm.size());
    for (size_t i = 0; i < m.nrm.size(); ++i)
        std::fprintf(f, "  %s;%s;%s;%s\n", F(m.nrm[i].x).c_str(), F(m.nrm[i].y).c_str(), F(m.nrm[i].z).c_str(),
                     i + 1 < m.nrm.size() ? "," : ";");
    // Normals have a face list of their own in this format; it repeats the mesh indices because
    // the arrays are parallel.
    std::fprintf(f, "  %zu;\n", m.tris.size());
    for (size_t i = 0; i < m.tris.size(); ++i)
        std::fprintf(f, "  3;%d,%d,%d;%s\n", m.tris[i].a, m.tris[i].b, m.tris[i].c, i + 1 < m.tris.size() ? "," : ";");
    std::fprintf(f, " }\n\n MeshTextureCoords {\n  %zu;\n", m.uv.size());
    for (size_t i = 0; i < m.uv.size(); ++i)
        std::fprintf(f, "  %s;%s;%s\n", F(m.uv[i].u).c_str(), F(m.uv[i].v).c_str(), i + 1 < m.uv.size() ? "," : ";");
    // The material count comes first, then the face count, then one material index per triangle in
    // the order of tris.
    std::fprintf(f, " }\n\n MeshMaterialList {\n  %zu;\n  %zu;\n", m.mats.size(), m.tris.size());
    for (size_t i = 0; i < m.tris.size(); ++i)
        std::fprintf(f, "  %d%s\n", m.tris[i].mat, i + 1 < m.tris.size() ? "," : ";");
    for (const Material& mat : m.mats) {
        // In the doubled semicolons the first ends the last number and the second closes the
        // colour.
        std::fprintf(f, "\n  Material %s {\n   %s;%s;%s;%s;;\n   %s;\n   %s;%s;%s;;\n   %s;%s;%s;;\n", mat.name.c_str(),
                     F(mat.r).c_str(), F(mat.g).c_str(), F(mat.b).c_str(), F(mat.a).c_str(), F(mat.power).c_str(),
                     F(mat.sr).c_str(), F(mat.sg).c_str(), F(mat.sb).c_str(), F(mat.er).c_str(), F(mat.eg).c_str(),
                     F(mat.eb).c_str());
        // Materials without a texture leave this block out. The name is written as given, with no
        // directory added.
        if (!mat.texture.empty())
            std::fprintf(f, "   TextureFilename {\n    \"%s\";\n   }\n", mat.texture.c_str());
        std::fprintf(f, "  }\n");
    }
    std::fprintf(f, " }\n}\n");
    return std::fclose(f) == 0;
}

// Unit sphere: the ball is scaled by its radius when drawn.
Mesh Sphere()
{
    Mesh m;
    m.material(Mat("Ball", 0xffffff, 1));
    const int slices = 48, stacks = 24;
    const float pi = 3.1415927f;
    // Both loops include their end value. The extra column repeats the first one's positions with
    // u = 1, so the texture closes without running backwards over the last slice. That makes 49 *
    // 25 = 1225 vertices.
    for (int j = 0; j <= stacks; ++j)
        for (int i = 0; i <= slices; ++i) {
            // ph runs from the top pole (y = 1) to the bottom one, th once around the y axis.
            float ph = pi * j / stacks, th = 2 * pi * i / slices;
            V3 n{std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th)};
            // On a unit sphere the position is also the outward normal.
            m.vertex(n, n, {static_cast<float>(i) / slices, static_cast<float>(j) / stacks});
        }
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            // A row holds slices + 1 = 49 vertices, so c and d lie directly below a and b: for j =
            // 1, i = 0 they are a = 49, b = 50, c = 98, d = 99.
            int a = j * (slices + 1) + i, b = a + 1, c = a + slices + 1, d = c + 1;
            // clockwise from outside
            m.tris.push_back({a, b, c, 0});
            m.tris.push_back({b, d, c, 0});
        }
    return m;
}

// The box court, seen from inside, in the court frame (z = 0 .. L): a floor and
// solid lower walls up to the axis, with a ledge on top where the laser emitters
// stand; the upper half is open, marked only by the lasers and the edge rods.
Mesh BoxCourt(float W, float D, float L)
{
    // W is half the court's width and D the depth of the floor below the axis: 1.7 and 0.85 give a
    // court 3.4 wide with its floor at y = -0.85.
    Mesh m;
    int floor = m.material(Mat("Floor", 0x9ab4d8, 1, "box_wall.png", 0, 30, 0.4f));
    int wall = m.material(Mat("Wall", 0xb8c8e0, 1, "box_wall.png", 0, 30, 0.4f));
    int ledge = m.material(Mat("Ledge", 0x8090b0, 1, "", 0, 40, 0.6f));
    // The texture repeats once per two units of length, so a court of length 10 gets 5 repeats.
    const float tz = L / 2.0f, ledgeWidth = 0.1f;
    // inward normals; clockwise as seen from inside the court
    m.quad({-W, -D, L}, {W, -D, L}, {W, -D, 0}, {-W, -D, 0}, {0, 1, 0}, floor, 2, tz);
    // The walls show half of the texture's height, from the axis at v = 0 down to the floor at
    // 0.5.
    m.quad({-W, 0, 0}, {-W, 0, L}, {-W, -D, L}, {-W, -D, 0}, {1, 0, 0}, wall, tz, 0.5f);
    m.quad({W, 0, L}, {W, 0, 0}, {W, -D, 0}, {W, -D, L}, {-1, 0, 0}, wall, tz, 0.5f);
    // the ledges, facing up
    m.quad({-W - ledgeWidth, 0, L}, {-W, 0, L}, {-W, 0, 0}, {-W - ledgeWidth, 0, 0}, {0, 1, 0}, ledge);
    // Like the left one, this ledge runs outwards from the top edge of the wall, so it takes no
    // room from the court.
    m.quad({W, 0, L}, {W + ledgeWidth, 0, L}, {W + ledgeWidth, 0, 0}, {W, 0, 0}, {0, 1, 0}, ledge);
    return m;
}

// Laser emitter beside the wall: a housing with a glowing lens towards the court.
Mesh Launcher(float scale)
{
    Mesh m;
    int housing = m.material(Mat("Housing", 0x5a6478, 1, "", 0, 40, 0.6f));
    int lens = m.material(Mat("Lens", 0x40c0ff, 1, "", 0.9f, 10, 1.0f));
    const float s = scale;
    // The housing is centred on the origin, so the mesh can be placed by its middle and scaled
    // evenly.
    m.box({-0.03f * s, -0.06f * s, -0.025f * s}, {0.03f * s, 0.06f * s, 0.025f * s}, housing);
    // The lens is wider than the housing in x and smaller in y and z, so it sticks out by 0.006 *
    // s on both x sides. The same mesh therefore shows a lens from either wall.
    m.box({-0.036f * s, -0.02f * s, -0.012f * s}, {0.036f * s, 0.02f * s, 0.012f * s}, lens);
    return m;
}

// The hall under the court: floor, pillars, beams and light strips. Material 11
// is made to glow by the scene.
Mesh Background()
{
    Mesh m;
    // The order of these calls fixes the indices from 0 to 11. Insert nothing before the light
    // strip, or it loses number 11.
    int floor = m.material(Mat("HallFloor", 0x8090b0, 1, "floor_grid.png", 0, 10, 0.2f));
    int pillar = m.material(Mat("Pillar", 0x3c4660, 1, "", 0, 30, 0.4f));
    int pillarCap = m.material(Mat("PillarCap", 0x6878a0, 1, "", 0, 30, 0.5f));
    int beam = m.material(Mat("Beam", 0x2c3448, 1, "", 0, 20, 0.3f));
    int plinth = m.material(Mat("Plinth", 0x1c2438, 1, "", 0, 20, 0.2f));
    int tower = m.material(Mat("Tower", 0x283450, 1, "", 0, 30, 0.4f));
    int towerTop = m.material(Mat("TowerTop", 0x5068a0, 1, "", 0.2f, 30, 0.6f));
    int rail = m.material(Mat("Rail", 0x707c90, 1, "", 0, 50, 0.8f));
    int panelA = m.material(Mat("PanelA", 0x203a60, 1, "", 0.1f, 20, 0.3f));
    int panelB = m.material(Mat("PanelB", 0x3a2050, 1, "", 0.1f, 20, 0.3f));
    int trim = m.material(Mat("Trim", 0x90a0c0, 1, "", 0, 60, 0.9f));
    // Written with no emission of its own.
    int glow = m.material(Mat("LightStrip", 0x28d1dc, 1, "", 0, 5, 0.0f));
    // floor far below, tiled
    m.quad({-14, -3, 36}, {14, -3, 36}, {14, -3, -10}, {-14, -3, -10}, {0, 1, 0}, floor, 7, 11.5f);
    // pillars in two rows along the hall
    for (int i = 0; i < 6; ++i) {
        // Six rows, at z = -4, 3, 10, 17, 24 and 31.
        float z = -4.0f + i * 7.0f;
        for (int side = -1; side <= 1; side += 2) {
            float x = side * 7.5f;
            m.box({x - 0.35f, -3, z - 0.35f}, {x + 0.35f, 0.4f, z + 0.35f}, pillar);
            m.box({x - 0.5f, 0.4f, z - 0.5f}, {x + 0.5f, 0.6f, z + 0.5f}, pillarCap);
            // The plinth encloses the lowest 0.4 of the pillar and is wider by 0.25 on each side.
            m.box({x - 0.6f, -3, z - 0.6f}, {x + 0.6f, -2.6f, z + 0.6f}, plinth);
            // The strip stands 0.02 in front of the pillar's -z face, so the two surfaces do not
            // coincide.
            m.box({x - 0.06f, -2.5f, z - 0.37f}, {x + 0.06f, 0.3f, z - 0.35f}, glow);
        }
        // Outside the side loop because one beam joins both pillars of a row, resting on the caps,
        // whose tops are at 0.6.
        m.box({-7.5f, 0.6f, z - 0.2f}, {7.5f, 0.85f, z + 0.2f}, beam);
    }
    // rails along the court's sides
    for (int side = -1; side <= 1; side += 2) {
        // The rail's inner face is at 2.95, clear of the big court, which ends at 2.4 plus a ledge
        // of 0.1.
        m.box({side * 3.0f - 0.05f, -0.15f, -6}, {side * 3.0f + 0.05f, -0.05f, 34}, rail);
        // The strip hangs from the underside of the rail, its top meeting the rail's bottom at
        // -0.15.
        m.box({side * 3.0f - 0.02f, -0.2f, -6}, {side * 3.0f + 0.02f, -0.15f, 34}, glow);
        // A long block on the hall floor on each side, with a different colour left and right to
        // tell the sides apart.
        m.box({side * 4.5f - 0.8f, -3, -6}, {side * 4.5f + 0.8f, -1.8f, 34}, side < 0 ? panelA : panelB);
        // The trim lies on the block and overhangs it by 0.02 on both sides.
        m.box({side * 4.5f - 0.82f, -1.8f, -6}, {side * 4.5f + 0.82f, -1.72f, 34}, trim);
    }
    // towers at the far end
    for (int k = -2; k <= 2; ++k) {
        // The middle tower is the tallest: h is 5.0 for k = 0, 3.5 for k = 1 or -1 and 2.0 for the
        // outer two.
        float x = k * 4.0f, h = 2.0f + (2 - std::abs(k)) * 1.5f;
        m.box({x - 0.9f, -3, 38}, {x + 0.9f, h, 39.8f}, tower);
        m.box({x - 1.0f, h, 37.9f}, {x + 1.0f, h + 0.3f, 39.9f}, towerTop);
        // The strip ends 0.2 below the top and stands 0.05 out from the tower's front face at z =
        // 38.
        m.box({x - 0.05f, -2.5f, 37.95f}, {x + 0.05f, h - 0.2f, 38.0f}, glow);
    }
    return m;
}

// Extra detail for full detail: a chequered plaza with chess pieces along its edges.
Mesh Chess()
{
    Mesh m;
    int board = m.material(Mat("Board", 0xffffff, 1, "chess_board.png", 0, 40, 0.5f));
    int light = m.material(Mat("LightPiece", 0xd8e0f0, 1, "", 0, 60, 0.9f));
    int dark = m.material(Mat("DarkPiece", 0x20283c, 1, "", 0, 60, 0.9f));
    // The board lies 0.02 above the hall floor at -3, which keeps the two from flickering through
    // each other. 2 by 8 repeats over 8 by 32 units make each repeat a square of 4.
    m.quad({-4, -2.98f, 28}, {4, -2.98f, 28}, {4, -2.98f, -4}, {-4, -2.98f, -4}, {0, 1, 0}, board, 2, 8);
    for (int i = 0; i < 8; ++i) {
        // The pieces stand 4 apart, from z = -2 to 26, within the board's range of -4 to 28.
        float z = -2.0f + i * 4.0f;
        for (int side = -1; side <= 1; side += 2) {
            // side > 0 counts as 1, so colours alternate both along a row and across the board:
            // for i = 0 the left piece is dark and the right one light.
            int mat = ((i + (side > 0)) % 2) ? light : dark;
            float x = side * 3.5f;
            // A piece is four stacked cylinders, each starting at the height where the one below
            // ends; changing one height means changing its neighbour too. The wider parts get 16
            // slices, the narrower ones 12.
            m.cylinder(x, z, 0.35f, -2.98f, -2.8f, 16, mat);
            m.cylinder(x, z, 0.18f, -2.8f, -2.2f, 12, mat);
            m.cylinder(x, z, 0.28f, -2.2f, -2.1f, 16, mat);
            m.cylinder(x, z, 0.14f, -2.1f, -1.85f, 12, mat);
        }
    }
    return m;
}

} // namespace

void WriteModels(const std::string& outDir)
{
    const std::string dir = outDir + "/Models";
    // Opening a file for writing does not create its directory, so this comes first.
    MakeDirs(dir);
    // WriteX reports a file it cannot open on stderr, and the remaining meshes are still written.
    WriteX(dir + "/soccer.X", Sphere());
    WriteX(dir + "/box_small.X", BoxCourt(1.7f, 1.7f / 2.0f, 10));
    WriteX(dir + "/box_big.X", BoxCourt(2.4f, 1.2f, 12));
    WriteX(dir + "/launcher.X", Launcher(1.0f));
    // The same emitter at 80 percent of the size.
    WriteX(dir + "/launcher2.X", Launcher(0.8f));
    WriteX(dir + "/background.X", Background());
    WriteX(dir + "/chess.X", Chess());
}

} // namespace assetgen
