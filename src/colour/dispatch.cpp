// The processor probe and the dispatch table. KIV_Init runs both once,
// before the library counts as initialised; afterwards the table is only
// read, so the conversions need no lock to use it.
#include "colour/dispatch.h"

#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "platform/platform.h"

namespace kiv::colour {
namespace {

ProcessorFeatures g_features;
DispatchTable g_table;

constexpr uint32_t kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxSse41 = 1u << 19;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint64_t kXcrSseAvxState = 0x6;

}  // namespace

const DispatchTable& Dispatch() { return g_table; }
const ProcessorFeatures& ProbedFeatures() { return g_features; }

void ProbeProcessor() {
    ProcessorFeatures f;
    uint32_t regs[4] = {};
    if (os::Cpuid(0, 0, regs)) {
        const int32_t highestLeaf = static_cast<int32_t>(regs[0]);
        if (highestLeaf >= 1) {
            os::Cpuid(1, 0, regs);
            const uint32_t ecx = regs[2], edx = regs[3];
            f.sse = (edx & kEdxSse) != 0;
            f.sse2 = (edx & kEdxSse2) != 0;
            f.sse41 = (ecx & kEcxSse41) != 0;
            // AVX2 needs the processor's flag and an operating system that
            // saves the YMM registers.
            uint64_t xcr0 = 0;
            const bool ymmSaved = (ecx & kEcxOsxsave) != 0 && (ecx & kEcxAvx) != 0 && os::Xgetbv(0, &xcr0) &&
                                  (xcr0 & kXcrSseAvxState) == kXcrSseAvxState;
            if (ymmSaved && highestLeaf >= 7) {
                os::Cpuid(7, 0, regs);
                f.avx2 = (regs[1] & kEbxAvx2) != 0;
            }
        }
    }
    g_features = f;
}

void InstallKernels(DispatchTable& t, const ProcessorFeatures& f) {
    t.cpuLevel = f.sse ? kCpuLevelSse : kCpuLevelNone;
    t.Sharpen8 = SharpenScalar<8, uint8_t>;
    t.Sharpen10 = SharpenScalar<10, uint16_t>;
    t.Sharpen12 = SharpenScalar<12, uint16_t>;
    t.WhiteBalance8 = WhiteBalanceScalar<8, uint8_t>;
    t.WhiteBalance10 = WhiteBalanceScalar<10, uint16_t>;
    t.WhiteBalance12 = WhiteBalanceScalar<12, uint16_t>;
    t.ColorMatrix8 = ColorMatrixScalar<8, uint8_t>;
    t.ColorMatrix10 = ColorMatrixScalar<10, uint16_t>;
    t.ColorMatrix12 = ColorMatrixScalar<12, uint16_t>;
    t.BlackLevelCut12 = BlackLevelCut12Scalar;
    t.BilinearInterior8 = nullptr;
    t.BilinearInterior10 = nullptr;
    t.BilinearInterior12 = nullptr;
#if defined(__x86_64__) || defined(_M_X64)
    // The vector white balance of the 10-bit and 12-bit slots comes with SSE
    // (the 8-bit slot stays scalar); AVX2 brings wider lanes.
    if (f.sse && f.sse2) {
        t.WhiteBalance10 = WhiteBalanceSse2<10>;
        t.WhiteBalance12 = WhiteBalanceSse2<12>;
    }
    if (f.avx2) {
        t.WhiteBalance10 = WhiteBalanceAvx2<10>;
        t.WhiteBalance12 = WhiteBalanceAvx2<12>;
        t.Sharpen8 = SharpenAvx2<8, uint8_t>;
        t.Sharpen10 = SharpenAvx2<10, uint16_t>;
        t.Sharpen12 = SharpenAvx2<12, uint16_t>;
        t.ColorMatrix8 = ColorMatrixAvx2<8, uint8_t>;
        t.ColorMatrix10 = ColorMatrixAvx2<10, uint16_t>;
        t.ColorMatrix12 = ColorMatrixAvx2<12, uint16_t>;
        t.BilinearInterior8 = BilinearInterior8Avx2;
        t.BilinearInterior10 = BilinearInteriorAvx2<10, uint16_t>;
        t.BilinearInterior12 = BilinearInteriorAvx2<12, uint16_t>;
    }
#endif
}

void FillDispatchTable() { InstallKernels(g_table, g_features); }

}  // namespace kiv::colour
