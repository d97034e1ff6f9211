#pragma once

// A reader for the part of the DirectX text mesh format (.X, "xof 0303txt") that the game's
// meshes use: templates (skipped), Frames with FrameTransformMatrix, Mesh with MeshNormals,
// MeshTextureCoords and MeshMaterialList, Materials with TextureFilename, given inline or by
// reference. Anything else is skipped whole. It checks every count and index against the file:
// a damaged file gives an error, and the memory it takes grows with the file, never with what
// the file claims.

#include "gfx/Math3D.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

struct XMaterial {
    std::string name;
    float diffuse[4] = {0, 0, 0, 1};
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    std::string texture;
};

// One Mesh object, already moved by the transforms of the frames it sits in.
struct XMesh {
    std::vector<Vec3> positions;
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<Vec3> normals;
    std::vector<std::vector<std::uint32_t>> normalFaces; // one per face, same corner count
    std::vector<Vec2> texCoords;                          // one per position, or none
    std::vector<std::uint32_t> faceMaterials;             // one per face, or none
    std::vector<XMaterial> materials;
};

struct XScene {
    std::vector<XMesh> meshes;
};

bool ParseXFile(const char* data, std::size_t size, XScene* scene, std::string* error);

} // namespace gfx
