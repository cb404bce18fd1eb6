/*
 * Ensures initialisation, empties the scratch cache, then rebuilds the bitmap header block, in
 * that order.
 */
#include "support/library_state.h"

#include "core/scratch_cache.h"
#include "still/bitmap_header.h"
#include "support/test_files.h"

namespace kiv::test {

void EmptyScratchCache() {
    EnsureInit();
    kiv::core::ReleaseScratchCache();
    kiv::still::BuildBitmapHeaderBlock();
}

}  // namespace kiv::test
