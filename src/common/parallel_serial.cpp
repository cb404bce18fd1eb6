// Parallel rows on the calling thread alone, for builds without a thread
// pool: every loop runs in order on the caller's thread. The results are
// those of any parallel split, since a loop's rows are independent.
#include <algorithm>

#include "common/parallel.h"

namespace kiv::common {
namespace {

int64_t g_testPieceRows = 0;

}  // namespace

size_t ParallelSlots() { return 1; }

void SetTestPieceRows(int64_t rows) { g_testPieceRows = rows > 0 ? rows : 0; }

namespace detail {

void RunRows(int64_t begin, int64_t end, size_t, int64_t, PieceFn piece, const void* body) {
    if (end <= begin) return;
    // Tests still see a loop cut into ranges, the last first.
    const int64_t per = g_testPieceRows > 0 ? g_testPieceRows : end - begin;
    const int64_t pieces = std::max<int64_t>((end - begin) / per, 1);
    const int64_t base = (end - begin) / pieces, extra = (end - begin) % pieces;
    for (int64_t p = pieces - 1; p >= 0; --p) {
        const int64_t first = begin + p * base + std::min(p, extra);
        piece(body, first, first + base + (p < extra ? 1 : 0), 0);
    }
}

}  // namespace detail
}  // namespace kiv::common
