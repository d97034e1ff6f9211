// The settings file: its parser, and a merge of the parsed values back into text.
#include "platform/SettingsFile.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto values = platform::SettingsFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string text = platform::SettingsFile::Format(values);
    platform::SettingsFile::Parse(text);
    return 0;
}
