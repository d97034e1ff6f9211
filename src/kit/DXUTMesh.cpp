/*
 * Loads a mesh or adopts one already in memory, then draws it by subset. Both ways of making it
 * first clear the old contents, copy the materials out of the mesh and load one texture slot per
 * material, so subset, material and texture share an index in render.
 */
#include "kit/DXUTMesh.h"

#include "platform/DataPath.h"

#include <cstdio>

namespace {

// Keeps the trailing separator so a file name can be appended directly: "Models\\ball.X" gives
// "Models\\", and a bare "ball.X" gives an empty string.
std::string FolderOf(const std::string& dataPath)
{
    const size_t slash = dataPath.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : dataPath.substr(0, slash + 1);
}

}  // namespace

HRESULT CDXUTMesh::create(gfx::Device* device, const std::string& dataPath)
{
    if (!device)
        return E_INVALIDARG;
    // From here on a failure leaves the object empty; a null device is refused earlier and leaves
    // the old mesh in place.
    destroy();
    const std::string path = platform::DataPath(dataPath);
    if (path.empty())
        return E_FAIL;
    gfx::MeshPtr mesh;
    std::string error;
    const HRESULT hr = gfx::LoadMeshFromX(*device, path, &mesh, &error);
    if (FAILED(hr)) {
        std::fprintf(stderr, "mesh %s: %s\n", dataPath.c_str(), error.c_str());
        return hr;
    }
    mName = dataPath;
    mMesh = mesh;
    for (const auto& m : mMesh->materials())
        mMaterials.push_back(m.material);
    loadTextures(device, FolderOf(dataPath));
    return S_OK;
}

HRESULT CDXUTMesh::createFromMesh(gfx::Device* device, const gfx::MeshPtr& mesh)
{
    if (!device || !mesh)
        return E_INVALIDARG;
    destroy();
    mMesh = mesh;
    for (const auto& m : mMesh->materials())
        mMaterials.push_back(m.material);
    loadTextures(device, std::string());
    return S_OK;
}

void CDXUTMesh::loadTextures(gfx::Device* device, const std::string& folder)
{
    // Sized up front so a material without a usable texture keeps a null slot and later indices
    // don't shift.
    mTextures.assign(mMaterials.size(), nullptr);
    const auto& source = mMesh->materials();
    for (size_t i = 0; i < source.size(); ++i) {
        const std::string& file = source[i].textureFile;
        if (file.empty())
            continue;
        // Beside the mesh first, then as named from the data folder.
        std::string path = platform::DataPath(folder + file);
        gfx::TexturePtr texture;
        if (path.empty() || FAILED(device->createTextureFromFile(path, &texture))) {
            path = platform::DataPath(file);
            if (path.empty() || FAILED(device->createTextureFromFile(path, &texture)))
                texture.reset();
        }
        mTextures[i] = texture;
    }
}

HRESULT CDXUTMesh::render(gfx::Device* device, bool drawOpaqueSubsets, bool drawAlphaSubsets)
{
    if (!device || !mMesh)
        return E_INVALIDARG;
    const DWORD subsets = mMesh->subsetCount();
    HRESULT result = S_OK;
    for (int pass = 0; pass < 2; ++pass) {
        const bool alphaPass = pass == 1;
        if ((alphaPass && !drawAlphaSubsets) || (!alphaPass && !drawOpaqueSubsets))
            continue;
        for (DWORD i = 0; i < subsets; ++i) {
            // A subset without a material counts as opaque; with diffuse alpha 0.5 it waits for
            // the second pass, to be drawn over the opaque ones.
            const bool opaque = i >= mMaterials.size() || mMaterials[i].diffuse.a >= 1.0f;
            if (opaque == alphaPass)
                continue;
            if (mUseMaterials && i < mMaterials.size()) {
                device->setMaterial(mMaterials[i]);
                device->setTexture(0, i < mTextures.size() ? mTextures[i] : nullptr);
            }
            const HRESULT hr = mMesh->drawSubset(*device, i);
            // One failed subset doesn't stop the rest; the last failure is what the caller gets.
            if (FAILED(hr))
                result = hr;
        }
    }
    return result;
}

void CDXUTMesh::destroy()
{
    mMesh.reset();
    mMaterials.clear();
    mTextures.clear();
    mName.clear();
}
