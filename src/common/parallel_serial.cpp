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

void RunRows(int64_t begin, int64_t end, size_t, int64_t minRows, PieceFn piece, const void* body) {
    if (end <= begin) return;
    // Tests still see a loop cut into ranges, one after the other.
    const int64_t per = g_testPieceRows > 0 ? std::max(g_testPieceRows, std::max<int64_t>(minRows, 1)) : end - begin;
    const int64_t pieces = std::max<int64_t>((end - begin) / per, 1);
    const int64_t base = (end - begin) / pieces, extra = (end - begin) % pieces;
    for (int64_t p = 0, first = begin; p < pieces; ++p) {
        const int64_t last = first + base + (p < extra ? 1 : 0);
        piece(body, first, last, 0);
        first = last;
    }
}

}  // namespace detail
}  // namespace kiv::common
