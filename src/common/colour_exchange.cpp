// The colour exchange kernels and their table.
#include "common/colour_exchange.h"

#if KIV_X86_64
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace kiv::common {

#if KIV_X86_64

namespace {

// A block of 48 bytes holds whole pixels for both sample sizes (16 pixels of
// bytes, 8 of u16 words) and is three vectors long. Within a block, each
// byte lane is the first, second or third sample of its pixel; the masks
// mark the lanes of each kind, per vector of the block.
constexpr size_t kBlock = 48;

struct LaneMasks {
    alignas(16) uint8_t first[3][16];
    alignas(16) uint8_t second[3][16];
    alignas(16) uint8_t third[3][16];
};

template <size_t SampleBytes>
constexpr LaneMasks MakeLaneMasks() {
    LaneMasks m{};
    for (size_t v = 0; v < 3; ++v) {
        for (size_t lane = 0; lane < 16; ++lane) {
            const size_t sample = (16 * v + lane) % (3 * SampleBytes) / SampleBytes;
            m.first[v][lane] = sample == 0 ? 0xFF : 0;
            m.second[v][lane] = sample == 1 ? 0xFF : 0;
            m.third[v][lane] = sample == 2 ? 0xFF : 0;
        }
    }
    return m;
}

template <size_t SampleBytes>
constexpr LaneMasks kLaneMasks = MakeLaneMasks<SampleBytes>();

__m128i Mask(const uint8_t (&m)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// The first sample of a pixel takes the byte two samples later, the third
// the byte two samples earlier; the neighbour vectors supply the lanes that
// cross a vector boundary (never a block boundary: pixels do not straddle
// blocks).
template <size_t SampleBytes>
void ExchangeBlock(const uint8_t* src, uint8_t* dst) {
    constexpr int kStep = 2 * SampleBytes;
    const LaneMasks& m = kLaneMasks<SampleBytes>;
    __m128i v[3];
    for (int i = 0; i < 3; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * i));
    __m128i out[3];
    for (int i = 0; i < 3; ++i) {
        __m128i later = _mm_srli_si128(v[i], kStep);
        if (i < 2) later = _mm_or_si128(later, _mm_slli_si128(v[i + 1], 16 - kStep));
        __m128i earlier = _mm_slli_si128(v[i], kStep);
        if (i > 0) earlier = _mm_or_si128(earlier, _mm_srli_si128(v[i - 1], 16 - kStep));
        out[i] = _mm_or_si128(_mm_and_si128(v[i], Mask(m.second[i])),
                              _mm_or_si128(_mm_and_si128(later, Mask(m.first[i])), _mm_and_si128(earlier, Mask(m.third[i]))));
    }
    for (int i = 0; i < 3; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), out[i]);
}

}  // namespace

template <class Sample>
void ExchangeLineSse2(const uint8_t* src, uint8_t* dst, size_t width) {
    constexpr size_t kPixel = 3 * sizeof(Sample);
    constexpr size_t kPixelsPerBlock = kBlock / kPixel;
    const size_t blocks = width / kPixelsPerBlock;
    for (size_t b = 0; b < blocks; ++b) ExchangeBlock<sizeof(Sample)>(src + b * kBlock, dst + b * kBlock);
    const size_t done = blocks * kPixelsPerBlock;
    ExchangeLineScalar<Sample>(src + done * kPixel, dst + done * kPixel, width - done);
}

template void ExchangeLineSse2<uint8_t>(const uint8_t*, uint8_t*, size_t);
template void ExchangeLineSse2<uint16_t>(const uint8_t*, uint8_t*, size_t);

KIV_BEGIN_TARGET("ssse3")

namespace {

// Exchanges the whole pixels among the first 12 bytes of a 16-byte vector
// (four byte pixels or two word pixels) and keeps the last four bytes.
template <size_t SampleBytes>
__m128i ExchangeShuffle() {
    if constexpr (SampleBytes == 1) {
        return _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    } else {
        return _mm_setr_epi8(4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7, 12, 13, 14, 15);
    }
}

}  // namespace

// Each step loads 16 bytes and stores 16, of which the first 12 are
// exchanged and the last 4 are written back as they were read; the next
// step overwrites them. The steps go forward, so the same works in place.
template <class Sample>
void ExchangeLineSsse3(const uint8_t* src, uint8_t* dst, size_t width) {
    constexpr size_t kPixel = 3 * sizeof(Sample);
    constexpr size_t kStep = 12;
    const __m128i shuffle = ExchangeShuffle<sizeof(Sample)>();
    const size_t bytes = width * kPixel;
    size_t at = 0;
    for (; at + 4 * kStep + 4 <= bytes; at += 4 * kStep) {
        __m128i v[4];
        for (size_t k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at + k * kStep));
        for (size_t k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at + k * kStep), _mm_shuffle_epi8(v[k], shuffle));
        }
    }
    for (; at + kStep + 4 <= bytes; at += kStep) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_shuffle_epi8(v, shuffle));
    }
    ExchangeLineScalar<Sample>(src + at, dst + at, width - at / kPixel);
}

template void ExchangeLineSsse3<uint8_t>(const uint8_t*, uint8_t*, size_t);
template void ExchangeLineSsse3<uint16_t>(const uint8_t*, uint8_t*, size_t);

KIV_END_TARGET()

#endif  // KIV_X86_64

namespace {
constinit ExchangeKernels g_exchange;
}  // namespace

const ExchangeKernels& ExchangeTable() { return g_exchange; }

void FillExchangeTable(os::ProcessorFeatures f) {
    ExchangeKernels c;
#if KIV_X86_64
    if (f.Has(os::kFeatureSse2)) {
        c.ExchangeLine8 = ExchangeLineSse2<uint8_t>;
        c.ExchangeLine16 = ExchangeLineSse2<uint16_t>;
    }
    if (f.Has(os::kFeatureSsse3)) {
        c.ExchangeLine8 = ExchangeLineSsse3<uint8_t>;
        c.ExchangeLine16 = ExchangeLineSsse3<uint16_t>;
    }
#else
    (void)f;
#endif
    g_exchange = c;
}

}  // namespace kiv::common
