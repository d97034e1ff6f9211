/*
 * Converts match-side images, materials and lights into device objects and draws meshes subset by
 * subset. SceneMesh::create loads a file, rewrites its texture names and passes the result to
 * createFromMesh, which fills the material and texture lists in step, so that render can look both
 * up by subset number. Failures in CopyToNewTexture are also remembered in one atomic shared by
 * the whole program; SceneMesh reports its failures only through return values.
 */
#include "match/SceneHelpers.h"

#include "platform/DataPath.h"

#include <atomic>

namespace {
std::atomic<HRESULT> gLastDrawingResult{S_OK};

HRESULT Keep(HRESULT hr)
{
    // Only failures are stored, so a later success does not clear an earlier error.
    if (FAILED(hr))
        gLastDrawingResult = hr;
    return hr;
}

gfx::ColorValue ToDevice(const ColorValue& c) { return gfx::ColorValue(c.r, c.g, c.b, c.a); }
} // namespace

HRESULT LastDrawingResult()
{
    return gLastDrawingResult;
}

HRESULT CopyToNewTexture(gfx::Device& device, const gfx::Image& source, const RECT* rect, gfx::TexturePtr* out)
{
    if (!out)
        return Keep(E_INVALIDARG);
    *out = nullptr;
    // The sign and order tests come first, so the casts to UINT never see a negative edge. Right
    // and bottom are exclusive: for an image 64 wide, right = 64 passes and 65 is refused.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
                 UINT(rect->right) > source.width || UINT(rect->bottom) > source.height))
        return Keep(E_INVALIDARG);
    if (source.width == 0 || source.height == 0 || source.pixels.size() < size_t(source.width) * source.height)
        return Keep(E_INVALIDARG);
    return Keep(device.createTextureFromImage(source, rect, out));
}

gfx::Material ToDeviceMaterial(const Material& m)
{
    gfx::Material out;
    out.diffuse = ToDevice(m.diffuse);
    out.ambient = ToDevice(m.ambient);
    out.specular = ToDevice(m.specular);
    out.emissive = ToDevice(m.emissive);
    out.power = m.power;
    return out;
}

gfx::Light ToDeviceLight(const Light& l)
{
    gfx::Light out;
    // The cast goes by number, so both enums must give the same light type the same value.
    out.type = static_cast<gfx::LightType>(static_cast<int>(l.type));
    out.diffuse = ToDevice(l.diffuse);
    out.specular = ToDevice(l.specular);
    out.ambient = ToDevice(l.ambient);
    out.position = l.position;
    out.direction = l.direction;
    out.range = l.range;
    out.falloff = l.falloff;
    out.attenuation0 = l.attenuation0;
    out.attenuation1 = l.attenuation1;
    out.attenuation2 = l.attenuation2;
    out.theta = l.theta;
    out.phi = l.phi;
    return out;
}

std::string SceneFile(std::string_view name)
{
    return platform::DataPath(name);
}

HRESULT SceneMesh::create(gfx::Device& device, std::string_view name)
{
    // Emptied before loading, so a failed load leaves nothing to draw rather than the old mesh.
    destroy();
    gfx::MeshPtr mesh;
    HRESULT hr = gfx::LoadMeshFromX(device, SceneFile(name), &mesh);
    if (FAILED(hr))
        return hr;
    // Textures named by the file live next to it.
    std::string folder(name);
    // The cut keeps the separator: "Models\\soccer.X" gives "Models\\", and a bare texture name is
    // appended to that. A texture name that already has a separator stays as it is.
    const size_t cut = folder.find_last_of("\\/");
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    std::vector<gfx::MeshMaterial> materials = mesh->materials();
    for (gfx::MeshMaterial& m : materials)
        if (!m.textureFile.empty() && m.textureFile.find_first_of("\\/") == std::string::npos)
            m.textureFile = folder + m.textureFile;
    return createFromMesh(device, mesh, materials);
}

HRESULT SceneMesh::createFromMesh(gfx::Device& device, const gfx::MeshPtr& mesh,
                                  const std::vector<gfx::MeshMaterial>& materials)
{
    destroy();
    if (!mesh)
        return E_INVALIDARG;
    mesh_ = mesh;
    for (const gfx::MeshMaterial& m : materials) {
        materials_.push_back(m.material);
        gfx::TexturePtr texture;
        if (!m.textureFile.empty()) {
            const std::string file = SceneFile(m.textureFile);
            // A texture that does not load leaves its subset untextured, as the kit's holder does.
            if (file.empty() || FAILED(device.createTextureFromFile(file, &texture)))
                texture = nullptr;
        }
        // Pushed even when null, so textures_[i] and materials_[i] keep describing the same
        // subset.
        textures_.push_back(texture);
    }
    return S_OK;
}

void SceneMesh::destroy()
{
    mesh_ = nullptr;
    materials_.clear();
    textures_.clear();
}

HRESULT SceneMesh::render(gfx::Device& device, bool drawOpaque, bool drawAlpha) const
{
    if (!mesh_)
        return S_OK;
    const DWORD subsets = mesh_->subsetCount();
    HRESULT result = S_OK;
    // Opaque subsets go first, so that translucent ones can blend over what is already drawn.
    for (int pass = 0; pass < 2; ++pass) {
        const bool alphaPass = pass == 1;
        if ((alphaPass && !drawAlpha) || (!alphaPass && !drawOpaque))
            continue;
        for (DWORD i = 0; i < subsets; ++i) {
            // A subset without a material counts as opaque and is drawn with whatever material the
            // device has set.
            const bool translucent = i < materials_.size() && materials_[i].diffuse.a < 1.0f;
            if (translucent != alphaPass)
                continue;
            if (i < materials_.size())
                device.setMaterial(materials_[i]);
            // Setting null matters too: otherwise an untextured subset would show the previous
            // one's texture.
            device.setTexture(0, i < textures_.size() ? textures_[i] : nullptr);
            const HRESULT hr = mesh_->drawSubset(device, i);
            // A failing subset does not stop the rest; the last failure is what the caller gets.
            if (FAILED(hr))
                result = hr;
        }
    }
    return result;
}

void SetMaterialsFromDiffuse(SceneMesh& mesh)
{
    for (gfx::Material& m : mesh.materials()) {
        m.specular = m.diffuse;
        m.ambient = m.diffuse;
    }
}

gfx::D3DCOLOR FactorColour(float a)
{
    // Clamped, then rounded to nearest: 0.5 gives 127.5 + 0.5 = 128, so each channel is 0x80.
    const unsigned b = a >= 1.0f ? 255u : (a <= 0.0f ? 0u : static_cast<unsigned>(a * 255.0f + 0.5f));
    return gfx::D3DCOLOR_ARGB(b, b, b, b);
}
