#include "core/lifecycle.h"

#include <atomic>

#include "colour/dispatch.h"
#include "core/result.h"
#include "core/scratch_cache.h"
#include "kiv.h"
#include "platform/platform.h"

namespace kiv::core {
namespace {

// 0: not initialised; 1: KIV_Init running; 2: initialised. The first
// KIV_Init moves 0 to 1 atomically, so two first calls cannot both succeed,
// and only reaches 2 after the dispatch table is complete.
enum : uint32_t { kNotInitialised = 0, kInitialising = 1, kInitialised = 2 };
std::atomic<uint32_t> g_state{kNotInitialised};

}  // namespace

void ProcessAttach() { os::GlobalLockCreate(); }

void ProcessDetach() {
    ReleaseScratchCache();
    os::GlobalLockDestroy();
}

bool IsInitialised() { return g_state.load(std::memory_order_acquire) == kInitialised; }

}  // namespace kiv::core

extern "C" KIV_API int KIV_CALL KIV_Init(uint32_t* result) {
    using namespace kiv::core;
    uint32_t expected = kNotInitialised;
    if (!g_state.compare_exchange_strong(expected, kInitialising, std::memory_order_acq_rel)) {
        *result = KIV_RESULT_ALREADY_INITIALIZED;
        return 0;
    }
    BuildBitmapHeaderBlock();
    kiv::colour::ProbeProcessor();
    kiv::colour::FillDispatchTable();
    g_state.store(kInitialised, std::memory_order_release);
    *result = KIV_RESULT_SUCCEEDED;
    return 1;
}
