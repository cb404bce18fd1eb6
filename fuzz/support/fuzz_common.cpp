#include "support/fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/guarded_buffer.h"

namespace kiv::fuzz {

void EnsureInit() {
    static const bool done = [] {
        uint32_t r = 0;
        // The library's loops run on one thread: on many, the fuzzer's
        // comparison hooks make the workers contend, and an input that
        // takes under a second on one core takes many times that on all.
        if (!KIV_SetMaxThreads(1, &r)) return false;
        KIV_Init(&r);
        return r == KIV_RESULT_SUCCEEDED;
    }();
    if (!done) std::abort();
}

std::string ScratchFile(const std::string& name) { return std::string(ScratchDir()) + "/" + name; }

// Widens char by char without decoding, so only ASCII paths come through intact.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

KIV_ImageDesc DrawDesc(FuzzedDataProvider& in, uint32_t maxSide) {
    static const uint16_t kDepths[] = {8, 10, 12, 14, 16, 24, 30, 36, 42, 48};
    KIV_ImageDesc d{};
    // About one descriptor in sixteen is fully random, with no relation between its fields.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
        d.width = in.ConsumeIntegral<uint32_t>();
        d.height = in.ConsumeIntegral<uint32_t>();
        d.lineBytes = in.ConsumeIntegral<uint32_t>();
        d.bitDepth = in.ConsumeIntegral<uint16_t>();
        d.colorOrder = in.ConsumeIntegral<uint32_t>();
        return d;
    }
    d.width = in.ConsumeIntegralInRange<uint32_t>(0, maxSide);
    d.height = in.ConsumeIntegralInRange<uint32_t>(0, maxSide);
    d.bitDepth = in.PickValueInArray(kDepths);
    d.colorOrder = d.bitDepth >= 24 ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : in.ConsumeIntegralInRange<uint32_t>(0, 1) * 0;
    if (in.ConsumeBool()) d.colorOrder = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    const uint32_t samples = d.bitDepth >= 24 ? 3 : 1;
    // Depths above 8 take two bytes a sample, except 24, which is three samples of one byte. A
    // width of 10 gives a row of 20 bytes at depth 12, 30 at depth 24 and 60 at depth 30.
    const uint32_t unit = d.bitDepth > 8 && d.bitDepth != 24 ? 2 : 1;
    const uint32_t row = d.width * samples * unit;
    // Exact rows, the 16-bit row of an 8-bit frame, padding, or too short.
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: d.lineBytes = row; break;
        case 1: d.lineBytes = d.width * samples * 2; break;
        case 2: d.lineBytes = row + in.ConsumeIntegralInRange<uint32_t>(1, 64); break;
        // An empty row is handled apart because the range 1 to 0 would make the provider abort.
        case 3: d.lineBytes = row > 0 ? row - in.ConsumeIntegralInRange<uint32_t>(1, row) : 0; break;
        default: d.lineBytes = in.ConsumeIntegralInRange<uint32_t>(0, 6 * maxSide + 64); break;
    }
    return d;
}

size_t CallerBytes(const KIV_ImageDesc& desc) {
    const uint64_t bytes = uint64_t{desc.height} * desc.lineBytes;
    // Zero and anything above 8 MiB become one byte. The product is 64-bit, so two wild 32-bit
    // factors cannot wrap to a small size.
    return bytes != 0 && bytes <= (uint64_t{8} << 20) ? static_cast<size_t>(bytes) : 1;
}

// Each initializer reads members set before it, so the declaration order in the class must stay
// desc_, size_, fits_, buffer_.
DrawnFrame::DrawnFrame(FuzzedDataProvider& in, uint32_t maxSide)
    : desc_(DrawDesc(in, maxSide)),
      size_(CallerBytes(desc_)),
      fits_(uint64_t{desc_.height} * desc_.lineBytes <= size_),
      buffer_(size_ + (size_ & 1)) {
    const std::vector<uint8_t> pixels = in.ConsumeBytes<uint8_t>(size_);
    CopyIn(buffer_.data() + (size_ & 1), pixels.data(), pixels.size());
}

void ExpectLockFree() {
    // The lock is re-entrant for its holder, so another thread asks, through
    // an export that takes the lock and touches nothing but the empty handle
    // it is given. A lock left held makes it wait its 5 s and report 9.
    uint32_t got = 0;
    std::thread probe([&] {
        KIV_MRAWHandle empty{};
        KIV_MRAWFileLoadClose(&empty, &got);
    });
    // got is written by the probe thread and may be read only after the join.
    probe.join();
    if (got == KIV_RESULT_BUSY || got == KIV_RESULT_NOT_INITIALIZED) {
        std::fprintf(stderr, "global lock not free: result %u\n", got);
        std::abort();
    }
}

}  // namespace kiv::fuzz
