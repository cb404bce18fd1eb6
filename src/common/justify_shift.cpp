#include "still/pixel_lines.h"

#if KIV_STILL_SSE2
#include <emmintrin.h>
#endif

namespace kiv::still {

void ShiftLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    for (size_t i = 0; i < count; ++i) {
        const auto v = LoadSample<uint16_t>(src + 2 * i);
        StoreSample<uint16_t>(dst + 2 * i, static_cast<uint16_t>(v << shift));
    }
}

#if KIV_STILL_SSE2

void ShiftLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_sll_epi16(v, by));
    }
    ShiftLine16Scalar(src + 2 * i, dst + 2 * i, count - i, shift);
}

#endif

}  // namespace kiv::still
