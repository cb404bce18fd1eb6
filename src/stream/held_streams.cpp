// The table of live caller-held streams: keys handed out in handles, each
// mapped to its record. A lookup costs one hash probe, so a frame path pays
// nothing that grows with the number of open streams.
#include "stream/held_streams.h"

#include <cstdint>
#include <new>
#include <unordered_map>

namespace kiv::stream {
namespace {

static_assert(sizeof(uintptr_t) == 8, "keys use the upper half of a 64-bit pointer");

// Keys carry this in their top bits: an address that no process can use, so
// a caller that reads through a handle's stream field faults at once, and no
// stray small integer or real pointer matches a key.
constexpr uintptr_t kKeyTag = uintptr_t{0x4B56} << 48;

std::unordered_map<uintptr_t, KIV_FrameStream*>& Table() {
    static std::unordered_map<uintptr_t, KIV_FrameStream*> table;
    return table;
}

uintptr_t g_lastKey = 0;

uintptr_t KeyOf(const KIV_MRAWHandle* handle) { return reinterpret_cast<uintptr_t>(handle->stream); }

}  // namespace

KIV_FrameStream* NewHeldStream(KIV_MRAWHandle* handle) {
    KIV_FrameStream* s = NewFrameStream();
    if (s == nullptr) return nullptr;
    const uintptr_t key = kKeyTag | ++g_lastKey;
    try {
        Table().emplace(key, s);
    } catch (...) {
        DeleteFrameStream(s);
        return nullptr;
    }
    handle->stream = reinterpret_cast<KIV_FrameStream*>(key);
    return s;
}

KIV_FrameStream* HeldStream(const KIV_MRAWHandle* handle) {
    if (handle->stream == nullptr) return nullptr;
    const auto& table = Table();
    const auto it = table.find(KeyOf(handle));
    return it == table.end() ? nullptr : it->second;
}

uint32_t NotLiveResult(const KIV_MRAWHandle* handle) {
    constexpr uintptr_t kTagMask = ~((uintptr_t{1} << 48) - 1);
    const uintptr_t key = KeyOf(handle);
    const uintptr_t number = key & ~kTagMask;
    const bool givenOut = (key & kTagMask) == kKeyTag && number != 0 && number <= g_lastKey;
    return givenOut ? KIV_RESULT_NOT_OPEN : KIV_RESULT_ALREADY_OPEN;
}

void DeleteHeldStream(KIV_MRAWHandle* handle) {
    auto& table = Table();
    const auto it = table.find(KeyOf(handle));
    if (it != table.end()) {
        DeleteFrameStream(it->second);
        table.erase(it);
    }
    handle->stream = nullptr;
}

}  // namespace kiv::stream
