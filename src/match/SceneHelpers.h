#pragma once

// Drawing helpers shared by the arena and the ball and paddle renderers: texture copies,
// material and light conversions, data paths and a small mesh holder that draws a mesh's
// subsets with their materials and textures (opaque and translucent ones apart).

#include "gfx/Device.h"
#include "gfx/Mesh.h"
#include "match/MathHelpers.h"

#include <string>
#include <string_view>
#include <vector>

// A texture of the image's rectangle (null: all of it), one level, the image's format.
// A failing step's result is returned and also kept as the last drawing result.
HRESULT CopyToNewTexture(gfx::Device& device, const gfx::Image& source, const RECT* rect, gfx::TexturePtr* out);
// The result of the last failing drawing helper call (S_OK when none failed).
HRESULT LastDrawingResult();

gfx::Material ToDeviceMaterial(const Material& material);
gfx::Light ToDeviceLight(const Light& light);

// The file for a data name such as "Models\\soccer.X".
std::string SceneFile(std::string_view name);

// One mesh with a material and a texture per subset (the kit's mesh holder).
class SceneMesh {
public:
    SceneMesh() = default;
    ~SceneMesh() { destroy(); }
    SceneMesh(const SceneMesh&) = delete;
    SceneMesh& operator=(const SceneMesh&) = delete;

    // Loads a .X file by data name; the textures its materials name load from the mesh's folder
    // (a texture that does not load leaves its subset untextured).
    HRESULT create(gfx::Device& device, std::string_view name);
    // Takes a loaded mesh with the given materials (texture names are data names).
    HRESULT createFromMesh(gfx::Device& device, const gfx::MeshPtr& mesh, const std::vector<gfx::MeshMaterial>& materials);
    void destroy();
    bool loaded() const { return mesh_ != nullptr; }

    // Draws the subsets: opaque ones (diffuse alpha 1), then translucent ones, each with its
    // material and texture (or none).
    HRESULT render(gfx::Device& device, bool drawOpaque = true, bool drawAlpha = true) const;

    std::vector<gfx::Material>& materials() { return materials_; }
    const std::vector<gfx::Material>& materials() const { return materials_; }
    const gfx::MeshPtr& mesh() const { return mesh_; }
    const std::vector<gfx::TexturePtr>& textures() const { return textures_; }

private:
    gfx::MeshPtr mesh_;
    std::vector<gfx::Material> materials_;
    std::vector<gfx::TexturePtr> textures_;
};

// Every material of the mesh gets specular and ambient equal to its diffuse colour.
void SetMaterialsFromDiffuse(SceneMesh& mesh);

// The blend or texture factor with all four channels = a as a byte.
gfx::D3DCOLOR FactorColour(float a);
