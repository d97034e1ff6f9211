/*
 * Stands in for a graphics device by appending one RecordedCall per drawing request to calls_
 * instead of drawing. Each such method gets an entry from record(), which already holds a copy of
 * the device state, then fills in the arguments. Draws return drawResult(), so a test can make
 * them fail and still find them in the list. The sprite and font keep a reference to the device
 * and write to the same list, which keeps text, sprite and primitive calls in one order; the
 * device must therefore outlive them. Creating resources leaves no entry.
 */
#include "gfx/RecordingDevice.h"

#include "gfx/SpriteBase.h"
#include "gfx/TextLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gfx {

namespace {

class RecordingVertexBuffer : public VertexBuffer {
public:
    RecordingVertexBuffer(UINT size, DWORD fvf) : VertexBuffer(size, fvf) {}
};

class RecordingIndexBuffer : public IndexBuffer {
public:
    explicit RecordingIndexBuffer(UINT size) : IndexBuffer(size) {}
};

// Gives the file name for a record. A null texture, or one that is not a RecordingTexture, fails
// the cast and yields an empty string.
std::string TextureName(const Texture* t)
{
    auto* r = dynamic_cast<const RecordingTexture*>(t);
    return r ? r->name() : std::string();
}

class RecordingSprite : public SpriteBase {
public:
    explicit RecordingSprite(RecordingDevice& d) : SpriteBase(d), rec_(d) {}

    HRESULT begin(DWORD flags) override
    {
        // The base runs first, so the recorded state already includes what the sprite sets for its
        // batch. A begin inside an open batch fails there and leaves no entry.
        HRESULT hr = SpriteBase::begin(flags);
        if (SUCCEEDED(hr)) rec_.record(RecordedCall::Kind::SpriteBegin).flags = flags;
        return hr;
    }
    HRESULT end() override
    {
        // The base end clears inBatch_, so it is read beforehand; an end without a batch then adds
        // nothing. The base also calls drawQueued, so a closing batch records SpriteFlush first
        // and SpriteEnd second, the latter after any saved state has been put back.
        bool was = inBatch_;
        HRESULT hr = SpriteBase::end();
        if (was) {
            RecordedCall& c = rec_.record(RecordedCall::Kind::SpriteEnd);
            c.sprite = this;
        }
        return hr;
    }
    HRESULT draw(const TexturePtr& texture, const RECT* source, const Vec3* center, const Vec3* position,
                 D3DCOLOR color) override
    {
        // A draw outside begin and end is refused without an entry. Inside a batch it is recorded
        // at once, not queued, so entries keep the order of the draw calls.
        if (!inBatch_) return E_FAIL;
        RecordedCall& c = rec_.record(RecordedCall::Kind::SpriteDraw);
        c.sprite = this;
        c.texture = texture.get();
        c.textureName = TextureName(texture.get());
        if (source) {
            c.source = *source;
            c.hasSource = true;
        }
        if (center) {
            c.center = *center;
            c.hasCenter = true;
        }
        if (position) {
            c.position = *position;
            c.hasPosition = true;
        }
        c.color = color;
        // Copied by value, so a later setTransform does not change what this draw recorded.
        c.transform = transform_;
        return rec_.drawResult();
    }

protected:
    HRESULT drawQueued() override
    {
        // Nothing is held back by draw, so this only marks the point where a real batch would be
        // sent. Both flush and end arrive here.
        rec_.record(RecordedCall::Kind::SpriteFlush).sprite = this;
        return S_OK;
    }

private:
    RecordingDevice& rec_;
};

class RecordingFont : public Font {
public:
    RecordingFont(RecordingDevice& d, const FontDesc& desc) : Font(desc), rec_(d) {}

    FontMetrics metrics() const override
    {
        // Negative heights count by their size, and zero becomes 1. A height of -20 gives 20, 16
        // and 4; the last two always add up to the first because the fifth is rounded only once.
        int h = std::max(1, std::abs(desc_.height));
        return FontMetrics{h, h - h / 5, h / 5};
    }
    // Adding 1 before halving rounds up: a height of 15 advances 8 pixels, 16 also 8. The outer
    // max matters for height 0, which would otherwise advance nothing.
    int advance(wchar_t) const override { return std::max(1, (std::abs(desc_.height) + 1) / 2); }

    int drawText(Sprite* sprite, const wchar_t* text, int count, RECT* rect, DWORD format, D3DCOLOR color) override
    {
        RECT r = rect ? *rect : RECT{};
        TextLayoutResult lay = LayoutText(*this, text, count, r, format);
        // Measuring only writes the rectangle back and returns before record(), so it leaves no
        // entry and failDraws has no effect on it.
        if (format & DT_CALCRECT) {
            if (rect) *rect = CalcRect(lay, r);
            return lay.returnHeight;
        }
        RecordedCall& c = rec_.record(RecordedCall::Kind::Text);
        c.font = this;
        c.sprite = sprite;
        c.rect = r;
        c.flags = format;
        c.color = color;
        // TextLength is 0 for a null text, so the empty literal is only there to give assign a
        // valid pointer.
        c.text.assign(text ? text : L"", std::size_t(TextLength(text, count)));
        c.result = CalcRect(lay, r);
        // CalcRect keeps the rectangle's own corner, so aligned text needs its real place. With
        // 8-pixel characters, lines of 2 and 4 characters centred in 0 to 100 start at x 42 and
        // 34; left becomes 34 and right 34 + 32 = 66. Without lines the empty CalcRect answer
        // stays.
        if (!lay.lines.empty()) {
            int left = lay.lines.front().x;
            for (const TextLine& l : lay.lines) left = std::min(left, l.x);
            c.result.left = left;
            c.result.top = lay.lines.front().y;
            c.result.right = left + lay.width;
            c.result.bottom = c.result.top + lay.height;
        }
        c.returned = lay.returnHeight;
        if (sprite) c.transform = sprite->getTransform();
        // A forced failure returns 0 to the caller, while the entry's returned field keeps the
        // height from the layout.
        return FAILED(rec_.drawResult()) ? 0 : lay.returnHeight;
    }

private:
    RecordingDevice& rec_;
};

} // namespace

RecordingDevice::RecordingDevice(UINT w, UINT h) : Device(w, h) {}

// Appends an entry with a snapshot of the current state and returns it for the caller to complete.
// The reference points into the vector, so another record() or clearCalls() can invalidate it:
// finish filling one entry before starting the next.
RecordedCall& RecordingDevice::record(RecordedCall::Kind kind)
{
    calls_.emplace_back();
    RecordedCall& c = calls_.back();
    c.kind = kind;
    c.state = state_;
    c.fvf = state_.fvf;
    return c;
}

std::vector<RecordedCall> RecordingDevice::callsOf(RecordedCall::Kind kind) const
{
    // The result holds copies, so it stays usable after clearCalls() or further recording.
    std::vector<RecordedCall> out;
    for (const RecordedCall& c : calls_)
        if (c.kind == kind) out.push_back(c);
    return out;
}

int RecordingDevice::count(RecordedCall::Kind kind) const
{
    return int(std::count_if(calls_.begin(), calls_.end(), [&](const RecordedCall& c) { return c.kind == kind; }));
}

HRESULT RecordingDevice::createTexture(UINT width, UINT height, Format format, DWORD usage, TexturePtr* out)
{
    if (!out) return E_INVALIDARG;
    // Cleared before the remaining checks, so a failed call leaves null and not the caller's
    // earlier texture. The other create methods do the same.
    out->reset();
    if (width == 0 || height == 0) return E_INVALIDARG;
    *out = std::make_shared<RecordingTexture>(width, height, format, (usage & USAGE_RENDERTARGET) != 0, std::string());
    ++texturesCreated_;
    return S_OK;
}

HRESULT RecordingDevice::createTextureFromImage(const Image& image, const RECT* rect, TexturePtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    UINT w = image.width, h = image.height;
    if (rect) {
        // Right and bottom are exclusive, and the rectangle must be non-empty and lie wholly
        // inside the image. Left 8 and right 24 give a width of 16. The casts to LONG keep the
        // comparisons signed.
        if (rect->left < 0 || rect->top < 0 || rect->right > LONG(image.width) || rect->bottom > LONG(image.height) ||
            rect->right <= rect->left || rect->bottom <= rect->top)
            return E_INVALIDARG;
        w = UINT(rect->right - rect->left);
        h = UINT(rect->bottom - rect->top);
    }
    if (w == 0 || h == 0) return E_INVALIDARG;
    *out = std::make_shared<RecordingTexture>(w, h, image.format, false, std::string());
    ++texturesCreated_;
    return S_OK;
}

HRESULT RecordingDevice::createTextureFromFile(const std::string& path, TexturePtr* out, ImageInfo* info,
                                               const ImageLoadOptions&)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    // A path marked with failFile fails even if setFileSize also named it. After that the size
    // comes from setFileSize, then from a readable file, then from the default.
    if (path.empty() || failingFiles_.count(path)) return E_FAIL;
    ImageInfo ii;
    auto it = fileSizes_.find(path);
    if (it != fileSizes_.end()) {
        ii.width = it->second.first;
        ii.height = it->second.second;
        ii.format = Format::A8R8G8B8;
    } else if (FAILED(GetImageInfoFromFile(path, &ii))) {
        // Starts again from a fresh ImageInfo so nothing from the failed read remains beside the
        // default size.
        ii = ImageInfo{};
        ii.width = defaultSize_.first;
        ii.height = defaultSize_.second;
        ii.format = Format::A8R8G8B8;
    }
    if (info) *info = ii;
    *out = std::make_shared<RecordingTexture>(ii.width, ii.height, ii.format, false, path);
    ++texturesCreated_;
    return S_OK;
}

HRESULT RecordingDevice::createVertexBuffer(UINT sizeBytes, DWORD fvf, VertexBufferPtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    if (sizeBytes == 0) return E_INVALIDARG;
    *out = std::make_shared<RecordingVertexBuffer>(sizeBytes, fvf);
    return S_OK;
}

HRESULT RecordingDevice::createIndexBuffer(UINT sizeBytes, IndexBufferPtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    if (sizeBytes == 0) return E_INVALIDARG;
    *out = std::make_shared<RecordingIndexBuffer>(sizeBytes);
    return S_OK;
}

HRESULT RecordingDevice::createSprite(SpritePtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    if (failSprites_) return E_FAIL;
    *out = std::make_shared<RecordingSprite>(*this);
    return S_OK;
}

HRESULT RecordingDevice::createFont(const FontDesc& desc, FontPtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    if (failFonts_) return E_FAIL;
    *out = std::make_shared<RecordingFont>(*this, desc);
    ++fontsCreated_;
    return S_OK;
}

HRESULT RecordingDevice::beginScene()
{
    record(RecordedCall::Kind::BeginScene);
    return S_OK;
}

HRESULT RecordingDevice::endScene()
{
    record(RecordedCall::Kind::EndScene);
    return S_OK;
}

HRESULT RecordingDevice::clear(DWORD flags, D3DCOLOR color, float z)
{
    RecordedCall& c = record(RecordedCall::Kind::Clear);
    c.flags = flags;
    c.color = color;
    c.z = z;
    return drawResult();
}

HRESULT RecordingDevice::setRenderTarget(const TexturePtr& target)
{
    // Checked before anything changes, so a refused target leaves the old target and viewport in
    // place and adds no entry.
    if (target && !target->isRenderTarget()) return E_INVALIDARG;
    renderTarget_ = target;
    UINT w = target ? target->width() : backBufferWidth_;
    UINT h = target ? target->height() : backBufferHeight_;
    // A new target resets the viewport to its full size, and a null target returns to the back
    // buffer's. This happens before record(), so the entry's state shows the new viewport: 0, 0,
    // 256, 128 for a 256 x 128 target.
    state_.viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
    RecordedCall& c = record(RecordedCall::Kind::SetRenderTarget);
    c.texture = target.get();
    return S_OK;
}

HRESULT RecordingDevice::present(int w, int h)
{
    // Rejected sizes are not recorded. An accepted present returns S_OK even while failDraws is
    // on.
    if (w <= 0 || h <= 0) return E_INVALIDARG;
    RecordedCall& c = record(RecordedCall::Kind::Present);
    c.rect = RECT{0, 0, w, h};
    return S_OK;
}

HRESULT RecordingDevice::drawPrimitive(PrimitiveType type, UINT startVertex, UINT primitiveCount)
{
    RecordedCall& c = record(RecordedCall::Kind::DrawPrimitive);
    c.primitive = type;
    c.startVertex = startVertex;
    c.primitiveCount = primitiveCount;
    c.texture = state_.texture.get();
    c.textureName = TextureName(c.texture);
    // Checked after recording, so a draw without a vertex buffer returns E_FAIL but still appears
    // in the list.
    if (!state_.streamSource) return E_FAIL;
    return drawResult();
}

HRESULT RecordingDevice::drawIndexedPrimitive(PrimitiveType type, INT baseVertex, UINT, UINT, UINT startIndex,
                                              UINT primitiveCount)
{
    // The two unnamed parameters, the vertex range, are not kept in the entry.
    RecordedCall& c = record(RecordedCall::Kind::DrawIndexedPrimitive);
    c.primitive = type;
    c.baseVertex = baseVertex;
    c.startIndex = startIndex;
    c.primitiveCount = primitiveCount;
    c.texture = state_.texture.get();
    c.textureName = TextureName(c.texture);
    if (!state_.streamSource || !state_.indices) return E_FAIL;
    return drawResult();
}

HRESULT RecordingDevice::drawPrimitiveUP(PrimitiveType type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (!vertices) return E_INVALIDARG;
    RecordedCall& c = record(RecordedCall::Kind::DrawPrimitiveUP);
    c.primitive = type;
    c.primitiveCount = primitiveCount;
    c.texture = state_.texture.get();
    c.textureName = TextureName(c.texture);
    const auto* b = static_cast<const std::uint8_t*>(vertices);
    // The bytes are copied because the caller's array need not live past this call. Six vertices
    // with a stride of 24 make 144 bytes, so the caller must supply at least that many.
    c.vertices.assign(b, b + std::size_t(PrimitiveVertexCount(type, primitiveCount)) * stride);
    return drawResult();
}

HRESULT RecordingDevice::drawIndexedPrimitiveUP(PrimitiveType type, UINT minIndex, UINT numVertices,
                                                UINT primitiveCount, const std::uint16_t* indices,
                                                const void* vertices, UINT stride)
{
    if (!vertices || !indices) return E_INVALIDARG;
    RecordedCall& c = record(RecordedCall::Kind::DrawIndexedPrimitiveUP);
    c.primitive = type;
    c.primitiveCount = primitiveCount;
    c.texture = state_.texture.get();
    c.textureName = TextureName(c.texture);
    const auto* b = static_cast<const std::uint8_t*>(vertices);
    // Copies from vertex 0, not from minIndex, so the recorded indices address the recorded
    // vertices unchanged. With minIndex 4 and numVertices 8, twelve vertices are copied.
    c.vertices.assign(b, b + std::size_t(minIndex + numVertices) * stride);
    c.indices.assign(indices, indices + PrimitiveVertexCount(type, primitiveCount));
    return drawResult();
}

HRESULT RecordingDevice::fillRect(const RECT& rect, D3DCOLOR color)
{
    RecordedCall& c = record(RecordedCall::Kind::FillRect);
    c.rect = rect;
    c.color = color;
    return drawResult();
}

HRESULT RecordingDevice::fillGradientRect(const RECT& rect, D3DCOLOR tl, D3DCOLOR tr, D3DCOLOR bl, D3DCOLOR br)
{
    RecordedCall& c = record(RecordedCall::Kind::GradientRect);
    c.rect = rect;
    c.corners[0] = tl;
    c.corners[1] = tr;
    c.corners[2] = bl;
    c.corners[3] = br;
    // The top-left corner also goes into color, so the entry has a value in the field that plain
    // fills use.
    c.color = tl;
    return drawResult();
}

HRESULT RecordingDevice::drawRectOutline(const RECT& rect, D3DCOLOR color)
{
    RecordedCall& c = record(RecordedCall::Kind::RectOutline);
    c.rect = rect;
    c.color = color;
    return drawResult();
}

HRESULT RecordingDevice::drawLineStrip(const POINT* points, int count, D3DCOLOR color)
{
    // A count of zero is accepted and records a strip without points.
    if (!points || count < 0) return E_INVALIDARG;
    RecordedCall& c = record(RecordedCall::Kind::LineStrip);
    c.points.assign(points, points + count);
    c.color = color;
    return drawResult();
}

} // namespace gfx
