// Mode-1 pipelines: not yet built; every call is refused.
#include "colour/pipelines.h"

namespace kiv::colour {

// Refuses a mode-1 conversion at any of the three depths by setting KIV_RESULT_INVALID_IMAGE and
// returning 0; image description, buffers and parameters are ignored, so src and dst keep their
// contents.
uint32_t Mode1Convert8(const KIV_ImageDesc&, void*, void*, void*, const KIV_BayerParam&, uint32_t* result) {
    *result = KIV_RESULT_INVALID_IMAGE;
    return 0;
}
uint32_t Mode1Convert10(const KIV_ImageDesc&, void*, void*, void*, const KIV_BayerParam&, uint32_t* result) {
    *result = KIV_RESULT_INVALID_IMAGE;
    return 0;
}
uint32_t Mode1Convert12(const KIV_ImageDesc&, void*, void*, void*, const KIV_BayerParam&, uint32_t* result) {
    *result = KIV_RESULT_INVALID_IMAGE;
    return 0;
}

}  // namespace kiv::colour
