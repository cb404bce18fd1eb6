#include "core/lifecycle.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace kiv::core {
namespace {

// 0: not initialised; 1: KIV_Init running; 2: initialised. The first
// KIV_Init moves 0 to 1 atomically, so two first calls cannot both succeed,
// and only reaches 2 after every table is complete. A call that finds 1
// waits for 2, so that every caller KIV_Init has answered finds the library
// usable.
enum : uint32_t { kNotInitialised = 0, kInitialising = 1, kInitialised = 2 };
std::atomic<uint32_t> g_state{kNotInitialised};

}  // namespace

bool IsInitialised() { return g_state.load(std::memory_order_acquire) == kInitialised; }

bool BeginInitialising() {
    uint32_t expected = kNotInitialised;
    if (g_state.compare_exchange_strong(expected, kInitialising, std::memory_order_acq_rel)) return true;
    // Filling the tables takes microseconds: the wait yields rather than
    // sleeps.
    while (g_state.load(std::memory_order_acquire) == kInitialising) std::this_thread::yield();
    return false;
}

void FinishInitialising() { g_state.store(kInitialised, std::memory_order_release); }

void ForgetInitialisedForTests() { g_state.store(kNotInitialised, std::memory_order_release); }

}  // namespace kiv::core
