// Parallel rows on oneTBB's work-stealing pool. A loop is cut into pieces
// of about kPieceBytes; the pieces are spread by recursive halving, idle
// threads steal halves that a busy or descheduled thread has not started,
// and the calling thread runs pieces until the last one is done. The pool
// is the process's one oneTBB pool, shared with an application that uses
// oneTBB itself; its workers sleep when there is nothing to do. The library
// keeps no arena of its own, so nothing of it stands in the way of an
// application's blocking termination of oneTBB.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>

#include "common/parallel.h"
#include "core/scratch_cache.h"
#include "platform/platform.h"

namespace kiv::common {
namespace {

using PieceFnRef = detail::PieceFn;

std::atomic<int64_t> g_testPieceRows{0};

// True on a thread while it runs a piece of a shared loop (a per-thread
// word of the platform's, as every per-thread value of the library is).
bool InPiece() { return os::GetThreadWord(os::ThreadWord::InPiece) != 0; }

// Runs piece on this thread, marked as inside a piece.
void RunPiece(PieceFnRef piece, const void* body, int64_t first, int64_t last, size_t slot) {
    const bool outer = InPiece();
    os::SetThreadWord(os::ThreadWord::InPiece, 1);
    piece(body, first, last, slot);
    os::SetThreadWord(os::ThreadWord::InPiece, outer ? 1 : 0);
}

// The slot blocks of callers under the global lock.
core::ScratchEntry g_slotEntry;

// The most threads a loop may use, as the application set it (0: no cap).
std::atomic<uint32_t> g_threadCap{0};

// The last ParallelSlots() answer on this thread (0: none yet): a loop
// with per-slot memory that this thread starts uses no more threads than
// that, even when the cap was raised between the two.
size_t SlotsRead() { return static_cast<size_t>(os::GetThreadWord(os::ThreadWord::LoopSlots)); }

// oneTBB sizes its pool from the process's affinity mask, but not from a
// control group's CPU quota: where the quota allows fewer cores, a loop
// started outside an application's arena is run by that many threads, so
// the quota's throttling never stops a thread in the middle of a piece.
// Read once: the files it comes from are not read again for every loop.
uint32_t QuotaThreads() {
    static const uint32_t quota = os::CpuQuotaCores();
    return quota;
}

// True when the calling thread runs inside an arena that the application
// made with a concurrency of its own: a loop started there stays in it and
// takes no more threads than it has. The process's implicit arena, and an
// arena of its default size, count as outside.
bool InApplicationArena(int concurrency) { return concurrency != oneapi::tbb::info::default_concurrency(); }

// Threads that a loop started now on this thread may use: the arena it
// runs in, the quota outside an application's arena, and the cap.
size_t LoopThreads() {
    const int arena = oneapi::tbb::this_task_arena::max_concurrency();
    size_t n = arena > 1 ? static_cast<size_t>(arena) : 1;
    const uint32_t quota = QuotaThreads();
    if (quota != 0 && quota < n && !InApplicationArena(arena)) n = quota;
    const uint32_t cap = g_threadCap.load(std::memory_order_relaxed);
    if (cap != 0 && cap < n) n = cap;
    return n;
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
    const size_t slots = LoopThreads();
    os::SetThreadWord(os::ThreadWord::LoopSlots, slots);
    return slots;
}

int64_t BandRows(int64_t rows, size_t slots, int64_t multiple, size_t bytesPerRow) {
    const int64_t m = std::max<int64_t>(multiple, 1);
    const auto roundUp = [m](int64_t v) { return (v + m - 1) / m * m; };
    const int64_t forced = g_testPieceRows.load(std::memory_order_relaxed);
    if (forced > 0) return roundUp(forced);
    const int64_t n = static_cast<int64_t>(std::max<size_t>(slots, 1));
    int64_t target = kBandRows;
    if (bytesPerRow != 0) {
        const auto fit = static_cast<int64_t>(kBandBytes / bytesPerRow);
        target = std::max(target, std::min(fit, rows / (2 * n)));
    }
    const int64_t rounds = (rows + n * target - 1) / (n * target);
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
        pooled_.emplace(need);
        block = static_cast<uint8_t*>(pooled_->get());
    }
    if (block == nullptr) return;
    const auto at = reinterpret_cast<uintptr_t>(block);
    base_ = block + ((64 - at % 64) % 64);
}

void SetThreadCap(uint32_t threads) { g_threadCap.store(threads, std::memory_order_relaxed); }

uint32_t ThreadCap() { return g_threadCap.load(std::memory_order_relaxed); }

size_t ThreadsForLoop() { return LoopThreads(); }

void SetTestPieceRows(int64_t rows) { g_testPieceRows.store(rows > 0 ? rows : 0, std::memory_order_relaxed); }

namespace detail {

void RunRows(int64_t begin, int64_t end, size_t rowBytes, int64_t minRows, bool slotted, PieceFn piece,
             const void* body) {
    if (end <= begin) return;
    const int64_t rows = end - begin;
    const int64_t forced = g_testPieceRows.load(std::memory_order_relaxed);
    const int64_t per = PieceRows(rows, rowBytes, minRows, forced);
    const int64_t pieces = per == 0 ? 1 : rows / per;
    size_t threads = LoopThreads();
    if (slotted) {
        const size_t read = SlotsRead();
        if (read != 0 && read < threads) threads = read;
    }
    if (pieces <= 1 || InPiece()) {
        // A loop inside a piece runs on the piece's thread, in the slot of
        // its own caller's memory.
        RunPiece(piece, body, begin, end, 0);
        return;
    }
    // Piece p covers rows / pieces rows, the first rows % pieces one more;
    // tests take them last first.
    const int64_t base = rows / pieces, extra = rows % pieces;
    const bool reversed = forced > 0;
    const auto runPiece = [&](int64_t i, size_t slot) {
        const int64_t p = reversed ? pieces - 1 - i : i;
        const int64_t first = begin + p * base + std::min(p, extra);
        RunPiece(piece, body, first, first + base + (p < extra ? 1 : 0), slot);
    };
    if (threads <= 1) {
        // One thread: the pieces one after the other on the calling thread.
        for (int64_t i = 0; i < pieces; ++i) runPiece(i, 0);
        return;
    }
    KeepPoolLoaded();
    const int arena = oneapi::tbb::this_task_arena::max_concurrency();
    // Isolated: while this thread waits for its pieces it runs only pieces
    // of this loop, never an unrelated task that could call the library
    // again on this thread and reuse its working memory.
    if (threads >= static_cast<size_t>(arena)) {
        // Every thread of the arena may take part: the pieces are spread by
        // recursive halving, and the slot of a piece is its thread's slot
        // in the arena, which no other thread of the arena has meanwhile.
        oneapi::tbb::this_task_arena::isolate([&] {
            oneapi::tbb::parallel_for(
                oneapi::tbb::blocked_range<int64_t>(0, pieces, 1),
                [&](const oneapi::tbb::blocked_range<int64_t>& r) {
                    const int index = oneapi::tbb::this_task_arena::current_thread_index();
                    const size_t slot = index > 0 ? static_cast<size_t>(index) : 0;
                    for (int64_t i = r.begin(); i != r.end(); ++i) runPiece(i, slot);
                },
                oneapi::tbb::simple_partitioner());
        });
        return;
    }
    // Fewer threads than the arena has: as many lanes as threads, each one
    // task that takes the next piece not yet taken until none is left, so
    // that at most that many threads run the loop, and a lane whose thread
    // is slow leaves its pieces to the others. A lane's number is its slot:
    // no two lanes run at once on one thread, nor share a number. No arena
    // of the library's own is made or kept for this.
    std::atomic<int64_t> next{0};
    const auto lanes = static_cast<int64_t>(std::min<size_t>(threads, static_cast<size_t>(pieces)));
    oneapi::tbb::this_task_arena::isolate([&] {
        oneapi::tbb::parallel_for(
            oneapi::tbb::blocked_range<int64_t>(0, lanes, 1),
            [&](const oneapi::tbb::blocked_range<int64_t>& r) {
                for (int64_t lane = r.begin(); lane != r.end(); ++lane) {
                    for (int64_t i = next.fetch_add(1, std::memory_order_relaxed); i < pieces;
                         i = next.fetch_add(1, std::memory_order_relaxed)) {
                        runPiece(i, static_cast<size_t>(lane));
                    }
                }
            },
            oneapi::tbb::simple_partitioner());
    });
}

}  // namespace detail
}  // namespace kiv::common
