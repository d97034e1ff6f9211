#pragma once

// The drawing interface everything above gfx calls: a Direct3D 9-like device
// (fixed-function pipeline, render states, texture stage 0, lights, materials,
// state blocks) with a sprite batch and fonts. Two back ends implement it: the
// OpenGL 3.3 device (GLDevice.h) and the recording device (RecordingDevice.h)
// that headless tests draw into.
//
// The device keeps a full shadow of its state in the base class; setters only
// store into it and the back end reads it at each draw. A state block is a copy
// of that shadow, so capture and apply behave the same on every back end.
//
// Resources are shared pointers: releasing the last reference frees the
// resource; the GL back end defers GL deletes to the thread that owns the context.

#include "gfx/Color.h"
#include "gfx/Image.h"
#include "gfx/Math3D.h"
#include "platform/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

class Device;
class Texture;
class VertexBuffer;
class IndexBuffer;
class Sprite;
class Font;
class StateBlock;
using TexturePtr = std::shared_ptr<Texture>;
using VertexBufferPtr = std::shared_ptr<VertexBuffer>;
using IndexBufferPtr = std::shared_ptr<IndexBuffer>;
using SpritePtr = std::shared_ptr<Sprite>;
using FontPtr = std::shared_ptr<Font>;
using StateBlockPtr = std::shared_ptr<StateBlock>;

// ---- Vertex formats (flexible vertex format bits, Direct3D's values) ----
constexpr DWORD FVF_XYZ = 0x002;     // float x, y, z
constexpr DWORD FVF_XYZRHW = 0x004;  // float x, y (screen pixels), z (0..1), rhw
constexpr DWORD FVF_NORMAL = 0x010;  // float nx, ny, nz
constexpr DWORD FVF_DIFFUSE = 0x040; // D3DCOLOR
constexpr DWORD FVF_TEX1 = 0x100;    // float u, v
// Byte size of one vertex of the format; 0 for a format the layer does not draw.
UINT FvfStride(DWORD fvf);

struct VertexXyzNormalTex { float x, y, z, nx, ny, nz, u, v; };             // XYZ|NORMAL|TEX1, 32 bytes
struct VertexXyzNormal { float x, y, z, nx, ny, nz; };                      // XYZ|NORMAL, 24 bytes
struct VertexXyzTex { float x, y, z, u, v; };                               // XYZ|TEX1, 20 bytes
struct VertexXyzDiffuse { float x, y, z; D3DCOLOR color; };                 // XYZ|DIFFUSE, 16 bytes
struct VertexScreenColor { float x, y, z, rhw; D3DCOLOR color; };           // XYZRHW|DIFFUSE, 20 bytes
struct VertexScreenColorTex { float x, y, z, rhw; D3DCOLOR color; float u, v; }; // XYZRHW|DIFFUSE|TEX1, 28 bytes

enum class PrimitiveType { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };
// Vertices used by primitiveCount primitives of the type.
UINT PrimitiveVertexCount(PrimitiveType type, UINT primitiveCount);

// ---- States ----
enum class TransformType { World = 0, View = 1, Projection = 2 };
constexpr int kTransformCount = 3;

enum class RenderState {
    ZEnable, ZWriteEnable, ZFunc, CullMode, FillMode, ShadeMode, Lighting, Ambient,
    AlphaBlendEnable, SrcBlend, DestBlend, BlendOp, BlendFactor, TextureFactor,
    NormalizeNormals, SpecularEnable, ColorVertex, AlphaTestEnable, AlphaRef, AlphaFunc,
    ScissorTestEnable, ColorWriteEnable, FogEnable, SeparateAlphaBlendEnable,
    Count
};
constexpr int kRenderStateCount = static_cast<int>(RenderState::Count);

// Values, as Direct3D numbers them.
enum Cull : DWORD { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum Fill : DWORD { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum Shade : DWORD { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
enum Blend : DWORD {
    BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4, BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8, BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10, BLEND_SRCALPHASAT = 11, BLEND_BLENDFACTOR = 14, BLEND_INVBLENDFACTOR = 15
};
enum BlendOpValue : DWORD { BLENDOP_ADD = 1, BLENDOP_SUBTRACT = 2, BLENDOP_REVSUBTRACT = 3, BLENDOP_MIN = 4, BLENDOP_MAX = 5 };
enum Cmp : DWORD { CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_GREATER = 5, CMP_NOTEQUAL = 6, CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8 };

enum class TextureStageState { ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2, Count };
constexpr int kTextureStageStateCount = static_cast<int>(TextureStageState::Count);
constexpr int kTextureStageCount = 2; // stage 0 draws; stage 1 exists only to be disabled
enum TextureOp : DWORD { TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4, TOP_MODULATE2X = 5, TOP_MODULATE4X = 6, TOP_ADD = 7 };
enum TextureArg : DWORD { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3 };

enum class SamplerState { AddressU, AddressV, MagFilter, MinFilter, MipFilter, BorderColor, Count };
constexpr int kSamplerStateCount = static_cast<int>(SamplerState::Count);
enum TextureAddress : DWORD { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4 };
enum TextureFilter : DWORD { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2 };

// Clear flags.
constexpr DWORD CLEAR_TARGET = 1;
constexpr DWORD CLEAR_ZBUFFER = 2;
constexpr DWORD CLEAR_STENCIL = 4;

// ---- Lights and materials ----
enum class LightType { Point = 1, Spot = 2, Directional = 3 };
struct Light {
    LightType type = LightType::Point;
    ColorValue diffuse, specular, ambient;
    Vec3 position;
    Vec3 direction;
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};
constexpr int kMaxLights = 8;      // indices the device accepts
constexpr int kMaxDrawnLights = 4; // enabled lights the GL back end evaluates (lowest indices first)

struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};

// ---- The whole device state a state block holds ----
struct DeviceState {
    std::array<DWORD, kRenderStateCount> renderStates{};
    std::array<std::array<DWORD, kTextureStageStateCount>, kTextureStageCount> stageStates{};
    std::array<DWORD, kSamplerStateCount> samplerStates{};
    std::array<Matrix, kTransformCount> transforms{};
    std::array<Light, kMaxLights> lights{};
    std::array<bool, kMaxLights> lightEnabled{};
    Material material;
    TexturePtr texture;          // stage 0
    VertexBufferPtr streamSource;
    UINT streamOffset = 0, streamStride = 0;
    IndexBufferPtr indices;
    DWORD fvf = 0;
    Viewport viewport;
    RECT scissorRect;

    // Direct3D 9's defaults (depth on, counter-clockwise culling, lighting on, stage 0 modulating
    // texture by diffuse with texture alpha, wrap addressing, point filters...).
    static DeviceState Defaults(UINT backBufferWidth, UINT backBufferHeight);
};

// ---- Resources ----
constexpr DWORD USAGE_RENDERTARGET = 0x1;
constexpr DWORD USAGE_DYNAMIC = 0x200;

class Texture {
public:
    virtual ~Texture() = default;
    UINT width() const { return width_; }
    UINT height() const { return height_; }
    Format format() const { return format_; }
    bool isRenderTarget() const { return renderTarget_; }
    // Replaces a rectangle (null: all) of the top level with rows of ARGB pixels (0xAARRGGBB).
    virtual HRESULT update(const RECT* rect, const D3DCOLOR* pixels, UINT pitchPixels) = 0;

protected:
    Texture(UINT w, UINT h, Format f, bool rt) : width_(w), height_(h), format_(f), renderTarget_(rt) {}
    UINT width_, height_;
    Format format_;
    bool renderTarget_;
};

class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    UINT size() const { return static_cast<UINT>(data_.size()); }
    DWORD fvf() const { return fvf_; }
    // Writes go to the returned memory; unlock makes them visible to draws.
    HRESULT lock(UINT offset, UINT size, void** data);
    HRESULT unlock();
    const std::uint8_t* bytes() const { return data_.data(); }
    std::uint64_t version() const { return version_; } // bumped at each unlock

protected:
    VertexBuffer(UINT size, DWORD fvf) : data_(size), fvf_(fvf) {}
    std::vector<std::uint8_t> data_;
    DWORD fvf_;
    bool locked_ = false;
    std::uint64_t version_ = 1;
};

// 16-bit indices.
class IndexBuffer {
public:
    virtual ~IndexBuffer() = default;
    UINT size() const { return static_cast<UINT>(data_.size() * 2); }
    UINT count() const { return static_cast<UINT>(data_.size()); }
    HRESULT lock(UINT offsetBytes, UINT sizeBytes, void** data);
    HRESULT unlock();
    const std::uint16_t* indices() const { return data_.data(); }
    std::uint64_t version() const { return version_; }

protected:
    explicit IndexBuffer(UINT sizeBytes) : data_((sizeBytes + 1) / 2) {}
    std::vector<std::uint16_t> data_;
    bool locked_ = false;
    std::uint64_t version_ = 1;
};

class StateBlock {
public:
    explicit StateBlock(Device& device);
    HRESULT capture(); // the device's current state into the block
    HRESULT apply();   // the block's state onto the device
    const DeviceState& state() const { return state_; }

private:
    Device& device_;
    DeviceState state_;
};

// ---- Sprites ----
// Begin flags.
constexpr DWORD SPRITE_DONOTSAVESTATE = 0x01;          // end() leaves the sprite's states in place
constexpr DWORD SPRITE_DONOTMODIFY_RENDERSTATE = 0x02; // draw with the device's states as they are
constexpr DWORD SPRITE_ALPHABLEND = 0x10;              // source alpha over inverse source alpha

// A batch of screen-space textured quads. Each quad is the texture's source rectangle
// (texels, null: whole texture) placed with its `center` point at `position`, then
// moved through the sprite transform (a 2D affine in a 4x4 row-vector matrix), tinted by
// the colour (it multiplies the texture's ARGB). The part of a source rectangle outside the
// texture draws nothing (transparent). Quads draw in submission order; flush
// draws what is queued, end() flushes and restores state unless SPRITE_DONOTSAVESTATE.
// Begin sets: cull none, lighting off, depth test off, stage 0 modulate (texture x diffuse,
// alpha too), clamp addressing, linear filters; alpha blending with SPRITE_ALPHABLEND.
class Sprite {
public:
    virtual ~Sprite() = default;
    virtual HRESULT begin(DWORD flags) = 0;
    virtual HRESULT end() = 0;
    virtual HRESULT flush() = 0;
    virtual HRESULT setTransform(const Matrix& transform) = 0;
    virtual Matrix getTransform() const = 0;
    virtual HRESULT draw(const TexturePtr& texture, const RECT* source, const Vec3* center, const Vec3* position, D3DCOLOR color) = 0;
    virtual bool inBatch() const = 0;
    virtual HRESULT onLostDevice() { return S_OK; }
    virtual HRESULT onResetDevice() { return S_OK; }
};

// ---- Fonts and text ----
// Text format flags (the platform's DrawText values).
constexpr DWORD DT_TOP = 0x0;
constexpr DWORD DT_LEFT = 0x0;
constexpr DWORD DT_CENTER = 0x1;
constexpr DWORD DT_RIGHT = 0x2;
constexpr DWORD DT_VCENTER = 0x4;
constexpr DWORD DT_BOTTOM = 0x8;
constexpr DWORD DT_WORDBREAK = 0x10;
constexpr DWORD DT_SINGLELINE = 0x20;
constexpr DWORD DT_EXPANDTABS = 0x40;
constexpr DWORD DT_NOCLIP = 0x100;
constexpr DWORD DT_CALCRECT = 0x400;
constexpr DWORD DT_NOPREFIX = 0x800;

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

struct FontDesc {
    std::wstring face; // a face name ("Century Gothic", "Arial"...); unknown faces fall back
    int height = 0;    // cell height in pixels (a negative value: character height)
    int weight = FW_NORMAL;
    bool italic = false;
};

struct FontMetrics {
    int height = 0;  // line height in pixels
    int ascent = 0;  // baseline below the line's top
    int descent = 0;
};

// One laid-out line: the characters [begin, end) of the text, its left edge and width.
struct TextLine {
    int begin = 0, end = 0;
    int x = 0, y = 0, width = 0;
};

class Font {
public:
    virtual ~Font() = default;
    const FontDesc& desc() const { return desc_; }
    virtual FontMetrics metrics() const = 0;
    // Advance of one character in pixels (the width used by layout and carets).
    virtual int advance(wchar_t c) const = 0;
    // Whether the character is drawn as itself (from the face or a linked one) and not
    // as the face's missing-glyph box.
    virtual bool hasGlyph(wchar_t) const { return true; }

    // Draws `count` characters of text (-1: up to the terminating zero) in the rectangle with
    // the format flags; with DT_CALCRECT draws nothing and instead sets the rectangle's right
    // (single line: the widest line) and bottom to what the text needs. Returns the text height
    // in pixels, 0 on failure. The sprite may be null: the font then draws on its own.
    virtual int drawText(Sprite* sprite, const wchar_t* text, int count, RECT* rect, DWORD format, D3DCOLOR color) = 0;
    int drawText(Sprite* sprite, const std::wstring& text, RECT* rect, DWORD format, D3DCOLOR color)
    {
        return drawText(sprite, text.c_str(), static_cast<int>(text.size()), rect, format, color);
    }

    // Single-line caret positions for the edit box: n + 1 x offsets for n characters, the left
    // edge of each character and then the end; they agree with drawText's DT_LEFT placement.
    std::vector<int> caretPositions(const wchar_t* text, int count) const;
    // The lines drawText would lay out (rectangle-relative x and y), for hit tests.
    std::vector<TextLine> layout(const wchar_t* text, int count, const RECT& rect, DWORD format) const;

    virtual HRESULT onLostDevice() { return S_OK; }
    virtual HRESULT onResetDevice() { return S_OK; }

protected:
    explicit Font(FontDesc d) : desc_(std::move(d)) {}
    FontDesc desc_;
};

// ---- The device ----
class Device {
public:
    virtual ~Device() = default;

    // Resources. Files are paths in the file system (callers resolve data-folder names).
    virtual HRESULT createTexture(UINT width, UINT height, Format format, DWORD usage, TexturePtr* out) = 0;
    // A texture of the image (or its rectangle), one level.
    virtual HRESULT createTextureFromImage(const Image& image, const RECT* rect, TexturePtr* out) = 0;
    virtual HRESULT createTextureFromFile(const std::string& path, TexturePtr* out, ImageInfo* info = nullptr,
                                          const ImageLoadOptions& options = {});
    virtual HRESULT createTextureFromFileInMemory(const void* data, std::size_t size, TexturePtr* out,
                                          ImageInfo* info = nullptr, const ImageLoadOptions& options = {});
    virtual HRESULT createVertexBuffer(UINT sizeBytes, DWORD fvf, VertexBufferPtr* out) = 0;
    virtual HRESULT createIndexBuffer(UINT sizeBytes, IndexBufferPtr* out) = 0;
    virtual HRESULT createSprite(SpritePtr* out) = 0;
    virtual HRESULT createFont(const FontDesc& desc, FontPtr* out) = 0;
    HRESULT createStateBlock(StateBlockPtr* out); // captures the current state

    // Frame.
    virtual HRESULT beginScene() { return S_OK; }
    virtual HRESULT endScene() { return S_OK; }
    virtual HRESULT clear(DWORD flags, D3DCOLOR color, float z) = 0;
    // Null: the back buffer. A render target texture becomes the target, and the viewport covers it.
    virtual HRESULT setRenderTarget(const TexturePtr& target) = 0;
    TexturePtr getRenderTarget() const { return renderTarget_; }
    UINT backBufferWidth() const { return backBufferWidth_; }
    UINT backBufferHeight() const { return backBufferHeight_; }

    // State (stored; read by the back end at each draw).
    HRESULT setRenderState(RenderState state, DWORD value);
    DWORD getRenderState(RenderState state) const { return state_.renderStates[static_cast<int>(state)]; }
    HRESULT setTextureStageState(int stage, TextureStageState state, DWORD value);
    DWORD getTextureStageState(int stage, TextureStageState state) const;
    HRESULT setSamplerState(SamplerState state, DWORD value); // stage 0
    DWORD getSamplerState(SamplerState state) const { return state_.samplerStates[static_cast<int>(state)]; }
    HRESULT setTransform(TransformType type, const Matrix& m);
    Matrix getTransform(TransformType type) const { return state_.transforms[static_cast<int>(type)]; }
    HRESULT setLight(int index, const Light& light);
    HRESULT getLight(int index, Light* light) const;
    HRESULT lightEnable(int index, bool enable);
    bool isLightEnabled(int index) const;
    HRESULT setMaterial(const Material& material);
    Material getMaterial() const { return state_.material; }
    HRESULT setTexture(int stage, const TexturePtr& texture); // stage 0 only; other stages accept null
    TexturePtr getTexture(int stage) const { return stage == 0 ? state_.texture : nullptr; }
    HRESULT setFVF(DWORD fvf);
    DWORD getFVF() const { return state_.fvf; }
    HRESULT setStreamSource(const VertexBufferPtr& buffer, UINT offsetBytes, UINT stride);
    HRESULT setIndices(const IndexBufferPtr& buffer);
    HRESULT setViewport(const Viewport& viewport);
    Viewport getViewport() const { return state_.viewport; }
    HRESULT setScissorRect(const RECT& rect);
    RECT getScissorRect() const { return state_.scissorRect; }

    const DeviceState& state() const { return state_; }
    void setState(const DeviceState& state) { state_ = state; }

    // Drawing with the current state.
    virtual HRESULT drawPrimitive(PrimitiveType type, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT drawIndexedPrimitive(PrimitiveType type, INT baseVertex, UINT minIndex, UINT numVertices,
                                         UINT startIndex, UINT primitiveCount) = 0;
    // Vertices from memory in the current FVF.
    virtual HRESULT drawPrimitiveUP(PrimitiveType type, UINT primitiveCount, const void* vertices, UINT stride) = 0;
    virtual HRESULT drawIndexedPrimitiveUP(PrimitiveType type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                           const std::uint16_t* indices, const void* vertices, UINT stride) = 0;

    // 2D helpers in screen pixels, drawn with the current blend and depth states, stage 0 set to
    // diffuse colour and alpha for the draw and restored after, the FVF restored after.
    // Rectangle edges are pixel edges: {0, 0, 2, 2} covers exactly four pixels (no half-pixel
    // shift is needed, nor wanted, for screen-space vertices on this layer).
    virtual HRESULT fillRect(const RECT& rect, D3DCOLOR color);
    // Corner colours top-left, top-right, bottom-left, bottom-right.
    virtual HRESULT fillGradientRect(const RECT& rect, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                                     D3DCOLOR bottomRight);
    virtual HRESULT drawRectOutline(const RECT& rect, D3DCOLOR color); // one pixel wide, inside the rectangle
    virtual HRESULT drawLineStrip(const POINT* points, int count, D3DCOLOR color);

    // Context ownership (GL calls only on the thread that holds the context): the thread that
    // makes the context current calls attachThread; the one giving it up calls detachThread.
    virtual void attachThread() {}
    virtual void detachThread() {}

    // Back buffer size changes (the viewport is reset to cover it).
    virtual void resizeBackBuffer(UINT width, UINT height);

    // Shows the finished frame in the window's drawable (pixels), scaled to fit with the aspect
    // kept; the kit swaps buffers afterwards. presentRect() is the part of the drawable the
    // frame filled, for mapping mouse positions back to back-buffer pixels.
    virtual HRESULT present(int drawableWidth, int drawableHeight)
    {
        (void)drawableWidth;
        (void)drawableHeight;
        return S_OK;
    }
    virtual RECT presentRect() const { return RECT{0, 0, LONG(backBufferWidth_), LONG(backBufferHeight_)}; }
    // A drawable pixel position (a mouse position) in back-buffer pixels, through presentRect();
    // positions in the letterbox bars fall outside 0..size (not clamped, as with mouse capture).
    POINT drawableToBackBuffer(int x, int y) const;

protected:
    Device(UINT backBufferWidth, UINT backBufferHeight);
    DeviceState state_;
    TexturePtr renderTarget_;
    UINT backBufferWidth_, backBufferHeight_;
};

} // namespace gfx
