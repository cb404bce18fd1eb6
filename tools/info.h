// `kiv info PATH`: what a recording file holds, as text or as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tool_common.h"

namespace kiv::tool {

// Prints the header of the recording at path; returns the exit status or
// throws ToolError.
int RunInfo(const std::string& path, bool json);

// The Tavrix2 part. Returns false, printing nothing, when path is not a
// Tavrix2 data file (its header is not recognised); otherwise prints the
// header and returns true. Throws ToolError when the file cannot be read.
bool ShowTavrix2Info(const std::string& path, bool json);

// What `kiv info --json` prints: for a Tavrix2 data file (false, filling
// nothing, when path is not one), and for a headerless frame file under a
// resolved geometry.
bool Tavrix2Json(const std::string& path, nlohmann::ordered_json* out);
nlohmann::ordered_json FrameFileJson(const std::string& path, const Geometry& g, const FileLayout& layout);

}  // namespace kiv::tool
