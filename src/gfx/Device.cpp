/*
 * Holds the parts of the drawing layer that need no graphics API: vertex size arithmetic, buffer
 * locking, state blocks, the device's state setters and the 2D helpers. The setters write into one
 * DeviceState and draw nothing; a drawing call later works from whatever was stored last. State
 * blocks copy that structure whole in either direction. The 2D helpers temporarily change stage 0
 * and the vertex format, submit vertices through the virtual drawPrimitiveUP, and put both back.
 * The file loaders decode to an Image first and leave the texture itself to the virtual
 * createTextureFromImage.
 */
#include "gfx/Device.h"

#include "platform/DataPath.h"

#include <algorithm>

namespace gfx {

// Adds up the parts whose bits are set, so XYZ|NORMAL|TEX1 gives 12 + 12 + 8 = 32. A position is
// mandatory: without one the result is 0. If both position bits are set, the transformed one wins,
// and bits not tested here add nothing.
UINT FvfStride(DWORD fvf)
{
    UINT n = 0;
    if (fvf & FVF_XYZRHW) n += 16;
    else if (fvf & FVF_XYZ) n += 12;
    else return 0;
    if (fvf & FVF_NORMAL) n += 12;
    if (fvf & FVF_DIFFUSE) n += 4;
    if (fvf & FVF_TEX1) n += 8;
    return n;
}

UINT PrimitiveVertexCount(PrimitiveType type, UINT n)
{
    // Must come before the switch: strips and fans add a constant, so zero primitives would
    // otherwise still claim one or two vertices.
    if (n == 0) return 0;
    switch (type) {
    case PrimitiveType::PointList: return n;
    case PrimitiveType::LineList: return n * 2;
    case PrimitiveType::LineStrip: return n + 1;
    case PrimitiveType::TriangleList: return n * 3;
    case PrimitiveType::TriangleStrip:
    // The first triangle takes three vertices and each later one adds a single vertex, so 2
    // triangles need 4.
    case PrimitiveType::TriangleFan: return n + 2;
    }
    return 0;
}

// Fills in the states whose starting value is not simply zero or empty. Members not assigned here
// keep their initialisers: all lights disabled, no texture, buffers or vertex format.
DeviceState DeviceState::Defaults(UINT w, UINT h)
{
    DeviceState s;
    auto rs = [&](RenderState r, DWORD v) { s.renderStates[static_cast<int>(r)] = v; };
    rs(RenderState::ZEnable, 1);
    rs(RenderState::ZWriteEnable, 1);
    rs(RenderState::ZFunc, CMP_LESSEQUAL);
    rs(RenderState::CullMode, CULL_CCW);
    rs(RenderState::FillMode, FILL_SOLID);
    rs(RenderState::ShadeMode, SHADE_GOURAUD);
    rs(RenderState::Lighting, 1);
    rs(RenderState::Ambient, 0);
    rs(RenderState::AlphaBlendEnable, 0);
    rs(RenderState::SrcBlend, BLEND_ONE);
    rs(RenderState::DestBlend, BLEND_ZERO);
    rs(RenderState::BlendOp, BLENDOP_ADD);
    rs(RenderState::BlendFactor, 0xffffffffu);
    rs(RenderState::TextureFactor, 0xffffffffu);
    rs(RenderState::NormalizeNormals, 0);
    rs(RenderState::SpecularEnable, 0);
    rs(RenderState::ColorVertex, 1);
    rs(RenderState::AlphaTestEnable, 0);
    rs(RenderState::AlphaRef, 0);
    rs(RenderState::AlphaFunc, CMP_ALWAYS);
    rs(RenderState::ScissorTestEnable, 0);
    rs(RenderState::ColorWriteEnable, 0xf);
    rs(RenderState::FogEnable, 0);
    rs(RenderState::SeparateAlphaBlendEnable, 0);
    // Only stage 0 is active. Its colour is texture times current, which at the first stage means
    // the diffuse colour, while its alpha comes from the texture alone, so vertex alpha has no
    // effect until AlphaOp is changed.
    for (int stage = 0; stage < kTextureStageCount; ++stage) {
        auto& st = s.stageStates[stage];
        st[int(TextureStageState::ColorOp)] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        st[int(TextureStageState::ColorArg1)] = TA_TEXTURE;
        st[int(TextureStageState::ColorArg2)] = TA_CURRENT;
        st[int(TextureStageState::AlphaOp)] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        st[int(TextureStageState::AlphaArg1)] = TA_TEXTURE;
        st[int(TextureStageState::AlphaArg2)] = TA_CURRENT;
    }
    s.samplerStates[int(SamplerState::AddressU)] = TADDRESS_WRAP;
    s.samplerStates[int(SamplerState::AddressV)] = TADDRESS_WRAP;
    s.samplerStates[int(SamplerState::MagFilter)] = TEXF_POINT;
    s.samplerStates[int(SamplerState::MinFilter)] = TEXF_POINT;
    s.samplerStates[int(SamplerState::MipFilter)] = TEXF_NONE;
    s.samplerStates[int(SamplerState::BorderColor)] = 0;
    // Overrides the struct's own default of a black point light: each slot becomes a white
    // directional light along +z, so enabling a light that was never set still gives light.
    for (Light& l : s.lights) {
        l = Light{};
        l.type = LightType::Directional;
        l.diffuse = ColorValue(1, 1, 1, 0);
        l.direction = Vec3(0, 0, 1);
    }
    s.viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
    s.scissorRect = RECT{0, 0, LONG(w), LONG(h)};
    return s;
}

// ---- Buffers ----
HRESULT VertexBuffer::lock(UINT offset, UINT size, void** data)
{
    if (!data || locked_) return E_FAIL;
    // The offset is checked first so that the subtraction cannot wrap, and comparing against the
    // remainder avoids overflow in offset + size. A size of 0 skips the length check; the caller
    // then gets a pointer at the offset.
    if (offset > data_.size() || (size != 0 && size > data_.size() - offset)) return E_INVALIDARG;
    locked_ = true;
    *data = data_.data() + offset;
    return S_OK;
}

HRESULT VertexBuffer::unlock()
{
    if (!locked_) return E_FAIL;
    locked_ = false;
    // Counts up even if nothing was written, so a copy made from an earlier version can be
    // recognised as stale by comparing numbers.
    ++version_;
    return S_OK;
}

HRESULT IndexBuffer::lock(UINT offset, UINT size, void** data)
{
    if (!data || locked_) return E_FAIL;
    // Taken from the stored 16-bit elements, so an odd requested size counts as rounded up: 7
    // bytes become 4 indices, 8 bytes.
    UINT total = UINT(data_.size() * 2);
    // Same range test as for vertices, plus a refusal of odd offsets, which would point into the
    // middle of an index.
    if (offset > total || (size != 0 && size > total - offset) || (offset & 1)) return E_INVALIDARG;
    locked_ = true;
    *data = reinterpret_cast<std::uint8_t*>(data_.data()) + offset;
    return S_OK;
}

HRESULT IndexBuffer::unlock()
{
    if (!locked_) return E_FAIL;
    locked_ = false;
    ++version_;
    return S_OK;
}

// ---- State blocks ----
StateBlock::StateBlock(Device& device) : device_(device), state_(device.state()) {}

// Replaces the whole earlier snapshot. The copy includes shared pointers, so the block keeps the
// texture and buffers alive until it is recaptured or destroyed.
HRESULT StateBlock::capture()
{
    state_ = device_.state();
    return S_OK;
}

// Overwrites every state, including ones changed since the capture for unrelated reasons. The
// render target is not part of DeviceState and stays as it is, although the viewport goes back to
// the captured one.
HRESULT StateBlock::apply()
{
    device_.setState(state_);
    return S_OK;
}

// ---- Device ----
Device::Device(UINT w, UINT h) : state_(DeviceState::Defaults(w, h)), backBufferWidth_(w), backBufferHeight_(h) {}

void Device::resizeBackBuffer(UINT w, UINT h)
{
    backBufferWidth_ = w;
    backBufferHeight_ = h;
    // While a render target texture is bound, the viewport and scissor belong to it, so only the
    // stored back buffer size changes.
    if (!renderTarget_) {
        state_.viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
        state_.scissorRect = RECT{0, 0, LONG(w), LONG(h)};
    }
}

// Subtracts the picture's origin, then scales by back buffer size over picture size. With a
// picture 1600 wide starting at 200 and a back buffer 800 wide, x = 1000 gives 800 * 800 / 1600 =
// 400.
POINT Device::drawableToBackBuffer(int x, int y) const
{
    RECT r = presentRect();
    LONG w = r.right - r.left, h = r.bottom - r.top;
    // An empty picture would mean dividing by zero, so the position is returned unscaled.
    if (w <= 0 || h <= 0) return POINT{x, y};
    // Floor division, so positions left of or above the picture stay negative.
    auto map = [](std::int64_t v, std::int64_t from, std::int64_t to) {
        std::int64_t n = v * to;
        // Plain integer division rounds toward zero and would put a point just left of the picture
        // in column 0. For v = -1, from 1600, to 800, this gives -((800 + 1599) / 1600) = -1.
        return LONG(n >= 0 ? n / from : -((-n + from - 1) / from));
    };
    return POINT{map(x - r.left, w, backBufferWidth_), map(y - r.top, h, backBufferHeight_)};
}

HRESULT Device::createTextureFromFile(const std::string& path, TexturePtr* out, ImageInfo* info,
                                      const ImageLoadOptions& options)
{
    if (!out) return E_INVALIDARG;
    // Cleared before loading, so a failed decode leaves the caller with null and not an old
    // texture.
    out->reset();
    Image image;
    HRESULT hr = LoadImageFile(path, &image, info, options);
    if (FAILED(hr)) {
        platform::NoteUnreadableFile(path);
        return hr;
    }
    return createTextureFromImage(image, nullptr, out);
}

HRESULT Device::createTextureFromFileInMemory(const void* data, std::size_t size, TexturePtr* out, ImageInfo* info,
                                              const ImageLoadOptions& options)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    Image image;
    HRESULT hr = LoadImageFromMemory(data, size, &image, info, options);
    if (FAILED(hr)) return hr;
    return createTextureFromImage(image, nullptr, out);
}

HRESULT Device::createStateBlock(StateBlockPtr* out)
{
    if (!out) return E_INVALIDARG;
    *out = std::make_shared<StateBlock>(*this);
    return S_OK;
}

HRESULT Device::setRenderState(RenderState state, DWORD value)
{
    int i = static_cast<int>(state);
    // Only the index is checked; the value is stored as given.
    if (i < 0 || i >= kRenderStateCount) return E_INVALIDARG;
    state_.renderStates[i] = value;
    return S_OK;
}

HRESULT Device::setTextureStageState(int stage, TextureStageState state, DWORD value)
{
    int i = static_cast<int>(state);
    if (stage < 0 || stage >= kTextureStageCount || i < 0 || i >= kTextureStageStateCount) return E_INVALIDARG;
    state_.stageStates[stage][i] = value;
    return S_OK;
}

DWORD Device::getTextureStageState(int stage, TextureStageState state) const
{
    int i = static_cast<int>(state);
    // A bad stage or state reads as 0, which is also the value of TA_DIFFUSE, so the result alone
    // does not reveal the error.
    if (stage < 0 || stage >= kTextureStageCount || i < 0 || i >= kTextureStageStateCount) return 0;
    return state_.stageStates[stage][i];
}

HRESULT Device::setSamplerState(SamplerState state, DWORD value)
{
    int i = static_cast<int>(state);
    if (i < 0 || i >= kSamplerStateCount) return E_INVALIDARG;
    state_.samplerStates[i] = value;
    return S_OK;
}

HRESULT Device::setTransform(TransformType type, const Matrix& m)
{
    int i = static_cast<int>(type);
    if (i < 0 || i >= kTransformCount) return E_INVALIDARG;
    state_.transforms[i] = m;
    return S_OK;
}

HRESULT Device::setLight(int index, const Light& light)
{
    if (index < 0 || index >= kMaxLights) return E_INVALIDARG;
    state_.lights[index] = light;
    return S_OK;
}

HRESULT Device::getLight(int index, Light* light) const
{
    if (index < 0 || index >= kMaxLights || !light) return E_INVALIDARG;
    *light = state_.lights[index];
    return S_OK;
}

HRESULT Device::lightEnable(int index, bool enable)
{
    if (index < 0 || index >= kMaxLights) return E_INVALIDARG;
    state_.lightEnabled[index] = enable;
    return S_OK;
}

bool Device::isLightEnabled(int index) const
{
    // The range tests come first so that the array is not read with a bad index.
    return index >= 0 && index < kMaxLights && state_.lightEnabled[index];
}

HRESULT Device::setMaterial(const Material& material)
{
    state_.material = material;
    return S_OK;
}

HRESULT Device::setTexture(int stage, const TexturePtr& texture)
{
    if (stage == 0) {
        state_.texture = texture;
        return S_OK;
    }
    // Clearing a stage from 1 to 7 succeeds without storing anything, so code that unbinds all
    // stages works; binding a real texture there is refused.
    if (stage > 0 && stage < 8 && !texture) return S_OK;
    return E_INVALIDARG;
}

HRESULT Device::setFVF(DWORD fvf)
{
    state_.fvf = fvf;
    return S_OK;
}

HRESULT Device::setStreamSource(const VertexBufferPtr& buffer, UINT offsetBytes, UINT stride)
{
    state_.streamSource = buffer;
    state_.streamOffset = offsetBytes;
    state_.streamStride = stride;
    return S_OK;
}

HRESULT Device::setIndices(const IndexBufferPtr& buffer)
{
    state_.indices = buffer;
    return S_OK;
}

HRESULT Device::setViewport(const Viewport& viewport)
{
    state_.viewport = viewport;
    return S_OK;
}

HRESULT Device::setScissorRect(const RECT& rect)
{
    state_.scissorRect = rect;
    return S_OK;
}

namespace {

// Stage 0 set to the diffuse colour and alpha for a 2D helper draw; restored on scope exit.
class DiffuseStageScope {
public:
    explicit DiffuseStageScope(Device& d) : d_(d)
    {
        const DeviceState& s = d.state();
        // Copied before the setters below run, because s refers to the device's live state and
        // would show the new values afterwards.
        saved_ = s.stageStates[0];
        fvf_ = s.fvf;
        d.setTextureStageState(0, TextureStageState::ColorOp, TOP_SELECTARG1);
        d.setTextureStageState(0, TextureStageState::ColorArg1, TA_DIFFUSE);
        d.setTextureStageState(0, TextureStageState::AlphaOp, TOP_SELECTARG1);
        d.setTextureStageState(0, TextureStageState::AlphaArg1, TA_DIFFUSE);
        d.setFVF(FVF_XYZRHW | FVF_DIFFUSE);
    }
    ~DiffuseStageScope()
    {
        // Writes back all six stage values, including the second arguments the constructor left
        // alone.
        for (int i = 0; i < kTextureStageStateCount; ++i)
            d_.setTextureStageState(0, static_cast<TextureStageState>(i), saved_[i]);
        d_.setFVF(fvf_);
    }

private:
    Device& d_;
    std::array<DWORD, kTextureStageStateCount> saved_{};
    DWORD fvf_ = 0;
};

// Depth 0 with rhw 1: a vertex already in screen space, at the near end of the depth range, with
// no perspective.
VertexScreenColor V(float x, float y, D3DCOLOR c) { return VertexScreenColor{x, y, 0.0f, 1.0f, c}; }

} // namespace

HRESULT Device::fillRect(const RECT& r, D3DCOLOR color)
{
    return fillGradientRect(r, color, color, color, color);
}

// The strip order top-left, top-right, bottom-left, bottom-right makes the first triangle
// clockwise on screen, which the default CULL_CCW keeps. The scope object lives until the draw has
// returned, so the caller's states come back afterwards, even on failure.
HRESULT Device::fillGradientRect(const RECT& r, D3DCOLOR tl, D3DCOLOR tr, D3DCOLOR bl, D3DCOLOR br)
{
    DiffuseStageScope scope(*this);
    VertexScreenColor v[4] = {V(float(r.left), float(r.top), tl), V(float(r.right), float(r.top), tr),
                              V(float(r.left), float(r.bottom), bl), V(float(r.right), float(r.bottom), br)};
    return drawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(VertexScreenColor));
}

// Draws up to four strips that do not overlap, so a translucent colour is not blended twice at the
// corners. For {0, 0, 4, 3} the top and bottom rows take 4 pixels each and the sides 1 each, 10 in
// all. The size tests drop strips that would coincide when the rectangle is one or two pixels
// thin.
HRESULT Device::drawRectOutline(const RECT& r, D3DCOLOR color)
{
    if (r.right <= r.left || r.bottom <= r.top) return S_OK;
    HRESULT hr = fillRect(RECT{r.left, r.top, r.right, r.top + 1}, color);
    if (SUCCEEDED(hr) && r.bottom - r.top > 1) hr = fillRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
    if (SUCCEEDED(hr) && r.bottom - r.top > 2) {
        hr = fillRect(RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, color);
        if (SUCCEEDED(hr) && r.right - r.left > 1) hr = fillRect(RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, color);
    }
    return hr;
}

HRESULT Device::drawLineStrip(const POINT* points, int count, D3DCOLOR color)
{
    // Fewer than two points make no line, which counts as success; a negative count is an error,
    // even with null points.
    if (!points || count < 2) return count < 0 ? E_INVALIDARG : S_OK;
    DiffuseStageScope scope(*this);
    std::vector<VertexScreenColor> v;
    v.reserve(count);
    // Pixel centres, so a line along a row covers that row.
    for (int i = 0; i < count; ++i) v.push_back(V(points[i].x + 0.5f, points[i].y + 0.5f, color));
    // A strip through n points has n - 1 segments, matching PrimitiveVertexCount, which turns that
    // back into n vertices.
    return drawPrimitiveUP(PrimitiveType::LineStrip, UINT(count - 1), v.data(), sizeof(VertexScreenColor));
}

} // namespace gfx
