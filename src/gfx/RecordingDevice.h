#pragma once

// A device that draws nothing and records every draw, for headless tests of
// everything above gfx. Text is measured with a fixed-width rule: every
// character advances ceil(|height| / 2) pixels (at least 1) and a line is
// |height| pixels high (at least 1), so layouts are easy to predict.
//
// Textures from files need no file: a readable picture reports its real size,
// anything else the size given with setFileSize (default 256 x 256), unless the
// path was marked with failFile.

#include "gfx/Device.h"

#include <map>
#include <set>

namespace gfx {

struct RecordedCall {
    enum class Kind {
        BeginScene, EndScene, Clear, SetRenderTarget,
        DrawPrimitive, DrawIndexedPrimitive, DrawPrimitiveUP, DrawIndexedPrimitiveUP,
        FillRect, GradientRect, RectOutline, LineStrip,
        SpriteBegin, SpriteEnd, SpriteFlush, SpriteDraw,
        Text,
        Present,
    };
    Kind kind = Kind::Clear;

    // Primitive draws.
    PrimitiveType primitive = PrimitiveType::TriangleList;
    UINT primitiveCount = 0;
    UINT startVertex = 0, startIndex = 0;
    INT baseVertex = 0;
    DWORD fvf = 0;
    std::vector<std::uint8_t> vertices; // UP draws: the vertex bytes
    std::vector<std::uint16_t> indices; // indexed UP draws

    // Rectangles, sprites and text.
    RECT rect;                 // fill/outline rectangle, text rectangle (as given)
    RECT source;               // sprite source rectangle
    bool hasSource = false;
    D3DCOLOR color = 0;        // fill, sprite tint, text colour, clear colour
    D3DCOLOR corners[4] = {};  // gradient: top-left, top-right, bottom-left, bottom-right
    std::vector<POINT> points; // line strip
    DWORD flags = 0;           // text format, sprite begin flags, clear flags
    float z = 0;               // clear depth
    Texture* texture = nullptr;
    std::string textureName;   // the file the texture came from, if any
    Sprite* sprite = nullptr;  // the sprite a text draw went through (null: none)
    Font* font = nullptr;
    std::wstring text;         // the characters drawn (count applied)
    Matrix transform;          // sprite transform at the draw
    Vec3 center, position;
    bool hasCenter = false, hasPosition = false;
    RECT result;               // text: the rectangle the text covers (DT_CALCRECT's answer)
    int returned = 0;          // text: drawText's return value

    // The device state at the call.
    DeviceState state;
};

class RecordingTexture : public Texture {
public:
    RecordingTexture(UINT w, UINT h, Format f, bool rt, std::string name)
        : Texture(w, h, f, rt), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    HRESULT update(const RECT*, const D3DCOLOR*, UINT) override { ++updates_; return S_OK; }
    int updates() const { return updates_; }

private:
    std::string name_;
    int updates_ = 0;
};

class RecordingDevice : public Device {
public:
    explicit RecordingDevice(UINT backBufferWidth = 1024, UINT backBufferHeight = 768);

    HRESULT createTexture(UINT width, UINT height, Format format, DWORD usage, TexturePtr* out) override;
    HRESULT createTextureFromImage(const Image& image, const RECT* rect, TexturePtr* out) override;
    HRESULT createTextureFromFile(const std::string& path, TexturePtr* out, ImageInfo* info = nullptr,
                                  const ImageLoadOptions& options = {}) override;
    HRESULT createVertexBuffer(UINT sizeBytes, DWORD fvf, VertexBufferPtr* out) override;
    HRESULT createIndexBuffer(UINT sizeBytes, IndexBufferPtr* out) override;
    HRESULT createSprite(SpritePtr* out) override;
    HRESULT createFont(const FontDesc& desc, FontPtr* out) override;

    HRESULT beginScene() override;
    HRESULT endScene() override;
    HRESULT clear(DWORD flags, D3DCOLOR color, float z) override;
    HRESULT setRenderTarget(const TexturePtr& target) override;
    HRESULT present(int drawableWidth, int drawableHeight) override; // rect: 0, 0, width, height

    HRESULT drawPrimitive(PrimitiveType type, UINT startVertex, UINT primitiveCount) override;
    HRESULT drawIndexedPrimitive(PrimitiveType type, INT baseVertex, UINT minIndex, UINT numVertices, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT drawPrimitiveUP(PrimitiveType type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT drawIndexedPrimitiveUP(PrimitiveType type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                   const std::uint16_t* indices, const void* vertices, UINT stride) override;

    // Recorded as one call each (not as the primitives they are made of).
    HRESULT fillRect(const RECT& rect, D3DCOLOR color) override;
    HRESULT fillGradientRect(const RECT& rect, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                             D3DCOLOR bottomRight) override;
    HRESULT drawRectOutline(const RECT& rect, D3DCOLOR color) override;
    HRESULT drawLineStrip(const POINT* points, int count, D3DCOLOR color) override;

    // The record.
    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::vector<RecordedCall> callsOf(RecordedCall::Kind kind) const;
    int count(RecordedCall::Kind kind) const;
    void clearCalls() { calls_.clear(); }

    // Test controls.
    void failFile(const std::string& path) { failingFiles_.insert(path); }
    void setFileSize(const std::string& path, UINT width, UINT height) { fileSizes_[path] = {width, height}; }
    void setDefaultFileSize(UINT width, UINT height) { defaultSize_ = {width, height}; }
    void failFontCreation(bool fail) { failFonts_ = fail; }
    void failSpriteCreation(bool fail) { failSprites_ = fail; }
    void failDraws(bool fail) { failDraws_ = fail; } // draws return E_FAIL (and are still recorded)
    int texturesCreated() const { return texturesCreated_; }
    int fontsCreated() const { return fontsCreated_; }

    // Used by the recording sprite and font.
    RecordedCall& record(RecordedCall::Kind kind);
    HRESULT drawResult() const { return failDraws_ ? E_FAIL : S_OK; }

private:
    std::vector<RecordedCall> calls_;
    std::set<std::string> failingFiles_;
    std::map<std::string, std::pair<UINT, UINT>> fileSizes_;
    std::pair<UINT, UINT> defaultSize_{256, 256};
    bool failFonts_ = false, failSprites_ = false, failDraws_ = false;
    int texturesCreated_ = 0, fontsCreated_ = 0;
};

} // namespace gfx
