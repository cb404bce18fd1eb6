// KIV_Fil_TRX2_BayerConvert: random header records (heads, formats, colour
// flags, gains), sizes, modes, sensor types, matrices, curves and frames.
#include <cstring>

#include "support/fuzz_common.h"
#include "support/guarded_buffer.h"

using namespace kiv::fuzz;

// Draws a record, parameters and a frame, converts once, and checks the result code, the
// parameters and the lock. Pixel values are not judged; a stray access shows as a fault at a guard
// page.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    static const uint32_t kSensors[] = {2, 3, 7, 10, 12, 35, 258, 260, 1024, 65536, 4};
    static KIV_Tavrix2Header header;
    // Static storage keeps its contents between inputs, so the record is cleared before fields are
    // drawn.
    header = KIV_Tavrix2Header{};
    KIV_Tavrix2Info info{};
    info.header = &header;
    info.desc.width = in.ConsumeIntegralInRange<uint32_t>(0, 48);
    info.desc.height = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    info.desc.bitDepth = 8;
    info.desc.lineBytes = info.desc.width;
    info.twoHeads = in.ConsumeIntegralInRange<uint32_t>(0, 1);
    header.desc = info.desc;
    header.headConfig = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    header.format1 = in.ConsumeIntegralInRange<uint16_t>(0, 3);
    header.colour1 = in.ConsumeIntegralInRange<uint16_t>(0, 2);
    header.format2 = in.ConsumeIntegralInRange<uint16_t>(0, 3);
    header.colour2 = in.ConsumeIntegralInRange<uint16_t>(0, 2);
    for (uint32_t* g : {&header.gainR1, &header.gainG1, &header.gainB1, &header.gainR2, &header.gainG2, &header.gainB2})
        *g = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4096) : in.ConsumeIntegral<uint32_t>();
    KIV_BayerParam p{};
    // One draw in sixteen takes any 32-bit mode; the rest stay within 0 to 2, so that most runs
    // get a small value.
    p.mode = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.sensorType = in.PickValueInArray(kSensors);
    p.channelOrder = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.sharpness = in.ConsumeIntegralInRange<uint32_t>(0, 5);
    for (int32_t& m : p.colorMatrix)
        m = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2048, 2048) : in.ConsumeIntegral<int32_t>();
    const uint32_t flip = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    // One byte for each of the 256 values of an 8-bit sample. Each curve ends at a guard page, so
    // an index of 256 faults.
    GuardedBuffer lutR(256), lutG(256), lutB(256);
    if (in.ConsumeBool()) {
        for (GuardedBuffer* lut : {&lutR, &lutG, &lutB}) {
            // Fewer than 256 bytes may come back when the input runs low; the rest of the curve
            // stays zero, as fresh anonymous pages are.
            const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(256);
            CopyIn(lut->data(), bytes.data(), bytes.size());
        }
        p.lutR = lutR.data(), p.lutG = lutG.data(), p.lutB = lutB.data();
    }
    const size_t pixels = size_t{info.desc.width} * info.desc.height;
    // The output has three bytes per pixel: a full 48 x 40 frame takes 1920 bytes in and 5760 out.
    GuardedBuffer src(pixels), dst(pixels * 3);
    const std::vector<uint8_t> samples = in.ConsumeRemainingBytes<uint8_t>();
    CopyIn(src.data(), samples.data(), std::min(samples.size(), pixels));
    const KIV_BayerParam before = p;
    uint32_t r = 0;
    KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), flip, &info, &p, &r);
    // r starts at 0, so a call that never reports a result is caught here too. The comparison
    // covers the curve pointers as well as the numbers.
    if (r == 0 || std::memcmp(&before, &p, sizeof p) != 0) __builtin_trap();
    ExpectLockFree();
    return 0;
}
