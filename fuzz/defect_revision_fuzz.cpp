// KIV_Fil_TRX2_PixelDefRevision: random header records (defect lists,
// counts, flags, formats and colour flags), geometry, flip and frames.
#include <cstring>

#include "support/fuzz_common.h"
#include "support/guarded_buffer.h"

using namespace kiv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static KIV_Tavrix2Header header;
    // The record is static and outlives the call, so it is cleared for each input; otherwise
    // entries left by an earlier input would make a find impossible to repeat from its own bytes.
    header = KIV_Tavrix2Header{};
    KIV_Tavrix2Info info{};
    info.header = &header;
    info.desc.width = in.ConsumeIntegralInRange<uint32_t>(0, 80);
    info.desc.height = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    info.desc.bitDepth = 8;
    info.twoHeads = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    header.desc = info.desc;
    header.format1 = in.ConsumeIntegral<uint16_t>();
    header.colour1 = in.ConsumeIntegral<uint16_t>();
    header.format2 = in.ConsumeIntegral<uint16_t>();
    header.colour2 = in.ConsumeIntegral<uint16_t>();
    header.defectFlag = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    // The list holds 1024 entries; the count is read as a 16-bit value, so
    // wild counts are drawn too.
    const uint32_t listed = in.ConsumeIntegralInRange<uint32_t>(0, 1024);
    // A wild count can exceed the entries filled below. Those past listed stay as the reset left
    // them.
    header.defectCount = in.ConsumeBool() ? listed : in.ConsumeIntegral<uint32_t>();
    for (uint32_t k = 0; k < listed; ++k) {
        const uint32_t x = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 90) : in.ConsumeIntegral<uint16_t>();
        const uint32_t y = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 70) : in.ConsumeIntegral<uint16_t>();
        // Both values fit in 16 bits, so the halves cannot overlap: x = 3 and y = 5 pack to
        // 0x00030005. The narrow ranges reach a little past the largest frame (80 x 64), so
        // positions just outside it come up often.
        header.defects[k] = x << 16 | y;
        // With the input used up, each further draw would return the low end of its range and add
        // only zero entries.
        if (in.remaining_bytes() == 0) break;
    }
    const uint32_t flip = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    const size_t pixels = size_t{info.desc.width} * info.desc.height;
    GuardedBuffer frame(pixels);
    const std::vector<uint8_t> samples = in.ConsumeRemainingBytes<uint8_t>();
    CopyIn(frame.data(), samples.data(), std::min(samples.size(), pixels));
    // A result of 1 is required for every drawn record, an empty frame included.
    if (KIV_Fil_TRX2_PixelDefRevision(frame.data(), flip, &info) != 1) __builtin_trap();
    return 0;
}
