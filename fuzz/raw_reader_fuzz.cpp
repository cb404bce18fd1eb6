// The RAW readers: random descriptors, depth codes, load parameters and
// file contents, loaded into a caller buffer that ends at a guard page.
#include <cstring>

#include "support/fuzz_common.h"
#include "support/guarded_buffer.h"

using namespace kiv::fuzz;

namespace {

KIV_LoadParam DrawParam(FuzzedDataProvider& in) {
    static const uint32_t kSensors[] = {0, 2, 3, 5, 6, 7, 10, 12, 17, 35, 258, 260, 1024, 65536};
    KIV_LoadParam p{};
    p.sensorType = in.ConsumeBool() ? in.PickValueInArray(kSensors) : in.ConsumeIntegral<uint32_t>();
    p.noEnhance = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.sensorBits = in.ConsumeIntegralInRange<uint16_t>(0, 18);
    p.justify = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.thresholdShift = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    KIV_ImageDesc desc = DrawDesc(in, 48);
    const uint32_t depth = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : in.ConsumeIntegral<uint32_t>();
    // 16-bit rows at an odd pitch are misaligned u16 stores (undefined in
    // C++, tolerated by x86); kept out until the readers decide on them.
    if (depth != 0) desc.lineBytes &= ~1u;
    const int variant = in.ConsumeIntegralInRange<int>(0, 2);
    const KIV_LoadParam param = DrawParam(in);
    const std::string path = ScratchFile("raw.raw");
    const std::vector<uint8_t> contents = in.ConsumeRemainingBytes<uint8_t>();
    WriteBytes(path, contents.data(), contents.size());

    const size_t bytes = CallerBytes(desc);
    // A descriptor larger than any buffer drawn here would let a load fill
    // height x lineBytes bytes the harness never gave it.
    if (uint64_t{desc.height} * desc.lineBytes > bytes) return 0;
    GuardedBuffer frame(bytes + (bytes & 1));  // the frame starts u16-aligned
    uint32_t r = 0;
    switch (variant) {
        case 0: KIV_RAWFileLoadW(Wide(path).c_str(), &desc, depth, frame.data() + (bytes & 1), &r); break;
        case 1: KIV_RAWFileLoad2W(Wide(path).c_str(), &desc, depth, frame.data() + (bytes & 1), &param, &r); break;
        default: KIV_RAWFileLoad2A(path.c_str(), &desc, depth, frame.data() + (bytes & 1), nullptr, &r); break;
    }
    if (r == 0) __builtin_trap();
    ExpectLockFree();
    return 0;
}
