// Parallel rows: the one way the library shares a loop among threads. A
// loop over independent rows (or row pairs, bands, pixels: any index whose
// items touch disjoint output) hands ranges of its index to a work-stealing
// pool; the calling thread works too, and no thread waits for one that the
// scheduler has not run. Kernels see only the range they are given.
//
// The pieces are sized from what one row costs, so that every piece is
// worth handing to another thread and small enough that a thread taken off
// its core holds back little work; a loop too small to be worth sharing
// runs on the calling thread. How many threads take part follows the cores
// the process may run on (its affinity mask and its control group's CPU
// quota), the arena of an application that calls from inside one of its
// own, and the cap an application sets (SetThreadCap).
//
// Every loop has finished when the call returns. Which thread runs which
// rows is not fixed, so a body must not depend on it: results are the same
// for any split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/buffer_pool.h"

namespace kiv::common {

// ---------------------------------------------------------------- thresholds
// All the library's decisions about parallel work, in bytes of work: the
// bytes a loop reads and writes, summed over its rows.

// A loop below this many bytes runs on the calling thread: handing it out
// and waking other threads would cost more than the work.
constexpr size_t kSerialBytes = size_t{256} << 10;

// The work of one piece handed to a thread: well within a core's
// second-level cache, so a piece's rows are still cached when its next step
// reads them, and some ten pieces per thread on a full-HD frame, so a thread
// taken off its core holds back one small piece.
constexpr size_t kPieceBytes = size_t{64} << 10;

// The least rows of a piece of a loop that recomputes a few rows at each
// edge of its pieces (the fused edge-directed pass recomputes four rows of
// greens and two of colour differences): about a tenth of extra work.
constexpr int64_t kBandRows = 32;

// The bytes of one read of a frame from a file, band by band: a band that
// stays in the reading thread's cache while it is unpacked, and large
// enough that the cost of a read call is small beside the copy it makes.
constexpr size_t kReadBandBytes = size_t{128} << 10;

// The working memory of one band that a loop keeps in a core's cache while
// the band passes through all its steps: within a second-level cache.
constexpr size_t kBandBytes = size_t{512} << 10;

// Rows per band of a frame of rows rows shared out in bands, a multiple of
// `multiple` rows. A band holds about kBandRows rows, or, given the bytes of
// working memory per row, as many as fit in kBandBytes while the slots
// still get two rounds of bands each, so that a slot whose thread is taken
// off its core holds back half its share. There are as many bands as a
// whole number of rounds of the slots, so that no round of the loop runs a
// few bands while the other slots wait (at 15 slots, 1080 rows in bands of
// 32 would make 33 bands, and the third round 3 bands), and a band never
// has fewer than a quarter of kBandRows. Under SetTestPieceRows the forced
// rows (rounded up to the multiple), so that tests see many bands on small
// frames.
int64_t BandRows(int64_t rows, size_t slots, int64_t multiple = 1, size_t bytesPerRow = 0);

// ---------------------------------------------------------------- loops

namespace detail {
using PieceFn = void (*)(const void* body, int64_t first, int64_t last, size_t slot);
void RunRows(int64_t begin, int64_t end, size_t rowBytes, int64_t minRows, bool slotted, PieceFn piece,
             const void* body);
}  // namespace detail

// Runs body(first, last) over disjoint ranges that together cover
// [begin, end), each row of the range costing rowBytes bytes of work. The
// ranges may run at the same time on different threads, in any order.
template <class Body>
void ParallelRows(int64_t begin, int64_t end, size_t rowBytes, const Body& body) {
    detail::RunRows(
        begin, end, rowBytes, 1, false,
        [](const void* b, int64_t first, int64_t last, size_t) { (*static_cast<const Body*>(b))(first, last); },
        &body);
}

// The number of threads that can run pieces of one loop at the same time,
// as seen from the calling thread: per-thread working memory for a
// ParallelSlotRows loop is this many slots. The next slot loops this thread
// starts use no more slots than the last answer it got, whatever the cap
// does meanwhile.
size_t ParallelSlots();

// ---------------------------------------------------------------- threads

// The most threads any loop started from now on may use; 0 lifts the cap.
// Values above what the process may use change nothing.
void SetThreadCap(uint32_t threads);
uint32_t ThreadCap();

// Threads a loop started now on the calling thread may use: the cores of
// the process (its affinity mask), fewer where its control group's CPU
// quota allows fewer and the thread is not inside an application's own
// arena, the concurrency of such an arena, and the cap; at least 1.
size_t ThreadsForLoop();

// A loop started inside a piece of another loop runs on the piece's thread:
// the outer loop already keeps every thread busy.

// As ParallelRows, for bodies that keep working memory per thread:
// body(first, last, slot) gets a slot below the ParallelSlots() value the
// caller read before the loop, and no two ranges that run at the same time
// share a slot. A range holds at least minRows rows (fewer only when the
// whole index is shorter), for bodies with a fixed cost per range.
template <class Body>
void ParallelSlotRows(int64_t begin, int64_t end, size_t rowBytes, int64_t minRows, const Body& body) {
    detail::RunRows(
        begin, end, rowBytes, minRows, true,
        [](const void* b, int64_t first, int64_t last, size_t slot) {
            (*static_cast<const Body*>(b))(first, last, slot);
        },
        &body);
}

// Working memory of one ParallelSlotRows loop: a block per slot, taken
// before the loop for the slots ParallelSlots() gives at that moment, each
// of bytesPerSlot bytes (rounded up to 64, and 64-byte aligned), whose
// contents are whatever the last user left. With cached true the caller
// holds the global lock and the blocks are the scratch cache's slot entry,
// kept until the library is unloaded; with cached false they are a buffer
// of the pool of working buffers, this object's until it is destroyed, so
// lock-free callers never share one and a stream of frames allocates once.
// ok() is false when the memory could not be had.
class SlotBuffers {
public:
    SlotBuffers(size_t bytesPerSlot, bool cached);
    SlotBuffers(const SlotBuffers&) = delete;
    SlotBuffers& operator=(const SlotBuffers&) = delete;

    bool ok() const { return base_ != nullptr; }
    size_t slots() const { return slots_; }
    // The block of slot (below slots()).
    uint8_t* at(size_t slot) const { return base_ + slot * stride_; }

private:
    std::optional<core::PooledBuffer> pooled_;
    uint8_t* base_ = nullptr;
    size_t slots_ = 0;
    size_t stride_ = 0;
};

// Testing: when rows is above 0, every loop is shared out in ranges of that
// many rows whatever its size and its minRows, so that tests see many
// ranges, and ranges of one row, on small frames; and the ranges are handed
// out from the last to the first, so that a body that leans on the order of
// its ranges, or on what the range before left in a slot's memory, gives
// other bytes. 0 restores the normal sizing. Set it while no loop runs.
void SetTestPieceRows(int64_t rows);

}  // namespace kiv::common
