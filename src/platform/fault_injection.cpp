/*
 * Keeps process-wide atomic state for two independent switches: Hit numbers operations against the
 * target FailNth sets, while ShortPiece caps write sizes once ShortWrites is on.
 */
#include "platform/fault_injection.h"

#include <atomic>
#include <cerrno>

namespace kiv::os::fault {
namespace {

std::atomic<uint64_t> g_target{0};  // 0: disarmed
std::atomic<uint64_t> g_count{0};
std::atomic<bool> g_sticky{false};
std::atomic<bool> g_fired{false};
std::atomic<bool> g_short{false};
std::atomic<uint32_t> g_piece{0};

constexpr size_t kPieces[] = {1, 4099, 3, 65537, 7, 511, 12289};

}  // namespace

void FailNth(uint64_t n, bool sticky) {
    // Zeroing the target first makes Hit return early, uncounted, during the reset; the new target
    // goes in last.
    g_target.store(0);
    g_count.store(0);
    g_fired.store(false);
    g_sticky.store(sticky);
    g_target.store(n);
}

uint64_t Counted() { return g_count.load(); }

bool Fired() { return g_fired.load(); }

bool Hit() {
    const uint64_t target = g_target.load(std::memory_order_relaxed);
    if (target == 0) return false;
    // fetch_add gives the old count, so numbering starts at 1: with target 3, the third call
    // fails, the fourth only if sticky.
    const uint64_t k = g_count.fetch_add(1) + 1;
    if (k == target || (k > target && g_sticky.load())) {
        g_fired.store(true);
        return true;
    }
    return false;
}

bool Hit(SystemOp operation) {
    if (!Hit()) return false;
    RecordSystemError(operation, operation == SystemOp::Memory ? ENOMEM : EIO);
    return true;
}

void ShortWrites(bool on) {
    g_piece.store(0);
    g_short.store(on);
}

size_t ShortPiece(size_t wanted) {
    if (!g_short.load(std::memory_order_relaxed)) return wanted;
    // The index wraps after the last size; 100 bytes from a fresh cycle go as 1, then 99.
    const size_t piece = kPieces[g_piece.fetch_add(1) % (sizeof kPieces / sizeof kPieces[0])];
    return wanted < piece ? wanted : piece;
}

}  // namespace kiv::os::fault
