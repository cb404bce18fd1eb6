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

#if KIV_X86_64
// The vector kernels finish their rows here: whole groups with the group
// size known to the compiler, then the last part group.
void Pack10Finish(const uint16_t* src, uint8_t* dst, size_t samples, size_t i) {
    for (; i + 4 <= samples; i += 4) PackGroup10(src + i, dst + i / 4 * 5, 4);
    Pack10From(src, dst, samples, i);
}

void Unpack10Finish(const uint8_t* src, uint16_t* dst, size_t samples, size_t i) {
    for (; i + 4 <= samples; i += 4) UnpackGroup10(src + i / 4 * 5, dst + i, 4);
    Unpack10From(src, dst, samples, i);
}
#endif

// ---------------------------------------------------------------- SSSE3 and AVX2
//
// 10-bit packing: the samples are masked to their stored bits and
// multiplied by 64, 16, 4 and 1 in turn, so that in each group of four
// 16-bit lanes every byte of the group's five packed bytes is one lane's
// high byte or-ed with the low byte of the lane before it (the bits never
// overlap): byte 0 = hi(a), 1 = lo(a) | hi(b), 2 = lo(b) | hi(c),
// 3 = lo(c) | hi(d), 4 = lo(d). Two pshufb gather the low and the high
// bytes into place and an or joins them.
//
// 12-bit packing: pmaddwd joins each adjacent pair into one 24-bit value
// and pshufb writes its bytes most significant first.
//
// Unpacking: pshufb gathers the two bytes that hold each sample into a
// big-endian 16-bit lane, and per-lane shifts (a multiply, then one shift
// for all lanes) move the sample down.
//
// AVX2 works on two 128-bit halves, whose packed bytes are stored or
// loaded as two overlapping 16-byte blocks, so no lane crosses a half.
// Every vector step reads and writes whole 16-byte blocks of which it uses
// only a part, so each loop stops while a whole block still fits inside
// the row; shorter steps and then the scalar code finish the row.

#if KIV_X86_64

// pshufb orders of 10-bit packing: the low bytes (with the high byte of
// a group's first lane) and the high bytes of two groups of four lanes.
#define KIV_PACK10_LOW 1, 0, 2, 4, 6, 9, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1
#define KIV_PACK10_HIGH -1, 3, 5, 7, -1, -1, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1
#define KIV_PACK10_MUL 64, 16, 4, 1, 64, 16, 4, 1
#define KIV_PACK12_ORDER 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1
#define KIV_UNPACK10_ORDER 1, 0, 2, 1, 3, 2, 4, 3, 6, 5, 7, 6, 8, 7, 9, 8
#define KIV_UNPACK10_MUL 1, 4, 16, 64, 1, 4, 16, 64
#define KIV_UNPACK12_ORDER 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10
// First of a pair: the lane >> 4; second: the lane x 16 (dropping its top
// 4 bits) >> 4.
#define KIV_UNPACK12_MUL 1, 16, 1, 16, 1, 16, 1, 16

KIV_BEGIN_TARGET("ssse3")

// 8 samples -> 10 bytes (stores 16).
inline __m128i Pack10Block(__m128i x) {
    const __m128i t = _mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi16(0x03FF)), _mm_setr_epi16(KIV_PACK10_MUL));
    return _mm_or_si128(_mm_shuffle_epi8(t, _mm_setr_epi8(KIV_PACK10_LOW)), _mm_shuffle_epi8(t, _mm_setr_epi8(KIV_PACK10_HIGH)));
}

// 8 samples -> 12 bytes (stores 16).
inline __m128i Pack12Block(__m128i x) {
    x = _mm_and_si128(x, _mm_set1_epi16(0x0FFF));
    const __m128i v = _mm_madd_epi16(x, _mm_set1_epi32(0x00011000));  // a * 4096 + b
    return _mm_shuffle_epi8(v, _mm_setr_epi8(KIV_PACK12_ORDER));
}

// 10 bytes (loads 16) -> 8 samples.
inline __m128i Unpack10Block(__m128i b) {
    const __m128i pairs = _mm_shuffle_epi8(b, _mm_setr_epi8(KIV_UNPACK10_ORDER));
    return _mm_srli_epi16(_mm_mullo_epi16(pairs, _mm_setr_epi16(KIV_UNPACK10_MUL)), 6);
}

// 12 bytes (loads 16) -> 8 samples.
inline __m128i Unpack12Block(__m128i b) {
    const __m128i pairs = _mm_shuffle_epi8(b, _mm_setr_epi8(KIV_UNPACK12_ORDER));
    return _mm_srli_epi16(_mm_mullo_epi16(pairs, _mm_setr_epi16(KIV_UNPACK12_MUL)), 4);
}

// 8 samples <-> 10 or 12 packed bytes, one 16-byte block each.
template <unsigned kBits>
inline __m128i PackBlock(__m128i x) {
    if constexpr (kBits == 10) {
        return Pack10Block(x);
    } else {
        return Pack12Block(x);
    }
}
template <unsigned kBits>
inline __m128i UnpackBlock(__m128i b) {
    if constexpr (kBits == 10) {
        return Unpack10Block(b);
    } else {
        return Unpack12Block(b);
    }
}

// The SSSE3 loops go on from sample i (a multiple of 8, at packed byte
// i x bits / 8) and return the samples they handled.
template <unsigned kBits>
size_t PackSsse3(const uint16_t* src, uint8_t* dst, size_t samples, size_t i) {
    const size_t out = PackedRowBytes(samples, kBits);
    for (; i + 8 <= samples && i * kBits / 8 + 16 <= out; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * kBits / 8), PackBlock<kBits>(x));
    }
    return i;
}

template <unsigned kBits>
size_t UnpackSsse3(const uint8_t* src, uint16_t* dst, size_t samples, size_t i) {
    const size_t in = PackedRowBytes(samples, kBits);
    for (; i + 8 <= samples && i * kBits / 8 + 16 <= in; i += 8) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * kBits / 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), UnpackBlock<kBits>(b));
    }
    return i;
}

KIV_END_TARGET()

// AVX2: 16 samples per block, two blocks per step while both fit.
KIV_BEGIN_TARGET("avx2")

// Two 16-byte blocks at p and p + second, as the halves of one register.
inline __m256i LoadHalves(const uint8_t* p, size_t second) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + second), reinterpret_cast<const __m128i*>(p));
}

inline void StoreHalves(uint8_t* p, size_t second, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + second), _mm256_extracti128_si256(v, 1));
}

// 16 samples -> 20 bytes, stored as 16 at p and 16 at p + 10.
inline __m256i Pack10Block2(__m256i x) {
    const __m256i t = _mm256_mullo_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x03FF)),
                                         _mm256_setr_epi16(KIV_PACK10_MUL, KIV_PACK10_MUL));
    return _mm256_or_si256(_mm256_shuffle_epi8(t, _mm256_setr_epi8(KIV_PACK10_LOW, KIV_PACK10_LOW)),
                           _mm256_shuffle_epi8(t, _mm256_setr_epi8(KIV_PACK10_HIGH, KIV_PACK10_HIGH)));
}

// 16 samples -> 24 bytes, stored as 16 at p and 16 at p + 12.
inline __m256i Pack12Block2(__m256i x) {
    const __m256i v = _mm256_madd_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x0FFF)), _mm256_set1_epi32(0x00011000));
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(KIV_PACK12_ORDER, KIV_PACK12_ORDER));
}

// 20 bytes, loaded as 16 at p and 16 at p + 10 -> 16 samples.
inline __m256i Unpack10Block2(__m256i b) {
    const __m256i pairs = _mm256_shuffle_epi8(b, _mm256_setr_epi8(KIV_UNPACK10_ORDER, KIV_UNPACK10_ORDER));
    return _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_setr_epi16(KIV_UNPACK10_MUL, KIV_UNPACK10_MUL)), 6);
}

// 24 bytes, loaded as 16 at p and 16 at p + 12 -> 16 samples.
inline __m256i Unpack12Block2(__m256i b) {
    const __m256i pairs = _mm256_shuffle_epi8(b, _mm256_setr_epi8(KIV_UNPACK12_ORDER, KIV_UNPACK12_ORDER));
    return _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_setr_epi16(KIV_UNPACK12_MUL, KIV_UNPACK12_MUL)), 4);
}

inline __m256i Load16Samples(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store16Samples(uint16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <unsigned kBits>
inline __m256i PackBlock2(__m256i x) {
    if constexpr (kBits == 10) {
        return Pack10Block2(x);
    } else {
        return Pack12Block2(x);
    }
}
template <unsigned kBits>
inline __m256i UnpackBlock2(__m256i b) {
    if constexpr (kBits == 10) {
        return Unpack10Block2(b);
    } else {
        return Unpack12Block2(b);
    }
}

// A block of 16 samples is two halves of kBits packed bytes each, the
// second 16-byte store or load kBits bytes after the first: a block ends
// kBits + 16 bytes after its packed start, a step of two blocks 2 kBits
// bytes later. The SSSE3 loop goes on after them.
template <unsigned kBits>
size_t PackAvx2(const uint16_t* src, uint8_t* dst, size_t samples, size_t i = 0) {
    const size_t out = PackedRowBytes(samples, kBits);
    for (; i + 32 <= samples && i * kBits / 8 + 3 * kBits + 16 <= out; i += 32) {
        uint8_t* d = dst + i * kBits / 8;
        const __m256i a = PackBlock2<kBits>(Load16Samples(src + i)), b = PackBlock2<kBits>(Load16Samples(src + i + 16));
        StoreHalves(d, kBits, a);
        StoreHalves(d + 2 * kBits, kBits, b);
    }
    for (; i + 16 <= samples && i * kBits / 8 + kBits + 16 <= out; i += 16) {
        StoreHalves(dst + i * kBits / 8, kBits, PackBlock2<kBits>(Load16Samples(src + i)));
    }
    return PackSsse3<kBits>(src, dst, samples, i);
}

template <unsigned kBits>
size_t UnpackAvx2(const uint8_t* src, uint16_t* dst, size_t samples, size_t i = 0) {
    const size_t in = PackedRowBytes(samples, kBits);
    for (; i + 32 <= samples && i * kBits / 8 + 3 * kBits + 16 <= in; i += 32) {
        const uint8_t* s = src + i * kBits / 8;
        const __m256i a = UnpackBlock2<kBits>(LoadHalves(s, kBits)), b = UnpackBlock2<kBits>(LoadHalves(s + 2 * kBits, kBits));
        Store16Samples(dst + i, a);
        Store16Samples(dst + i + 16, b);
    }
    for (; i + 16 <= samples && i * kBits / 8 + kBits + 16 <= in; i += 16) {
        Store16Samples(dst + i, UnpackBlock2<kBits>(LoadHalves(src + i * kBits / 8, kBits)));
    }
    return UnpackSsse3<kBits>(src, dst, samples, i);
}

KIV_END_TARGET()


// The tables of the AVX-512 steps below, for 32 samples.
struct alignas(64) Avx512Tables {
    uint8_t unpackOrder[64] = {};  // per 16-bit lane: its low byte's source, then its high byte's
    uint16_t shifts[32] = {};      // per lane: the right shift of its gathered pair
    uint8_t packHigh[64] = {};     // per packed byte: the source of its high part
    uint8_t packLow[64] = {};      // per packed byte: the source of its low part
    uint64_t highLanes = 0, lowLanes = 0;  // the packed bytes that have each part
};

constexpr Avx512Tables MakeAvx512Tables(unsigned bits) {
    Avx512Tables t;
    const unsigned group = bits == 10 ? 4 : 2, groupBytes = bits == 10 ? 5 : 3;
    for (unsigned k = 0; k < 32; ++k) {
        const unsigned g = k / group, r = k % group;
        t.unpackOrder[2 * k] = static_cast<uint8_t>(groupBytes * g + r + 1);
        t.unpackOrder[2 * k + 1] = static_cast<uint8_t>(groupBytes * g + r);
        t.shifts[k] = static_cast<uint16_t>(bits == 10 ? 6 - 2 * r : 4 - 4 * r);
    }
    if (bits == 10) {
        for (unsigned g = 0; g < 8; ++g) {
            for (unsigned q = 0; q < 5; ++q) {
                const unsigned at = 5 * g + q;
                if (q < 4) {
                    t.packHigh[at] = static_cast<uint8_t>(8 * g + 2 * q + 1);
                    t.highLanes |= uint64_t{1} << at;
                }
                if (q > 0) {
                    t.packLow[at] = static_cast<uint8_t>(8 * g + 2 * (q - 1));
                    t.lowLanes |= uint64_t{1} << at;
                }
            }
        }
    } else {
        for (unsigned m = 0; m < 16; ++m) {
            for (unsigned b = 0; b < 3; ++b) {
                t.packHigh[3 * m + b] = static_cast<uint8_t>(4 * m + 2 - b);
                t.highLanes |= uint64_t{1} << (3 * m + b);
            }
        }
    }
    return t;
}

constexpr Avx512Tables kAvx512Tables10 = MakeAvx512Tables(10), kAvx512Tables12 = MakeAvx512Tables(12);

// AVX-512 (with VBMI): 32 samples per step, one 64-byte register of
// samples against 40 or 48 packed bytes, which vpermb moves across the
// whole register.
//
// Unpacking gathers, for each 16-bit lane, the two packed bytes that hold
// its sample (the first as the high byte), then shifts the lane right by
// the sample's place in those 16 bits and masks it: 10-bit lanes 4g + r
// come from bytes 5g + r and 5g + r + 1 and shift by 6 - 2r, 12-bit lanes
// 2g + r from bytes 3g + r and 3g + r + 1 and shift by 4 - 4r.
//
// Packing multiplies as the narrower code does (10-bit: by 64, 16, 4, 1;
// 12-bit: pmaddwd into one 24-bit value per pair) and gathers the bytes:
// 10-bit byte 5g + q is the high byte of lane 4g + q or-ed with the low
// byte of lane 4g + q - 1, each present where q allows, taken by two
// masked permutes over zero; 12-bit bytes 3m, 3m + 1, 3m + 2 are bytes 2, 1, 0
// of 32-bit lane m.
//
// Each step loads or stores a whole 64-byte block of packed bytes, so the
// loop stops while a whole block still fits inside the row; the AVX2 loops
// go on after it.
KIV_BEGIN_TARGET("avx2,avx512f,avx512bw,avx512vbmi")

// The byte orders and shifts above, as loads of constant tables.
template <unsigned kBits>
struct Avx512Orders {
    __m512i unpackOrder, shifts, mask, packHigh, packLow;
    __mmask64 highLanes, lowLanes;
    Avx512Orders() {
        const Avx512Tables& t = kBits == 10 ? kAvx512Tables10 : kAvx512Tables12;
        unpackOrder = _mm512_load_si512(t.unpackOrder);
        shifts = _mm512_load_si512(t.shifts);
        mask = _mm512_set1_epi16(static_cast<short>((1u << kBits) - 1));
        packHigh = _mm512_load_si512(t.packHigh);
        packLow = _mm512_load_si512(t.packLow);
        highLanes = t.highLanes;
        lowLanes = t.lowLanes;
    }
};

template <unsigned kBits>
size_t UnpackAvx512(const uint8_t* src, uint16_t* dst, size_t samples) {
    const size_t in = PackedRowBytes(samples, kBits);
    const Avx512Orders<kBits> o;
    size_t i = 0;
    for (; i + 32 <= samples && i * kBits / 8 + 64 <= in; i += 32) {
        const __m512i b = _mm512_loadu_si512(src + i * kBits / 8);
        // The masked form over zero: GCC 12 warns of the plain form's
        // undefined pass-through operand.
        const __m512i pairs = _mm512_mask_permutexvar_epi8(_mm512_setzero_si512(), ~__mmask64{0}, o.unpackOrder, b);
        _mm512_storeu_si512(dst + i, _mm512_and_si512(_mm512_srlv_epi16(pairs, o.shifts), o.mask));
    }
    return UnpackAvx2<kBits>(src, dst, samples, i);
}

template <unsigned kBits>
size_t PackAvx512(const uint16_t* src, uint8_t* dst, size_t samples) {
    const size_t out = PackedRowBytes(samples, kBits);
    const Avx512Orders<kBits> o;
    size_t i = 0;
    for (; i + 32 <= samples && i * kBits / 8 + 64 <= out; i += 32) {
        const __m512i x = _mm512_and_si512(_mm512_loadu_si512(src + i), o.mask);
        __m512i packed;
        if constexpr (kBits == 10) {
            const __m512i t = _mm512_mullo_epi16(x, _mm512_set1_epi64(0x0001000400100040));
            const __m512i zero = _mm512_setzero_si512();
            packed = _mm512_or_si512(_mm512_mask_permutexvar_epi8(zero, o.highLanes, o.packHigh, t),
                                     _mm512_mask_permutexvar_epi8(zero, o.lowLanes, o.packLow, t));
        } else {
            const __m512i v = _mm512_madd_epi16(x, _mm512_set1_epi32(0x00011000));  // a * 4096 + b
            packed = _mm512_mask_permutexvar_epi8(_mm512_setzero_si512(), o.highLanes, o.packHigh, v);
        }
        _mm512_storeu_si512(dst + i * kBits / 8, packed);
    }
    return PackAvx2<kBits>(src, dst, samples, i);
}

KIV_END_TARGET()

#undef KIV_PACK10_LOW
#undef KIV_PACK10_HIGH
#undef KIV_PACK10_MUL
#undef KIV_PACK12_ORDER
#undef KIV_UNPACK10_ORDER
#undef KIV_UNPACK10_MUL
#undef KIV_UNPACK12_ORDER
#undef KIV_UNPACK12_MUL

#endif  // KIV_X86_64

// ---------------------------------------------------------------- table

#if KIV_X86_64
void PackRow10Ssse3(const uint16_t* s, uint8_t* d, size_t n) { Pack10Finish(s, d, n, PackSsse3<10>(s, d, n, 0)); }
void PackRow12Ssse3(const uint16_t* s, uint8_t* d, size_t n) { Pack12From(s, d, n, PackSsse3<12>(s, d, n, 0)); }
void UnpackRow10Ssse3(const uint8_t* s, uint16_t* d, size_t n) { Unpack10Finish(s, d, n, UnpackSsse3<10>(s, d, n, 0)); }
void UnpackRow12Ssse3(const uint8_t* s, uint16_t* d, size_t n) { Unpack12From(s, d, n, UnpackSsse3<12>(s, d, n, 0)); }
void PackRow10Avx2(const uint16_t* s, uint8_t* d, size_t n) { Pack10Finish(s, d, n, PackAvx2<10>(s, d, n)); }
void PackRow12Avx2(const uint16_t* s, uint8_t* d, size_t n) { Pack12From(s, d, n, PackAvx2<12>(s, d, n)); }
void UnpackRow10Avx2(const uint8_t* s, uint16_t* d, size_t n) { Unpack10Finish(s, d, n, UnpackAvx2<10>(s, d, n)); }
void UnpackRow12Avx2(const uint8_t* s, uint16_t* d, size_t n) { Unpack12From(s, d, n, UnpackAvx2<12>(s, d, n)); }
void PackRow10Avx512(const uint16_t* s, uint8_t* d, size_t n) { Pack10Finish(s, d, n, PackAvx512<10>(s, d, n)); }
void PackRow12Avx512(const uint16_t* s, uint8_t* d, size_t n) { Pack12From(s, d, n, PackAvx512<12>(s, d, n)); }
void UnpackRow10Avx512(const uint8_t* s, uint16_t* d, size_t n) { Unpack10Finish(s, d, n, UnpackAvx512<10>(s, d, n)); }
void UnpackRow12Avx512(const uint8_t* s, uint16_t* d, size_t n) { Unpack12From(s, d, n, UnpackAvx512<12>(s, d, n)); }
#endif

constinit PackingKernels g_packing;

}  // namespace

void PackRow10Scalar(const uint16_t* src, uint8_t* dst, size_t samples) { Pack10From(src, dst, samples, 0); }
void PackRow12Scalar(const uint16_t* src, uint8_t* dst, size_t samples) { Pack12From(src, dst, samples, 0); }
void UnpackRow10Scalar(const uint8_t* src, uint16_t* dst, size_t samples) { Unpack10From(src, dst, samples, 0); }
void UnpackRow12Scalar(const uint8_t* src, uint16_t* dst, size_t samples) { Unpack12From(src, dst, samples, 0); }

const PackingKernels& PackingTable() { return g_packing; }

// The AVX-512 kernels finish their rows with the AVX2 loops, and these
// with the SSSE3 loops.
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
    if (f.Has(os::kFeatureSsse3 | os::kFeatureAvx2 | os::kFeatureAvx512)) {
        c.PackRow10 = PackRow10Avx512;
        c.PackRow12 = PackRow12Avx512;
        c.UnpackRow10 = UnpackRow10Avx512;
        c.UnpackRow12 = UnpackRow12Avx512;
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
