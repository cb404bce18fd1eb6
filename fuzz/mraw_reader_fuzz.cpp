// The MRAW reader: random descriptors, depth codes, load parameters and
// file contents; then loads of random frame numbers with the handle's pitch
// and colour order changed between loads, into guarded buffers.
#include "support/fuzz_common.h"
#include "support/guarded_buffer.h"

using namespace kiv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    static const uint32_t kSensors[] = {0, 2, 3, 7, 10, 12, 35, 260, 1024};
    const KIV_ImageDesc desc = DrawDesc(in, 40);
    const uint32_t depth = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : in.ConsumeIntegral<uint32_t>();
    KIV_LoadParam param{};
    param.sensorType = in.PickValueInArray(kSensors);
    param.noEnhance = in.ConsumeIntegralInRange<uint32_t>(0, 1);
    param.sensorBits = in.ConsumeIntegralInRange<uint16_t>(0, 17);
    param.justify = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    param.thresholdShift = in.ConsumeIntegralInRange<uint32_t>(0, 33);
    const bool withParam = in.ConsumeBool();
    const int loads = in.ConsumeIntegralInRange<int>(0, 4);
    struct Load {
        int32_t index;
        uint32_t lineBytes, colorOrder;
    } plan[4];
    for (int k = 0; k < loads; ++k) {
        plan[k].index = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-1, 6) : in.ConsumeIntegral<int32_t>();
        plan[k].lineBytes = in.ConsumeBool() ? desc.lineBytes : in.ConsumeIntegralInRange<uint32_t>(0, 400);
        plan[k].colorOrder = in.ConsumeBool() ? desc.colorOrder : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    }
    const std::string path = ScratchFile("in.mraw");
    const std::vector<uint8_t> contents = in.ConsumeRemainingBytes<uint8_t>();
    WriteBytes(path, contents.data(), contents.size());

    KIV_MRAWHandle handle{};
    uint32_t r = 0;
    const int opened = withParam ? KIV_MRAWFileLoadOpen2W(Wide(path).c_str(), &desc, &handle, depth, &param, &r)
                                 : KIV_MRAWFileLoadOpenA(path.c_str(), &desc, &handle, depth, &r);
    if (opened != 1) {
        if (handle.stream != nullptr) __builtin_trap();
        ExpectLockFree();
        return 0;
    }
    for (int k = 0; k < loads; ++k) {
        // Odd pitches of 16-bit rows are left out (see raw_reader_fuzz).
        handle.desc.lineBytes = depth != 0 ? plan[k].lineBytes & ~1u : plan[k].lineBytes;
        handle.desc.colorOrder = plan[k].colorOrder;
        const size_t bytes = CallerBytes(handle.desc);
        if (uint64_t{handle.desc.height} * handle.desc.lineBytes > bytes) continue;  // no buffer that large is drawn
        GuardedBuffer frame(bytes + (bytes & 1));
        KIV_MRAWFileLoad(&handle, frame.data() + (bytes & 1), plan[k].index, &r);
        if (r == KIV_RESULT_SUCCEEDED && (plan[k].index < 0 || static_cast<uint32_t>(plan[k].index) >= handle.frameCount))
            __builtin_trap();  // a frame that is not in the file cannot load
    }
    KIV_MRAWFileLoadClose(&handle, &r);
    if (r != KIV_RESULT_SUCCEEDED || handle.stream != nullptr) __builtin_trap();
    ExpectLockFree();
    return 0;
}
