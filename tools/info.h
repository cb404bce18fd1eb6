// `kiv info PATH`: what a recording file holds, as text or as JSON.
#pragma once

#include <string>

namespace kiv::tool {

// Prints the header of the recording at path; returns the exit status or
// throws ToolError.
int RunInfo(const std::string& path, bool json);

// The Tavrix2 part. Returns false, printing nothing, when path is not a
// Tavrix2 data file (its header is not recognised); otherwise prints the
// header and returns true. Throws ToolError when the file cannot be read.
bool ShowTavrix2Info(const std::string& path, bool json);

}  // namespace kiv::tool
