// Parallel rows on oneTBB's work-stealing pool. A loop is cut into pieces
// of about kPieceBytes; the pieces are spread by recursive halving, idle
// threads steal halves that a busy or descheduled thread has not started,
// and the calling thread runs pieces until the last one is done. The pool
// is the process's one oneTBB pool, shared with an application that uses
// oneTBB itself; its workers sleep when there is nothing to do.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "common/parallel.h"
#include "core/scratch_cache.h"
#include "platform/platform.h"

namespace kiv::common {
namespace {

using PieceFnRef = detail::PieceFn;

std::atomic<int64_t> g_testPieceRows{0};

// True on a thread while it runs a piece of a shared loop.
thread_local bool t_inPiece = false;

// Runs piece on this thread, marked as inside a piece.
void RunPiece(PieceFnRef piece, const void* body, int64_t first, int64_t last, size_t slot) {
    const bool outer = t_inPiece;
    t_inPiece = true;
    piece(body, first, last, slot);
    t_inPiece = outer;
}

// The slot blocks of callers under the global lock.
core::ScratchEntry g_slotEntry;

// oneTBB sizes its pool from the process's affinity mask, but not from a
// control group's CPU quota: where the quota allows fewer cores, the loops
// run in an arena of that many slots, so the quota's throttling never
// stops a thread in the middle of a piece. Built on first use and kept
// until the process ends (never destroyed: other libraries' static
// destructors may still run loops). Null when the quota is no tighter.
oneapi::tbb::task_arena* QuotaArena() {
    static oneapi::tbb::task_arena* const arena = []() -> oneapi::tbb::task_arena* {
        const uint32_t quota = os::CpuQuotaCores();
        const int cores = oneapi::tbb::info::default_concurrency();
        if (quota == 0 || static_cast<int>(quota) >= cores) return nullptr;
        return new oneapi::tbb::task_arena(static_cast<int>(quota));
    }();
    return arena;
}

// The pool's workers outlive every loop: they wind down after the call that
// woke them has returned. Where oneTBB came into the process with this
// library, unloading the library would take oneTBB with it while they still
// run, so it is kept loaded for the life of the process from the first
// shared loop on.
void KeepPoolLoaded() {
    static const bool kept = os::KeepLibraryLoaded(KIV_TBB_LIBRARY);
    static_cast<void>(kept);
}

// Rows per piece, or 0 when the loop runs on the calling thread.
int64_t PieceRows(int64_t rows, size_t rowBytes, int64_t minRows, int64_t forced) {
    if (forced > 0) return forced;
    const int64_t least = std::max<int64_t>(minRows, 1);
    const size_t cost = std::max<size_t>(rowBytes, 1);
    if (static_cast<uint64_t>(rows) < (kSerialBytes + cost - 1) / cost) return 0;
    return std::max(static_cast<int64_t>((kPieceBytes + cost - 1) / cost), least);
}

}  // namespace

size_t ParallelSlots() {
    oneapi::tbb::task_arena* arena = QuotaArena();
    const int n = arena != nullptr ? arena->max_concurrency() : oneapi::tbb::this_task_arena::max_concurrency();
    return n > 1 ? static_cast<size_t>(n) : 1;
}

int64_t BandRows(int64_t rows, size_t slots, int64_t multiple) {
    const int64_t m = std::max<int64_t>(multiple, 1);
    const auto roundUp = [m](int64_t v) { return (v + m - 1) / m * m; };
    const int64_t forced = g_testPieceRows.load(std::memory_order_relaxed);
    if (forced > 0) return roundUp(forced);
    const int64_t n = static_cast<int64_t>(std::max<size_t>(slots, 1));
    const int64_t rounds = (rows + n * kBandRows - 1) / (n * kBandRows);
    const int64_t bands = std::max<int64_t>(rounds * n, 1);
    return roundUp(std::max<int64_t>(kBandRows / 4, (rows + bands - 1) / bands));
}

SlotBuffers::SlotBuffers(size_t bytesPerSlot, bool cached) {
    slots_ = ParallelSlots();
    stride_ = (std::max<size_t>(bytesPerSlot, 1) + 63) / 64 * 64;
    const size_t need = slots_ * stride_ + 64;
    uint8_t* block;
    if (cached) {
        block = g_slotEntry.Grow(need);
    } else {
        thread_local std::unique_ptr<uint8_t[]> own;
        thread_local size_t capacity = 0;
        if (capacity < need) {
            own.reset(new (std::nothrow) uint8_t[need]);
            capacity = own ? need : 0;
        }
        block = own.get();
    }
    if (block == nullptr) return;
    const auto at = reinterpret_cast<uintptr_t>(block);
    base_ = block + ((64 - at % 64) % 64);
}

void SetTestPieceRows(int64_t rows) { g_testPieceRows.store(rows > 0 ? rows : 0, std::memory_order_relaxed); }

namespace detail {

void RunRows(int64_t begin, int64_t end, size_t rowBytes, int64_t minRows, PieceFn piece, const void* body) {
    if (end <= begin) return;
    const int64_t rows = end - begin;
    const int64_t forced = g_testPieceRows.load(std::memory_order_relaxed);
    const int64_t per = PieceRows(rows, rowBytes, minRows, forced);
    const int64_t pieces = per == 0 ? 1 : rows / per;
    if (pieces <= 1 || t_inPiece) {
        // A loop inside a piece runs on the piece's thread, in the slot of
        // its own caller's memory.
        RunPiece(piece, body, begin, end, 0);
        return;
    }
    KeepPoolLoaded();
    // Piece p covers rows / pieces rows, the first rows % pieces one more;
    // tests take them last first.
    const int64_t base = rows / pieces, extra = rows % pieces;
    const bool reversed = forced > 0;
    const auto run = [&] {
        // Isolated: while this thread waits for its pieces it runs only
        // pieces of this loop, never an unrelated task that could call the
        // library again on this thread and reuse its working memory.
        oneapi::tbb::this_task_arena::isolate([&] {
            oneapi::tbb::parallel_for(
                oneapi::tbb::blocked_range<int64_t>(0, pieces, 1),
                [&](const oneapi::tbb::blocked_range<int64_t>& r) {
                    // The slot of this thread in the arena: no other thread
                    // of the arena has it while this piece runs.
                    const int index = oneapi::tbb::this_task_arena::current_thread_index();
                    const size_t slot = index > 0 ? static_cast<size_t>(index) : 0;
                    for (int64_t i = r.begin(); i != r.end(); ++i) {
                        const int64_t p = reversed ? pieces - 1 - i : i;
                        const int64_t first = begin + p * base + std::min(p, extra);
                        RunPiece(piece, body, first, first + base + (p < extra ? 1 : 0), slot);
                    }
                },
                oneapi::tbb::simple_partitioner());
        });
    };
    if (oneapi::tbb::task_arena* arena = QuotaArena()) arena->execute(run);
    else run();
}

}  // namespace detail
}  // namespace kiv::common
