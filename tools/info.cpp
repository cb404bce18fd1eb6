// `kiv info PATH` without a geometry: a Tavrix2 data file shows its
// header; anything else is refused with the reason.
#include "info.h"

#include <filesystem>

#include "tool_common.h"

namespace kiv::tool {

int RunInfo(const std::string& path, bool json) {
    // The library would read the header of another file of the series.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(path), ec)) throw ToolError(kExitInput, path + ": cannot be opened: no such file");
    if (std::filesystem::is_directory(std::filesystem::path(path), ec)) {
        throw ToolError(kExitInput, path + ": cannot be opened: it is a directory");
    }
    if (ShowTavrix2Info(path, json)) return kExitOk;
    // Headerless frame files can be described only with their geometry.
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".mraw" || ext == ".raw" || ext == ".raw16") {
        throw ToolError(kExitUsage, path + ": an MRAW or RAW file records no geometry: give --width and --height (and --bit-depth)");
    }
    throw ToolError(kExitInput, path + ": not a Tavrix2 data file (for an MRAW or RAW file give --width and --height)");
}

}  // namespace kiv::tool
