// The luma plane of the edge enhancement.
#include "colour/pipelines.h"
#include "core/scratch_cache.h"
#include "platform/platform.h"

namespace kiv::colour {

// Holds one int16_t per pixel, in a scratch cache entry or in pages of its own, and takes no
// memory when sharpness is 1.
LumaPlane::LumaPlane(const KIV_ImageDesc& desc, const KIV_BayerParam& param, bool shared) {
    if (param.sharpness == 1) return;
    const size_t bytes = size_t{2} * desc.width * desc.height;
    void* plane;
    if (shared) {
        plane = core::GrowCacheEntry(core::CacheEntry::Luma, bytes);
    } else {
        plane = os::CommitPages(bytes);
        // Recorded only for pages committed here, so the destructor leaves a cache entry alone.
        if (plane != nullptr) ownedBytes_ = bytes;
    }
    data_ = static_cast<int16_t*>(plane);
    ok_ = plane != nullptr;
}

LumaPlane::~LumaPlane() {
    if (ownedBytes_ != 0) os::ReleasePages(data_, ownedBytes_);
}

}  // namespace kiv::colour
