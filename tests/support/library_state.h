// Puts process-wide library state back where a fresh process has it, for
// tests whose checks depend on it (commit counts of the grow-only scratch
// cache), so that they pass in any order within one test process.
#pragma once

namespace kiv::test {

// Releases every scratch cache entry and rebuilds the bitmap header block
// that KIV_Init made: the next call that needs a buffer commits it afresh.
// Call with the library initialised and no writer open.
void EmptyScratchCache();

}  // namespace kiv::test
