#include "support/library_state.h"

#include "core/scratch_cache.h"
#include "support/test_files.h"

namespace kiv::test {

void EmptyScratchCache() {
    EnsureInit();
    kiv::core::ReleaseScratchCache();
    kiv::core::BuildBitmapHeaderBlock();
}

}  // namespace kiv::test
