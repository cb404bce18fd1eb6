// KIV_Fil_BayerConvert: random sizes, bit depths, modes, sensor types,
// gains, matrices, curves and samples (also above the bit depth), with and
// without a work area; every buffer ends at a guard page.
#include <cstring>

#include "support/fuzz_common.h"
#include "support/guarded_buffer.h"

using namespace kiv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    static const uint32_t kSensors[] = {2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 17, 22, 28, 35, 42, 44, 258, 260, 1024, 65536, 1048576, 1048577, 4};
    static const uint16_t kDepths[] = {8, 10, 12};
    KIV_ImageDesc desc{};
    desc.width = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    desc.height = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    desc.bitDepth = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint16_t>() : in.PickValueInArray(kDepths);
    desc.lineBytes = in.ConsumeIntegral<uint32_t>();
    desc.colorOrder = in.ConsumeIntegral<uint32_t>();
    KIV_BayerParam p{};
    p.mode = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.sensorType = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint32_t>() : in.PickValueInArray(kSensors);
    p.channelOrder = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.sharpness = in.ConsumeIntegralInRange<uint32_t>(0, 5);
    p.gainR = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4096) : in.ConsumeIntegral<uint32_t>();
    p.gainG = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4096) : in.ConsumeIntegral<uint32_t>();
    p.gainB = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4096) : in.ConsumeIntegral<uint32_t>();
    for (int32_t& m : p.colorMatrix)
        m = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2048, 2048) : in.ConsumeIntegral<int32_t>();
    p.blackLevelCut = in.ConsumeIntegralInRange<uint32_t>(0, 10);
    const bool curves = in.ConsumeBool();
    const bool withWork = in.ConsumeBool();
    const bool wide = desc.bitDepth == 10 || desc.bitDepth == 12;
    const size_t unit = wide ? 2 : 1;
    const size_t pixels = size_t{desc.width} * desc.height;

    GuardedBuffer src(pixels * unit + 1), dst(pixels * 3 * unit + 1), work(pixels * unit + 1);
    const std::vector<uint8_t> samples = in.ConsumeBytes<uint8_t>(pixels * unit);
    CopyIn(src.data(), samples.data(), samples.size());
    const size_t curveBytes = desc.bitDepth <= 12 ? (size_t{1} << desc.bitDepth) * unit : 1;
    GuardedBuffer lutR(curveBytes), lutG(curveBytes), lutB(curveBytes);
    for (GuardedBuffer* lut : {&lutR, &lutG, &lutB}) {
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(curveBytes);
        CopyIn(lut->data(), bytes.data(), bytes.size());
    }
    if (curves) p.lutR = lutR.data(), p.lutG = lutG.data(), p.lutB = lutB.data();
    // The buffers are one byte longer than the frame, which starts at the
    // second byte: it ends at the guard page and stays u16-aligned.
    uint8_t* s = src.data() + 1;
    uint8_t* d = dst.data() + 1;
    uint8_t* w = withWork ? work.data() + 1 : nullptr;
    const KIV_BayerParam before = p;
    uint32_t r = 0;
    KIV_Fil_BayerConvert(&desc, s, d, w, &p, &r);
    if (r == 0 || std::memcmp(&before, &p, sizeof p) != 0) __builtin_trap();  // the record comes back as given
    ExpectLockFree();
    return 0;
}
