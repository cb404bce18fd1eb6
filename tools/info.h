// `kiv info PATH`: what a recording file holds, as text or as JSON.
#pragma once

#include <string>

namespace kiv::tool {

// Prints the header of the recording at path; returns the exit status.
int RunInfo(const std::string& path, bool json);

// The Tavrix2 part. Returns false, printing nothing, when path is not a
// Tavrix2 data file (its header is not recognised); otherwise prints the
// header, or why it cannot be read, and sets *status to the exit status.
bool ShowTavrix2Info(const std::string& path, bool json, int* status);

}  // namespace kiv::tool
