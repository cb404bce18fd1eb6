#include "support/library_state.h"

#include "frame/scratch_cache.h"
#include "support/test_files.h"

namespace kiv::test {

void EmptyScratchCache() {
    EnsureInit();
    kiv::frame::ReleaseScratchCache();
    kiv::frame::BuildBitmapHeaderBlock();
}

}  // namespace kiv::test
