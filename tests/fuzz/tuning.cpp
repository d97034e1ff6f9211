// The sound tuning file: read from a file as the sound manager reads it.
#include "framework/SoundManager.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/korvana-fuzz-tuning-" + std::to_string(::getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    LoadSpinTuning(path);
    std::remove(path.c_str());
    return 0;
}
