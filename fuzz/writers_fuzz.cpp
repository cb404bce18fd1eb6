// Every writer fed random descriptors, options and frames into the scratch
// directory: RAW, RAW16, BMP, and MRAW (global and caller-held, both
// families, with and without a frame limit) through a random sequence of
// opens, saves and closes. Frames end at a guard page.
#include <cstring>

#include "support/fuzz_common.h"

using namespace kiv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    DrawnFrame frame(in, 40);
    const KIV_ImageDesc& desc = frame.desc();
    const bool frameFits = frame.fits();
    const uint8_t* f8 = frame.bytes();
    const uint16_t* f16 = frame.words();
    const std::string path = ScratchFile(in.ConsumeBool() ? "out.raw" : "out2.raw");
    const std::wstring wpath = Wide(path);
    const uint32_t justify = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    const uint32_t depth = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 4) : in.ConsumeIntegral<uint32_t>();
    const int32_t limit = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-1, 4) : in.ConsumeIntegral<int32_t>() % 64;
    uint32_t r = 0;
    KIV_MRAWHandle handle{};
    const int steps = in.ConsumeIntegralInRange<int>(1, 8);
    for (int k = 0; k < steps; ++k) {
        r = 0;
        const int op = in.ConsumeIntegralInRange<int>(0, 13);
        // A descriptor larger than the buffer drawn for it is only offered to
        // the opens, which read no frame: a save would rightly read a whole
        // frame of height x lineBytes bytes from the caller.
        const bool readsFrame = op <= 3 || op == 6 || op == 7 || op == 11 || op == 12;
        if (readsFrame && !frameFits) continue;
        switch (op) {
            case 0: KIV_RAWFileSaveW(wpath.c_str(), &desc, f8, &r); break;
            case 1: KIV_RAWFileSaveA(path.c_str(), &desc, f8, &r); break;
            case 2: KIV_RAW16FileSaveW(wpath.c_str(), &desc, f16, justify, &r); break;
            case 3: KIV_BMPFileSaveW(wpath.c_str(), &desc, f8, &r); break;
            case 4: KIV_MRAWFileSaveOpenW(wpath.c_str(), &desc, limit, &r); break;
            case 5: KIV_MRAW16FileSaveOpenA(path.c_str(), &desc, depth, justify, limit, &r); break;
            case 6: KIV_MRAWFileSave(f8, &r); break;
            case 7: KIV_MRAW16FileSave(f16, &r); break;
            case 8: KIV_MRAWFileSaveClose(&r); break;
            case 9: KIV_MRAWFileSaveOpenWithW(&handle, wpath.c_str(), &desc, limit, &r); break;
            case 10: KIV_MRAW16FileSaveOpenWithW(&handle, wpath.c_str(), &desc, depth, justify, limit, &r); break;
            case 11: KIV_MRAWFileSaveWith(&handle, f8, &r); break;
            case 12: KIV_MRAW16FileSaveWith(&handle, f16, &r); break;
            default: KIV_MRAWFileSaveCloseWith(&handle, &r); break;
        }
        Expect(r != 0);
    }
    KIV_MRAWFileSaveClose(&r);
    if (handle.stream != nullptr) {
        KIV_MRAWFileSaveCloseWith(&handle, &r);
        Expect(r == KIV_RESULT_SUCCEEDED && handle.stream == nullptr);
    }
    ExpectLockFree();
    return 0;
}
