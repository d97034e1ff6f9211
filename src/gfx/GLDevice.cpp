/*
 * Implements a Direct3D-style fixed-function device on OpenGL 3.3. Device state is recorded in
 * state_ and copied to GL by prepare() before each draw, which also picks a shader program built
 * for the current set-up. Textures and buffers create their GL names on first bind, on the thread
 * that owns the context; names released on another thread wait in a shared queue that beginScene()
 * empties. A draw checks the thread, validates its input, calls prepare(), binds vertices,
 * describes them with setAttributes() and then issues the GL call. Pictures are stored top row
 * first: the vertex shader flips y, and present() flips the result back for the window.
 */
#include "gfx/GLDevice.h"

#include "gfx/FreeTypeFont.h"
#include "gfx/SpriteBase.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace gfx {

// ---- Thread ownership ----
namespace {

// Flushes before aborting so the message is not lost. A replacement handler may return, in which
// case the device call fails with an error instead.
void DefaultWrongThread(const char* what)
{
    std::fprintf(stderr, "gfx: GL call on a thread that does not hold the context: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Atomic because any thread can trip the check while another installs a handler.
std::atomic<WrongThreadHandler> gWrongThread{&DefaultWrongThread};

} // namespace

// Returns the previous handler so a caller can put it back; null selects the aborting default.
WrongThreadHandler SetWrongThreadHandler(WrongThreadHandler handler)
{
    return gWrongThread.exchange(handler ? handler : &DefaultWrongThread);
}

namespace {

// What outlives the device: the owner thread and the queue of GL names to delete.
struct GLShared {
    // A default-constructed id equals no running thread, so after detachThread() the ownership
    // test fails everywhere until a thread attaches.
    std::atomic<std::thread::id> owner;
    // Guards the four queues and the alive flag; the owner is atomic and read without it.
    std::mutex mutex;
    std::vector<GLuint> deadTextures, deadBuffers, deadFramebuffers, deadRenderbuffers;
    // Cleared by the device's destructor. From then on release() drops names without calling GL,
    // because resources may outlive the device and its context.
    bool alive = true;

    bool onOwner() const { return owner.load() == std::this_thread::get_id(); }
    // Returns false only if the installed handler returns, so callers must still bail out on
    // false.
    bool check(const char* what) const
    {
        if (onOwner()) return true;
        gWrongThread.load()(what);
        return false;
    }
    // Deletes now on the owner thread, else queues the delete.
    void release(std::vector<GLuint> GLShared::*list, GLuint name, void (*del)(GLuint))
    {
        // Zero means the object was never created in GL, which is common because names are made on
        // first bind. The member pointer selects the queue that matches the kind of name.
        if (name == 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        if (!alive) return;
        if (onOwner()) del(name);
        else (this->*list).push_back(name);
    }
    // Makes GL calls without testing the thread, so the caller must already be on the owner. Both
    // callers check that first.
    void drain()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!deadTextures.empty()) glDeleteTextures(GLsizei(deadTextures.size()), deadTextures.data());
        if (!deadBuffers.empty()) glDeleteBuffers(GLsizei(deadBuffers.size()), deadBuffers.data());
        if (!deadFramebuffers.empty()) glDeleteFramebuffers(GLsizei(deadFramebuffers.size()), deadFramebuffers.data());
        if (!deadRenderbuffers.empty()) glDeleteRenderbuffers(GLsizei(deadRenderbuffers.size()), deadRenderbuffers.data());
        deadTextures.clear();
        deadBuffers.clear();
        deadFramebuffers.clear();
        deadRenderbuffers.clear();
    }
};

// The GL delete calls take a count and an array; these wrappers give release() a plain function
// for a single name.
void DelTexture(GLuint n) { glDeleteTextures(1, &n); }
void DelBuffer(GLuint n) { glDeleteBuffers(1, &n); }
void DelFramebuffer(GLuint n) { glDeleteFramebuffers(1, &n); }
void DelRenderbuffer(GLuint n) { glDeleteRenderbuffers(1, &n); }

// ---- Textures ----
class GLTexture : public Texture {
public:
    // Makes no GL call, so a texture can be constructed on any thread. An ordinary texture keeps
    // its pixels in memory as the master copy; a render target has none, since its content exists
    // only in GL.
    GLTexture(std::shared_ptr<GLShared> shared, UINT w, UINT h, Format f, bool rt)
        : Texture(w, h, f, rt), shared_(std::move(shared))
    {
        if (!rt) pixels_.assign(std::size_t(w) * h, 0);
        dirty_ = true;
    }
    // May run on any thread: release() deletes at once on the owner and queues elsewhere.
    ~GLTexture() override
    {
        shared_->release(&GLShared::deadTextures, tex_, DelTexture);
        shared_->release(&GLShared::deadFramebuffers, fbo_, DelFramebuffer);
        shared_->release(&GLShared::deadRenderbuffers, depth_, DelRenderbuffer);
    }

    // Writes the memory copy only, so it works on any thread; bind() uploads later. The pitch
    // counts pixels, not bytes. Render targets are refused because they have no memory copy.
    HRESULT update(const RECT* rect, const D3DCOLOR* pixels, UINT pitch) override
    {
        if (renderTarget_ || !pixels) return E_FAIL;
        RECT r = rect ? *rect : RECT{0, 0, LONG(width_), LONG(height_)};
        // The rectangle must lie inside the texture. An empty one is accepted and copies nothing.
        if (r.left < 0 || r.top < 0 || r.right > LONG(width_) || r.bottom > LONG(height_) || r.left > r.right ||
            r.top > r.bottom)
            return E_INVALIDARG;
        // Formats without alpha get it forced to 255, since all ordinary textures are stored as
        // RGBA8 and blending or alpha testing would otherwise read whatever the unused byte held.
        bool opaque = format_ == Format::X8R8G8B8 || format_ == Format::R8G8B8 || format_ == Format::R5G6B5;
        std::lock_guard<std::mutex> lock(mutex_);
        for (LONG y = r.top; y < r.bottom; ++y) {
            const D3DCOLOR* src = pixels + std::size_t(y - r.top) * pitch;
            D3DCOLOR* dst = pixels_.data() + std::size_t(y) * width_ + r.left;
            for (LONG x = 0; x < r.right - r.left; ++x) dst[x] = opaque ? (src[x] | 0xff000000u) : src[x];
        }
        // One flag covers the whole texture, so even a small update re-sends all of it at the next
        // bind. Several updates between two draws cost a single upload.
        dirty_ = true;
        return S_OK;
    }

    // On the owner thread: the GL name, uploaded.
    GLuint bind()
    {
        // Creation is delayed to this point because it needs the context, which the constructing
        // thread may not hold.
        if (tex_ == 0) create();
        if (!renderTarget_) {
            // The lock keeps update() on another thread from changing pixels during the upload.
            std::lock_guard<std::mutex> lock(mutex_);
            if (dirty_) {
                glBindTexture(GL_TEXTURE_2D, tex_);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                // BGRA with the reversed packed type reads each 32-bit word as 0xAARRGGBB, the
                // layout of D3DCOLOR, so no conversion pass is needed.
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV, pixels_.data());
                dirty_ = false;
            }
        }
        return tex_;
    }
    // bind() runs first because it creates the framebuffer. For a texture that is not a render
    // target the result is 0.
    GLuint framebuffer()
    {
        bind();
        return fbo_;
    }

private:
    void create()
    {
        glGenTextures(1, &tex_);
        glBindTexture(GL_TEXTURE_2D, tex_);
        // Only level 0 is ever supplied, so the mip range ends there.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (renderTarget_) {
            // Two storage kinds exist for targets: half float for A16B16G16R16F, and RGBA8 for the
            // other accepted formats.
            bool half = format_ == Format::A16B16G16R16F;
            glTexImage2D(GL_TEXTURE_2D, 0, half ? GL_RGBA16F : GL_RGBA8, GLsizei(width_), GLsizei(height_), 0, GL_RGBA,
                         half ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
            // Each render target carries its own depth and stencil storage of the same size, so
            // depth contents are not shared between targets.
            glGenRenderbuffers(1, &depth_);
            glBindRenderbuffer(GL_RENDERBUFFER, depth_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width_), GLsizei(height_));
            GLint prev = 0;
            // Creation can happen in the middle of prepare(), when a target that was never drawn
            // to is sampled. Restoring the previous binding keeps the pending draw on its own
            // target.
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prev);
            glGenFramebuffers(1, &fbo_);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(prev));
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width_), GLsizei(height_), 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            // Fresh storage has undefined content, so the flag forces an upload from the memory
            // copy straight away.
            dirty_ = true;
        }
    }

    std::shared_ptr<GLShared> shared_;
    // Guards pixels_ and dirty_. The GL names below are touched on the owner thread, or by the
    // destructor.
    std::mutex mutex_;
    std::vector<D3DCOLOR> pixels_;
    bool dirty_ = false;
    // Zero until create() runs; fbo_ and depth_ stay zero for ordinary textures.
    GLuint tex_ = 0, fbo_ = 0, depth_ = 0;
};

// ---- Buffers ----
class GLVertexBuffer : public VertexBuffer {
public:
    GLVertexBuffer(std::shared_ptr<GLShared> s, UINT size, DWORD fvf) : VertexBuffer(size, fvf), shared_(std::move(s)) {}
    ~GLVertexBuffer() override { shared_->release(&GLShared::deadBuffers, vbo_, DelBuffer); }
    // Uploads the whole buffer when version_ differs from the version last sent, so drawing
    // repeatedly from an unchanged buffer costs just the bind. It leaves GL_ARRAY_BUFFER bound,
    // which setAttributes() relies on.
    GLuint bind()
    {
        if (vbo_ == 0) glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        if (uploaded_ != version_) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_STATIC_DRAW);
            uploaded_ = version_;
        }
        return vbo_;
    }

private:
    std::shared_ptr<GLShared> shared_;
    GLuint vbo_ = 0;
    std::uint64_t uploaded_ = 0;
};

class GLIndexBuffer : public IndexBuffer {
public:
    GLIndexBuffer(std::shared_ptr<GLShared> s, UINT size) : IndexBuffer(size), shared_(std::move(s)) {}
    ~GLIndexBuffer() override { shared_->release(&GLShared::deadBuffers, ibo_, DelBuffer); }
    // The element buffer binding is recorded in the bound vertex array, so this must run after
    // prepare() has bound vao_.
    void bind()
    {
        if (ibo_ == 0) glGenBuffers(1, &ibo_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        if (uploaded_ != version_) {
            // data_ counts 16-bit indices here, hence the factor of 2 to get bytes.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data_.size() * 2), data_.data(), GL_STATIC_DRAW);
            uploaded_ = version_;
        }
    }

private:
    std::shared_ptr<GLShared> shared_;
    GLuint ibo_ = 0;
    std::uint64_t uploaded_ = 0;
};

// ---- Sprite ----
class GLSprite : public SpriteBase {
public:
    // draw() only queues quads in memory; drawQueued() sends them through the device. The device
    // is held by reference and must outlive the sprite.
    explicit GLSprite(Device& d) : SpriteBase(d) {}

    // Fails outside a batch or without a texture. Everything that shapes the quad, including the
    // transform, is applied at once, so a later transform change does not affect quads already
    // queued.
    HRESULT draw(const TexturePtr& texture, const RECT* source, const Vec3* center, const Vec3* position,
                 D3DCOLOR color) override
    {
        if (!inBatch_) return E_FAIL;
        if (!texture) return E_INVALIDARG;
        RECT src = source ? *source : RECT{0, 0, LONG(texture->width()), LONG(texture->height())};
        // The part of a source rectangle outside the picture draws nothing (a scrolled picture
        // leaves empty space instead of smearing its edge rows).
        RECT in{std::max<LONG>(src.left, 0), std::max<LONG>(src.top, 0), std::min<LONG>(src.right, LONG(texture->width())),
                std::min<LONG>(src.bottom, LONG(texture->height()))};
        // A source entirely outside the picture is not an error; it simply adds no quad.
        if (in.right <= in.left || in.bottom <= in.top) return S_OK;
        float w = float(in.right - in.left), h = float(in.bottom - in.top);
        Vec3 c = center ? *center : Vec3();
        Vec3 p = position ? *position : Vec3();
        // Moves the quad by whatever was cut from its left and top, so the visible part stays
        // where it would have been. A source from -10 to 30 becomes 0 to 30, 30 wide, drawn 10
        // further right.
        p.x += float(in.left - src.left);
        p.y += float(in.top - src.top);
        // At least 1, so the divisions below cannot divide by zero.
        float tw = float(std::max<UINT>(1, texture->width())), th = float(std::max<UINT>(1, texture->height()));
        float u0 = in.left / tw, v0 = in.top / th, u1 = in.right / tw, v1 = in.bottom / th;
        // Corner order is top left, top right, bottom left, bottom right. drawQueued() depends on
        // it when it splits the quad. The centre is subtracted before the transform, so it becomes
        // the point that position places.
        Vec3 corners[4] = {{p.x - c.x, p.y - c.y, p.z - c.z}, {p.x - c.x + w, p.y - c.y, p.z - c.z},
                           {p.x - c.x, p.y - c.y + h, p.z - c.z}, {p.x - c.x + w, p.y - c.y + h, p.z - c.z}};
        float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        Quad q;
        q.texture = texture;
        for (int i = 0; i < 4; ++i) {
            Vec3 t = Vec3TransformCoord(corners[i], transform_);
            // Depth is clamped into 0..1 so that a transformed quad is not lost to depth clipping.
            // The fourth component of 1 marks the position as already in screen space with no
            // perspective.
            q.v[i] = VertexScreenColorTex{t.x, t.y, std::clamp(t.z, 0.0f, 1.0f), 1.0f, color, us[i], vs[i]};
        }
        quads_.push_back(std::move(q));
        return S_OK;
    }

protected:
    // Changes the device's texture and vertex format for its own draws and restores both at the
    // end, so the caller's state survives the flush.
    HRESULT drawQueued() override
    {
        if (quads_.empty()) return S_OK;
        Device& d = device_;
        TexturePtr savedTex = d.getTexture(0);
        DWORD savedFvf = d.getFVF();
        d.setFVF(FVF_XYZRHW | FVF_DIFFUSE | FVF_TEX1);
        HRESULT result = S_OK;
        std::size_t i = 0;
        std::vector<VertexScreenColorTex> verts;
        while (i < quads_.size()) {
            std::size_t j = i;
            verts.clear();
            // Joins neighbouring quads with the same texture into one draw. Only neighbours are
            // joined because blending depends on order: textures A, A, B, A take three draws, not
            // two.
            while (j < quads_.size() && quads_[j].texture == quads_[i].texture) {
                const auto& v = quads_[j].v;
                // Two triangles per quad, corners 0-1-2 and 1-3-2, which keeps the same winding
                // for both.
                verts.insert(verts.end(), {v[0], v[1], v[2], v[1], v[3], v[2]});
                ++j;
            }
            d.setTexture(0, quads_[i].texture);
            HRESULT hr = d.drawPrimitiveUP(PrimitiveType::TriangleList, UINT(verts.size() / 3), verts.data(),
                                           sizeof(VertexScreenColorTex));
            // A failed run is remembered while the remaining runs are still drawn. The queue is
            // emptied either way, so a bad quad is not repeated in the next flush.
            if (FAILED(hr)) result = hr;
            i = j;
        }
        quads_.clear();
        d.setTexture(0, savedTex);
        d.setFVF(savedFvf);
        return result;
    }

private:
    struct Quad {
        // A counted reference, so the texture lives until the quad is drawn even if the caller
        // lets go of it.
        TexturePtr texture;
        VertexScreenColorTex v[4];
    };
    std::vector<Quad> quads_;
};

// ---- Shaders ----
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aTex;

uniform mat4 uWorldView;
uniform mat4 uProj;
uniform mat3 uNormalMat;
uniform vec4 uVp;
#ifdef FIXED_VERTEX
// A variant for one vertex set-up: the software rasteriser runs every branch of a shader under
// a mask, so the generic one pays for all the lights and paths whether in use or not.
const bool uRhw = VS_RHW;
const bool uLighting = VS_LIGHTING;
const bool uHasColor = VS_HAS_COLOR;
const bool uNormalize = VS_NORMALIZE;
const bool uSpecular = VS_SPECULAR;
const bool uColorVertex = VS_COLOR_VERTEX;
const int uLightCount = VS_LIGHT_COUNT;
const int uLightType[4] = int[4](VS_LIGHT_TYPES);
#else
uniform bool uRhw;
uniform bool uLighting;
uniform bool uHasColor;
uniform bool uNormalize;
uniform bool uSpecular;
uniform bool uColorVertex;
uniform int uLightCount;
uniform int uLightType[4];
#endif
uniform vec4 uAmbient;
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatSpecular;
uniform vec4 uMatEmissive;
uniform float uMatPower;
uniform vec3 uLightPos[4];
uniform vec3 uLightDir[4];
uniform vec4 uLightDiffuse[4];
uniform vec4 uLightAmbient[4];
uniform vec4 uLightSpecular[4];
uniform vec4 uLightAtten[4];

out vec4 vDiffuse;
out vec3 vSpecular;
out vec2 vTex;

void main()
{
    vTex = aTex;
    vec4 color = uHasColor ? aColor : vec4(1.0);
    vSpecular = vec3(0.0);
    if (uRhw) {
        float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
        vec2 ndc = vec2((aPos.x - uVp.x) / uVp.z * 2.0 - 1.0, (aPos.y - uVp.y) / uVp.w * 2.0 - 1.0);
        gl_Position = vec4(ndc, aPos.z * 2.0 - 1.0, 1.0) * w;
        vDiffuse = color;
        return;
    }
    vec4 pv = uWorldView * vec4(aPos.xyz, 1.0);
    vec4 clip = uProj * pv;
    // Rows are stored top first, so y flips; depth 0..w becomes -w..w.
    gl_Position = vec4(clip.x, -clip.y, 2.0 * clip.z - clip.w, clip.w);
    if (!uLighting) {
        vDiffuse = color;
        return;
    }
    vec3 n = uNormalMat * aNormal;
    if (uNormalize && dot(n, n) > 0.0) n = normalize(n);
    vec4 md = (uColorVertex && uHasColor) ? color : uMatDiffuse;
    vec3 amb = vec3(0.0), dif = vec3(0.0), spec = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l;
        float att = 1.0;
        if (uLightType[i] == 3) {
            l = -uLightDir[i];
        } else {
            vec3 d = uLightPos[i] - pv.xyz;
            float dist = length(d);
            if (dist > uLightAtten[i].w) {
                att = 0.0;
                l = vec3(0.0);
            } else {
                l = dist > 0.0 ? d / dist : vec3(0.0);
                float den = uLightAtten[i].x + uLightAtten[i].y * dist + uLightAtten[i].z * dist * dist;
                att = den > 0.0 ? 1.0 / den : 1.0;
            }
        }
        amb += att * uLightAmbient[i].rgb;
        float ndl = max(dot(n, l), 0.0);
        dif += att * ndl * uLightDiffuse[i].rgb;
        if (uSpecular && ndl > 0.0) {
            vec3 h = normalize(normalize(-pv.xyz) + l);
            spec += att * uLightSpecular[i].rgb * pow(max(dot(n, h), 0.0), uMatPower);
        }
    }
    vec3 c = uMatEmissive.rgb + uMatAmbient.rgb * (uAmbient.rgb + amb) + md.rgb * dif;
    vDiffuse = vec4(clamp(c, 0.0, 1.0), clamp(md.a, 0.0, 1.0));
    vSpecular = clamp(spec * uMatSpecular.rgb, 0.0, 1.0);
}
)";

// Mirrors texture stage 0. The numbers tested in arg(), op() and passes() are the state values
// prepare() passes on unchanged, and operation 1 yields the plain vertex colour. The alpha test
// works on a 0..255 scale with rounding: an alpha of 0.5 becomes floor(127.5 + 0.5) = 128 and is
// compared with the reference. Uniform names must match lookUpUniforms(), and the FS_ names must
// match programFor().
const char* kFragmentShader = R"(#version 330 core
in vec4 vDiffuse;
in vec3 vSpecular;
in vec2 vTex;

uniform sampler2D uTex;
uniform vec4 uTFactor;
uniform float uAlphaRef;
#ifdef FIXED_STAGE
// A variant for one texture-stage set-up: the software rasteriser then runs only its branch.
const bool uHasTex = FS_HAS_TEX;
const int uColorOp = FS_COLOR_OP;
const int uColorArg1 = FS_COLOR_ARG1;
const int uColorArg2 = FS_COLOR_ARG2;
const int uAlphaOp = FS_ALPHA_OP;
const int uAlphaArg1 = FS_ALPHA_ARG1;
const int uAlphaArg2 = FS_ALPHA_ARG2;
const bool uSpecularAdd = FS_SPECULAR_ADD;
const bool uAlphaTest = FS_ALPHA_TEST;
const int uAlphaFunc = FS_ALPHA_FUNC;
#else
uniform bool uHasTex;
uniform int uColorOp;
uniform int uColorArg1;
uniform int uColorArg2;
uniform int uAlphaOp;
uniform int uAlphaArg1;
uniform int uAlphaArg2;
uniform bool uSpecularAdd;
uniform bool uAlphaTest;
uniform int uAlphaFunc;
#endif

out vec4 fragColor;

vec4 arg(int a, vec4 tex)
{
    if (a == 2) return tex;
    if (a == 3) return uTFactor;
    return vDiffuse; // diffuse, and current at stage 0
}

vec4 op(int o, vec4 a1, vec4 a2)
{
    if (o == 2) return a1;
    if (o == 3) return a2;
    if (o == 4) return a1 * a2;
    if (o == 5) return clamp(a1 * a2 * 2.0, 0.0, 1.0);
    if (o == 6) return clamp(a1 * a2 * 4.0, 0.0, 1.0);
    if (o == 7) return clamp(a1 + a2, 0.0, 1.0);
    return vDiffuse;
}

bool passes(int f, float a, float r)
{
    if (f == 1) return false;
    if (f == 2) return a < r;
    if (f == 3) return a == r;
    if (f == 4) return a <= r;
    if (f == 5) return a > r;
    if (f == 6) return a != r;
    if (f == 7) return a >= r;
    return true;
}

void main()
{
    vec4 tex = uHasTex ? texture(uTex, vTex) : vec4(1.0);
    vec4 result;
    if (uColorOp == 1) {
        result = vDiffuse;
    } else {
        vec3 c = op(uColorOp, arg(uColorArg1, tex), arg(uColorArg2, tex)).rgb;
        float a = uAlphaOp == 1 ? vDiffuse.a : op(uAlphaOp, arg(uAlphaArg1, tex), arg(uAlphaArg2, tex)).a;
        result = vec4(c, a);
    }
    if (uSpecularAdd) result.rgb = clamp(result.rgb + vSpecular, 0.0, 1.0);
    if (uAlphaTest && !passes(uAlphaFunc, floor(result.a * 255.0 + 0.5), uAlphaRef)) discard;
    fragColor = result;
}
)";

const char* kPresentNote = "present";

// Returns 0 on failure after deleting the shader, and puts the compiler log into *error when one
// is given. Logs longer than the buffer are cut off.
GLuint Compile(GLenum type, const char* src, std::string* error)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        if (error) *error = std::string("shader does not compile: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLenum GLPrimitive(PrimitiveType t)
{
    switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    }
    // Reached for a value outside the enumeration.
    return GL_TRIANGLES;
}

// The flag is set for the two constant-colour factors and never cleared, so one variable can
// collect the answer from both the source and the destination call. An unlisted value blends as
// GL_ONE.
GLenum GLBlend(DWORD b, bool* usesConstant)
{
    switch (b) {
    case BLEND_ZERO: return GL_ZERO;
    case BLEND_ONE: return GL_ONE;
    case BLEND_SRCCOLOR: return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA: return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA: return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR: return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case BLEND_BLENDFACTOR: *usesConstant = true; return GL_CONSTANT_COLOR;
    case BLEND_INVBLENDFACTOR: *usesConstant = true; return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// Values not listed, plain addition among them, give GL_FUNC_ADD.
GLenum GLBlendOp(DWORD op)
{
    switch (op) {
    case BLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case BLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case BLENDOP_MIN: return GL_MIN;
    case BLENDOP_MAX: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// Values not listed fall back to a comparison that passes.
GLenum GLCompare(DWORD c)
{
    switch (c) {
    case CMP_NEVER: return GL_NEVER;
    case CMP_LESS: return GL_LESS;
    case CMP_EQUAL: return GL_EQUAL;
    case CMP_LESSEQUAL: return GL_LEQUAL;
    case CMP_GREATER: return GL_GREATER;
    case CMP_NOTEQUAL: return GL_NOTEQUAL;
    case CMP_GREATEREQUAL: return GL_GEQUAL;
    }
    return GL_ALWAYS;
}

// Values not listed repeat the texture.
GLint GLAddress(DWORD a)
{
    switch (a) {
    case TADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case TADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case TADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    }
    return GL_REPEAT;
}

void SetColor(GLint loc, const ColorValue& c) { glUniform4f(loc, c.r, c.g, c.b, c.a); }
void SetColor(GLint loc, D3DCOLOR c) { SetColor(loc, ColorValue(c)); }

// ---- The device ----
class GLDeviceImpl : public GLDevice {
public:
    // The constructing thread becomes the owner. No GL call is made until init().
    GLDeviceImpl(UINT w, UINT h) : GLDevice(w, h), shared_(std::make_shared<GLShared>())
    {
        shared_->owner = std::this_thread::get_id();
    }

    ~GLDeviceImpl() override
    {
        // The target and all resources held by the state are released first, while the shared
        // block is still alive, so their names can be deleted or queued before the drain below.
        renderTarget_.reset();
        state_ = DeviceState::Defaults(backBufferWidth_, backBufferHeight_);
        // GL may be called only on the owner. Names that are still zero are ignored by the delete
        // calls, so a device whose init() stopped half-way is torn down by the same code.
        if (shared_->onOwner()) {
            shared_->drain();
            glDeleteProgram(program_);
            for (const auto& v : variants_)
                if (v.second.program) glDeleteProgram(v.second.program);
            for (const auto& v : vertexVariants_)
                if (v.second) glDeleteShader(v.second);
            glDeleteShader(vertexShader_);
            glDeleteVertexArrays(1, &vao_);
            glDeleteBuffers(1, &streamVbo_);
            glDeleteBuffers(1, &streamIbo_);
            glDeleteSamplers(1, &sampler_);
            glDeleteFramebuffers(1, &backFbo_);
            glDeleteTextures(1, &backColor_);
            glDeleteRenderbuffers(1, &backDepth_);
        }
        // Textures and buffers share ownership of this block and may be destroyed after the
        // device. Clearing the flag under the mutex makes their later release() calls do nothing.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->alive = false;
    }

    // Needs a current context. On failure the reason goes to *error and whatever was already
    // created is left for the destructor.
    bool init(std::string* error)
    {
        if (epoxy_gl_version() < 33) {
            if (error) *error = "OpenGL 3.3 is not available";
            return false;
        }
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // Matches the names of Mesa's software renderers. setRenderTarget() uses the flag to
        // decide when to wait for drawing to finish.
        softwareRasteriser_ = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
        // Kept as a separate object for the device's life, because linkProgram() uses it whenever
        // no vertex variant is passed.
        vertexShader_ = Compile(GL_VERTEX_SHADER, kVertexShader, error);
        if (!vertexShader_) return false;
        program_ = linkProgram(kFragmentShader, error);
        if (!program_) return false;
        // The generic program reads its set-up from uniforms and can draw any state. Its locations
        // are stored apart because u_ is overwritten whenever a variant is chosen.
        generic_ = lookUpUniforms(program_);
        u_ = generic_;
        glGenVertexArrays(1, &vao_);
        // A core profile refuses to draw without a bound vertex array. This one serves all draws,
        // and setAttributes() rewrites it each time.
        glBindVertexArray(vao_);
        glGenBuffers(1, &streamVbo_);
        glGenBuffers(1, &streamIbo_);
        glGenSamplers(1, &sampler_);
        if (!makeBackBuffer(error)) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
        // Pixels are read back four bytes each, so rows have no padding at this alignment.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        if (glGetError() != GL_NO_ERROR && error) *error = "GL error during set-up";
        return true;
    }

    // ---- Resources ----
    HRESULT createTexture(UINT width, UINT height, Format format, DWORD usage, TexturePtr* out) override
    {
        // Makes no GL call, so textures can be created on any thread. *out is cleared before the
        // size and format checks, so it is null after a failure.
        if (!out) return E_INVALIDARG;
        out->reset();
        if (width == 0 || height == 0 || width > 16384 || height > 16384) return E_INVALIDARG;
        bool rt = (usage & USAGE_RENDERTARGET) != 0;
        // These three formats are the ones GLTexture::create() has target storage for.
        if (rt && format != Format::A16B16G16R16F && format != Format::A8R8G8B8 && format != Format::X8R8G8B8)
            return E_INVALIDARG;
        *out = std::make_shared<GLTexture>(shared_, width, height, format, rt);
        return S_OK;
    }

    HRESULT createTextureFromImage(const Image& image, const RECT* rect, TexturePtr* out) override
    {
        if (!out) return E_INVALIDARG;
        out->reset();
        RECT r = rect ? *rect : RECT{0, 0, LONG(image.width), LONG(image.height)};
        // Unlike update(), an empty rectangle is refused here, as it would make a texture of zero
        // size. The pixel count is checked too, because the size fields alone do not prove the
        // data is there.
        if (r.left < 0 || r.top < 0 || r.right > LONG(image.width) || r.bottom > LONG(image.height) ||
            r.right <= r.left || r.bottom <= r.top || image.pixels.size() < std::size_t(image.width) * image.height)
            return E_INVALIDARG;
        TexturePtr t;
        // The new texture takes the image's format, so update() also applies the opaque-alpha rule
        // to formats without alpha.
        HRESULT hr = createTexture(UINT(r.right - r.left), UINT(r.bottom - r.top), image.format, 0, &t);
        if (FAILED(hr)) return hr;
        // The image width serves as pitch, which cuts the rectangle out without a copy. For left 8
        // and top 2 in an image 64 wide, reading starts at pixel 2 * 64 + 8 = 136.
        hr = t->update(nullptr, image.pixels.data() + std::size_t(r.top) * image.width + r.left, image.width);
        if (FAILED(hr)) return hr;
        *out = std::move(t);
        return S_OK;
    }

    HRESULT createVertexBuffer(UINT sizeBytes, DWORD fvf, VertexBufferPtr* out) override
    {
        if (!out) return E_INVALIDARG;
        out->reset();
        // A buffer of zero bytes is refused. The GL name is made later, at the first draw that
        // uses the buffer.
        if (sizeBytes == 0) return E_INVALIDARG;
        *out = std::make_shared<GLVertexBuffer>(shared_, sizeBytes, fvf);
        return S_OK;
    }

    HRESULT createIndexBuffer(UINT sizeBytes, IndexBufferPtr* out) override
    {
        if (!out) return E_INVALIDARG;
        out->reset();
        if (sizeBytes == 0) return E_INVALIDARG;
        *out = std::make_shared<GLIndexBuffer>(shared_, sizeBytes);
        return S_OK;
    }

    // The sprite keeps a plain reference to this device, so it must not be used after the device
    // is gone. The same holds for fonts made below.
    HRESULT createSprite(SpritePtr* out) override
    {
        if (!out) return E_INVALIDARG;
        *out = std::make_shared<GLSprite>(*this);
        return S_OK;
    }

    HRESULT createFont(const FontDesc& desc, FontPtr* out) override { return CreateFreeTypeFont(*this, desc, out); }

    // ---- Frame ----
    HRESULT beginScene() override
    {
        if (!shared_->check("beginScene")) return E_FAIL;
        // The regular point where names released on other threads are really deleted. Without
        // scenes the queue just grows until the device is destroyed.
        shared_->drain();
        return S_OK;
    }

    HRESULT clear(DWORD flags, D3DCOLOR color, float z) override
    {
        if (!shared_->check("clear")) return E_FAIL;
        bindTarget();
        // glClear ignores the viewport, so the scissor box stands in for it and limits the clear
        // to the viewport's area. The scissor is left enabled here; prepare() sets it again for
        // the next draw.
        const Viewport& vp = state_.viewport;
        glEnable(GL_SCISSOR_TEST);
        glScissor(vp.X, vp.Y, GLsizei(vp.Width), GLsizei(vp.Height));
        GLbitfield bits = 0;
        if (flags & CLEAR_TARGET) {
            ColorValue c(color);
            // The write masks apply to clears too, and the last draw may have left them closed.
            // They are opened for whatever is being cleared, and prepare() restores the state's
            // own masks.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(c.r, c.g, c.b, c.a);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & CLEAR_ZBUFFER) {
            glDepthMask(GL_TRUE);
            glClearDepth(z);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        // No draw reads or writes the stencil, so clearing it beside the depth changes nothing
        // seen, and the rasteriser then writes whole depth words instead of merging each one.
        if ((flags & CLEAR_STENCIL) || (flags & CLEAR_ZBUFFER)) {
            glStencilMask(0xff);
            glClearStencil(0);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        glClear(bits);
        return S_OK;
    }

    HRESULT setRenderTarget(const TexturePtr& target) override
    {
        // Only textures created as render targets are accepted; null selects the back buffer.
        // Nothing is bound in GL here, since bindTarget() does that at the next draw, clear or
        // read.
        if (target && !target->isRenderTarget()) return E_INVALIDARG;
        // A target sampled soon after it was drawn stalls the software rasteriser in the middle of
        // the next scene, which it then finishes as far as it has been drawn; finishing the
        // target's drawing when leaving it, while little else is queued, costs less.
        if (renderTarget_ && target != renderTarget_ && softwareRasteriser_ && shared_->onOwner()) glFinish();
        renderTarget_ = target;
        UINT w = target ? target->width() : backBufferWidth_;
        UINT h = target ? target->height() : backBufferHeight_;
        // As in Direct3D, changing the target resets the viewport to the whole of it, so a caller
        // who wants a smaller one must set it afterwards.
        state_.viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
        return S_OK;
    }

    void resizeBackBuffer(UINT w, UINT h) override
    {
        // A zero size is ignored and the old back buffer stays.
        if (w == 0 || h == 0) return;
        // The base call comes first because makeBackBuffer() takes its dimensions from
        // backBufferWidth_ and backBufferHeight_.
        Device::resizeBackBuffer(w, h);
        if (shared_->check("resizeBackBuffer")) makeBackBuffer(nullptr);
    }

    // ---- Draws ----
    HRESULT drawPrimitive(PrimitiveType type, UINT startVertex, UINT primitiveCount) override
    {
        if (!shared_->check("drawPrimitive")) return E_FAIL;
        // Null when no buffer is set or when it is not one of this device's, and both cases fail
        // the draw. Drawing zero primitives from a valid buffer succeeds and does nothing.
        auto* vb = dynamic_cast<GLVertexBuffer*>(state_.streamSource.get());
        if (!vb || primitiveCount == 0) return vb ? S_OK : E_FAIL;
        // A stream stride of zero means the vertices are packed as the vertex format describes.
        UINT stride = state_.streamStride ? state_.streamStride : FvfStride(state_.fvf);
        UINT n = PrimitiveVertexCount(type, primitiveCount);
        // The vertices must lie inside the buffer. With stride 24, no offset, start 4 and 6
        // vertices, 240 bytes are required.
        if (stride == 0 || std::uint64_t(state_.streamOffset) + std::uint64_t(startVertex + n) * stride > vb->size())
            return E_INVALIDARG;
        if (!prepare()) return E_FAIL;
        // The buffer must be bound before setAttributes(), because GL ties each attribute pointer
        // to the array buffer bound at that moment. It comes after prepare(), which binds the
        // vertex array that records those pointers.
        vb->bind();
        setAttributes(stride, state_.streamOffset);
        glDrawArrays(GLPrimitive(type), GLint(startVertex), GLsizei(n));
        return S_OK;
    }

    // The two unnamed parameters, the caller's hint of the vertex range, are not used; the indices
    // themselves are checked instead.
    HRESULT drawIndexedPrimitive(PrimitiveType type, INT baseVertex, UINT, UINT, UINT startIndex,
                                 UINT primitiveCount) override
    {
        if (!shared_->check("drawIndexedPrimitive")) return E_FAIL;
        auto* vb = dynamic_cast<GLVertexBuffer*>(state_.streamSource.get());
        auto* ib = dynamic_cast<GLIndexBuffer*>(state_.indices.get());
        if (!vb || !ib) return E_FAIL;
        if (primitiveCount == 0) return S_OK;
        UINT stride = state_.streamStride ? state_.streamStride : FvfStride(state_.fvf);
        UINT n = PrimitiveVertexCount(type, primitiveCount);
        // The index range is tested in 64 bits, so a large start index cannot wrap round and pass.
        if (stride == 0 || std::uint64_t(startIndex) + n > ib->count()) return E_INVALIDARG;
        // Indices beyond the buffer would read outside it: refuse them.
        UINT vcount = (vb->size() - std::min(vb->size(), state_.streamOffset)) / stride;
        // vcount is the number of whole vertices after the stream offset: 1000 bytes with offset
        // 40 and stride 32 give 30, and an offset past the end gives 0. The base may be negative,
        // so the sum is signed: index 5 with base -6 is -1 and is refused.
        for (UINT i = 0; i < n; ++i) {
            std::int64_t v = std::int64_t(ib->indices()[startIndex + i]) + baseVertex;
            if (v < 0 || v >= std::int64_t(vcount)) return E_INVALIDARG;
        }
        if (!prepare()) return E_FAIL;
        vb->bind();
        setAttributes(stride, state_.streamOffset);
        // Bound after prepare() so that the binding lands in this device's vertex array.
        ib->bind();
        // With an element buffer bound, the pointer argument is a byte offset, two bytes for each
        // index skipped.
        glDrawElementsBaseVertex(GLPrimitive(type), GLsizei(n), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(std::uintptr_t(startIndex) * 2), baseVertex);
        return S_OK;
    }

    // Draws straight from the caller's memory. The stream source set on the device is neither used
    // nor changed, but the vertex format still comes from the state and must describe these
    // vertices.
    HRESULT drawPrimitiveUP(PrimitiveType type, UINT primitiveCount, const void* vertices, UINT stride) override
    {
        if (!shared_->check("drawPrimitiveUP")) return E_FAIL;
        if (!vertices || stride == 0) return E_INVALIDARG;
        if (primitiveCount == 0) return S_OK;
        UINT n = PrimitiveVertexCount(type, primitiveCount);
        if (!prepare()) return E_FAIL;
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
        // glBufferData copies the vertices, so the caller may reuse its memory on return. Giving
        // the buffer new storage each time also leaves earlier draws that still read the old data
        // undisturbed.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(std::size_t(n) * stride), vertices, GL_STREAM_DRAW);
        setAttributes(stride, 0);
        glDrawArrays(GLPrimitive(type), 0, GLsizei(n));
        return S_OK;
    }

    HRESULT drawIndexedPrimitiveUP(PrimitiveType type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                   const std::uint16_t* indices, const void* vertices, UINT stride) override
    {
        if (!shared_->check("drawIndexedPrimitiveUP")) return E_FAIL;
        if (!vertices || !indices || stride == 0) return E_INVALIDARG;
        if (primitiveCount == 0) return S_OK;
        UINT n = PrimitiveVertexCount(type, primitiveCount);
        // Indices count from the start of the vertex array, not from minIndex, so everything up to
        // the limit is uploaded. With minIndex 10 and 20 vertices, 30 are sent and an index of 30
        // is refused.
        UINT limit = minIndex + numVertices;
        for (UINT i = 0; i < n; ++i)
            if (indices[i] >= limit) return E_INVALIDARG;
        if (!prepare()) return E_FAIL;
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(std::size_t(limit) * stride), vertices, GL_STREAM_DRAW);
        setAttributes(stride, 0);
        // Bound after prepare(), because the vertex array remembers this binding.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(std::size_t(n) * 2), indices, GL_STREAM_DRAW);
        glDrawElements(GLPrimitive(type), GLsizei(n), GL_UNSIGNED_SHORT, nullptr);
        return S_OK;
    }

    // ---- GLDevice ----
    HRESULT present(int dw, int dh) override
    {
        if (!shared_->check("present")) return E_FAIL;
        // dw and dh are the drawable's size in pixels.
        if (dw <= 0 || dh <= 0) return E_INVALIDARG;
        // Fit the back buffer into the drawable, aspect kept, centred.
        double s = std::min(double(dw) / backBufferWidth_, double(dh) / backBufferHeight_);
        // An 800 by 600 buffer in a 1920 by 1080 drawable scales by min(2.4, 1.8) = 1.8 to 1440 by
        // 1080, placed at x = 240, y = 0.
        int w = int(std::lround(backBufferWidth_ * s)), h = int(std::lround(backBufferHeight_ * s));
        int x = (dw - w) / 2, y = (dh - h) / 2;
        // Kept for presentRect(), in drawable pixels counted from the top left.
        presentRect_ = RECT{x, y, x + w, y + h};
        // The scissor box would cut both the clear and the blit, so it must be off. Framebuffer 0
        // is the window's own.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (w != dw || h != dh) {  // bars beside the picture; a picture that fills the drawable needs none
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Top and bottom of the target are swapped in the blit to turn the picture upright. An
        // unscaled copy uses nearest filtering and stays exact; a scaled one is smoothed.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backFbo_);
        // The back buffer's top row is row 0; the window's is the last.
        glBlitFramebuffer(0, 0, GLint(backBufferWidth_), GLint(backBufferHeight_), x, dh - y, x + w, dh - y - h,
                          GL_COLOR_BUFFER_BIT, (w == int(backBufferWidth_) && h == int(backBufferHeight_)) ? GL_NEAREST : GL_LINEAR);
        // Puts the back buffer in place again for both drawing and reading, so GL calls that
        // follow do not land in the window.
        glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
        (void)kPresentNote;
        return S_OK;
    }

    // Reads the current render target if one is set, else the back buffer. Rows come out top first
    // without a flip, because that is how they are stored.
    HRESULT readPixels(Image* out) override
    {
        if (!out) return E_INVALIDARG;
        if (!shared_->check("readPixels")) return E_FAIL;
        bindTarget();
        UINT w = renderTarget_ ? renderTarget_->width() : backBufferWidth_;
        UINT h = renderTarget_ ? renderTarget_->height() : backBufferHeight_;
        // The image is resized and zeroed before the read, so its former content is gone even if
        // the read fails.
        out->width = w;
        out->height = h;
        out->format = renderTarget_ ? renderTarget_->format() : Format::A8R8G8B8;
        out->pixels.assign(std::size_t(w) * h, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // A half-float target is read as four floats per pixel and converted to 8-bit colours one
        // by one, although the image still reports the target's format.
        if (renderTarget_ && renderTarget_->format() == Format::A16B16G16R16F) {
            std::vector<float> f(std::size_t(w) * h * 4);
            glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_FLOAT, f.data());
            for (std::size_t i = 0; i < out->pixels.size(); ++i)
                out->pixels[i] = ColorValue(f[i * 4], f[i * 4 + 1], f[i * 4 + 2], f[i * 4 + 3]).toD3DCOLOR();
        } else {
            glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out->pixels.data());
        }
        return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
    }

    bool onOwnerThread() const override { return shared_->onOwner(); }
    RECT presentRect() const override { return presentRect_; }

    // Only records the calling thread as owner. The caller must have made the GL context current
    // on it, since nothing here does so.
    void attachThread() override { shared_->owner = std::this_thread::get_id(); }
    // The flush sends pending commands off before another thread takes over the context. A call
    // from a thread that is not the owner does nothing, so it cannot take ownership away from the
    // real one.
    void detachThread() override
    {
        if (shared_->onOwner()) {
            glFlush();
            shared_->owner = std::thread::id();
        }
    }

private:
    // Uniform locations of one program. u_ is the set for the program chosen by the last
    // programFor() call, and prepare() writes through it.
    struct Uniforms {
        GLint worldView, proj, normalMat, rhw, vp, lighting, hasColor, normalize, specular, colorVertex, ambient;
        GLint matDiffuse, matAmbient, matSpecular, matEmissive, matPower, lightCount;
        GLint lightType, lightPos, lightDir, lightDiffuse, lightAmbient, lightSpecular, lightAtten;
        GLint tex, hasTex, tfactor, colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
        GLint specularAdd, alphaTest, alphaFunc, alphaRef;
    } u_{};
    struct Variant {
        GLuint program = 0;  // 0: the variant failed; the generic program draws
        Uniforms u{};
    };
    Uniforms generic_{};
    GLuint vertexShader_ = 0;
    // Limits how many programs are built. Variants are never evicted, so once the cap is reached,
    // set-ups not seen before draw with the generic program.
    static constexpr size_t kMaxVariants = 192;
    std::unordered_map<uint64_t, Variant> variants_;
    std::unordered_map<uint32_t, GLuint> vertexVariants_;  // 0: the variant failed

    // A vertex shader with a fragment shader; 0 (and the reason) when it fails.
    GLuint linkProgram(const std::string& fragmentSource, std::string* error, GLuint vertexShader = 0)
    {
        // Zero selects the generic vertex shader, which is how init() builds the generic program.
        if (!vertexShader) vertexShader = vertexShader_;
        GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource.c_str(), error);
        if (!fs) return 0;
        GLuint program = glCreateProgram();
        glAttachShader(program, vertexShader);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // Detached because the vertex shader is shared by many programs and must outlive this one.
        glDetachShader(program, vertexShader);
        // The fragment shader is still attached, so GL only marks it and frees it together with
        // the program.
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            if (error) *error = std::string("shaders do not link: ") + log;
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    // The vertex shader for a vertex set-up (see vertexKey), made on first use; 0 when it fails.
    GLuint vertexShaderFor(uint32_t vkey)
    {
        // A stored 0 is returned as well, so a variant that does not compile is attempted once and
        // not at each draw.
        auto it = vertexVariants_.find(vkey);
        if (it != vertexVariants_.end()) return it->second;
        std::string types;
        // One entry for each drawn light, 3 for directional and 1 for the rest, because 3 is the
        // only type the shader tests for. The shader declares the array with four elements, so
        // kMaxDrawnLights has to agree with that.
        for (int i = 0; i < kMaxDrawnLights; ++i)
            types += std::string(i ? ", " : "") + ((vkey >> (9 + i)) & 1 ? "3" : "1");
        std::string defines = "#define FIXED_VERTEX\n";
        auto flag = [&](const char* name, uint32_t bit) {
            defines += std::string("#define ") + name + ((vkey & bit) ? " true\n" : " false\n");
        };
        flag("VS_RHW", 1u);
        flag("VS_LIGHTING", 2u);
        flag("VS_HAS_COLOR", 4u);
        flag("VS_NORMALIZE", 8u);
        flag("VS_SPECULAR", 16u);
        flag("VS_COLOR_VERTEX", 32u);
        // Bits 6 to 8 of the key hold the light count, as vertexKey() packs them.
        defines += "#define VS_LIGHT_COUNT " + std::to_string((vkey >> 6) & 7) + "\n";
        defines += "#define VS_LIGHT_TYPES " + types + "\n";
        std::string source = kVertexShader;
        // The defines go after the first line because GLSL wants #version ahead of everything
        // else.
        source.insert(source.find('\n') + 1, defines);
        const GLuint shader = Compile(GL_VERTEX_SHADER, source.c_str(), nullptr);
        vertexVariants_.emplace(vkey, shader);
        return shader;
    }

    // What a vertex shader variant has built in: pre-transformed (1), lit (2), vertex colour (4),
    // and when lit: normalised normals (8), specular (16), colour from the vertex (32), the light
    // count (bits 6-8) and which lights are directional (bits 9-12). Unused fields stay 0, so
    // set-ups that draw alike share a variant.
    uint32_t vertexKey() const
    {
        // A lit format with vertex colour, normalised normals and one directional light gives 2 +
        // 4 + 8 + 64 + 512 = 590.
        const DeviceState& s = state_;
        const bool rhw = (s.fvf & FVF_XYZRHW) != 0;
        const bool lit = !rhw && rs(RenderState::Lighting);
        uint32_t k = (rhw ? 1u : 0u) | (lit ? 2u : 0u) | ((s.fvf & FVF_DIFFUSE) ? 4u : 0u);
        // The fields below matter only to lit vertices. Leaving them at zero lets unlit set-ups
        // share one shader whatever their lighting states hold.
        if (!lit) return k;
        if (rs(RenderState::NormalizeNormals)) k |= 8u;
        if (rs(RenderState::SpecularEnable)) k |= 16u;
        if (rs(RenderState::ColorVertex)) k |= 32u;
        uint32_t n = 0;
        // Must walk the lights in the same order and with the same cap as prepare(), because bit 9
        // + n describes the light that prepare() stores in slot n.
        for (int i = 0; i < kMaxLights && n < uint32_t(kMaxDrawnLights); ++i) {
            if (!s.lightEnabled[i]) continue;
            if (s.lights[i].type == LightType::Directional) k |= 1u << (9 + n);
            ++n;
        }
        return k | (n << 6);
    }

    // The program for a vertex and texture-stage set-up: a variant with the set-up built in (made
    // on first use), or the generic one when there are too many set-ups or a variant does not build.
    GLuint programFor(const GLint (&stage)[10], uint32_t vkey)
    {
        // Ten stage values of 5 bits each plus 13 vertex bits make 63, which fits the 64-bit key.
        // Each stage value must stay below 32, or two set-ups would share a key.
        uint64_t key = 0;
        for (GLint v : stage) key = key * 32 + uint64_t(v & 31);
        key = (key << 13) | vkey;
        auto it = variants_.find(key);
        if (it == variants_.end()) {
            // u_ has to change together with the program returned, because the caller sets
            // uniforms through it right after.
            if (variants_.size() >= kMaxVariants) {
                u_ = generic_;
                return program_;
            }
            // The names follow the order of the stage array that prepare() fills; the two must be
            // changed together.
            static const char* names[10] = {"FS_HAS_TEX",   "FS_COLOR_OP",     "FS_COLOR_ARG1", "FS_COLOR_ARG2",
                                            "FS_ALPHA_OP",  "FS_ALPHA_ARG1",   "FS_ALPHA_ARG2", "FS_SPECULAR_ADD",
                                            "FS_ALPHA_TEST", "FS_ALPHA_FUNC"};
            std::string defines = "#define FIXED_STAGE\n";
            for (int i = 0; i < 10; ++i) {
                // These three slots are bool constants in the shader. GLSL does not convert an int
                // to a bool by itself, so they are written as true or false.
                const bool flag = i == 0 || i == 7 || i == 8;
                defines += std::string("#define ") + names[i] + " " +
                           (flag ? (stage[i] ? "true" : "false") : std::to_string(stage[i])) + "\n";
            }
            std::string source = kFragmentShader;
            source.insert(source.find('\n') + 1, defines);
            Variant v;
            const GLuint vs = vertexShaderFor(vkey);
            // Each half may fail, which leaves the program at 0. The entry is stored even then, so
            // later draws with this set-up go directly to the generic program.
            if (vs) v.program = linkProgram(source, nullptr, vs);
            if (v.program) v.u = lookUpUniforms(v.program);
            it = variants_.emplace(key, v).first;
        }
        if (!it->second.program) {
            u_ = generic_;
            return program_;
        }
        u_ = it->second.u;
        return it->second.program;
    }

    // A name that a program does not use, such as one a variant has as a constant, gives location
    // -1. GL ignores writes to -1, so prepare() can set the full list for any program. The local
    // u_ hides the member of the same name and is returned by value.
    Uniforms lookUpUniforms(GLuint program)
    {
        Uniforms u_{};
        auto L = [&](const char* n) { return glGetUniformLocation(program, n); };
        u_.worldView = L("uWorldView");
        u_.proj = L("uProj");
        u_.normalMat = L("uNormalMat");
        u_.rhw = L("uRhw");
        u_.vp = L("uVp");
        u_.lighting = L("uLighting");
        u_.hasColor = L("uHasColor");
        u_.normalize = L("uNormalize");
        u_.specular = L("uSpecular");
        u_.colorVertex = L("uColorVertex");
        u_.ambient = L("uAmbient");
        u_.matDiffuse = L("uMatDiffuse");
        u_.matAmbient = L("uMatAmbient");
        u_.matSpecular = L("uMatSpecular");
        u_.matEmissive = L("uMatEmissive");
        u_.matPower = L("uMatPower");
        u_.lightCount = L("uLightCount");
        // For an array, the plain name gives the location of element 0, and the uploads in
        // prepare() fill onward from there.
        u_.lightType = L("uLightType");
        u_.lightPos = L("uLightPos");
        u_.lightDir = L("uLightDir");
        u_.lightDiffuse = L("uLightDiffuse");
        u_.lightAmbient = L("uLightAmbient");
        u_.lightSpecular = L("uLightSpecular");
        u_.lightAtten = L("uLightAtten");
        u_.tex = L("uTex");
        u_.hasTex = L("uHasTex");
        u_.tfactor = L("uTFactor");
        u_.colorOp = L("uColorOp");
        u_.colorArg1 = L("uColorArg1");
        u_.colorArg2 = L("uColorArg2");
        u_.alphaOp = L("uAlphaOp");
        u_.alphaArg1 = L("uAlphaArg1");
        u_.alphaArg2 = L("uAlphaArg2");
        u_.specularAdd = L("uSpecularAdd");
        u_.alphaTest = L("uAlphaTest");
        u_.alphaFunc = L("uAlphaFunc");
        u_.alphaRef = L("uAlphaRef");
        return u_;
    }

    // Used at start and on each resize. It leaves the new framebuffer bound and returns false when
    // GL reports it incomplete.
    bool makeBackBuffer(std::string* error)
    {
        // On a resize the old objects go first; on the first call there are none.
        if (backFbo_) {
            glDeleteFramebuffers(1, &backFbo_);
            glDeleteTextures(1, &backColor_);
            glDeleteRenderbuffers(1, &backDepth_);
        }
        glGenTextures(1, &backColor_);
        glBindTexture(GL_TEXTURE_2D, backColor_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(backBufferWidth_), GLsizei(backBufferHeight_), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenRenderbuffers(1, &backDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, backDepth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(backBufferWidth_), GLsizei(backBufferHeight_));
        glGenFramebuffers(1, &backFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, backFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backColor_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepth_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            if (error) *error = "back buffer is not complete";
            return false;
        }
        // A fresh back buffer starts black with depth 1.
        glDisable(GL_SCISSOR_TEST);
        // Clears obey the scissor and the write masks, and an earlier draw may have left any of
        // them restrictive. All are opened so that the whole buffer is reset.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return true;
    }

    void bindTarget()
    {
        GLuint fbo = backFbo_;
        // framebuffer() creates the target's GL objects the first time. The cast relies on the
        // target having been made by this device.
        if (renderTarget_) fbo = static_cast<GLTexture*>(renderTarget_.get())->framebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }

    DWORD rs(RenderState s) const { return state_.renderStates[static_cast<int>(s)]; }

    // Applies the whole shadow state to GL before a draw.
    bool prepare()
    {
        // The target is bound first, and later steps must leave it bound. Everything is sent again
        // for each draw, so a GL setting changed by clear() or present() does not leak into the
        // picture.
        bindTarget();
        glBindVertexArray(vao_);
        const DeviceState& s = state_;
        {
            // Gathers the ten values that select a fragment variant. They must be derived exactly
            // as the uniforms further down, since the generic program reads those and a variant
            // has these built in.
            const auto& st0 = s.stageStates[0];
            const bool rhw0 = (s.fvf & FVF_XYZRHW) != 0;
            const bool lighting0 = !rhw0 && rs(RenderState::Lighting);
            auto* tex0 = static_cast<GLTexture*>(s.texture.get());
            // A texture that is also the current target counts as absent, because GL leaves the
            // result undefined when a texture is sampled while being drawn to. Masking the
            // arguments with 0xf drops modifier bits and keeps the source selector.
            const GLint stage[10] = {tex0 && (s.fvf & FVF_TEX1) && tex0 != renderTarget_.get(),
                                     GLint(st0[int(TextureStageState::ColorOp)]),
                                     GLint(st0[int(TextureStageState::ColorArg1)] & 0xf),
                                     GLint(st0[int(TextureStageState::ColorArg2)] & 0xf),
                                     GLint(st0[int(TextureStageState::AlphaOp)]),
                                     GLint(st0[int(TextureStageState::AlphaArg1)] & 0xf),
                                     GLint(st0[int(TextureStageState::AlphaArg2)] & 0xf),
                                     lighting0 && rs(RenderState::SpecularEnable) != 0,
                                     rs(RenderState::AlphaTestEnable) != 0,
                                     GLint(rs(RenderState::AlphaFunc))};
            // Must come before the first glUniform call: those act on the program in use, and
            // programFor() also sets u_ to match it.
            glUseProgram(programFor(stage, vertexKey()));
        }
        // No y flip is needed, since both GL and the stored rows count this rectangle from row 0.
        const Viewport& vp = s.viewport;
        glViewport(vp.X, vp.Y, GLsizei(vp.Width), GLsizei(vp.Height));
        glDepthRange(vp.MinZ, vp.MaxZ);
        if (rs(RenderState::ScissorTestEnable)) {
            glEnable(GL_SCISSOR_TEST);
            const RECT& r = s.scissorRect;
            // A rectangle turned inside out would give a negative size, which GL rejects. Clamped
            // to zero, it lets nothing through.
            glScissor(r.left, r.top, std::max(0, int(r.right - r.left)), std::max(0, int(r.bottom - r.top)));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // Depth.
        if (rs(RenderState::ZEnable)) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GLCompare(rs(RenderState::ZFunc)));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(rs(RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
        // Culling: clockwise faces are front faces as Direct3D has them. Rows are stored top
        // first, which mirrors the picture, so in GL's window frame they turn counter-clockwise.
        glFrontFace(GL_CCW);
        // The mode names the winding to remove, so CULL_CCW discards back faces and CULL_CW front
        // faces; any other value draws both.
        DWORD cull = rs(RenderState::CullMode);
        if (cull == CULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else if (cull == CULL_CW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        glPolygonMode(GL_FRONT_AND_BACK, rs(RenderState::FillMode) == FILL_WIREFRAME ? GL_LINE
                                         : rs(RenderState::FillMode) == FILL_POINT   ? GL_POINT
                                                                                     : GL_FILL);
        // Blending.
        if (rs(RenderState::AlphaBlendEnable)) {
            glEnable(GL_BLEND);
            // Collects from both factor lookups whether the constant blend colour is needed; it is
            // uploaded only in that case.
            bool constant = false;
            GLenum src = GLBlend(rs(RenderState::SrcBlend), &constant);
            GLenum dst = GLBlend(rs(RenderState::DestBlend), &constant);
            glBlendFunc(src, dst);
            glBlendEquation(GLBlendOp(rs(RenderState::BlendOp)));
            if (constant) {
                ColorValue f(rs(RenderState::BlendFactor));
                glBlendColor(f.r, f.g, f.b, f.a);
            }
        } else {
            glDisable(GL_BLEND);
        }
        // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha.
        DWORD mask = rs(RenderState::ColorWriteEnable);
        glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                    mask & 8 ? GL_TRUE : GL_FALSE);

        // Transforms.
        Matrix worldView = s.transforms[0] * s.transforms[1];
        // Slots 0, 1 and 2 hold world, view and projection. The matrices are written for row
        // vectors and stored by rows; read by GL as columns they suit the shader's column vectors,
        // so no transpose is asked for.
        glUniformMatrix4fv(u_.worldView, 1, GL_FALSE, worldView.data());
        glUniformMatrix4fv(u_.proj, 1, GL_FALSE, s.transforms[2].data());
        Matrix inv;
        // A world-view matrix that cannot be inverted, for instance one scaled flat, falls back to
        // identity so the normals stay finite.
        if (!MatrixInverse(inv, worldView)) inv = MatrixIdentity();
        // Normals go through the inverse transpose; stored row by row this is inv's 3x3 as GL reads it.
        float nm[9];
        // If the world-view matrix doubles x, inv.m[0][0] is 0.5 and a normal's x is halved, which
        // keeps it perpendicular to the stretched surface.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) nm[r * 3 + c] = inv.m[c][r];
        glUniformMatrix3fv(u_.normalMat, 1, GL_FALSE, nm);
        bool rhw = (s.fvf & FVF_XYZRHW) != 0;
        glUniform1i(u_.rhw, rhw);
        // The shader divides by the viewport's width and height, so both are at least 1 here.
        glUniform4f(u_.vp, float(vp.X), float(vp.Y), float(std::max(1u, vp.Width)), float(std::max(1u, vp.Height)));

        // Lighting.
        // As Direct3D: lighting applies to every untransformed vertex; one without a normal lights
        // with a zero normal (ambient and emissive only).
        bool lighting = !rhw && rs(RenderState::Lighting);
        glUniform1i(u_.lighting, lighting);
        glUniform1i(u_.hasColor, (s.fvf & FVF_DIFFUSE) != 0);
        glUniform1i(u_.normalize, rs(RenderState::NormalizeNormals) != 0);
        glUniform1i(u_.specular, rs(RenderState::SpecularEnable) != 0);
        glUniform1i(u_.colorVertex, rs(RenderState::ColorVertex) != 0);
        SetColor(u_.ambient, rs(RenderState::Ambient));
        SetColor(u_.matDiffuse, s.material.diffuse);
        SetColor(u_.matAmbient, s.material.ambient);
        SetColor(u_.matSpecular, s.material.specular);
        SetColor(u_.matEmissive, s.material.emissive);
        glUniform1f(u_.matPower, s.material.power);
        // Enabled lights are packed into consecutive slots, so gaps in the light list do not
        // matter. Those beyond kMaxDrawnLights are left out. With lights 0 and 5 enabled, they
        // take slots 0 and 1.
        int n = 0;
        GLint types[kMaxDrawnLights];
        float pos[kMaxDrawnLights * 3], dir[kMaxDrawnLights * 3];
        float dif[kMaxDrawnLights * 4], amb[kMaxDrawnLights * 4], spec[kMaxDrawnLights * 4], att[kMaxDrawnLights * 4];
        const Matrix& view = s.transforms[1];
        for (int i = 0; i < kMaxLights && n < kMaxDrawnLights; ++i) {
            if (!s.lightEnabled[i]) continue;
            const Light& l = s.lights[i];
            types[n] = GLint(l.type);
            // Lights go into view space because the shader computes lighting there. The position
            // takes the full transform; the direction ignores translation and is made unit length
            // again in case the view matrix scales.
            Vec3 p = Vec3TransformCoord(l.position, view);
            Vec3 d = Vec3Normalize(Vec3TransformNormal(l.direction, view));
            // Twelve bytes is three floats, so this relies on Vec3 being exactly x, y, z without
            // padding.
            std::memcpy(pos + n * 3, &p, 12);
            std::memcpy(dir + n * 3, &d, 12);
            const ColorValue* cs[3] = {&l.diffuse, &l.ambient, &l.specular};
            float* outs[3] = {dif, amb, spec};
            for (int k = 0; k < 3; ++k) {
                outs[k][n * 4 + 0] = cs[k]->r;
                outs[k][n * 4 + 1] = cs[k]->g;
                outs[k][n * 4 + 2] = cs[k]->b;
                outs[k][n * 4 + 3] = cs[k]->a;
            }
            att[n * 4 + 0] = l.attenuation0;
            att[n * 4 + 1] = l.attenuation1;
            att[n * 4 + 2] = l.attenuation2;
            // The range travels as the fourth attenuation component; the shader gives a light no
            // effect beyond it.
            att[n * 4 + 3] = l.range;
            ++n;
        }
        glUniform1i(u_.lightCount, n);
        // With no light the shader's loop does not run, so the arrays need not be sent.
        if (n > 0) {
            glUniform1iv(u_.lightType, n, types);
            glUniform3fv(u_.lightPos, n, pos);
            glUniform3fv(u_.lightDir, n, dir);
            glUniform4fv(u_.lightDiffuse, n, dif);
            glUniform4fv(u_.lightAmbient, n, amb);
            glUniform4fv(u_.lightSpecular, n, spec);
            glUniform4fv(u_.lightAtten, n, att);
        }

        // Texture stage 0.
        const auto& st = s.stageStates[0];
        // These repeat the stage values used to choose the variant and take effect when the
        // generic program is in use.
        glUniform1i(u_.colorOp, GLint(st[int(TextureStageState::ColorOp)]));
        glUniform1i(u_.colorArg1, GLint(st[int(TextureStageState::ColorArg1)] & 0xf));
        glUniform1i(u_.colorArg2, GLint(st[int(TextureStageState::ColorArg2)] & 0xf));
        glUniform1i(u_.alphaOp, GLint(st[int(TextureStageState::AlphaOp)]));
        glUniform1i(u_.alphaArg1, GLint(st[int(TextureStageState::AlphaArg1)] & 0xf));
        glUniform1i(u_.alphaArg2, GLint(st[int(TextureStageState::AlphaArg2)] & 0xf));
        SetColor(u_.tfactor, rs(RenderState::TextureFactor));
        // The specular colour is added only for lit vertices; for the others the shader leaves it
        // black.
        glUniform1i(u_.specularAdd, lighting && rs(RenderState::SpecularEnable) != 0);
        glUniform1i(u_.alphaTest, rs(RenderState::AlphaTestEnable) != 0);
        glUniform1i(u_.alphaFunc, GLint(rs(RenderState::AlphaFunc)));
        // Kept on the 0..255 scale on which the fragment shader compares.
        glUniform1f(u_.alphaRef, float(rs(RenderState::AlphaRef) & 0xff));
        // The unit is selected before tex->bind(), which may itself bind and upload the texture.
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(u_.tex, 0);
        auto* tex = static_cast<GLTexture*>(s.texture.get());
        // The same test that filled the first stage value, so the texture bound here agrees with
        // what a variant was built to expect.
        bool hasTex = tex && (s.fvf & FVF_TEX1) && tex != renderTarget_.get();
        glUniform1i(u_.hasTex, hasTex);
        if (hasTex) {
            glBindTexture(GL_TEXTURE_2D, tex->bind());
        } else {
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        const auto& ss = s.samplerStates;
        // The sampler object overrides the filter and wrap settings stored in the texture, so one
        // texture can be drawn with different sampler states without being changed.
        glBindSampler(0, sampler_);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GLAddress(ss[int(SamplerState::AddressU)]));
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GLAddress(ss[int(SamplerState::AddressV)]));
        // Any filter other than linear samples the nearest texel, both here and for minification.
        glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER,
                            ss[int(SamplerState::MagFilter)] == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER,
                            ss[int(SamplerState::MinFilter)] == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        // Has an effect only when an address mode is set to border.
        ColorValue border(ss[int(SamplerState::BorderColor)]);
        float bc[4] = {border.r, border.g, border.b, border.a};
        glSamplerParameterfv(sampler_, GL_TEXTURE_BORDER_COLOR, bc);
        return true;
    }

    // Walks one interleaved vertex in the fixed order position, normal, colour, texture
    // coordinates, adding each size that is present. A screen-space position with colour and
    // texture puts them at 0, 16 and 20, for a stride of 28. The vertex array and the vertex
    // buffer must already be bound.
    void setAttributes(UINT stride, UINT offset)
    {
        DWORD fvf = state_.fvf;
        std::uintptr_t at = offset;
        auto ptr = [&](std::uintptr_t o) { return reinterpret_cast<const void*>(o); };
        glEnableVertexAttribArray(0);
        if (fvf & FVF_XYZRHW) {
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), ptr(at));
            at += 16;
        } else {
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), ptr(at));
            at += 12;
        }
        if (fvf & FVF_NORMAL) {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), ptr(at));
            at += 12;
        } else {
            // With the array off, each vertex reads the constant set here: a zero normal, which
            // receives no diffuse light.
            glDisableVertexAttribArray(1);
            glVertexAttrib3f(1, 0, 0, 0);
        }
        if (fvf & FVF_DIFFUSE) {
            glEnableVertexAttribArray(2);
            // A D3DCOLOR lies in memory as blue, green, red, alpha on a little-endian machine. The
            // GL_BGRA size reorders it, and normalising maps 0..255 to 0..1.
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), ptr(at));
            at += 4;
        } else {
            // A format without colour draws as opaque white, so the texture shows unchanged when
            // modulated.
            glDisableVertexAttribArray(2);
            glVertexAttrib4f(2, 1, 1, 1, 1);
        }
        if (fvf & FVF_TEX1) {
            glEnableVertexAttribArray(3);
            glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), ptr(at));
        } else {
            glDisableVertexAttribArray(3);
            glVertexAttrib2f(3, 0, 0);
        }
    }

    // Shared with each texture and buffer this device makes, so their destructors can still reach
    // it after the device is gone.
    std::shared_ptr<GLShared> shared_;
    GLuint program_ = 0, vao_ = 0, streamVbo_ = 0, streamIbo_ = 0, sampler_ = 0;
    GLuint backFbo_ = 0, backColor_ = 0, backDepth_ = 0;
    // Empty until the first present().
    RECT presentRect_{};
    bool softwareRasteriser_ = false;
};

} // namespace

std::unique_ptr<GLDevice> CreateGLDevice(UINT w, UINT h, std::string* error)
{
    // Checked before any GL work; present() also divides by these sizes later.
    if (w == 0 || h == 0) {
        if (error) *error = "empty back buffer";
        return nullptr;
    }
    // epoxy needs a current context to answer anything.
    if (!SDL_GL_GetCurrentContext()) {
        if (error) *error = "no current GL context";
        return nullptr;
    }
    // The calling thread becomes the owner, so it must be the one that holds the context.
    auto d = std::make_unique<GLDeviceImpl>(w, h);
    // If set-up fails, the unique_ptr destroys the half-built device, and its destructor deletes
    // what had been created.
    if (!d->init(error)) return nullptr;
    return d;
}

} // namespace gfx
