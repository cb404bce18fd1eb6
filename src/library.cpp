// The library's top: what happens when it is loaded and unloaded, and
// KIV_Init, which fills every kernel table (kernel_tables.cpp) before the
// library counts as initialised. It knows every floor beneath it; no folder
// includes anything from here.
#include "core/buffer_pool.h"
#include "core/export.h"
#include "core/lifecycle.h"
#include "core/scratch_cache.h"
#include "kernel_tables.h"
#include "kiv.h"
#include "platform/library_entry.h"
#include "platform/platform.h"
#include "still/bitmap_header.h"

namespace kiv::os {

// Load: the global lock. Without it every locked export later reports that
// the library is not initialised.
void OnLibraryLoad() { GlobalLockCreate(); }

// Unload: every scratch entry (the bitmap header block among them) and
// every kept working buffer is released and the lock closed. Sequence
// writers that are still open are not finished: nothing is written to disk
// at unload. The library keeps nothing per thread that would hold it in the
// process, so a later load starts afresh: loaded, not initialised.
void OnLibraryUnload() {
    core::ReleaseScratchCache();
    core::ReleaseBufferPool();
    GlobalLockDestroy();
    ReleaseThreadWords();
}

}  // namespace kiv::os

extern "C" KIV_API int KIV_CALL KIV_Init(uint32_t* result) {
    using namespace kiv;
    core::BeginExport();
    if (!core::BeginInitialising()) return core::Fail(result, KIV_RESULT_ALREADY_INITIALIZED);
    still::BuildBitmapHeaderBlock();
    FillKernelTables();
    core::FinishInitialising();
    return core::Succeed(result);
}
