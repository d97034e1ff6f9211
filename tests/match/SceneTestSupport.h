#pragma once

// Shared pieces of the scene tests: hooks that hand the court geometry's build and release
// to an arena, a controllable kit time, and readers for court buffers.

#include "MatchTestSupport.h"

#include "gfx/RecordingDevice.h"
#include "match/ArenaScene.h"
#include "match/BallRenderer.h"
#include "match/PaddleRenderer.h"
#include "match/RenderSnapshot.h"

#include "platform/DataPath.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <vector>

class SceneHooks : public TestHooks {
public:
    ArenaScene* arena = nullptr;
    bool screenCurrent = true;
    double now = 100.0;

    void releaseCourtGeometry() override
    {
        if (arena)
            arena->releaseCourtGeometry();
    }
    void buildCourtGeometry() override
    {
        ++courtBuilds;
        if (arena)
            arena->buildCourtGeometry();
    }
    bool matchScreenCurrent() override { return screenCurrent; }
    double absoluteTime() override { return now; }
};

// The kit time the serve indicator reads, driven by the test.
inline double gSceneTestTime = 0.0;
inline double SceneTestTime() { return gSceneTestTime; }

inline std::vector<CourtVertex> ReadVertices(const gfx::VertexBufferPtr& vb)
{
    std::vector<CourtVertex> out;
    if (!vb)
        return out;
    out.resize(vb->size() / sizeof(CourtVertex));
    std::memcpy(out.data(), vb->bytes(), out.size() * sizeof(CourtVertex));
    return out;
}

inline std::vector<uint16_t> ReadIndices(const gfx::IndexBufferPtr& ib)
{
    if (!ib)
        return {};
    return std::vector<uint16_t>(ib->indices(), ib->indices() + ib->count());
}

// The scene tests read the generated data files (build/bin). When the environment names no
// data folder that holds them, the working folder or the bin folder beside the tests is used.
inline void EnsureSceneDataDir()
{
    namespace fs = std::filesystem;
    if (fs::exists(platform::DataPath("Models\\soccer.X")))
        return;
    std::error_code ec;
    const fs::path candidates[] = {fs::current_path(ec), fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin"};
    for (const fs::path& dir : candidates)
        if (fs::exists(dir / "Models" / "soccer.X")) {
            setenv("KORVANA_DATA_DIR", dir.c_str(), 1);
            return;
        }
}

// Sets a data folder for the test's lifetime and puts the previous one back.
class DataDirOverride {
public:
    explicit DataDirOverride(const std::string& dir)
    {
        EnsureSceneDataDir();
        const char* old = std::getenv("KORVANA_DATA_DIR");
        had_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("KORVANA_DATA_DIR", dir.c_str(), 1);
    }
    ~DataDirOverride()
    {
        if (had_)
            setenv("KORVANA_DATA_DIR", old_.c_str(), 1);
        else
            unsetenv("KORVANA_DATA_DIR");
    }

private:
    bool had_ = false;
    std::string old_;
};

// A copy of the data folder's scene files (as links) without the named ones.
inline std::string DataFolderWithout(const std::string& name, const std::vector<std::string>& missing)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(platform::DataDir());
    const fs::path dir = fs::temp_directory_path() / ("korvana_scene_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    for (const char* sub : {"Models", "Art"}) {
        fs::create_directories(dir / sub);
        for (const auto& entry : fs::directory_iterator(base / sub)) {
            const std::string rel = std::string(sub) + "/" + entry.path().filename().string();
            bool skip = false;
            for (const std::string& m : missing)
                skip = skip || m == rel;
            if (!skip)
                fs::create_symlink(entry.path(), dir / rel);
        }
    }
    return dir.string();
}
