// .X meshes: the reader and the mesh built from what it read, on the recording device.
#include "gfx/Mesh.h"
#include "gfx/RecordingDevice.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static gfx::RecordingDevice* device = new gfx::RecordingDevice;
    gfx::MeshPtr mesh;
    std::string error;
    gfx::LoadMeshFromXMemory(*device, reinterpret_cast<const char*>(data), size, "fuzz.X", &mesh, &error);
    if (mesh)
        for (DWORD s = 0; s < mesh->subsetCount() && s < 8; ++s)
            mesh->drawSubset(*device, s);
    device->clearCalls();
    return 0;
}
