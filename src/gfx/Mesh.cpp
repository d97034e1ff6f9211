/*
 * Makes indexed triangle meshes, either computed from a shape's dimensions or read from .X data,
 * and draws them by subset. Each source first gathers packed vertex floats and 16-bit indices in
 * vectors, passes them to one shared step that creates and fills the device buffers, and then
 * attaches the attribute ranges to the finished mesh. Drawing walks those ranges, so a mesh
 * without them draws nothing. The vertex and face accessors read straight from the buffers.
 */
#include "gfx/Mesh.h"

#include "gfx/XFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace gfx {

// Ids may have gaps: ranges with ids 0 and 3 give 4, so this is a loop bound for drawSubset. No
// ranges give 0.
DWORD Mesh::subsetCount() const
{
    DWORD n = 0;
    for (const AttributeRange& a : attributes_) n = std::max(n, a.attribId + 1);
    return n;
}

// Several ranges may share an id. A failed draw does not stop the others; the last failure is
// returned. An id without ranges gives S_OK, though the buffers are still bound.
HRESULT Mesh::drawSubset(Device& d, DWORD attribId) const
{
    HRESULT result = S_OK;
    d.setFVF(fvf_);
    d.setStreamSource(vertices_, 0, stride());
    d.setIndices(indices_);
    for (const AttributeRange& a : attributes_) {
        if (a.attribId != attribId || a.faceCount == 0) continue;
        // faceStart counts triangles, the draw call wants an index position: face 10 starts at
        // index 30.
        HRESULT hr = d.drawIndexedPrimitive(PrimitiveType::TriangleList, 0, a.vertexStart, a.vertexCount,
                                            a.faceStart * 3, a.faceCount);
        if (FAILED(hr)) result = hr;
    }
    return result;
}

// The position is the first 12 bytes of a vertex. v is not checked, so it must be below
// vertexCount().
Vec3 Mesh::position(UINT v) const
{
    Vec3 p;
    std::memcpy(&p, vertices_->bytes() + std::size_t(v) * stride(), 12);
    return p;
}

Vec3 Mesh::normal(UINT v) const
{
    Vec3 n;
    if (fvf_ & FVF_NORMAL) std::memcpy(&n, vertices_->bytes() + std::size_t(v) * stride() + 12, 12);
    return n;
}

Vec2 Mesh::texCoord(UINT v) const
{
    Vec2 t;
    if (fvf_ & FVF_TEX1) {
        // Texture coordinates are the last 8 bytes of a vertex, so this offset holds with or
        // without a normal: 12 of 20 bytes, or 24 of 32.
        UINT off = stride() - 8;
        std::memcpy(&t, vertices_->bytes() + std::size_t(v) * stride() + off, 8);
    }
    return t;
}

void Mesh::face(UINT f, UINT out[3]) const
{
    for (int i = 0; i < 3; ++i) out[i] = indices_->indices()[std::size_t(f) * 3 + i];
}

namespace {

void SetError(std::string* e, const std::string& s)
{
    if (e) *e = s;
}

// Fills a mesh from packed vertex floats and 16-bit indices.
HRESULT Build(Device& d, DWORD fvf, const std::vector<float>& verts, const std::vector<std::uint16_t>& idx,
              MeshPtr* out)
{
    // Sizes are in bytes, 4 per float: 24 floats at a stride of 24 make 96 / 24 = 4 vertices. *out
    // is set only after both buffers are filled, so a failure leaves it as it was.
    UINT stride = FvfStride(fvf);
    UINT vcount = UINT(verts.size() * 4 / stride);
    VertexBufferPtr vb;
    IndexBufferPtr ib;
    HRESULT hr = d.createVertexBuffer(UINT(verts.size() * 4), fvf, &vb);
    if (FAILED(hr)) return hr;
    hr = d.createIndexBuffer(UINT(idx.size() * 2), &ib);
    if (FAILED(hr)) return hr;
    void* p = nullptr;
    if (FAILED(hr = vb->lock(0, 0, &p))) return hr;
    std::memcpy(p, verts.data(), verts.size() * 4);
    vb->unlock();
    if (FAILED(hr = ib->lock(0, 0, &p))) return hr;
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->unlock();
    *out = std::make_shared<Mesh>(fvf, vb, ib, vcount, UINT(idx.size() / 3));
    return S_OK;
}

// Appends a triangle wound clockwise as seen from the side `outward` points to.
void Tri(std::vector<std::uint16_t>& idx, const std::vector<Vec3>& pos, std::uint16_t a, std::uint16_t b,
         std::uint16_t c, const Vec3& outward)
{
    // A negative dot product means the triangle faces away from outward, and swapping two corners
    // turns it round. Corners (0,0,0), (1,0,0), (0,1,0) give a normal along +z; with outward along
    // -z, b and c are swapped. A degenerate triangle gives 0 and keeps its order.
    Vec3 n = Vec3Cross(pos[b] - pos[a], pos[c] - pos[a]);
    if (Vec3Dot(n, outward) < 0) std::swap(b, c);
    idx.insert(idx.end(), {a, b, c});
}

void Push(std::vector<float>& v, const Vec3& p, const Vec3& n)
{
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
}

} // namespace

// Vertices are laid out as the +z pole, stacks - 1 rings of slices vertices, then the -z pole.
// With slices = 8 and stacks = 4 that is 1 + 24 + 1 = 26 vertices and 48 triangles. *out is null
// after any failure.
HRESULT CreateSphere(Device& d, float radius, UINT slices, UINT stacks, MeshPtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    // The vertex count must fit 16-bit indices. It is computed in 64 bits so that large arguments
    // cannot wrap round, and stacks < 2 is ruled out before stacks - 1 is formed.
    if (radius < 0 || slices < 3 || stacks < 2 || std::uint64_t(slices) * (stacks - 1) + 2 > 65535) return E_INVALIDARG;
    const float pi = 3.14159265358979f;
    std::vector<Vec3> pos, nrm;
    pos.push_back(Vec3(0, 0, radius));
    nrm.push_back(Vec3(0, 0, 1));
    for (UINT i = 1; i < stacks; ++i) {
        float theta = pi * float(i) / float(stacks);
        for (UINT j = 0; j < slices; ++j) {
            float phi = 2 * pi * float(j) / float(slices);
            // Already unit length, so the same vector serves as normal and, scaled, as position.
            Vec3 n(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            pos.push_back(n * radius);
            nrm.push_back(n);
        }
    }
    pos.push_back(Vec3(0, 0, -radius));
    nrm.push_back(Vec3(0, 0, -1));
    // The 1 skips the pole, and the modulo closes the ring: with 8 slices ring(2, 8) is 9, the
    // same vertex as ring(2, 0).
    auto ring = [&](UINT i, UINT j) { return std::uint16_t(1 + (i - 1) * slices + (j % slices)); };
    std::vector<std::uint16_t> idx;
    std::uint16_t bottom = std::uint16_t(pos.size() - 1);
    for (UINT j = 0; j < slices; ++j) {
        Vec3 o = nrm[ring(1, j)] + nrm[ring(1, j + 1)];
        Tri(idx, pos, 0, ring(1, j), ring(1, j + 1), o);
    }
    // Each quad between neighbouring rings is split into two triangles. With stacks = 2 there is
    // one ring and this loop does nothing.
    for (UINT i = 1; i + 1 < stacks; ++i)
        for (UINT j = 0; j < slices; ++j) {
            Vec3 o = nrm[ring(i, j)] + nrm[ring(i + 1, j + 1)];
            Tri(idx, pos, ring(i, j), ring(i, j + 1), ring(i + 1, j), o);
            Tri(idx, pos, ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j), o);
        }
    for (UINT j = 0; j < slices; ++j) {
        Vec3 o = nrm[ring(stacks - 1, j)] + nrm[ring(stacks - 1, j + 1)];
        Tri(idx, pos, bottom, ring(stacks - 1, j), ring(stacks - 1, j + 1), o);
    }
    if (radius == 0) {
        // A point sphere: every face is degenerate, winding by normals is meaningless but harmless.
    }
    std::vector<float> v;
    for (std::size_t k = 0; k < pos.size(); ++k) Push(v, pos[k], nrm[k]);
    HRESULT hr = Build(d, FVF_XYZ | FVF_NORMAL, v, idx, out);
    // One range with id 0 covers the whole mesh, so drawSubset(d, 0) draws it; materials() stays
    // empty.
    if (SUCCEEDED(hr)) (*out)->attributes().push_back(AttributeRange{0, 0, UINT(idx.size() / 3), 0, UINT(pos.size())});
    return hr;
}

// The rim vertices exist twice, once for the side and once for the cap, because their normals
// differ and the edge must stay sharp. With slices = 8 and stacks = 1 there are 16 side and 18 cap
// vertices.
HRESULT CreateCylinder(Device& d, float r1, float r2, float length, UINT slices, UINT stacks, MeshPtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    if (r1 < 0 || r2 < 0 || length < 0 || slices < 3 || stacks < 1 ||
        std::uint64_t(slices) * (stacks + 1) + 2 * (slices + 1) > 65535)
        return E_INVALIDARG;
    const float pi = 3.14159265358979f;
    std::vector<Vec3> pos, nrm;
    float z0 = -length / 2;
    // The z part of the side normals: r1 = 2, r2 = 1, length = 1 gives 1, which tilts them towards
    // the narrower +z end. Zero length would divide by zero, so the normals stay radial.
    float slope = length > 0 ? (r1 - r2) / length : 0;
    // Side rings from the negative end.
    for (UINT i = 0; i <= stacks; ++i) {
        float t = float(i) / float(stacks);
        float r = r1 + (r2 - r1) * t;
        for (UINT j = 0; j < slices; ++j) {
            float phi = 2 * pi * float(j) / float(slices);
            float c = std::cos(phi), s = std::sin(phi);
            pos.push_back(Vec3(r * c, r * s, z0 + length * t));
            nrm.push_back(Vec3Normalize(Vec3(c, s, slope)));
        }
    }
    std::vector<std::uint16_t> idx;
    auto side = [&](UINT i, UINT j) { return std::uint16_t(i * slices + (j % slices)); };
    for (UINT i = 0; i < stacks; ++i)
        for (UINT j = 0; j < slices; ++j) {
            Vec3 o = nrm[side(i, j)] + nrm[side(i, j + 1)];
            Tri(idx, pos, side(i, j), side(i, j + 1), side(i + 1, j), o);
            Tri(idx, pos, side(i, j + 1), side(i + 1, j + 1), side(i + 1, j), o);
        }
    // Caps: a centre and a ring each, facing out along the axis.
    for (int end = 0; end < 2; ++end) {
        float z = end == 0 ? z0 : -z0;
        float r = end == 0 ? r1 : r2;
        Vec3 n(0, 0, end == 0 ? -1.0f : 1.0f);
        // Taken before the centre is pushed, so it is that vertex's index and the cap's ring
        // starts at centre + 1.
        std::uint16_t centre = std::uint16_t(pos.size());
        pos.push_back(Vec3(0, 0, z));
        nrm.push_back(n);
        for (UINT j = 0; j < slices; ++j) {
            float phi = 2 * pi * float(j) / float(slices);
            pos.push_back(Vec3(r * std::cos(phi), r * std::sin(phi), z));
            nrm.push_back(n);
        }
        for (UINT j = 0; j < slices; ++j)
            Tri(idx, pos, centre, std::uint16_t(centre + 1 + j), std::uint16_t(centre + 1 + (j + 1) % slices), n);
    }
    std::vector<float> v;
    for (std::size_t k = 0; k < pos.size(); ++k) Push(v, pos[k], nrm[k]);
    HRESULT hr = Build(d, FVF_XYZ | FVF_NORMAL, v, idx, out);
    if (SUCCEEDED(hr)) (*out)->attributes().push_back(AttributeRange{0, 0, UINT(idx.size() / 3), 0, UINT(pos.size())});
    return hr;
}

namespace {

constexpr std::size_t kMaxXFileSize = 64u << 20;

// Orders vertices by their raw bytes. The order has no numeric meaning but is consistent, even for
// NaN, which is what std::map needs. 0.0 and -0.0 count as different.
struct VertexKey {
    float v[8];
    bool operator<(const VertexKey& o) const { return std::memcmp(v, o.v, sizeof v) < 0; }
};

} // namespace

HRESULT LoadMeshFromXMemory(Device& d, const char* data, std::size_t size, const std::string& name, MeshPtr* out,
                            std::string* error)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    XScene scene;
    std::string why;
    if (!ParseXFile(data, size, &scene, &why)) {
        SetError(error, "cannot load mesh " + name + ": " + why);
        return E_FAIL;
    }
    // All meshes of the scene share one vertex format: if one has normals or texture coordinates,
    // the others get zeros in those fields.
    bool normals = false, tex = false;
    for (const XMesh& m : scene.meshes) {
        normals = normals || !m.normals.empty();
        tex = tex || !m.texCoords.empty();
    }
    const DWORD fvf = FVF_XYZ | (normals ? FVF_NORMAL : 0) | (tex ? FVF_TEX1 : 0);
    const std::size_t floatsPerVertex = FvfStride(fvf) / 4;
    // One subset per material of each mesh; a face's corners become vertices, identical ones
    // shared. Faces are kept as the file winds them (clockwise, as the device draws).
    std::vector<float> v;
    std::vector<std::uint16_t> idx;
    std::vector<AttributeRange> ranges;
    std::vector<MeshMaterial> materials;
    for (const XMesh& m : scene.meshes) {
        // Attribute ids run on across meshes: if the first has two materials, the second starts at
        // id 2. This relies on the materials being appended after the mesh's subset loop.
        const DWORD firstMaterial = DWORD(materials.size());
        const std::size_t subsets = m.materials.empty() ? 1 : m.materials.size();
        for (std::size_t sub = 0; sub < subsets; ++sub) {
            const UINT base = UINT(v.size() / floatsPerVertex), faceStart = UINT(idx.size() / 3);
            // Started afresh for each subset, so vertices are shared only within it and its range
            // covers one unbroken run from base.
            std::map<VertexKey, std::uint16_t> seen;
            for (std::size_t f = 0; f < m.faces.size(); ++f) {
                if (!m.faceMaterials.empty() && m.faceMaterials[f] != sub) continue;
                const auto& face = m.faces[f];
                if (face.size() < 3) continue; // points and lines are not drawn
                std::vector<std::uint16_t> corners;
                for (std::size_t k = 0; k < face.size(); ++k) {
                    // Zeroed because the comparison covers all eight floats, also those this
                    // format does not use.
                    VertexKey key{};
                    std::size_t n = 0;
                    const Vec3& p = m.positions[face[k]];
                    key.v[n++] = p.x, key.v[n++] = p.y, key.v[n++] = p.z;
                    if (normals) {
                        // Normals have their own index per face corner, while texture coordinates
                        // use the position's index. A position with two different normals
                        // therefore becomes two vertices.
                        const Vec3 nv = m.normals.empty() ? Vec3() : m.normals[m.normalFaces[f][k]];
                        key.v[n++] = nv.x, key.v[n++] = nv.y, key.v[n++] = nv.z;
                    }
                    if (tex) {
                        const Vec2 t = m.texCoords.empty() ? Vec2() : m.texCoords[face[k]];
                        key.v[n++] = t.x, key.v[n++] = t.y;
                    }
                    auto it = seen.find(key);
                    if (it == seen.end()) {
                        const std::size_t index = v.size() / floatsPerVertex;
                        // The limit covers all meshes together and is tested only for new
                        // vertices: index 65534 is the last one accepted.
                        if (index >= 65535) {
                            SetError(error, "mesh " + name + " has more than 65535 vertices");
                            return E_FAIL;
                        }
                        v.insert(v.end(), key.v, key.v + n);
                        it = seen.emplace(key, std::uint16_t(index)).first;
                    }
                    corners.push_back(it->second);
                }
                // Splits the polygon into a fan that keeps its winding: corners 0, 1, 2, 3 give
                // (0, 1, 2) and (0, 2, 3).
                for (std::size_t k = 1; k + 1 < corners.size(); ++k) idx.insert(idx.end(), {corners[0], corners[k], corners[k + 1]});
            }
            const UINT faceCount = UINT(idx.size() / 3) - faceStart;
            // A subset without triangles gets no range, but its material is still added, so later
            // ids keep matching their materials.
            if (faceCount > 0)
                ranges.push_back(AttributeRange{DWORD(firstMaterial + sub), faceStart, faceCount, base,
                                                UINT(v.size() / floatsPerVertex) - base});
        }
        // Stands for the single subset of a mesh without materials and keeps ids and list in step.
        if (m.materials.empty()) materials.push_back(MeshMaterial{});
        for (const XMaterial& xm : m.materials) {
            MeshMaterial mm;
            mm.material.diffuse = ColorValue(xm.diffuse[0], xm.diffuse[1], xm.diffuse[2], xm.diffuse[3]);
            mm.material.specular = ColorValue(xm.specular[0], xm.specular[1], xm.specular[2], 1);
            mm.material.emissive = ColorValue(xm.emissive[0], xm.emissive[1], xm.emissive[2], 1);
            mm.material.power = xm.power;
            mm.textureFile = xm.texture;
            materials.push_back(mm);
        }
    }
    if (idx.empty()) {
        SetError(error, "mesh " + name + " has no triangles");
        return E_FAIL;
    }
    HRESULT hr = Build(d, fvf, v, idx, out);
    if (FAILED(hr)) {
        SetError(error, "cannot create the buffers of " + name);
        return hr;
    }
    (*out)->attributes() = ranges;
    (*out)->materials() = materials;
    return S_OK;
}

HRESULT LoadMeshFromX(Device& d, const std::string& path, MeshPtr* out, std::string* error)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        SetError(error, "cannot open mesh " + path);
        return E_FAIL;
    }
    std::string text;
    char buf[65536];
    // The last, partial block makes read fail, and gcount still lets it through: 150000 bytes
    // arrive as 65536, 65536 and 18928.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text.append(buf, std::size_t(f.gcount()));
        // Tested after each block, so an oversized file is given up early instead of being read
        // whole.
        if (text.size() > kMaxXFileSize) {
            SetError(error, "mesh " + path + " is too large");
            return E_FAIL;
        }
    }
    return LoadMeshFromXMemory(d, text.data(), text.size(), path, out, error);
}

} // namespace gfx
