// The packing row kernels, scalar and vector, their table, and the frame
// helpers.
#include "stream/packing.h"

#include <cstring>

#include "common/parallel.h"
#include "common/vector_target.h"

#if KIV_X86_64
#include <immintrin.h>
#endif

namespace kiv::stream {
namespace {

// Samples are read and written through memcpy so that a row of u16 samples
// at an odd caller pitch is still handled without an unaligned access.
inline uint16_t Load16(const uint16_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint16_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// ---------------------------------------------------------------- scalar

// One 10-bit group of up to four samples; `count` samples are valid, the
// missing ones count as zero, and only the bytes the valid bits reach are
// written.
inline void PackGroup10(const uint16_t* s, uint8_t* d, size_t count) {
    uint32_t v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) v[i] = Load16(s + i) & 0x3FFu;
    const uint8_t bytes[5] = {
        static_cast<uint8_t>(v[0] >> 2),
        static_cast<uint8_t>((v[0] << 6) | (v[1] >> 4)),
        static_cast<uint8_t>((v[1] << 4) | (v[2] >> 6)),
        static_cast<uint8_t>((v[2] << 2) | (v[3] >> 8)),
        static_cast<uint8_t>(v[3]),
    };
    std::memcpy(d, bytes, PackedRowBytes(count, 10));
}

inline void UnpackGroup10(const uint8_t* b, uint16_t* s, size_t count) {
    uint8_t in[5] = {0, 0, 0, 0, 0};
    std::memcpy(in, b, PackedRowBytes(count, 10));
    const uint16_t v[4] = {
        static_cast<uint16_t>(in[0] * 4u + (in[1] >> 6)),
        static_cast<uint16_t>((in[1] & 0x3Fu) * 16u + (in[2] >> 4)),
        static_cast<uint16_t>((in[2] & 0x0Fu) * 64u + (in[3] >> 2)),
        static_cast<uint16_t>((in[3] & 0x03u) * 256u + in[4]),
    };
    for (size_t i = 0; i < count; ++i) Store16(s + i, v[i]);
}

inline void PackPair12(const uint16_t* s, uint8_t* d, size_t count) {
    const uint32_t a = Load16(s) & 0xFFFu;
    const uint32_t b = count > 1 ? Load16(s + 1) & 0xFFFu : 0;
    d[0] = static_cast<uint8_t>(a >> 4);
    d[1] = static_cast<uint8_t>((a << 4) | (b >> 8));
    if (count > 1) d[2] = static_cast<uint8_t>(b);
}

inline void UnpackPair12(const uint8_t* b, uint16_t* s, size_t count) {
    Store16(s, static_cast<uint16_t>(b[0] * 16u + (b[1] >> 4)));
    if (count > 1) Store16(s + 1, static_cast<uint16_t>((b[1] & 0x0Fu) * 256u + b[2]));
}

// The scalar loops also finish the rows of the vector kernels: `done`
// samples (a multiple of the group size) are already handled.
void Pack10From(const uint16_t* src, uint8_t* dst, size_t samples, size_t done) {
    for (size_t i = done; i < samples; i += 4) {
        PackGroup10(src + i, dst + i / 4 * 5, samples - i < 4 ? samples - i : 4);
    }
}

void Unpack10From(const uint8_t* src, uint16_t* dst, size_t samples, size_t done) {
    for (size_t i = done; i < samples; i += 4) {
        UnpackGroup10(src + i / 4 * 5, dst + i, samples - i < 4 ? samples - i : 4);
    }
}

void Pack12From(const uint16_t* src, uint8_t* dst, size_t samples, size_t done) {
    for (size_t i = done; i < samples; i += 2) PackPair12(src + i, dst + i / 2 * 3, samples - i < 2 ? 1 : 2);
}

void Unpack12From(const uint8_t* src, uint16_t* dst, size_t samples, size_t done) {
    for (size_t i = done; i < samples; i += 2) UnpackPair12(src + i / 2 * 3, dst + i, samples - i < 2 ? 1 : 2);
}

// ---------------------------------------------------------------- SSSE3 and AVX2
//
// Packing: the samples are masked to their stored bits, pmaddwd joins each
// adjacent pair into one 20-bit (10-bit storage) or 24-bit (12-bit storage)
// value, 10-bit pairs of pairs are joined again into 40-bit values with
// 64-bit shifts, and pshufb writes each value's bytes most significant
// first. Unpacking: pshufb gathers the two bytes that hold each sample into
// a big-endian 16-bit lane, and per-lane shifts move the sample down.
//
// Every vector step reads and writes whole 16-byte (or 32-byte) blocks of
// which it uses only a part, so each loop stops while a whole block still
// fits inside the row; the scalar code finishes the row.

#if KIV_X86_64

KIV_BEGIN_TARGET("ssse3")

// 8 samples -> 10 bytes (stores 16).
inline __m128i Pack10Block(__m128i x) {
    x = _mm_and_si128(x, _mm_set1_epi16(0x03FF));
    const __m128i pairs = _mm_madd_epi16(x, _mm_set1_epi32(0x00010400));  // a * 1024 + b
    const __m128i v = _mm_or_si128(_mm_slli_epi64(pairs, 20), _mm_srli_epi64(pairs, 32));
    return _mm_shuffle_epi8(v, _mm_setr_epi8(4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1));
}

// 8 samples -> 12 bytes (stores 16).
inline __m128i Pack12Block(__m128i x) {
    x = _mm_and_si128(x, _mm_set1_epi16(0x0FFF));
    const __m128i v = _mm_madd_epi16(x, _mm_set1_epi32(0x00011000));  // a * 4096 + b
    return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// 10 bytes (loads 16) -> 8 samples.
inline __m128i Unpack10Block(__m128i b) {
    const __m128i pairs = _mm_shuffle_epi8(b, _mm_setr_epi8(1, 0, 2, 1, 3, 2, 4, 3, 6, 5, 7, 6, 8, 7, 9, 8));
    const __m128i up = _mm_mullo_epi16(pairs, _mm_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64));
    return _mm_srli_epi16(up, 6);
}

// 12 bytes (loads 16) -> 8 samples.
inline __m128i Unpack12Block(__m128i b) {
    const __m128i pairs = _mm_shuffle_epi8(b, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // First of a pair: the lane >> 4; second: the lane x 16 (dropping its top
    // 4 bits) >> 4.
    return _mm_srli_epi16(_mm_mullo_epi16(pairs, _mm_setr_epi16(1, 16, 1, 16, 1, 16, 1, 16)), 4);
}

// The SSSE3 loops return the samples they handled.
size_t Pack10Ssse3(const uint16_t* src, uint8_t* dst, size_t samples, size_t i) {
    const size_t out = PackedRowBytes(samples, 10);
    for (; i + 8 <= samples && i / 4 * 5 + 16 <= out; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i / 4 * 5), Pack10Block(x));
    }
    return i;
}

size_t Pack12Ssse3(const uint16_t* src, uint8_t* dst, size_t samples, size_t i) {
    const size_t out = PackedRowBytes(samples, 12);
    for (; i + 8 <= samples && i / 2 * 3 + 16 <= out; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i / 2 * 3), Pack12Block(x));
    }
    return i;
}

size_t Unpack10Ssse3(const uint8_t* src, uint16_t* dst, size_t samples, size_t i) {
    const size_t in = PackedRowBytes(samples, 10);
    for (; i + 8 <= samples && i / 4 * 5 + 16 <= in; i += 8) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i / 4 * 5));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Unpack10Block(b));
    }
    return i;
}

size_t Unpack12Ssse3(const uint8_t* src, uint16_t* dst, size_t samples, size_t i) {
    const size_t in = PackedRowBytes(samples, 12);
    for (; i + 8 <= samples && i / 2 * 3 + 16 <= in; i += 8) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i / 2 * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Unpack12Block(b));
    }
    return i;
}

KIV_END_TARGET()

// AVX2: 16 samples per step; pshufb works within each 128-bit half, so the
// halves are joined or split with dword permutations.
//
// 10-bit packing joins the two 10-byte halves for one 32-byte store: pshufb
// leaves the lower half's bytes at 0..9 and the upper half's at 18..27 (dword
// 4 holds its first two bytes in its top half), with zeros elsewhere. One
// permutation gathers dwords 0, 1, 2, 5, 6 into place, a second brings dword
// 4 under dword 2, and an or merges the two halves of output dword 2.
KIV_BEGIN_TARGET("avx2")

size_t Pack10Avx2(const uint16_t* src, uint8_t* dst, size_t samples) {
    const size_t out = PackedRowBytes(samples, 10);
    const __m256i mask = _mm256_set1_epi16(0x03FF);
    const __m256i mul = _mm256_set1_epi32(0x00010400);
    const __m256i order = _mm256_setr_epi8(4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1,
                                           -1, -1, 4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1);
    // Dword 3 is zero after the shuffle: the second permutation fills with it.
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 5, 6, 7, 7, 7);
    const __m256i carry = _mm256_setr_epi32(3, 3, 4, 3, 3, 3, 3, 3);
    size_t i = 0;
    for (; i + 16 <= samples && i / 4 * 5 + 32 <= out; i += 16) {
        __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), mask);
        const __m256i pairs = _mm256_madd_epi16(x, mul);
        const __m256i v = _mm256_or_si256(_mm256_slli_epi64(pairs, 20), _mm256_srli_epi64(pairs, 32));
        const __m256i bytes = _mm256_shuffle_epi8(v, order);
        const __m256i joined =
            _mm256_or_si256(_mm256_permutevar8x32_epi32(bytes, gather), _mm256_permutevar8x32_epi32(bytes, carry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i / 4 * 5), joined);
    }
    return Pack10Ssse3(src, dst, samples, i);
}

size_t Pack12Avx2(const uint16_t* src, uint8_t* dst, size_t samples) {
    const size_t out = PackedRowBytes(samples, 12);
    const __m256i mask = _mm256_set1_epi16(0x0FFF);
    const __m256i mul = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 16 <= samples && i / 2 * 3 + 32 <= out; i += 16) {
        __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), mask);
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_madd_epi16(x, mul), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i / 2 * 3), _mm256_permutevar8x32_epi32(bytes, join));
    }
    return Pack12Ssse3(src, dst, samples, i);
}

size_t Unpack10Avx2(const uint8_t* src, uint16_t* dst, size_t samples) {
    const size_t in = PackedRowBytes(samples, 10);
    // The upper half starts at dword 2 (byte 8), so its bytes sit 2 further on.
    const __m256i split = _mm256_setr_epi32(0, 1, 2, 3, 2, 3, 4, 5);
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 3, 2, 4, 3, 6, 5, 7, 6, 8, 7, 9, 8,
                                           3, 2, 4, 3, 5, 4, 6, 5, 8, 7, 9, 8, 10, 9, 11, 10);
    const __m256i mul = _mm256_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64);
    size_t i = 0;
    for (; i + 16 <= samples && i / 4 * 5 + 32 <= in; i += 16) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i / 4 * 5));
        const __m256i pairs = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(b, split), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_srli_epi16(_mm256_mullo_epi16(pairs, mul), 6));
    }
    return Unpack10Ssse3(src, dst, samples, i);
}

size_t Unpack12Avx2(const uint8_t* src, uint16_t* dst, size_t samples) {
    const size_t in = PackedRowBytes(samples, 12);
    // The upper half starts at dword 3 (byte 12), exactly its first pair.
    const __m256i split = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i mul = _mm256_setr_epi16(1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16);
    size_t i = 0;
    for (; i + 16 <= samples && i / 2 * 3 + 32 <= in; i += 16) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i / 2 * 3));
        const __m256i pairs = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(b, split), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_srli_epi16(_mm256_mullo_epi16(pairs, mul), 4));
    }
    return Unpack12Ssse3(src, dst, samples, i);
}

KIV_END_TARGET()

#endif  // KIV_X86_64

// ---------------------------------------------------------------- table

#if KIV_X86_64
void PackRow10Ssse3(const uint16_t* s, uint8_t* d, size_t n) { Pack10From(s, d, n, Pack10Ssse3(s, d, n, 0)); }
void PackRow12Ssse3(const uint16_t* s, uint8_t* d, size_t n) { Pack12From(s, d, n, Pack12Ssse3(s, d, n, 0)); }
void UnpackRow10Ssse3(const uint8_t* s, uint16_t* d, size_t n) { Unpack10From(s, d, n, Unpack10Ssse3(s, d, n, 0)); }
void UnpackRow12Ssse3(const uint8_t* s, uint16_t* d, size_t n) { Unpack12From(s, d, n, Unpack12Ssse3(s, d, n, 0)); }
void PackRow10Avx2(const uint16_t* s, uint8_t* d, size_t n) { Pack10From(s, d, n, Pack10Avx2(s, d, n)); }
void PackRow12Avx2(const uint16_t* s, uint8_t* d, size_t n) { Pack12From(s, d, n, Pack12Avx2(s, d, n)); }
void UnpackRow10Avx2(const uint8_t* s, uint16_t* d, size_t n) { Unpack10From(s, d, n, Unpack10Avx2(s, d, n)); }
void UnpackRow12Avx2(const uint8_t* s, uint16_t* d, size_t n) { Unpack12From(s, d, n, Unpack12Avx2(s, d, n)); }
#endif

constinit PackingKernels g_packing;

}  // namespace

void PackRow10Scalar(const uint16_t* src, uint8_t* dst, size_t samples) { Pack10From(src, dst, samples, 0); }
void PackRow12Scalar(const uint16_t* src, uint8_t* dst, size_t samples) { Pack12From(src, dst, samples, 0); }
void UnpackRow10Scalar(const uint8_t* src, uint16_t* dst, size_t samples) { Unpack10From(src, dst, samples, 0); }
void UnpackRow12Scalar(const uint8_t* src, uint16_t* dst, size_t samples) { Unpack12From(src, dst, samples, 0); }

const PackingKernels& PackingTable() { return g_packing; }

// The AVX2 kernels finish their rows with the SSSE3 loops.
void FillPackingTable(os::ProcessorFeatures f) {
    PackingKernels c;
#if KIV_X86_64
    if (f.Has(os::kFeatureSsse3)) {
        c.PackRow10 = PackRow10Ssse3;
        c.PackRow12 = PackRow12Ssse3;
        c.UnpackRow10 = UnpackRow10Ssse3;
        c.UnpackRow12 = UnpackRow12Ssse3;
    }
    if (f.Has(os::kFeatureSsse3 | os::kFeatureAvx2)) {
        c.PackRow10 = PackRow10Avx2;
        c.PackRow12 = PackRow12Avx2;
        c.UnpackRow10 = UnpackRow10Avx2;
        c.UnpackRow12 = UnpackRow12Avx2;
    }
#else
    (void)f;
#endif
    g_packing = c;
}

namespace {

template <class Kernel>
void PackRows(Kernel kernel, const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples) {
    common::ParallelRows(0, static_cast<int64_t>(rows), 4 * samples, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const size_t row = static_cast<size_t>(y);
            kernel(reinterpret_cast<const uint16_t*>(src + row * srcPitch), dst + row * dstPitch, samples);
        }
    });
}

template <class Kernel>
void UnpackRows(Kernel kernel, const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples) {
    common::ParallelRows(0, static_cast<int64_t>(rows), 4 * samples, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const size_t row = static_cast<size_t>(y);
            kernel(src + row * srcPitch, reinterpret_cast<uint16_t*>(dst + row * dstPitch), samples);
        }
    });
}

}  // namespace

void PackRows10(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples) {
    PackRows(g_packing.PackRow10, src, srcPitch, dst, dstPitch, rows, samples);
}
void PackRows12(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples) {
    PackRows(g_packing.PackRow12, src, srcPitch, dst, dstPitch, rows, samples);
}
void UnpackRows10(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples) {
    UnpackRows(g_packing.UnpackRow10, src, srcPitch, dst, dstPitch, rows, samples);
}
void UnpackRows12(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples) {
    UnpackRows(g_packing.UnpackRow12, src, srcPitch, dst, dstPitch, rows, samples);
}

}  // namespace kiv::stream
