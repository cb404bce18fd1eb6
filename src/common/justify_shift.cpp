// The justify shift kernels and their table.
#include "common/justify_shift.h"

#include "common/unaligned_samples.h"

#if KIV_X86_64
#include <emmintrin.h>
#endif

namespace kiv::common {

void JustifyLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    for (size_t i = 0; i < count; ++i) {
        const auto v = LoadSample<uint16_t>(src + 2 * i);
        // The shift happens in int and the cast drops what passes bit 15: a 10-bit 0x03FF with
        // shift 6 becomes 0xFFC0.
        StoreSample<uint16_t>(dst + 2 * i, static_cast<uint16_t>(v << shift));
    }
}

void UnjustifyLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    for (size_t i = 0; i < count; ++i) {
        const auto v = LoadSample<uint16_t>(src + 2 * i);
        StoreSample<uint16_t>(dst + 2 * i, static_cast<uint16_t>(v >> shift));
    }
}

#if KIV_X86_64
namespace {

// Both directions: whole vectors with the shift of Shift, the tail with the
// scalar twin.
template <__m128i (*Shift)(__m128i, __m128i), void (*Tail)(const uint8_t*, uint8_t*, size_t, unsigned)>
void ShiftLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    // All eight lanes take their shift from this one register, so it is built once before the
    // loop.
    const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
    size_t i = 0;
    // With count 19 the loop handles samples 0 to 15 and leaves 3 for Tail; below 8 Tail does
    // everything.
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), Shift(v, by));
    }
    Tail(src + 2 * i, dst + 2 * i, count - i, shift);
}

__m128i ShiftUp(__m128i v, __m128i by) { return _mm_sll_epi16(v, by); }
// The shift must be logical: an arithmetic one would copy bit 15 of a justified sample downwards,
// unlike the scalar twin.
__m128i ShiftDown(__m128i v, __m128i by) { return _mm_srl_epi16(v, by); }

}  // namespace

void JustifyLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    ShiftLine16Sse2<ShiftUp, JustifyLine16Scalar>(src, dst, count, shift);
}

void UnjustifyLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    ShiftLine16Sse2<ShiftDown, UnjustifyLine16Scalar>(src, dst, count, shift);
}

#endif  // KIV_X86_64

namespace {
// Constant initialisation puts the scalar defaults in place before any dynamic initialiser can
// call through the table.
constinit JustifyKernels g_justify;
}  // namespace

const JustifyKernels& JustifyTable() { return g_justify; }

void FillJustifyTable(os::ProcessorFeatures f) {
    // Starts from the scalar defaults, so filling again with fewer features also takes the vector
    // kernels out.
    JustifyKernels c;
#if KIV_X86_64
    if (f.Has(os::kFeatureSse2)) {
        c.JustifyLine16 = JustifyLine16Sse2;
        c.UnjustifyLine16 = UnjustifyLine16Sse2;
    }
#else
    (void)f;
#endif
    g_justify = c;
}

}  // namespace kiv::common
