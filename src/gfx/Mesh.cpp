#include "gfx/Mesh.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstring>

namespace gfx {

DWORD Mesh::subsetCount() const
{
    DWORD n = 0;
    for (const AttributeRange& a : attributes_) n = std::max(n, a.attribId + 1);
    return n;
}

HRESULT Mesh::drawSubset(Device& d, DWORD attribId) const
{
    HRESULT result = S_OK;
    d.setFVF(fvf_);
    d.setStreamSource(vertices_, 0, stride());
    d.setIndices(indices_);
    for (const AttributeRange& a : attributes_) {
        if (a.attribId != attribId || a.faceCount == 0) continue;
        HRESULT hr = d.drawIndexedPrimitive(PrimitiveType::TriangleList, 0, a.vertexStart, a.vertexCount,
                                            a.faceStart * 3, a.faceCount);
        if (FAILED(hr)) result = hr;
    }
    return result;
}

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
    Vec3 n = Vec3Cross(pos[b] - pos[a], pos[c] - pos[a]);
    if (Vec3Dot(n, outward) < 0) std::swap(b, c);
    idx.insert(idx.end(), {a, b, c});
}

void Push(std::vector<float>& v, const Vec3& p, const Vec3& n)
{
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
}

} // namespace

HRESULT CreateSphere(Device& d, float radius, UINT slices, UINT stacks, MeshPtr* out)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    if (radius < 0 || slices < 3 || stacks < 2 || std::uint64_t(slices) * (stacks - 1) + 2 > 65535) return E_INVALIDARG;
    const float pi = 3.14159265358979f;
    std::vector<Vec3> pos, nrm;
    pos.push_back(Vec3(0, 0, radius));
    nrm.push_back(Vec3(0, 0, 1));
    for (UINT i = 1; i < stacks; ++i) {
        float theta = pi * float(i) / float(stacks);
        for (UINT j = 0; j < slices; ++j) {
            float phi = 2 * pi * float(j) / float(slices);
            Vec3 n(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            pos.push_back(n * radius);
            nrm.push_back(n);
        }
    }
    pos.push_back(Vec3(0, 0, -radius));
    nrm.push_back(Vec3(0, 0, -1));
    auto ring = [&](UINT i, UINT j) { return std::uint16_t(1 + (i - 1) * slices + (j % slices)); };
    std::vector<std::uint16_t> idx;
    std::uint16_t bottom = std::uint16_t(pos.size() - 1);
    for (UINT j = 0; j < slices; ++j) {
        Vec3 o = nrm[ring(1, j)] + nrm[ring(1, j + 1)];
        Tri(idx, pos, 0, ring(1, j), ring(1, j + 1), o);
    }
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
    if (SUCCEEDED(hr)) (*out)->attributes().push_back(AttributeRange{0, 0, UINT(idx.size() / 3), 0, UINT(pos.size())});
    return hr;
}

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

HRESULT LoadMeshFromX(Device& d, const std::string& path, MeshPtr* out, std::string* error)
{
    if (!out) return E_INVALIDARG;
    out->reset();
    Assimp::Importer importer;
    // .X is left-handed with clockwise faces and v down, as the device; keep it so.
    const aiScene* scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_PreTransformVertices |
                  aiProcess_ConvertToLeftHanded |
                  aiProcess_SortByPType);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        SetError(error, std::string("cannot load mesh ") + path + ": " + importer.GetErrorString());
        return E_FAIL;
    }
    bool normals = false, tex = false;
    UINT totalVerts = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        normals = normals || mesh->HasNormals();
        tex = tex || mesh->HasTextureCoords(0);
        totalVerts += mesh->mNumVertices;
    }
    if (totalVerts == 0) {
        SetError(error, "mesh " + path + " has no triangles");
        return E_FAIL;
    }
    if (totalVerts > 65535) {
        SetError(error, "mesh " + path + " has more than 65535 vertices");
        return E_FAIL;
    }
    DWORD fvf = FVF_XYZ | (normals ? FVF_NORMAL : 0) | (tex ? FVF_TEX1 : 0);
    std::vector<float> v;
    std::vector<std::uint16_t> idx;
    std::vector<AttributeRange> ranges;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
        UINT base = UINT(v.size() / (FvfStride(fvf) / 4));
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            const aiVector3D& p = mesh->mVertices[i];
            v.insert(v.end(), {p.x, p.y, p.z});
            if (normals) {
                aiVector3D n = mesh->HasNormals() ? mesh->mNormals[i] : aiVector3D(0, 0, 0);
                v.insert(v.end(), {n.x, n.y, n.z});
            }
            if (tex) {
                aiVector3D t = mesh->HasTextureCoords(0) ? mesh->mTextureCoords[0][i] : aiVector3D(0, 0, 0);
                v.insert(v.end(), {t.x, t.y});
            }
        }
        UINT faceStart = UINT(idx.size() / 3);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (int k = 0; k < 3; ++k) idx.push_back(std::uint16_t(base + face.mIndices[k]));
        }
        ranges.push_back(AttributeRange{mesh->mMaterialIndex, faceStart, UINT(idx.size() / 3) - faceStart, base,
                                        mesh->mNumVertices});
    }
    HRESULT hr = Build(d, fvf, v, idx, out);
    if (FAILED(hr)) {
        SetError(error, "cannot create the buffers of " + path);
        return hr;
    }
    (*out)->attributes() = ranges;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        const aiMaterial* am = scene->mMaterials[i];
        MeshMaterial mm;
        aiColor4D c(0, 0, 0, 1);
        if (am->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) mm.material.diffuse = ColorValue(c.r, c.g, c.b, c.a);
        float opacity = 1;
        if (am->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity < 1) mm.material.diffuse.a = opacity;
        if (am->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS) mm.material.specular = ColorValue(c.r, c.g, c.b, 1);
        if (am->Get(AI_MATKEY_COLOR_EMISSIVE, c) == AI_SUCCESS) mm.material.emissive = ColorValue(c.r, c.g, c.b, 1);
        float power = 0;
        if (am->Get(AI_MATKEY_SHININESS, power) == AI_SUCCESS) mm.material.power = power;
        aiString texPath;
        if (am->GetTexture(aiTextureType_DIFFUSE, 0, &texPath) == AI_SUCCESS) mm.textureFile = texPath.C_Str();
        (*out)->materials().push_back(mm);
    }
    return S_OK;
}

} // namespace gfx
