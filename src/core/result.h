// Result codes as plain constants for the library's own code, and their
// descriptions in words for tools and messages.
#pragma once

#include <cstdint>

namespace kiv::core {

// A short description of a result code, e.g. "file cannot be written".
// Unknown codes give "unknown result code".
const char* ResultText(uint32_t code);

// The symbolic name of a result code, e.g. "KIV_RESULT_FILE_ERROR".
const char* ResultName(uint32_t code);

}  // namespace kiv::core
