#pragma once

// Indexed triangle meshes with subsets and materials: loaded from .X files
// (by our own reader, gfx/XFile.h) or generated like the D3DX sphere and cylinder. A subset is
// every face range with one attribute id; a loaded mesh's attribute id is the
// index of its material.

#include "gfx/Device.h"

#include <memory>
#include <string>
#include <vector>

namespace gfx {

struct AttributeRange {
    DWORD attribId = 0;
    UINT faceStart = 0, faceCount = 0;
    UINT vertexStart = 0, vertexCount = 0;
};

struct MeshMaterial {
    Material material;
    std::string textureFile; // as named in the file (may be empty)
};

class Mesh {
public:
    Mesh(DWORD fvf, VertexBufferPtr vertices, IndexBufferPtr indices, UINT vertexCount, UINT faceCount)
        : fvf_(fvf), vertices_(std::move(vertices)), indices_(std::move(indices)), vertexCount_(vertexCount),
          faceCount_(faceCount) {}

    DWORD fvf() const { return fvf_; }
    UINT stride() const { return FvfStride(fvf_); }
    UINT vertexCount() const { return vertexCount_; }
    UINT faceCount() const { return faceCount_; }
    const VertexBufferPtr& vertexBuffer() const { return vertices_; }
    const IndexBufferPtr& indexBuffer() const { return indices_; }
    std::vector<AttributeRange>& attributes() { return attributes_; }
    const std::vector<AttributeRange>& attributes() const { return attributes_; }
    std::vector<MeshMaterial>& materials() { return materials_; }
    const std::vector<MeshMaterial>& materials() const { return materials_; }
    // Number of subsets (highest attribute id + 1).
    DWORD subsetCount() const;

    // Draws the faces of one subset with the device's current state (sets FVF, stream and indices).
    HRESULT drawSubset(Device& device, DWORD attribId) const;

    // Vertex position and normal (zero when the mesh has none), for tests and bounds.
    Vec3 position(UINT vertex) const;
    Vec3 normal(UINT vertex) const;
    Vec2 texCoord(UINT vertex) const;
    // Corner indices of a face.
    void face(UINT face, UINT out[3]) const;

private:
    DWORD fvf_;
    VertexBufferPtr vertices_;
    IndexBufferPtr indices_;
    UINT vertexCount_, faceCount_;
    std::vector<AttributeRange> attributes_;
    std::vector<MeshMaterial> materials_;
};
using MeshPtr = std::shared_ptr<Mesh>;

// .X (text or binary). Fails with E_FAIL (and the reason) on a missing or broken file or
// one with more than 65535 vertices.
HRESULT LoadMeshFromX(Device& device, const std::string& path, MeshPtr* out, std::string* error = nullptr);
// The same from the file's bytes; `name` only names it in the error text.
HRESULT LoadMeshFromXMemory(Device& device, const char* data, std::size_t size, const std::string& name, MeshPtr* out,
                            std::string* error = nullptr);

// Centred at the origin, poles on the z axis; XYZ|NORMAL. slices >= 3, stacks >= 2.
HRESULT CreateSphere(Device& device, float radius, UINT slices, UINT stacks, MeshPtr* out);
// Along z from -length/2 (radius1) to +length/2 (radius2), closed by caps; XYZ|NORMAL.
// slices >= 3, stacks >= 1.
HRESULT CreateCylinder(Device& device, float radius1, float radius2, float length, UINT slices, UINT stacks,
                       MeshPtr* out);

} // namespace gfx
