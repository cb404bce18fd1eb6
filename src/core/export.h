// How every export is written, in the order of its steps:
//
//   if (!core::EnterExport(result)) return 0;     // initialised check, result 1
//   if (frame == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
//   core::LockGuard lock(result);                 // the lock step
//   if (!lock.held()) return 0;
//   ...
//   return core::Succeed(result);
//
// and a narrow (A) export, after its own checks, hands its path to its wide
// twin with core::ForwardWide. Exports that the interface exempts from the
// initialised check or the lock leave those steps out; those that can do
// file or memory work begin with core::BeginExport instead.
#pragma once

#include <cstdint>

#include "core/global_lock.h"
#include "core/lifecycle.h"
#include "core/wide_path.h"
#include "kiv.h"
#include "platform/platform.h"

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

// The first step of every export that can do file or memory work: the
// calling thread's system error record is cleared, so that what
// KIV_GetSystemError reports after a failure is that call's cause and never
// an earlier one's.
inline void BeginExport() { os::ClearSystemError(); }

// The first step of an export that checks the initialised state: false with
// result 2 before KIV_Init has completed; otherwise result 1, which a call
// that succeeds need not write again, and true.
inline bool EnterExport(uint32_t* result) {
    BeginExport();
    if (!IsInitialised()) {
        *result = KIV_RESULT_NOT_INITIALIZED;
        return false;
    }
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

// A narrow export's hand-over: its path converted from the system's narrow
// encoding into 256 wide characters, and wide(converted path) called, whose
// return value (and result) is the export's. A path that cannot be
// converted gives failCode: KIV_RESULT_PATH_CONVERSION, except for the one
// export that reports KIV_RESULT_READ_ERROR.
template <class Wide>
int ForwardWide(const char* path, uint32_t* result, Wide&& wide, uint32_t failCode = KIV_RESULT_PATH_CONVERSION) {
    BeginExport();
    const WidePath converted(path);
    if (!converted.ok()) return Fail(result, failCode);
    return static_cast<int>(wide(converted.get()));
}

}  // namespace kiv::core
