#include "info.h"

#include <cstdio>

namespace kiv::tool {

int RunInfo(const std::string& path, bool json) {
    int status = 1;
    if (ShowTavrix2Info(path, json, &status)) return status;
    std::fprintf(stderr, "kiv info: %s is not a recording kiv recognises (for an MRAW or RAW file give --width and --height)\n",
                 path.c_str());
    return 1;
}

}  // namespace kiv::tool
