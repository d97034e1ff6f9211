/*
 * Draws small scenes through a Direct3D 9 style device running on OpenGL and checks the pixels
 * read back, along with return codes and device state. A typical test clears the target, sets
 * render and texture stage states, draws a few vertices from user memory, then probes pixels with
 * pixel() or a whole frame(). Expected colours are worked out from Direct3D's rules, so a flipped
 * picture, a wrong winding or a wrong depth range shows up as a wrong probe. The device is reached
 * through dev_ and its context through ctx_, and states persist between draws, so cases in a loop
 * set again what they depend on. The last tests cover thread ownership of the context and the
 * mapping from window to back buffer.
 */
#include "GLFixture.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>

using namespace gfx;

namespace {

// Draws an axis-aligned rectangle in screen pixels, with one colour and one depth. It sets only
// the vertex format and leaves it set; blending, depth and stage states are whatever the caller
// chose. The ASSERT inside ends just this helper, so after a failed draw the calling test still
// runs on.
void Quad(Device& d, float l, float t, float r, float b, D3DCOLOR c, float z = 0.0f)
{
    // Strip order is top left, top right, bottom left, bottom right, which makes two triangles
    // sharing the diagonal. The fourth value is the reciprocal w; 1 means no perspective.
    VertexScreenColor v[4] = {{l, t, z, 1, c}, {r, t, z, 1, c}, {l, b, z, 1, c}, {r, b, z, 1, c}};
    d.setFVF(FVF_XYZRHW | FVF_DIFFUSE);
    ASSERT_EQ(d.drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), S_OK);
}

// Makes a texture with the same colour in each texel, so neither filtering nor texture coordinates
// can affect the sampled value. EXPECT is used because ASSERT returns without a value and cannot
// compile in a function that returns one.
TexturePtr SolidTexture(Device& d, UINT w, UINT h, D3DCOLOR c)
{
    TexturePtr t;
    EXPECT_EQ(d.createTexture(w, h, Format::A8R8G8B8, 0, &t), S_OK);
    std::vector<D3DCOLOR> px(std::size_t(w) * h, c);
    // Rows are packed without padding, so the row step passed is w, counted in pixels rather than
    // bytes.
    EXPECT_EQ(t->update(nullptr, px.data(), w), S_OK);
    return t;
}

} // namespace

TEST_F(GLFixture, ClearAndScreenQuadsUseTopLeftPixels)
{
    ASSERT_EQ(dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff102030, 1.0f), S_OK);
    flat();
    // The rectangle 0..10 by 0..5 must fill columns 0 to 9 and rows 0 to 4 exactly; the probes sit
    // on either side of the right and bottom edges.
    Quad(*dev_, 0, 0, 10, 5, 0xff00ff00);
    Image img = frame();
    EXPECT_TRUE(ColorNear(img.at(0, 0), 0xff00ff00));
    EXPECT_TRUE(ColorNear(img.at(9, 4), 0xff00ff00));
    EXPECT_TRUE(ColorNear(img.at(10, 4), 0xff102030)); // right edge excluded
    EXPECT_TRUE(ColorNear(img.at(9, 5), 0xff102030));  // bottom edge excluded
    // Row 95 is the last of 96, the mirror of row 0. It would be green if the picture were read
    // back or drawn upside down.
    EXPECT_TRUE(ColorNear(img.at(5, 95), 0xff102030));
}

TEST_F(GLFixture, FillRectAndGradientDrawInPixels)
{
    dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
    flat();
    ASSERT_EQ(dev_->fillRect(RECT{20, 10, 30, 20}, 0xffff0000), S_OK);
    // The first and third colours belong to the left corners, the second and fourth to the right
    // ones. Over 64 pixels blue rises by about 4 a pixel, so x 42 holds roughly 10 and x 102
    // roughly 249.
    ASSERT_EQ(dev_->fillGradientRect(RECT{40, 10, 104, 20}, 0xff000000, 0xff0000ff, 0xff000000, 0xff0000ff), S_OK);
    Image img = frame();
    EXPECT_TRUE(ColorNear(img.at(25, 15), 0xffff0000));
    EXPECT_TRUE(ColorNear(img.at(19, 15), 0xff000000));
    EXPECT_LT(ColorB(img.at(42, 15)), 20u);
    EXPECT_GT(ColorB(img.at(102, 15)), 235u);
    // The caller's stage 0 survives the helper.
    EXPECT_EQ(dev_->getTextureStageState(0, TextureStageState::ColorOp), DWORD(TOP_MODULATE));
}

// Direct3D's front faces are clockwise on screen; the default culls counter-clockwise ones.
TEST_F(GLFixture, CullingFollowsClockwiseFrontFaces)
{
    // Each case names the winding that is thrown away, so the opposite winding must stay visible;
    // CULL_NONE shows both.
    struct Case { DWORD cull; bool clockwiseShown, counterShown; } cases[] = {
        {CULL_CCW, true, false}, {CULL_CW, false, true}, {CULL_NONE, true, true}};
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
        dev_->setRenderState(RenderState::ZEnable, 0);
        dev_->setRenderState(RenderState::Lighting, 0);
        dev_->setRenderState(RenderState::CullMode, c.cull);
        dev_->setFVF(FVF_XYZRHW | FVF_DIFFUSE);
        // Left: clockwise on screen (y down). Right: the same corners counter-clockwise.
        VertexScreenColor cw[3] = {{0, 0, 0, 1, 0xffffffff}, {40, 0, 0, 1, 0xffffffff}, {0, 40, 0, 1, 0xffffffff}};
        // Going down first and then up to the right reverses the winding. The triangle has the
        // same shape as the left one, moved by 60 pixels, so (65, 5) matches (5, 5).
        VertexScreenColor ccw[3] = {{60, 0, 0, 1, 0xffffffff}, {60, 40, 0, 1, 0xffffffff}, {100, 0, 0, 1, 0xffffffff}};
        dev_->drawPrimitiveUP(PrimitiveType::TriangleList, 1, cw, sizeof cw[0]);
        dev_->drawPrimitiveUP(PrimitiveType::TriangleList, 1, ccw, sizeof ccw[0]);
        Image img = frame();
        EXPECT_EQ(img.at(5, 5) == 0xffffffffu, c.clockwiseShown) << "cull " << c.cull;
        EXPECT_EQ(img.at(65, 5) == 0xffffffffu, c.counterShown) << "cull " << c.cull;

        // The same through the 3D path: a triangle clockwise as seen by a left-handed camera.
        dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
        // Only the vertex format and the transforms change here: depth testing and lighting stay
        // off and the cull mode stays as set at the top of the loop.
        dev_->setFVF(FVF_XYZ | FVF_DIFFUSE);
        dev_->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -5), Vec3(0, 0, 0), Vec3(0, 1, 0)));
        // 1 / tan(0.5) is about 1.83, so at distance 5 one world unit covers 1.83 / 5 * 48, about
        // 17.6 pixels. World (-0.5, 0.7) therefore lands near (55, 36), and (0.7, -0.5) near (76,
        // 57).
        dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.0f, 128.0f / 96.0f, 0.1f, 100.0f));
        VertexXyzDiffuse tri[3] = {{-1, 1, 0, 0xffffffff}, {1, 1, 0, 0xffffffff}, {-1, -1, 0, 0xffffffff}};
        dev_->drawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof tri[0]);
        // World (-0.5, 0.7) lies inside, (0.7, -0.5) outside; a mirrored picture swaps them.
        EXPECT_EQ(pixel(55, 36) == 0xffffffffu, c.clockwiseShown) << "3D, cull " << c.cull;
        // This point lies outside the triangle, so it stays black in all three cull modes.
        EXPECT_NE(pixel(76, 57), 0xffffffffu) << "3D, cull " << c.cull;
    }
}

// Direct3D clips depth to 0..w: geometry just in front of the near plane or behind the far
// plane is cut; geometry between them is drawn and depth-tested.
TEST_F(GLFixture, ClipDepthFollowsDirect3D)
{
    // The planes are at 0.1 and 10. At distance 0.07 the projection gives a depth of about -0.03
    // with w = 0.07: inside OpenGL's usual -w..w range but below Direct3D's 0, so the first case
    // fails if the depth range is not converted.
    struct Case { const char* name; float distance; bool shown; } cases[] = {
        {"inside the near half-space GL would keep", 0.07f, false},
        {"just past the near plane", 0.12f, true},
        {"middle", 5.0f, true},
        {"beyond the far plane", 10.5f, false},
    };
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff000000, 1.0f);
        dev_->setRenderState(RenderState::Lighting, 0);
        dev_->setRenderState(RenderState::CullMode, CULL_NONE);
        dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.0f, 128.0f / 96.0f, 0.1f, 10.0f));
        // The view's half-width is about 0.73 of the distance and its half-height about 0.55, so a
        // half-size equal to the distance covers the centre pixel at each distance tested. A black
        // centre can then only come from clipping.
        float s = c.distance; // a quad filling about the view at its distance
        VertexXyzDiffuse q[4] = {{-s, s, c.distance, 0xffffffff}, {s, s, c.distance, 0xffffffff},
                                 {-s, -s, c.distance, 0xffffffff}, {s, -s, c.distance, 0xffffffff}};
        dev_->setFVF(FVF_XYZ | FVF_DIFFUSE);
        ASSERT_EQ(dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, q, sizeof q[0]), S_OK);
        EXPECT_EQ(pixel(64, 48) == 0xffffffffu, c.shown) << c.name;
    }
}

TEST_F(GLFixture, OutlinesAndLineStrips)
{
    dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
    flat();
    // The outline lies inside the rectangle: right and bottom are exclusive, so its last column
    // and row are 19, not 20.
    ASSERT_EQ(dev_->drawRectOutline(RECT{10, 10, 20, 20}, 0xffff0000), S_OK);
    // Three points give two joined segments, one across at y 5 and one down at x 60. The strip is
    // not closed, so (45, 20) stays black.
    POINT pts[3] = {{30, 5}, {60, 5}, {60, 30}};
    ASSERT_EQ(dev_->drawLineStrip(pts, 3, 0xff00ff00), S_OK);
    Image f = frame();
    EXPECT_TRUE(ColorNear(f.at(10, 10), 0xffff0000));
    EXPECT_TRUE(ColorNear(f.at(19, 15), 0xffff0000));
    EXPECT_TRUE(ColorNear(f.at(15, 19), 0xffff0000));
    EXPECT_TRUE(ColorNear(f.at(15, 15), 0xff000000)); // hollow
    EXPECT_TRUE(ColorNear(f.at(45, 5), 0xff00ff00));
    EXPECT_TRUE(ColorNear(f.at(60, 20), 0xff00ff00));
    EXPECT_TRUE(ColorNear(f.at(45, 20), 0xff000000));
}

TEST_F(GLFixture, BlendModes)
{
    const D3DCOLOR dest = 0xff204080;
    const D3DCOLOR src = 0x80ff8000; // alpha 128/255
    const D3DCOLOR factor = 0x40404040;
    // Works out the expected blend one channel at a time: source * fs + destination * fd, limited
    // to 1 and rounded to a byte. For "alpha", red is 1 * 0.502 + 0.125 * 0.498 = 0.565, which
    // gives 144. Alpha is left out, so the comparison below masks it off.
    auto mix = [](D3DCOLOR s, D3DCOLOR d, auto fs, auto fd) {
        auto ch = [&](int shift) {
            float sv = ((s >> shift) & 0xff) / 255.0f, dv = ((d >> shift) & 0xff) / 255.0f;
            float r = sv * fs(shift) + dv * fd(shift);
            return unsigned(std::min(1.0f, r) * 255.0f + 0.5f) << shift;
        };
        return ch(16) | ch(8) | ch(0);
    };
    // The same 128 and 64 as in the alpha of src and in each byte of factor; changing those
    // constants means changing these too.
    float sa = 128 / 255.0f, fa = 64 / 255.0f;
    struct Case { const char* name; bool on; DWORD srcBlend, destBlend; D3DCOLOR rgb; } cases[] = {
        {"off", false, BLEND_ONE, BLEND_ZERO, src & 0xffffff},
        {"alpha", true, BLEND_SRCALPHA, BLEND_INVSRCALPHA,
         mix(src, dest, [&](int) { return sa; }, [&](int) { return 1 - sa; })},
        {"factor add", true, BLEND_BLENDFACTOR, BLEND_ONE,
         mix(src, dest, [&](int) { return fa; }, [&](int) { return 1.0f; })},
        {"factor fade", true, BLEND_BLENDFACTOR, BLEND_INVBLENDFACTOR,
         mix(src, dest, [&](int) { return fa; }, [&](int) { return 1 - fa; })},
        {"premultiplied", true, BLEND_ONE, BLEND_INVSRCALPHA,
         mix(src, dest, [&](int) { return 1.0f; }, [&](int) { return 1 - sa; })},
    };
    for (const Case& c : cases) {
        // Clearing to dest supplies the destination colour that the blend reads.
        dev_->clear(CLEAR_TARGET, dest, 1.0f);
        flat();
        dev_->setRenderState(RenderState::AlphaBlendEnable, c.on);
        dev_->setRenderState(RenderState::SrcBlend, c.srcBlend);
        dev_->setRenderState(RenderState::DestBlend, c.destBlend);
        dev_->setRenderState(RenderState::BlendFactor, factor);
        // The stage passes the vertex colour straight through, so the blender receives src itself
        // rather than a product with a texture.
        dev_->setTextureStageState(0, TextureStageState::ColorOp, TOP_SELECTARG1);
        dev_->setTextureStageState(0, TextureStageState::ColorArg1, TA_DIFFUSE);
        dev_->setTextureStageState(0, TextureStageState::AlphaArg1, TA_DIFFUSE);
        Quad(*dev_, 0, 0, 16, 16, src);
        EXPECT_TRUE(ColorNear(pixel(8, 8) & 0xffffff, c.rgb)) << c.name;
    }
}

TEST_F(GLFixture, TextureStageOperations)
{
    const D3DCOLOR tex = 0x80c04020, diffuse = 0x40808080, tfactor = 0xff204060;
    TexturePtr t = SolidTexture(*dev_, 2, 2, tex);
    // One stage set-up with the colour it must produce. Expected values include alpha, since the
    // alpha op is chosen separately from the colour op. For "modulate texture diffuse", red is
    // 0xc0 * 0x80 / 255 = 0x60 while alpha is the texture's 0x80. For "add texture factor", red is
    // 0xc0 + 0x20 = 0xe0.
    struct Case {
        const char* name;
        DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
        D3DCOLOR want;
        // When false, null is bound and the texture argument must read as opaque white. That
        // leaves the diffuse colour unchanged by the modulate and gives alpha 0xff.
        bool bindTexture;
    } cases[] = {
        {"modulate texture diffuse", TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0x80602010, true},
        {"select texture", TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_DIFFUSE, TA_DIFFUSE, 0x40c04020, true},
        {"select diffuse", TOP_SELECTARG1, TA_DIFFUSE, TA_TEXTURE, TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0x80808080, true},
        {"add texture factor", TOP_ADD, TA_TEXTURE, TA_TFACTOR, TOP_MODULATE, TA_TEXTURE, TA_TFACTOR, 0x80e08080, true},
        {"no texture is white", TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0xff808080, false},
        {"disabled gives diffuse", TOP_DISABLE, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, 0x40808080, true},
    };
    // The "disabled" case also shows that disabling the colour op switches off the alpha op: the
    // result has the diffuse alpha 0x40, although the alpha op selects the texture's 0x80.
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET, 0, 1.0f);
        flat();
        dev_->setTexture(0, c.bindTexture ? t : nullptr);
        dev_->setRenderState(RenderState::TextureFactor, tfactor);
        dev_->setTextureStageState(0, TextureStageState::ColorOp, c.colorOp);
        dev_->setTextureStageState(0, TextureStageState::ColorArg1, c.colorArg1);
        dev_->setTextureStageState(0, TextureStageState::ColorArg2, c.colorArg2);
        dev_->setTextureStageState(0, TextureStageState::AlphaOp, c.alphaOp);
        dev_->setTextureStageState(0, TextureStageState::AlphaArg1, c.alphaArg1);
        dev_->setTextureStageState(0, TextureStageState::AlphaArg2, c.alphaArg2);
        VertexScreenColorTex v[4] = {{0, 0, 0, 1, diffuse, 0, 0}, {8, 0, 0, 1, diffuse, 1, 0},
                                     {0, 8, 0, 1, diffuse, 0, 1}, {8, 8, 0, 1, diffuse, 1, 1}};
        dev_->setFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        ASSERT_EQ(dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), S_OK);
        EXPECT_TRUE(ColorNear(pixel(4, 4), c.want)) << c.name;
    }
}

// Every stage set-up draws with its own program: switching between many of them, more than the
// device keeps programs for, each still gives its own colour.
TEST_F(GLFixture, ManyStageSetUpsEachDrawTheirOwnColour)
{
    const D3DCOLOR tex = 0x80c04020, diffuse = 0x40808080, tfactor = 0xff204060;
    TexturePtr t = SolidTexture(*dev_, 2, 2, tex);
    auto channel = [](D3DCOLOR c, int shift) { return float((c >> shift) & 0xff) / 255.0f; };
    auto argColour = [&](DWORD a) { return a == TA_TEXTURE ? tex : a == TA_TFACTOR ? tfactor : diffuse; };
    // A model of the stage arithmetic on values in 0..1. The doubled, quadrupled and added results
    // are limited to 1: texture red 0.753 times diffuse 0.502 times 4 is 1.51, so the expected
    // byte is 255. TOP_ADD takes the default branch.
    auto apply = [](DWORD op, float a, float b) {
        switch (op) {
        case TOP_SELECTARG1: return a;
        case TOP_SELECTARG2: return b;
        case TOP_MODULATE: return a * b;
        case TOP_MODULATE2X: return std::min(1.0f, 2 * a * b);
        case TOP_MODULATE4X: return std::min(1.0f, 4 * a * b);
        default: return std::min(1.0f, a + b);
        }
    };
    const DWORD ops[] = {TOP_SELECTARG1, TOP_SELECTARG2, TOP_MODULATE, TOP_MODULATE2X, TOP_MODULATE4X, TOP_ADD};
    const DWORD args[] = {TA_TEXTURE, TA_DIFFUSE, TA_TFACTOR};
    // Counts draws over both rounds. One round makes 6 colour ops * 3 * 3 arguments * 2 alpha ops
    // = 108 set-ups.
    int drawn = 0;
    for (int round = 0; round < 2; ++round)  // the second round finds the programs made in the first
        for (DWORD colorOp : ops)
            for (DWORD a1 : args)
                for (DWORD a2 : args)
                    for (DWORD alphaOp : {TOP_SELECTARG1, TOP_MODULATE}) {
                        dev_->clear(CLEAR_TARGET, 0, 1.0f);
                        flat();
                        dev_->setTexture(0, t);
                        dev_->setRenderState(RenderState::TextureFactor, tfactor);
                        dev_->setTextureStageState(0, TextureStageState::ColorOp, colorOp);
                        dev_->setTextureStageState(0, TextureStageState::ColorArg1, a1);
                        dev_->setTextureStageState(0, TextureStageState::ColorArg2, a2);
                        dev_->setTextureStageState(0, TextureStageState::AlphaOp, alphaOp);
                        dev_->setTextureStageState(0, TextureStageState::AlphaArg1, a1);
                        dev_->setTextureStageState(0, TextureStageState::AlphaArg2, a2);
                        VertexScreenColorTex v[4] = {{0, 0, 0, 1, diffuse, 0, 0}, {8, 0, 0, 1, diffuse, 1, 0},
                                                     {0, 8, 0, 1, diffuse, 0, 1}, {8, 8, 0, 1, diffuse, 1, 1}};
                        dev_->setFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
                        ASSERT_EQ(dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), S_OK);
                        D3DCOLOR want = 0;
                        // Blue, green and red share the colour op; alpha, at bit 24, is added
                        // afterwards with its own op but the same two arguments.
                        for (int shift = 0; shift < 24; shift += 8) {
                            float c = apply(colorOp, channel(argColour(a1), shift), channel(argColour(a2), shift));
                            want |= D3DCOLOR(std::lround(c * 255.0f)) << shift;
                        }
                        float a = apply(alphaOp, channel(argColour(a1), 24), channel(argColour(a2), 24));
                        want |= D3DCOLOR(std::lround(a * 255.0f)) << 24;
                        EXPECT_TRUE(ColorNear(pixel(4, 4), want))
                            << "op " << colorOp << " args " << a1 << "," << a2 << " alpha op " << alphaOp;
                        ++drawn;
                    }
    // Guards the purpose of the test: if the op or argument lists shrink so that a round makes 64
    // set-ups or fewer, this fails instead of quietly no longer exceeding the device's store.
    EXPECT_GT(drawn / 2, 64) << "more set-ups than the device keeps programs for";
}

TEST_F(GLFixture, DepthTestKeepsNearerSurfaceWhateverTheOrder)
{
    // The near red quad is drawn first and the far blue one second. With the depth test red must
    // survive; without it the later blue must win.
    struct Case { bool depth; D3DCOLOR want; } cases[] = {{true, 0xffff0000}, {false, 0xff0000ff}};
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f);
        dev_->setRenderState(RenderState::ZEnable, c.depth);
        dev_->setRenderState(RenderState::CullMode, CULL_NONE);
        dev_->setRenderState(RenderState::Lighting, 0);
        Quad(*dev_, 0, 0, 16, 16, 0xffff0000, 0.25f); // near, first
        Quad(*dev_, 0, 0, 16, 16, 0xff0000ff, 0.75f); // far, second
        EXPECT_TRUE(ColorNear(pixel(8, 8), c.want)) << c.depth;
    }
}

TEST_F(GLFixture, StateBlockRoundTripDrawsTheSame)
{
    StateBlockPtr defaults;
    // Captured before this test changes anything, so applying it at the end must bring back
    // lighting, which is on by default.
    ASSERT_EQ(dev_->createStateBlock(&defaults), S_OK);
    // Sets only the vertex format and leaves render states, stage states and transforms alone, so
    // a difference between two calls comes from the states changed between them.
    auto drawScene = [&] {
        dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xff000000, 1.0f);
        VertexXyzDiffuse tri[3] = {{-1, 1, 0.5f, 0x80ffffff}, {1, 1, 0.5f, 0x80ffffff}, {-1, -1, 0.5f, 0x80ffffff}};
        dev_->setFVF(FVF_XYZ | FVF_DIFFUSE);
        dev_->drawPrimitiveUP(PrimitiveType::TriangleList, 1, tri, sizeof tri[0]);
        return frame();
    };
    dev_->setRenderState(RenderState::Lighting, 0);
    StateBlockPtr scene;
    // Captured after lighting is turned off, so this block holds the exact state that the first
    // image is drawn with.
    ASSERT_EQ(dev_->createStateBlock(&scene), S_OK);
    Image before = drawScene();
    // Spoil everything the draw depends on, then restore.
    dev_->setRenderState(RenderState::AlphaBlendEnable, 1);
    dev_->setRenderState(RenderState::SrcBlend, BLEND_SRCALPHA);
    // The triangle is clockwise on screen, so this setting alone makes it disappear.
    dev_->setRenderState(RenderState::CullMode, CULL_CW);
    dev_->setRenderState(RenderState::Lighting, 1);
    dev_->setTransform(TransformType::World, MatrixTranslation(5, 0, 0));
    dev_->setTextureStageState(0, TextureStageState::ColorOp, TOP_ADD);
    Image spoiled = drawScene();
    // Without this check the final comparison could pass even if none of the changes affected the
    // draw.
    EXPECT_NE(spoiled.pixels, before.pixels);
    scene->apply();
    Image after = drawScene();
    EXPECT_EQ(after.pixels, before.pixels);
    // Makes sure the triangle was really drawn; two blank images would be equal as well.
    EXPECT_GT(std::count(before.pixels.begin(), before.pixels.end(), 0xffffffffu), 100);
    defaults->apply();
    EXPECT_EQ(dev_->getRenderState(RenderState::Lighting), 1u);
}

TEST_F(GLFixture, TintedSpriteScalesAndRotates)
{
    Image img;
    img.width = 2;
    img.height = 2;
    // Texels go row by row from the top: red and green, then blue and white. Four different
    // colours let the probes below detect any flip or rotation.
    img.pixels = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    TexturePtr t;
    ASSERT_EQ(dev_->createTextureFromImage(img, nullptr, &t), S_OK);
    SpritePtr sprite;
    ASSERT_EQ(dev_->createSprite(&sprite), S_OK);
    dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
    ASSERT_EQ(sprite->begin(SPRITE_ALPHABLEND), S_OK);
    // Point sampling keeps each enlarged texel a solid 8 x 8 block. Smoothing would mix
    // neighbouring colours at the probes. It is set after begin() so that nothing begin() sets can
    // replace it.
    dev_->setSamplerState(SamplerState::MagFilter, TEXF_POINT);
    dev_->setSamplerState(SamplerState::MinFilter, TEXF_POINT);
    // Scale 8, placed at (16, 8) through the transform: a 16 x 16 block.
    sprite->setTransform(MatrixScaling(8, 8, 1) * MatrixTranslation(16, 8, 0));
    // The tint multiplies each channel by about a half, so pure red 0xff becomes 0x80.
    ASSERT_EQ(sprite->draw(t, nullptr, nullptr, nullptr, 0xff808080), S_OK);
    // The source rectangle picks the white texel only, drawn at 1:1 with a half-alpha tint.
    sprite->setTransform(MatrixIdentity());
    // Right and bottom are exclusive, so this rectangle is the single texel at column 1, row 1.
    RECT white{1, 1, 2, 2};
    Vec3 pos(60, 8, 0);
    ASSERT_EQ(sprite->draw(t, &white, nullptr, &pos, 0x80ffffff), S_OK);
    // A quarter turn counter-clockwise on screen: the top row ends up in the left column.
    sprite->setTransform(MatrixScaling(8, 8, 1) * MatrixRotationZ(-1.5707964f) * MatrixTranslation(80, 40, 0));
    // The turn sends (x, y) to (y, -x). The red texel's centre, (4, 4) after scaling, goes to (4,
    // -4) and then to (84, 36); green goes from (12, 4) to (84, 28).
    ASSERT_EQ(sprite->draw(t, nullptr, nullptr, nullptr, 0xffffffff), S_OK);
    ASSERT_EQ(sprite->end(), S_OK);
    Image f = frame();
    EXPECT_TRUE(ColorNear(f.at(20, 12), 0xff800000)); // red texel, tinted by half
    EXPECT_TRUE(ColorNear(f.at(28, 12), 0xff008000));
    EXPECT_TRUE(ColorNear(f.at(20, 20), 0xff000080));
    EXPECT_TRUE(ColorNear(f.at(28, 20), 0xff808080));
    EXPECT_TRUE(ColorNear(f.at(33, 12), 0xff000000)); // outside
    EXPECT_TRUE(ColorNear(f.at(60, 8) & 0xffffff, 0x808080)); // white at half alpha over black
    // One pixel to the right of the 1 x 1 sprite, which must not spread beyond its source size.
    EXPECT_TRUE(ColorNear(f.at(61, 8), 0xff000000));
    // Rotated block spans x 80..96, y 24..40: red (top left texel) now bottom left.
    EXPECT_TRUE(ColorNear(f.at(84, 36), 0xffff0000));
    EXPECT_TRUE(ColorNear(f.at(84, 28), 0xff00ff00));
    EXPECT_TRUE(ColorNear(f.at(92, 36), 0xff0000ff));
    // end() put the caller's state back.
    EXPECT_EQ(dev_->getRenderState(RenderState::CullMode), DWORD(CULL_CCW));

    // A source rectangle reaching past the picture (a scrolled background): only the part
    // inside is drawn, where it would be, and the rest stays empty.
    dev_->clear(CLEAR_TARGET, 0xff000000, 1.0f);
    sprite->begin(SPRITE_ALPHABLEND);
    dev_->setSamplerState(SamplerState::MagFilter, TEXF_POINT);
    sprite->setTransform(MatrixScaling(8, 8, 1));
    // Row -1 maps to y 0..8 and the picture's top row to y 8..16. Clamping the source instead
    // would repeat red in the empty row or move the top row up. The bottom row is not selected, so
    // (4, 20) is empty too.
    RECT past{0, -1, 2, 1}; // one row above the picture, then its top row
    sprite->draw(t, &past, nullptr, nullptr, 0xffffffff);
    sprite->end();
    f = frame();
    EXPECT_TRUE(ColorNear(f.at(4, 4), 0xff000000));  // the row above: nothing
    EXPECT_TRUE(ColorNear(f.at(4, 12), 0xffff0000)); // the top row, one row down
    EXPECT_TRUE(ColorNear(f.at(12, 12), 0xff00ff00));
    EXPECT_TRUE(ColorNear(f.at(4, 20), 0xff000000));
}

// Point and directional lights per vertex as Direct3D computes them; normals are not
// renormalised unless asked, so a half-length normal gives half the diffuse term.
TEST_F(GLFixture, FixedFunctionLightingMatchesTheFormula)
{
    // One lighting set-up and the red level expected at the centre of the quad. Global ambient 0.2
    // times material ambient 0.5 contributes the 0.1 found in each expected value.
    struct Case {
        const char* name;
        float normalLength;
        bool normalize;
        bool point;
        float expectRed; // 0..1
    } cases[] = {
        // Directional light straight at the quad: ambient 0.2*0.5 + diffuse 0.6*1.
        {"directional", 1.0f, false, false, 0.1f + 0.6f},
        {"short normal", 0.5f, false, false, 0.1f + 0.3f},
        {"short normal renormalised", 0.5f, true, false, 0.1f + 0.6f},
        // Point light 2 units in front of the centre; lit per vertex, so every corner (distance
        // sqrt 6) gets attenuation 1/(0.5 + 0.25 d) and N.L = 2/d, and the centre their mean.
        {"point", 1.0f, false, true, 0.1f + 0.6f * (1.0f / (0.5f + 0.25f * std::sqrt(6.0f))) * (2.0f / std::sqrt(6.0f))},
    };
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f);
        dev_->setRenderState(RenderState::CullMode, CULL_NONE);
        dev_->setRenderState(RenderState::Lighting, 1);
        dev_->setRenderState(RenderState::NormalizeNormals, c.normalize);
        dev_->setRenderState(RenderState::Ambient, 0xff333333); // 0.2
        dev_->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -3), Vec3(0, 0, 0), Vec3(0, 1, 0)));
        dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.0f, 128.0f / 96.0f, 0.1f, 100.0f));
        Material m;
        m.diffuse = ColorValue(0.6f, 0.3f, 0.0f, 1.0f);
        m.ambient = ColorValue(0.5f, 0.5f, 0.5f, 1.0f);
        dev_->setMaterial(m);
        Light l;
        l.diffuse = ColorValue(1, 1, 1, 1);
        if (c.point) {
            l.type = LightType::Point;
            // Lighting each pixel separately would give a different answer: at the centre the
            // distance is 2, attenuation is 1 / (0.5 + 0.5) = 1 and N.L is 1, for 0.7 in total.
            // Lighting the corners gives about 0.54, so the test tells the two apart.
            l.position = Vec3(0, 0, -2);
            l.range = 100;
            l.attenuation0 = 0.5f;
            l.attenuation1 = 0.25f;
        } else {
            l.type = LightType::Directional;
            l.direction = Vec3(0, 0, 1);
        }
        dev_->setLight(0, l);
        dev_->lightEnable(0, true);
        // The quad faces the camera at negative z, so its normals point to -z, against the
        // directional light's +z travel.
        float n = -c.normalLength;
        VertexXyzNormal quad[4] = {{-1, 1, 0, 0, 0, n}, {1, 1, 0, 0, 0, n}, {-1, -1, 0, 0, 0, n}, {1, -1, 0, 0, 0, n}};
        dev_->setFVF(FVF_XYZ | FVF_NORMAL);
        ASSERT_EQ(dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), S_OK);
        D3DCOLOR p = pixel(64, 48);
        EXPECT_NEAR(ColorR(p) / 255.0f, c.expectRed, 0.02f) << c.name;
        // The next case sets light 0 again; switching it off here keeps it from lasting beyond the
        // loop.
        dev_->lightEnable(0, false);
    }
}

// Each enabled light adds its own term whatever slot it is in and whatever the other lights
// are: the lights are taken lowest slot first, each with its own kind.
TEST_F(GLFixture, LightsOfBothKindsInAnySlotsAddTheirTerms)
{
    // Material red 0.6, global ambient 0.2 x material ambient 0.5; each light's diffuse is 0.5.
    const float ambient = 0.1f;
    const float directional = 0.6f * 0.5f; // head on
    // The same corner terms as in the previous test, at half the light strength: about 0.22. With
    // both lights on the total is 0.1 + 0.22 + 0.3 = 0.62, which stays below 1, so a missing or
    // doubled term is not hidden by saturation.
    const float point = 0.6f * 0.5f * (1.0f / (0.5f + 0.25f * std::sqrt(6.0f))) * (2.0f / std::sqrt(6.0f));
    struct Case {
        // Slots are deliberately sparse and appear in both orders, so mixing up a light's slot
        // with its place among the enabled lights, or with its kind, changes the result.
        int pointSlot, directionalSlot; // -1: not enabled
        float expectRed;
    } cases[] = {
        {1, 3, ambient + point + directional},
        {3, 1, ambient + point + directional},
        {0, 2, ambient + point + directional},
        {-1, 5, ambient + directional},
        {6, -1, ambient + point},
        {-1, -1, ambient},
    };
    for (const Case& c : cases) {
        dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f);
        dev_->setRenderState(RenderState::CullMode, CULL_NONE);
        dev_->setRenderState(RenderState::Lighting, 1);
        dev_->setRenderState(RenderState::Ambient, 0xff333333);
        dev_->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -3), Vec3(0, 0, 0), Vec3(0, 1, 0)));
        dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.0f, 128.0f / 96.0f, 0.1f, 100.0f));
        Material m;
        m.diffuse = ColorValue(0.6f, 0.3f, 0.0f, 1.0f);
        m.ambient = ColorValue(0.5f, 0.5f, 0.5f, 1.0f);
        dev_->setMaterial(m);
        // Each case uses different slots, so a light left on by the previous case would add an
        // extra term.
        for (int i = 0; i < kMaxLights; ++i)
            dev_->lightEnable(i, false);
        Light p;
        p.type = LightType::Point;
        p.diffuse = ColorValue(0.5f, 0.5f, 0.5f, 1);
        p.position = Vec3(0, 0, -2);
        p.range = 100;
        p.attenuation0 = 0.5f;
        p.attenuation1 = 0.25f;
        Light d;
        d.type = LightType::Directional;
        d.diffuse = ColorValue(0.5f, 0.5f, 0.5f, 1);
        d.direction = Vec3(0, 0, 1);
        if (c.pointSlot >= 0) {
            dev_->setLight(c.pointSlot, p);
            dev_->lightEnable(c.pointSlot, true);
        }
        if (c.directionalSlot >= 0) {
            dev_->setLight(c.directionalSlot, d);
            dev_->lightEnable(c.directionalSlot, true);
        }
        VertexXyzNormal quad[4] = {{-1, 1, 0, 0, 0, -1}, {1, 1, 0, 0, 0, -1}, {-1, -1, 0, 0, 0, -1}, {1, -1, 0, 0, 0, -1}};
        dev_->setFVF(FVF_XYZ | FVF_NORMAL);
        ASSERT_EQ(dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), S_OK);
        EXPECT_NEAR(ColorR(pixel(64, 48)) / 255.0f, c.expectRed, 0.02f)
            << "point in " << c.pointSlot << ", directional in " << c.directionalSlot;
    }
    for (int i = 0; i < kMaxLights; ++i)
        dev_->lightEnable(i, false);
}

TEST_F(GLFixture, PointLightOutOfRangeGivesAmbientOnly)
{
    dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f);
    dev_->setRenderState(RenderState::CullMode, CULL_NONE);
    dev_->setRenderState(RenderState::Ambient, 0xff333333);
    dev_->setTransform(TransformType::View, MatrixLookAtLH(Vec3(0, 0, -3), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    dev_->setTransform(TransformType::Projection, MatrixPerspectiveFovLH(1.0f, 128.0f / 96.0f, 0.1f, 100.0f));
    Material m;
    m.diffuse = ColorValue(1, 1, 1, 1);
    m.ambient = ColorValue(1, 1, 1, 1);
    m.emissive = ColorValue(0, 0, 0.5f, 1);
    dev_->setMaterial(m);
    Light l;
    l.type = LightType::Point;
    l.diffuse = ColorValue(1, 1, 1, 1);
    l.ambient = ColorValue(1, 1, 1, 1);
    // About 50 units from the quad with a range of 10. Attenuation is a constant 1, so distance
    // alone would not dim it: only the range check keeps its full white diffuse and ambient out of
    // the result.
    l.position = Vec3(0, 0, -50);
    l.range = 10;
    l.attenuation0 = 1;
    dev_->setLight(1, l);
    dev_->lightEnable(1, true);
    VertexXyzNormal quad[4] = {{-1, 1, 0, 0, 0, -1}, {1, 1, 0, 0, 0, -1}, {-1, -1, 0, 0, 0, -1}, {1, -1, 0, 0, 0, -1}};
    dev_->setFVF(FVF_XYZ | FVF_NORMAL);
    dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    // Global ambient 0.2 only, plus the emissive blue.
    EXPECT_TRUE(ColorNear(pixel(64, 48), D3DCOLOR_ARGB(255, 51, 51, 51 + 128)));

    // Vertices without normals are lit too, with a zero normal: a head-on light adds nothing.
    dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f);
    // Light 1 is still enabled but still out of range, so it adds nothing here either.
    Light head;
    head.type = LightType::Directional;
    head.diffuse = ColorValue(1, 1, 1, 1);
    head.direction = Vec3(0, 0, 1);
    dev_->setLight(0, head);
    dev_->lightEnable(0, true);
    // This format has positions and texture coordinates but no normals. N.L is then 0, and the
    // expected colour is the same as before.
    VertexXyzTex bare[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    dev_->setFVF(FVF_XYZ | FVF_TEX1);
    dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, bare, sizeof bare[0]);
    EXPECT_TRUE(ColorNear(pixel(64, 48), D3DCOLOR_ARGB(255, 51, 51, 51 + 128)));
}

TEST_F(GLFixture, HalfFloatTargetKeepsValuesAboveOneAndSamplesUpright)
{
    TexturePtr rt;
    ASSERT_EQ(dev_->createTexture(32, 32, Format::A16B16G16R16F, USAGE_RENDERTARGET, &rt), S_OK);
    // Binding a target also resets the viewport to its size, and unbinding it returns the viewport
    // to the back buffer's width; both are checked.
    ASSERT_EQ(dev_->setRenderTarget(rt), S_OK);
    EXPECT_EQ(dev_->getViewport().Width, 32u);
    dev_->clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f);
    flat();
    dev_->setRenderState(RenderState::AlphaBlendEnable, 1);
    // One plus one blending adds the two red draws: 0xc0 twice is 384 / 255, about 1.5.
    dev_->setRenderState(RenderState::SrcBlend, BLEND_ONE);
    dev_->setRenderState(RenderState::DestBlend, BLEND_ONE);
    // Top half: red 0.75 twice = 1.5. Bottom half: green 0.75.
    Quad(*dev_, 0, 0, 32, 16, 0xffc00000);
    Quad(*dev_, 0, 0, 32, 16, 0xffc00000);
    Quad(*dev_, 0, 16, 32, 32, 0xff00c000);
    // The target is unbound before it is used as a texture, so it is never read while being drawn
    // to.
    ASSERT_EQ(dev_->setRenderTarget(nullptr), S_OK);
    EXPECT_EQ(dev_->getViewport().Width, width_);

    dev_->clear(CLEAR_TARGET, 0, 1.0f);
    dev_->setRenderState(RenderState::AlphaBlendEnable, 0);
    dev_->setTexture(0, rt);
    // Modulate by half: 1.5 becomes 0.75 only if the target kept it.
    VertexScreenColorTex v[4] = {{0, 0, 0, 1, 0xff808080, 0, 0}, {32, 0, 0, 1, 0xff808080, 1, 0},
                                 {0, 32, 0, 1, 0xff808080, 0, 1}, {32, 32, 0, 1, 0xff808080, 1, 1}};
    dev_->setFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
    ASSERT_EQ(dev_->drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), S_OK);
    Image f = frame();
    // 384 * 128 / 255 is about 192; a target that clamped to 1 would give 128. Red at the top and
    // green at the bottom also prove that the target is not sampled upside down.
    EXPECT_NEAR(int(ColorR(f.at(16, 4))), 192, 3);
    EXPECT_NEAR(int(ColorG(f.at(16, 28))), 96, 3);
    EXPECT_EQ(ColorG(f.at(16, 4)), 0u);
}

TEST_F(GLFixture, VertexAndIndexBuffersDrawIndexedTriangles)
{
    VertexBufferPtr vb;
    IndexBufferPtr ib;
    ASSERT_EQ(dev_->createVertexBuffer(4 * sizeof(VertexScreenColor), FVF_XYZRHW | FVF_DIFFUSE, &vb), S_OK);
    // Six indices of two bytes each, matching the 16-bit array copied in below.
    ASSERT_EQ(dev_->createIndexBuffer(6 * 2, &ib), S_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->lock(0, 0, &p), S_OK);
    VertexScreenColor v[4] = {{10, 10, 0, 1, 0xffffff00}, {30, 10, 0, 1, 0xffffff00}, {10, 30, 0, 1, 0xffffff00},
                              {30, 30, 0, 1, 0xffffff00}};
    std::memcpy(p, v, sizeof v);
    ASSERT_EQ(vb->unlock(), S_OK);
    ASSERT_EQ(ib->lock(0, 0, &p), S_OK);
    // Both triangles run clockwise on screen and share the edge between vertices 1 and 2.
    std::uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(ib->unlock(), S_OK);
    dev_->clear(CLEAR_TARGET, 0, 1.0f);
    flat();
    dev_->setFVF(FVF_XYZRHW | FVF_DIFFUSE);
    dev_->setStreamSource(vb, 0, sizeof(VertexScreenColor));
    dev_->setIndices(ib);
    ASSERT_EQ(dev_->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), S_OK);
    EXPECT_TRUE(ColorNear(pixel(20, 20), 0xffffff00));
    // Indices past the buffer's vertices are refused, not drawn.
    EXPECT_EQ(dev_->drawIndexedPrimitive(PrimitiveType::TriangleList, 2, 0, 4, 0, 2), E_INVALIDARG);
    // The call above adds a base of 2 to index 3 and reaches vertex 5 of a four-vertex buffer.
    // This one starts at index 3 and needs six, so it would read up to index 8 of only six.
    EXPECT_EQ(dev_->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 3, 2), E_INVALIDARG);
    // Three vertices starting at 2 would need vertex 4, one past the last.
    EXPECT_EQ(dev_->drawPrimitive(PrimitiveType::TriangleList, 2, 1), E_INVALIDARG);
}

namespace {
// Atomic because the handler adds to it on the offending thread while the test thread reads it. It
// sits at file scope because the handler is a plain function and cannot capture a local.
std::atomic<int> gWrongThreadCalls{0};
void CountWrongThread(const char*) { ++gWrongThreadCalls; }
} // namespace

TEST_F(GLFixture, GLCallFromAnotherThreadIsCaught)
{
    // The handler is global to the device code, so the previous one is kept and put back at the
    // end of the test.
    WrongThreadHandler previous = SetWrongThreadHandler(&CountWrongThread);
    gWrongThreadCalls = 0;
    HRESULT hr = S_OK;
    std::thread t([&] { hr = dev_->clear(CLEAR_TARGET, 0, 1.0f); });
    // The join must come before hr is read, since the other thread writes it without a lock.
    t.join();
    EXPECT_EQ(gWrongThreadCalls.load(), 1);
    EXPECT_EQ(hr, E_FAIL);
    // Releasing resources on another thread is fine: the delete waits for the owner.
    TexturePtr tex;
    ASSERT_EQ(dev_->createTexture(4, 4, Format::A8R8G8B8, 0, &tex), S_OK);
    dev_->setTexture(0, tex);
    flat();
    Quad(*dev_, 0, 0, 4, 4, 0xffffffff); // uploads it
    // Unbound first, so that the reset on the other thread can be what releases the texture.
    dev_->setTexture(0, nullptr);
    std::thread([&] { tex.reset(); }).join();
    EXPECT_EQ(dev_->beginScene(), S_OK);
    // The count is still 1, so neither the release on the other thread nor the following
    // beginScene() was reported as a wrong-thread call.
    EXPECT_EQ(gWrongThreadCalls.load(), 1);

    // Handing the context over: the new holder may draw, the old one may not.
    dev_->detachThread();
    // A context can be current on only one thread at a time, so it is released here before the
    // other thread takes it.
    ctx_->releaseCurrent();
    std::thread([&] {
        ctx_->makeCurrent();
        // The device is attached only once the context is current, and detached before the context
        // is released, so the device never treats a thread without the context as its owner.
        dev_->attachThread();
        hr = dev_->clear(CLEAR_TARGET, 0xff00ff00, 1.0f);
        dev_->detachThread();
        ctx_->releaseCurrent();
    }).join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(gWrongThreadCalls.load(), 1);
    // No thread is attached at this point, so even the original thread is refused and counted.
    EXPECT_EQ(dev_->clear(CLEAR_TARGET, 0, 1.0f), E_FAIL);
    EXPECT_EQ(gWrongThreadCalls.load(), 2);
    ctx_->makeCurrent();
    dev_->attachThread();
    // Still the green cleared by the other thread: the refused clear to 0 did not touch the
    // target.
    EXPECT_TRUE(ColorNear(pixel(1, 1), 0xff00ff00));
    SetWrongThreadHandler(previous);
}

// Textures, buffers, sprites and fonts made on a thread without the context are uploaded by the
// first draw on the thread that has it.
TEST_F(GLFixture, ResourcesMadeOffTheContextThreadDrawLater)
{
    WrongThreadHandler previous = SetWrongThreadHandler(&CountWrongThread);
    gWrongThreadCalls = 0;
    TexturePtr tex;
    FontPtr font;
    SpritePtr sprite;
    // The handles are filled on this thread and read after the join, which orders the two threads'
    // accesses.
    std::thread([&] {
        tex = SolidTexture(*dev_, 4, 4, 0xff00ffff);
        dev_->createFont(FontDesc{L"Arial", 20, FW_BOLD, false}, &font);
        dev_->createSprite(&sprite);
        RECT r{0, 0, 100, 30};
        font->drawText(nullptr, L"measure", -1, &r, DT_CALCRECT, 0); // measuring needs no GL
    }).join();
    EXPECT_EQ(gWrongThreadCalls.load(), 0);
    ASSERT_TRUE(tex && font && sprite);
    dev_->clear(CLEAR_TARGET, 0xffffffff, 1.0f);
    sprite->begin(SPRITE_ALPHABLEND);
    // Placed to the right of and below the 100 x 30 text box, so the sprite's cyan, whose red is
    // 0, is not counted as ink.
    Vec3 pos(100, 60, 0);
    sprite->draw(tex, nullptr, nullptr, &pos, 0xffffffff);
    RECT r{0, 0, 100, 30};
    // The text goes through the same sprite, between its begin() and end(), so both are drawn in
    // one batch.
    font->drawText(sprite.get(), L"Go", -1, &r, DT_LEFT, 0xff000000);
    sprite->end();
    Image f = frame();
    EXPECT_TRUE(ColorNear(f.at(101, 61), 0xff00ffff));
    // Black text on white: a pixel with red below 100 counts as ink. Only a minimum is required,
    // because the exact shapes depend on the font.
    int ink = 0;
    for (UINT y = 0; y < 30; ++y)
        for (UINT x = 0; x < 100; ++x) ink += ColorR(f.at(x, y)) < 100;
    EXPECT_GT(ink, 20);
    // The draws on this thread must not have been reported either, although the resources were
    // made elsewhere.
    EXPECT_EQ(gWrongThreadCalls.load(), 0);
    SetWrongThreadHandler(previous);
}

TEST_F(GLFixture, PresentLetterboxesIntoTheWindow)
{
    dev_->clear(CLEAR_TARGET, 0xffff0000, 1.0f);
    ASSERT_EQ(dev_->present(256, 256), S_OK);
    RECT r = dev_->presentRect();
    // 128 x 96 scaled by 2 into 256 x 256: 256 x 192, centred vertically.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 256);
    EXPECT_EQ(r.top, 32);
    EXPECT_EQ(r.bottom, 224);
    // A window with no width gives no scale to work with, so it is refused.
    EXPECT_EQ(dev_->present(0, 10), E_INVALIDARG);
    // Mouse positions map back to back-buffer pixels; the bars fall outside.
    struct Case { int x, y; LONG bx, by; } cases[] = {
        {0, 32, 0, 0}, {255, 223, 127, 95}, {128, 128, 64, 48}, {10, 0, 5, -16}, {10, 250, 5, 109}};
    for (const Case& c : cases) {
        // Subtract the 32-pixel top bar, then halve, rounding down: y 223 gives 191 / 2 = 95.
        // Points on the bars are not clamped: y 0 gives -16 and y 250 gives 109, both outside
        // 0..95, so a caller can tell they missed the picture.
        POINT p = dev_->drawableToBackBuffer(c.x, c.y);
        EXPECT_EQ(p.x, c.bx) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.by) << c.x << "," << c.y;
    }
}
