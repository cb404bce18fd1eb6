// The load enhancement's frame steps, over the row kernels of the
// enhancement table.
#include "stream/enhance.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/justify_shift.h"
#include "common/parallel.h"
#include "core/export.h"
#include "core/scratch_cache.h"
#include "stream/enhance_kernels.h"

namespace kiv::stream {
namespace {

// Codes 23-26, 28-32, 34, 36-40, 42-44.
constexpr uint64_t kEnhancedSensors = 0x1DF5F7800000ull;

template <class Sample>
void CopyEdgeRows(Sample* dst, const Sample* src, uint32_t width, uint32_t height) {
    std::memcpy(dst, src, sizeof(Sample) * width);
    if (height > 1) std::memcpy(dst + size_t{height - 1} * width, src + size_t{height - 1} * width, sizeof(Sample) * width);
}

// A frame step over whole planes: the outermost rows and columns as they
// are, and row(out, up, mid, down) on every inner row.
template <class Sample, class Row>
void InnerRows(Sample* dst, const Sample* src, uint32_t width, uint32_t height, const Row& row) {
    CopyEdgeRows(dst, src, width, height);
    if (height < 3) return;
    const auto rows = static_cast<int64_t>(height) - 1;
    const size_t w = width;
    common::ParallelRows(1, rows, 2 * sizeof(Sample) * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const Sample* up = src + (static_cast<size_t>(y) - 1) * w;
            const Sample* mid = up + w;
            const Sample* down = mid + w;
            Sample* out = dst + static_cast<size_t>(y) * w;
            out[0] = mid[0];
            out[w - 1] = mid[w - 1];
            row(out, up, mid, down);
        }
    });
}

template <class Sample>
void Smooth(EdgeSmoothRowFn<Sample> row, Sample* dst, const Sample* src, uint32_t width, uint32_t height,
            int32_t threshold, uint64_t max) {
    const int32_t half = threshold >> 1;
    InnerRows(dst, src, width, height, [&](Sample* out, const Sample* up, const Sample* mid, const Sample* down) {
        row(out, up, mid, down, width, threshold, half, max);
    });
}

template <class Sample>
void Sharpen(LaplaceSharpenRowFn<Sample> row, Sample* out, const Sample* in, uint32_t width, uint32_t height,
             uint32_t shift, int32_t levels) {
    InnerRows(out, in, width, height, [&](Sample* o, const Sample* up, const Sample* mid, const Sample* down) {
        row(o, up, mid, down, width, shift, levels);
    });
}

int32_t SharpenLevels16(uint16_t bitDepth) {
    switch (bitDepth) {
        case 8: return 256;
        case 10: return 1024;
        case 12: return 4096;
        case 14: return 16384;
        default: return 65536;
    }
}

uint64_t PlaneSamples(const KIV_ImageDesc& d) { return uint64_t{d.width} * d.height; }

}  // namespace

bool IsEnhancedSensor(uint32_t sensorType) { return sensorType <= 44 && ((kEnhancedSensors >> sensorType) & 1) != 0; }

bool CheckEnhanceParams(const KIV_LoadParam& p, uint32_t storedBits, uint32_t* result) {
    if (!WantsEnhancement(p)) return true;
    const bool bitsOk = p.sensorBits >= 1 && p.sensorBits <= 16;
    const bool shiftOk = storedBits != 8 || p.thresholdShift < p.sensorBits;
    const bool justifyOk = !(p.justify == 0 && (storedBits == 10 || storedBits == 12));
    if (bitsOk && shiftOk && justifyOk) return true;
    return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
}

void EdgeSmooth8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max) {
    Smooth(EnhanceTable().EdgeSmoothRow8, dst, src, width, height, threshold, max);
}

void EdgeSmooth16(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max) {
    Smooth(EnhanceTable().EdgeSmoothRow16, dst, src, width, height, threshold, max);
}

void EdgeSmooth(const KIV_ImageDesc* desc, const void* src, void* dst, uint32_t threshold, uint64_t max, uint32_t* result) {
    if (desc == nullptr || src == nullptr || dst == nullptr) {
        *result = KIV_RESULT_INVALID_ARGUMENT;
        return;
    }
    const KIV_ImageDesc& d = *desc;
    switch (d.bitDepth) {
        case 8:
            EdgeSmooth8(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), d.width, d.height,
                        static_cast<int32_t>(threshold), max);
            break;
        case 10: case 12: case 14: case 16:
            EdgeSmooth16(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), d.width, d.height,
                         static_cast<int32_t>(threshold << (d.bitDepth - 8)), max);
            break;
        case 24: case 30: case 36: case 42: case 48:
            *result = KIV_RESULT_INVALID_ARGUMENT;
            return;
        default:
            *result = KIV_RESULT_INVALID_IMAGE;
            return;
    }
    *result = KIV_RESULT_SUCCEEDED;
}

void LaplaceSharpen8(const KIV_ImageDesc& desc, uint8_t* out, const uint8_t* in, uint32_t shift) {
    Sharpen(EnhanceTable().LaplaceSharpenRow8, out, in, desc.width, desc.height, shift, 256);
}

void LaplaceSharpen16(const KIV_ImageDesc& desc, uint16_t* out, const uint16_t* in, uint32_t shift) {
    Sharpen(EnhanceTable().LaplaceSharpenRow16, out, in, desc.width, desc.height, shift, SharpenLevels16(desc.bitDepth));
}

namespace {

// The level blend over whole planes: blend(dst, src, sharp, w) on the rows
// of each, at offsets of w samples.
template <class Sample, class Blend>
void BlendRows(const KIV_ImageDesc& desc, Sample* dst, const Sample* src, const Sample* sharp, const Blend& blend) {
    const auto rows = static_cast<int64_t>(desc.height);
    const size_t w = desc.width;
    common::ParallelRows(0, rows, 3 * sizeof(Sample) * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const size_t at = static_cast<size_t>(y) * w;
            blend(dst + at, src + at, sharp + at, w);
        }
    });
}

}  // namespace

void LevelBlend8(const KIV_ImageDesc& desc, uint8_t* dst, const uint8_t* src, const uint8_t* sharp, uint32_t sensorBits,
                 uint32_t thresholdShift) {
    const bool floor = sensorBits > 8 && thresholdShift != 0;
    // With a floor the loaded sample weighs A / B + (1 - A / B) x o / 255.
    const uint64_t a = uint64_t{1} << thresholdShift, b = uint64_t{1} << sensorBits;
    const LevelBlendRow8Fn row = EnhanceTable().LevelBlendRow8;
    BlendRows(desc, dst, src, sharp, [&](uint8_t* out, const uint8_t* in, const uint8_t* sh, size_t w) {
        row(out, in, sh, w, floor, a, b);
    });
}

void LevelBlend16(const KIV_ImageDesc& desc, uint16_t* dst, const uint16_t* src, const uint16_t* sharp, uint64_t max) {
    const LevelBlendRow16Fn row = EnhanceTable().LevelBlendRow16;
    BlendRows(desc, dst, src, sharp, [&](uint16_t* out, const uint16_t* in, const uint16_t* sh, size_t w) {
        row(out, in, sh, w, max);
    });
}

namespace {

// Asks for the cache lines of bytes at p ahead of their use (for writing:
// without first waiting for their old contents where the processor can).
inline void Prefetch(const void* p, size_t bytes, bool write) {
#if defined(__GNUC__) || defined(__clang__)
    const auto* b = static_cast<const char*>(p);
    for (size_t at = 0; at < bytes; at += 64) {
        if (write) {
            __builtin_prefetch(b + at, 1, 3);
        } else {
            __builtin_prefetch(b + at, 0, 3);
        }
    }
#else
    (void)p, (void)bytes, (void)write;
#endif
}

// The three stages fused over bands of rows. Each thread keeps three
// smoothed rows (a ring, the rows above, at and below the one it sharpens)
// and one sharpened row in its slot of the shared work buffer, so a band
// is read once from the loaded frame and written once to the caller's,
// and each row's stages run while its neighbours are in cache. A band
// smooths the row above and the row below it as well: a tenth more
// smoothing for bands of common::kBandRows rows, and the samples equal the
// three stages' over whole planes. The outermost rows and columns pass all
// three stages unchanged (a blend of a sample with itself returns it).
template <class Sample, class BlendRow>
bool EnhanceBands(const KIV_ImageDesc& d, const Sample* src, Sample* dst, EdgeSmoothRowFn<Sample> smoothRow,
                  int32_t threshold, uint64_t max, LaplaceSharpenRowFn<Sample> sharpenRow, int32_t levels,
                  const BlendRow& blendRow, uint32_t* result) {
    const size_t w = d.width, h = d.height;
    if (w < 3 || h < 3) {
        std::memcpy(dst, src, w * h * sizeof(Sample));
        return true;
    }
    const size_t slots = common::ParallelSlots(), slotSamples = 4 * w;
    auto* work = reinterpret_cast<Sample*>(core::GrowCacheEntry(core::CacheEntry::Exchange, slots * slotSamples * sizeof(Sample)));
    if (work == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    const int32_t half = threshold >> 1;
    const auto last = static_cast<int64_t>(h) - 1;
    common::ParallelSlotRows(0, static_cast<int64_t>(h), 2 * sizeof(Sample) * w, common::kBandRows,
                             [&](int64_t first, int64_t end, size_t slot) {
        Sample* ring = work + slot * slotSamples;
        Sample* sharp = ring + 3 * w;
        // The smoothed row r: the loaded row at the outermost rows, else its ring row.
        const auto smoothed = [&](int64_t r) -> const Sample* {
            return r == 0 || r == last ? src + static_cast<size_t>(r) * w : ring + static_cast<size_t>(r % 3) * w;
        };
        const auto smooth = [&](int64_t r) {
            if (r <= 0 || r >= last) return;
            const Sample* mid = src + static_cast<size_t>(r) * w;
            Sample* out = ring + static_cast<size_t>(r % 3) * w;
            out[0] = mid[0];
            out[w - 1] = mid[w - 1];
            smoothRow(out, mid - w, mid, mid + w, w, threshold, half, max);
        };
        smooth(first - 1);
        smooth(first);
        for (int64_t y = first; y < end; ++y) {
            if (y + 3 < static_cast<int64_t>(h)) Prefetch(src + static_cast<size_t>(y + 3) * w, w * sizeof(Sample), false);
            if (y + 1 < end) Prefetch(dst + static_cast<size_t>(y + 1) * w, w * sizeof(Sample), true);
            smooth(y + 1);
            const Sample* loaded = src + static_cast<size_t>(y) * w;
            Sample* out = dst + static_cast<size_t>(y) * w;
            if (y == 0 || y == last) {
                std::memcpy(out, loaded, w * sizeof(Sample));
                continue;
            }
            const Sample* mid = smoothed(y);
            sharp[0] = mid[0];
            sharp[w - 1] = mid[w - 1];
            sharpenRow(sharp, smoothed(y - 1), mid, smoothed(y + 1), w, 4, levels);
            blendRow(out, loaded, sharp, w);
        }
    });
    return true;
}

}  // namespace

bool EnhanceFrame8(const KIV_ImageDesc& desc, const uint8_t* src, uint8_t* dst, uint32_t sensorBits, uint32_t thresholdShift,
                   uint32_t* result) {
    const EnhanceKernels& k = EnhanceTable();
    const bool floor = sensorBits > 8 && thresholdShift != 0;
    const uint64_t a = uint64_t{1} << thresholdShift, b = uint64_t{1} << sensorBits;
    const auto blend = [&](uint8_t* out, const uint8_t* loaded, const uint8_t* sharp, size_t n) {
        k.LevelBlendRow8(out, loaded, sharp, n, floor, a, b);
    };
    return EnhanceBands<uint8_t>(desc, src, dst, k.EdgeSmoothRow8, static_cast<int32_t>(6u << thresholdShift), 255,
                                 k.LaplaceSharpenRow8, 256, blend, result);
}

bool EnhanceFrame16(const KIV_ImageDesc& desc, uint16_t* src, uint16_t* dst, uint32_t sensorBits, uint32_t justify,
                    uint32_t* result) {
    const auto max = static_cast<uint64_t>(std::pow(2.0, static_cast<double>(sensorBits)) - 1.0);
    const size_t n = static_cast<size_t>(PlaneSamples(desc));
    const unsigned shift = common::JustifyShift(desc.bitDepth);
    auto* srcBytes = reinterpret_cast<uint8_t*>(src);
    auto* dstBytes = reinterpret_cast<uint8_t*>(dst);
    if (justify == 0 && shift != 0) common::UnjustifyLine16(srcBytes, srcBytes, n, shift);
    // Always the 16-bit kernels: the planes hold u16 samples whatever bitDepth says.
    const unsigned up = desc.bitDepth > 8 ? desc.bitDepth - 8u : 0u;
    const EnhanceKernels& k = EnhanceTable();
    const auto blend = [&](uint16_t* out, const uint16_t* loaded, const uint16_t* sharp, size_t count) {
        k.LevelBlendRow16(out, loaded, sharp, count, max);
    };
    if (!EnhanceBands<uint16_t>(desc, src, dst, k.EdgeSmoothRow16, static_cast<int32_t>(6u << up), max, k.LaplaceSharpenRow16,
                                SharpenLevels16(desc.bitDepth), blend, result)) {
        return false;
    }
    if (justify == 0 && shift != 0) common::JustifyLine16(dstBytes, dstBytes, n, shift);
    return true;
}

}  // namespace kiv::stream
