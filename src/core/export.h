// Small helpers that keep the exports reading like their checks: each check
// that fails writes its result code and the export returns 0.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::core {

// Writes code and returns the failure value of an export.
inline int Fail(uint32_t* result, uint32_t code) {
    *result = code;
    return 0;
}

// Writes KIV_RESULT_SUCCEEDED and returns the success value of an export.
inline int Succeed(uint32_t* result) {
    *result = KIV_RESULT_SUCCEEDED;
    return 1;
}

}  // namespace kiv::core
