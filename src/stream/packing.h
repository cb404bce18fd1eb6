// Row kernels of the packed 10-bit and 12-bit sample layout of MRAW frames,
// shared by every writer and reader that stores packed rows (MRAW, packed
// multi-page TIFF pages).
//
// The packed layout. The samples of one row form a single bit stream in
// which each sample contributes its low 10 (or 12) bits, most significant
// bit first; the stream fills each byte from its most significant bit down.
// A row that ends inside a byte has zero fill bits, and the next row starts
// at a new byte:
//
//   10-bit, four samples a b c d in 5 bytes:
//     aaaaaaaa aabbbbbb bbbbcccc ccccccdd dddddddd
//     a rest of 1, 2 or 3 samples ends in 2, 3 or 4 bytes.
//   12-bit, two samples a b in 3 bytes:
//     aaaaaaaa aaaabbbb bbbbbbbb
//     a single last sample ends in 2 bytes (aaaaaaaa aaaa0000).
//
// Bits of a u16 sample above its low 10 or 12 bits are not stored; unpacked
// samples come back right-justified with the higher bits zero.
//
// The row kernels (PackRow10 ... UnpackRow12) run on the calling thread,
// through the packing table that KIV_Init fills with the widest vector code
// the processor runs (SSSE3, AVX2 or AVX-512); the *Scalar twins are the plain
// reference they must equal bit for bit. They read exactly `samples`
// samples or PackedRowBytes(samples, bits) bytes and write exactly the other
// side's size: no byte beyond a row is read or written, so callers can pack
// rows in place inside larger buffers.
//
// The frame helpers (PackRows*, UnpackRows*) run the row kernel over the
// rows of a frame as parallel rows (common/parallel.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernel_slots.h"
#include "platform/processor_features.h"

namespace kiv::stream {

// Bytes of one packed row of `samples` samples of `bits` (10 or 12, or any
// bit count) bits: the bit count rounded up to whole bytes.
constexpr size_t PackedRowBytes(size_t samples, unsigned bits) { return (samples * bits + 7) / 8; }

// Plain references of the row kernels. src: `samples` u16 samples (host
// order), dst: PackedRowBytes(samples, 10 or 12) bytes; or the other way
// round for the unpacking.
void PackRow10Scalar(const uint16_t* src, uint8_t* dst, size_t samples);
void PackRow12Scalar(const uint16_t* src, uint8_t* dst, size_t samples);
void UnpackRow10Scalar(const uint8_t* src, uint16_t* dst, size_t samples);
void UnpackRow12Scalar(const uint8_t* src, uint16_t* dst, size_t samples);

using PackRowFn = void (*)(const uint16_t* src, uint8_t* dst, size_t samples);
using UnpackRowFn = void (*)(const uint8_t* src, uint16_t* dst, size_t samples);

// The packing table.
#define KIV_PACKING_SLOTS(X)                                 \
    X(PackRow10, PackRowFn, PackRow10Scalar, 10)             \
    X(PackRow12, PackRowFn, PackRow12Scalar, 12)             \
    X(UnpackRow10, UnpackRowFn, UnpackRow10Scalar, 10)       \
    X(UnpackRow12, UnpackRowFn, UnpackRow12Scalar, 12)

struct PackingKernels {
    KIV_PACKING_SLOTS(KIV_SLOT_MEMBER)
};
KIV_ASSERT_SLOTS(PackingKernels, PackRow10, KIV_PACKING_SLOTS);

// The table in use: the scalar kernels until KIV_Init fills it, afterwards
// only read.
const PackingKernels& PackingTable();

// The scalar kernels first, then each tier the features allow.
void FillPackingTable(os::ProcessorFeatures features);

inline void PackRow10(const uint16_t* src, uint8_t* dst, size_t samples) { PackingTable().PackRow10(src, dst, samples); }
inline void PackRow12(const uint16_t* src, uint8_t* dst, size_t samples) { PackingTable().PackRow12(src, dst, samples); }
inline void UnpackRow10(const uint8_t* src, uint16_t* dst, size_t samples) { PackingTable().UnpackRow10(src, dst, samples); }
inline void UnpackRow12(const uint8_t* src, uint16_t* dst, size_t samples) { PackingTable().UnpackRow12(src, dst, samples); }

// Frames: `rows` rows of `samples` samples each; row y of the u16 side
// starts at byte y x srcPitch (or dstPitch) of its buffer, row y of the
// packed side at byte y x its pitch (normally PackedRowBytes). Rows run in
// parallel.
void PackRows10(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples);
void PackRows12(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples);
void UnpackRows10(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples);
void UnpackRows12(const uint8_t* src, size_t srcPitch, uint8_t* dst, size_t dstPitch, size_t rows, size_t samples);

}  // namespace kiv::stream
