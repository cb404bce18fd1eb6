// The exports that cap the threads of the library's loops, for hosts that
// do not link the thread pool themselves.
#include "common/parallel.h"
#include "core/export.h"
#include "kiv.h"

extern "C" KIV_API int KIV_CALL KIV_SetMaxThreads(uint32_t maxThreads, uint32_t* result) {
    if (result == nullptr) return 0;
    kiv::common::SetThreadCap(maxThreads);
    return kiv::core::Succeed(result);
}

extern "C" KIV_API int KIV_CALL KIV_GetMaxThreads(uint32_t* maxThreads, uint32_t* threads, uint32_t* result) {
    if (result == nullptr) return 0;
    if (maxThreads == nullptr || threads == nullptr) return kiv::core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    *maxThreads = kiv::common::ThreadCap();
    const size_t now = kiv::common::ThreadsForLoop();
    *threads = now > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(now);
    return kiv::core::Succeed(result);
}
