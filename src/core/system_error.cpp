// The export that tells what the system said when the calling thread's last
// failed system call failed.
#include "core/export.h"
#include "kiv.h"
#include "platform/platform.h"

extern "C" KIV_API int KIV_CALL KIV_GetSystemError(int32_t* errorNumber, uint32_t* operation, uint32_t* result) {
    if (result == nullptr) return 0;
    if (errorNumber == nullptr || operation == nullptr) return kiv::core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    // Read, never cleared: asking twice gives the same answer.
    const kiv::os::SystemError e = kiv::os::LastSystemError();
    *errorNumber = e.number;
    *operation = static_cast<uint32_t>(e.operation);
    return kiv::core::Succeed(result);
}
