// The conversion pipelines, one per mode and bit depth, and what they share:
// the size limits and the luma plane of the edge enhancement.
//
// Every pipeline has the same signature. src is the mosaic (u8 at 8 bits,
// u16 at 10 and 12), dst the colour image of the same sample type. work is
// the caller's work area of KIV_Fil_BayerConvert: non-null means the call
// runs without the global lock, so the pipeline must not touch the scratch
// buffer cache (mode 2 uses work as its work area; every mode takes a luma
// plane of its own). The Tavrix2 conversion calls the 8-bit pipelines
// directly with work null, under the lock it holds.
//
// A pipeline checks the image size first (result 7), then looks up the
// sensor type (result 19), obtains every buffer it needs (result 4), and
// only then touches src or dst. It sets result 1 and returns 1 on success,
// and returns 0 with the result set otherwise. The sign preparation of the
// colour matrix is the caller's job.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::colour {

using PipelineFn = uint32_t (*)(const KIV_ImageDesc& desc, void* src, void* dst, void* work,
                                const KIV_BayerParam& param, uint32_t* result);

uint32_t Mode0Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result);
uint32_t Mode0Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result);
uint32_t Mode0Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result);

uint32_t Mode1Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result);
uint32_t Mode1Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result);
uint32_t Mode1Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result);

uint32_t Mode2Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result);
uint32_t Mode2Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result);
uint32_t Mode2Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result);

// Smallest width and height of each mode (both must also be even).
constexpr uint32_t kMinSideMode0 = 2;
constexpr uint32_t kMinSideMode12 = 4;

// True when width and height are even, at least minSide, and the colour
// image of 3 x 2 bytes per pixel stays below the library's frame limit.
// Otherwise sets result 7 (KIV_RESULT_INVALID_IMAGE) and returns false.
bool CheckConversionSize(const KIV_ImageDesc& desc, uint32_t minSide, uint32_t* result);

// Bytes of the work area a conversion of desc in mode needs: in mode 2 the
// copy of the mosaic whose greens are smoothed, width x height samples of
// the source's type (1 byte at 8 bits, 2 at 10 and 12); none in modes 0 and
// 1. The same rule sizes the cached work area of calls without one.
uint64_t WorkAreaBytes(const KIV_ImageDesc& desc, uint32_t mode);

// The luma plane of the Sharpen slots for one conversion. With shared true
// (the caller holds the global lock) it is the scratch cache's luma entry,
// grown to 2 x width x height bytes; with shared false (a lock-free call) it
// is a plane of this object's own, released by the destructor, so lock-free
// calls never share one. Nothing is allocated when sharpness is 1 (the
// pipelines then do not sharpen). ok() is false when the plane was needed
// and could not be allocated: the pipeline then fails with result 4 before
// it writes anything.
class LumaPlane {
public:
    LumaPlane(const KIV_ImageDesc& desc, const KIV_BayerParam& param, bool shared);
    ~LumaPlane();
    LumaPlane(const LumaPlane&) = delete;
    LumaPlane& operator=(const LumaPlane&) = delete;

    bool ok() const { return ok_; }
    int16_t* data() const { return data_; }

private:
    int16_t* data_ = nullptr;
    size_t ownedBytes_ = 0;  // non-zero when the plane is this object's own
    bool ok_ = true;
};

}  // namespace kiv::colour
