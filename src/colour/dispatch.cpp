// The processor probe and the dispatch table. KIV_Init runs both once,
// before the library counts as initialised; afterwards the table is only
// read, so the conversions need no lock to use it.
#include "colour/dispatch.h"

#include <tuple>

#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "platform/processor_features.h"

namespace kiv::colour {
namespace {

ProcessorFeatures g_features;
DispatchTable g_table;

// One slot of the table: its scalar kernel and the vector variants that
// replace it, each where the processor allows (null: none at that tier).
template <class Fn>
struct Slot {
    Fn DispatchTable::*member;
    Fn scalar;
    Fn sse2 = nullptr;  // needs SSE and SSE2
    Fn avx2 = nullptr;
};

#if defined(__x86_64__) || defined(_M_X64)
#define KIV_X86(kernel) kernel
#else
#define KIV_X86(kernel) nullptr
#endif

// The vector white balance comes with SSE2; AVX2 brings wider lanes. The bilinear
// interiors have no scalar kernel: null means the plain loop serves.
const auto kSlots = std::make_tuple(
    Slot<SharpenFn<uint8_t>>{&DispatchTable::Sharpen8, SharpenScalar<8, uint8_t>, nullptr,
                             KIV_X86((SharpenAvx2<8, uint8_t>))},
    Slot<SharpenFn<uint16_t>>{&DispatchTable::Sharpen10, SharpenScalar<10, uint16_t>, nullptr,
                              KIV_X86((SharpenAvx2<10, uint16_t>))},
    Slot<SharpenFn<uint16_t>>{&DispatchTable::Sharpen12, SharpenScalar<12, uint16_t>, nullptr,
                              KIV_X86((SharpenAvx2<12, uint16_t>))},
    Slot<WhiteBalanceFn<uint8_t>>{&DispatchTable::WhiteBalance8, WhiteBalanceScalar<8, uint8_t>,
                                  KIV_X86(WhiteBalance8Sse2), KIV_X86(WhiteBalance8Avx2)},
    Slot<WhiteBalanceFn<uint16_t>>{&DispatchTable::WhiteBalance10, WhiteBalanceScalar<10, uint16_t>,
                                   KIV_X86(WhiteBalanceSse2<10>), KIV_X86(WhiteBalanceAvx2<10>)},
    Slot<WhiteBalanceFn<uint16_t>>{&DispatchTable::WhiteBalance12, WhiteBalanceScalar<12, uint16_t>,
                                   KIV_X86(WhiteBalanceSse2<12>), KIV_X86(WhiteBalanceAvx2<12>)},
    Slot<ColorMatrixFn<uint8_t>>{&DispatchTable::ColorMatrix8, ColorMatrixScalar<8, uint8_t>, nullptr,
                                 KIV_X86((ColorMatrixAvx2<8, uint8_t>))},
    Slot<ColorMatrixFn<uint16_t>>{&DispatchTable::ColorMatrix10, ColorMatrixScalar<10, uint16_t>, nullptr,
                                  KIV_X86((ColorMatrixAvx2<10, uint16_t>))},
    Slot<ColorMatrixFn<uint16_t>>{&DispatchTable::ColorMatrix12, ColorMatrixScalar<12, uint16_t>, nullptr,
                                  KIV_X86((ColorMatrixAvx2<12, uint16_t>))},
    Slot<BlackLevelCutFn>{&DispatchTable::BlackLevelCut12, BlackLevelCut12Scalar},
    Slot<BilinearInteriorFn<uint8_t>>{&DispatchTable::BilinearInterior8, nullptr, nullptr,
                                      KIV_X86(BilinearInterior8Avx2)},
    Slot<BilinearInteriorFn<uint16_t>>{&DispatchTable::BilinearInterior10, nullptr, nullptr,
                                       KIV_X86((BilinearInteriorAvx2<10, uint16_t>))},
    Slot<BilinearInteriorFn<uint16_t>>{&DispatchTable::BilinearInterior12, nullptr, nullptr,
                                       KIV_X86((BilinearInteriorAvx2<12, uint16_t>))});

#undef KIV_X86

template <class Fn>
void Install(DispatchTable& t, const Slot<Fn>& s, const ProcessorFeatures& f) {
    Fn kernel = s.scalar;
    if (f.sse && f.sse2 && s.sse2 != nullptr) kernel = s.sse2;
    if (f.avx2 && s.avx2 != nullptr) kernel = s.avx2;
    t.*s.member = kernel;
}

}  // namespace

const DispatchTable& Dispatch() { return g_table; }
const ProcessorFeatures& ProbedFeatures() { return g_features; }

// The colour kernels' view of the platform layer's one probe.
void ProbeProcessor() {
    const os::ProcessorFeatures& p = os::Features();
    g_features = ProcessorFeatures{p.sse, p.sse2, p.sse41, p.avx2, p.avx512bw, p.avx512vbmi};
}

void InstallKernels(DispatchTable& t, const ProcessorFeatures& f) {
    t.cpuLevel = f.sse ? kCpuLevelSse : kCpuLevelNone;
    std::apply([&](const auto&... slot) { (Install(t, slot, f), ...); }, kSlots);
}

void FillDispatchTable() { InstallKernels(g_table, g_features); }

}  // namespace kiv::colour
