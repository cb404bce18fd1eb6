// What every pipeline shares: the size check, the work-area size and the
// luma plane.
#include "colour/pipelines.h"
#include "core/export.h"

#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "platform/platform.h"

namespace kiv::colour {

// Checks image sizes and provides the buffers around a conversion: the work area's size, and a
// luma plane that is either borrowed from the scratch cache or owned and released with its object.
bool CheckConversionSize(const KIV_ImageDesc& desc, uint32_t minSide, uint32_t* result) {
    const uint64_t w = desc.width, h = desc.height;
    if (w < minSide || h < minSide || (w & 1) != 0 || (h & 1) != 0 || !core::FitsFrame(w * h * 3 * 2)) {
        return core::Fail(result, KIV_RESULT_INVALID_IMAGE);
    }
    return true;
}

uint64_t WorkAreaBytes(const KIV_ImageDesc& desc, uint32_t mode) {
    if (mode != 2) return 0;
    // For example, 640 x 480 at 10 bits needs 614400 bytes.
    return uint64_t{desc.width} * desc.height * (desc.bitDepth == 8 ? 1 : 2);
}

LumaPlane::LumaPlane(const KIV_ImageDesc& desc, const KIV_BayerParam& param, bool shared) {
    if (param.sharpness == 1) return;
    const size_t bytes = size_t{2} * desc.width * desc.height;
    void* plane;
    if (shared) {
        plane = core::GrowCacheEntry(core::CacheEntry::Luma, bytes);
    } else {
        plane = os::CommitPages(bytes);
        // Set for committed pages only, since the destructor releases whatever has a non-zero size
        // here; a cached plane must outlive this object.
        if (plane != nullptr) ownedBytes_ = bytes;
    }
    data_ = static_cast<int16_t*>(plane);
    ok_ = plane != nullptr;
}

LumaPlane::~LumaPlane() {
    if (ownedBytes_ != 0) os::ReleasePages(data_, ownedBytes_);
}

}  // namespace kiv::colour
