#pragma once

// A mesh with its materials and textures, as the scene draws it: loaded from an .X file
// (textures named by its materials are looked up beside the file) or made from a mesh
// already in memory.

#include "gfx/Device.h"
#include "gfx/Mesh.h"

#include <string>
#include <vector>

class CDXUTMesh {
public:
    CDXUTMesh() = default;
    ~CDXUTMesh() { destroy(); }
    CDXUTMesh(const CDXUTMesh&) = delete;
    CDXUTMesh& operator=(const CDXUTMesh&) = delete;

    // A data path as the program names it ("Models\\ball.X"). A texture that cannot be
    // loaded leaves its subset untextured; a mesh that cannot be loaded fails.
    HRESULT create(gfx::Device* device, const std::string& dataPath);
    // Takes a loaded mesh (shared, not copied) and loads its materials' textures from the data folder.
    HRESULT createFromMesh(gfx::Device* device, const gfx::MeshPtr& mesh);
    // Draws the opaque subsets (diffuse alpha 1), then the others; each pass only when asked.
    HRESULT render(gfx::Device* device, bool drawOpaqueSubsets = true, bool drawAlphaSubsets = true);
    void destroy();

    // Whether render sets each subset's material and texture (on by default).
    void useMeshMaterials(bool use) { mUseMaterials = use; }

    const gfx::MeshPtr& mesh() const { return mMesh; }
    DWORD numMaterials() const { return static_cast<DWORD>(mMaterials.size()); }
    std::vector<gfx::Material>& materials() { return mMaterials; }
    std::vector<gfx::TexturePtr>& textures() { return mTextures; }
    const std::string& name() const { return mName; }

private:
    void loadTextures(gfx::Device* device, const std::string& folder);

    std::string mName;
    gfx::MeshPtr mMesh;
    std::vector<gfx::Material> mMaterials;
    std::vector<gfx::TexturePtr> mTextures;
    bool mUseMaterials = true;
};
