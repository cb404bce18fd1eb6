// Per-thread words on POSIX: one thread-specific key per word, made once.
// The keys have no destructor: a value is a plain number, and a thread that
// ends after the library was unloaded calls nothing of it.
#include "platform/platform.h"

#include <atomic>
#include <pthread.h>

namespace kiv::os {
namespace {

constexpr auto kWords = static_cast<size_t>(ThreadWord::kCount);

pthread_key_t g_keys[kWords];
std::atomic<bool> g_made{false};
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void MakeKeys() {
    size_t made = 0;
    while (made < kWords && pthread_key_create(&g_keys[made], nullptr) == 0) ++made;
    if (made == kWords) {
        g_made.store(true, std::memory_order_release);
        return;
    }
    while (made > 0) pthread_key_delete(g_keys[--made]);
}

bool Ready() {
    if (g_made.load(std::memory_order_acquire)) return true;
    pthread_once(&g_once, MakeKeys);
    return g_made.load(std::memory_order_acquire);
}

}  // namespace

uintptr_t GetThreadWord(ThreadWord word) {
    if (!Ready()) return 0;
    return reinterpret_cast<uintptr_t>(pthread_getspecific(g_keys[static_cast<size_t>(word)]));
}

void SetThreadWord(ThreadWord word, uintptr_t value) {
    if (!Ready()) return;
    pthread_setspecific(g_keys[static_cast<size_t>(word)], reinterpret_cast<void*>(value));
}

void ReleaseThreadWords() {
    if (!g_made.exchange(false)) return;
    for (pthread_key_t key : g_keys) pthread_key_delete(key);
}

}  // namespace kiv::os
