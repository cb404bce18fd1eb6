/*
 * Decides whether a descriptor's size, depth, colour order and pitch agree, stopping at the first
 * failure and writing its code. Each validator works out the bytes one line of samples needs, then
 * CheckLine holds that against the pitch and bounds the whole frame. Success is written only after
 * the last check.
 */
#include "core/image_desc.h"

namespace kiv::core {
namespace {

bool Refuse(uint32_t* result, uint32_t code) {
    *result = code;
    return false;
}

// Shared tail of both validations: the line must fit the pitch, and neither
// the line nor the whole frame may reach 2^31 bytes.
bool CheckLine(const KIV_ImageDesc& d, uint64_t lineNeed, uint32_t* result) {
    // Read as signed, so a pitch with its top bit set is refused. The sign test must precede the
    // widening cast, which would make a negative pitch huge.
    const auto pitch = static_cast<int32_t>(d.lineBytes);
    if (!FitsFrame(lineNeed) || pitch < 0 || static_cast<uint64_t>(pitch) < lineNeed) {
        return Refuse(result, KIV_RESULT_INVALID_IMAGE);
    }
    if (!FitsFrame(uint64_t{d.height} * d.lineBytes)) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
    return true;
}

bool Positive(uint32_t v) { return v != 0 && static_cast<int32_t>(v) > 0; }

}  // namespace

bool ValidateDesc8(const KIV_ImageDesc* desc, uint32_t* result) {
    if (desc == nullptr) return Refuse(result, KIV_RESULT_INVALID_ARGUMENT);
    const KIV_ImageDesc& d = *desc;
    if (!Positive(d.width) || !Positive(d.height)) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
    uint64_t lineNeed;
    if (d.bitDepth == 8) {
        if (d.colorOrder != KIV_COLOR_MONO) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
        lineNeed = d.width;
    } else if (d.bitDepth == 24) {
        if (!IsColour(d)) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
        // Width 101 needs 303 bytes: a pitch of 304 passes, 300 is refused.
        lineNeed = uint64_t{3} * d.width;
    } else {
        return Refuse(result, KIV_RESULT_INVALID_IMAGE);
    }
    if (!CheckLine(d, lineNeed, result)) return false;
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

bool ValidateDesc16(const KIV_ImageDesc* desc, uint32_t justify, uint32_t* result) {
    if (desc == nullptr) return Refuse(result, KIV_RESULT_INVALID_ARGUMENT);
    const KIV_ImageDesc& d = *desc;
    if (!Positive(d.width) || !Positive(d.height)) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
    uint64_t lineNeed;
    switch (d.bitDepth) {
        case 8: case 10: case 12: case 14: case 16:
            if (d.colorOrder != KIV_COLOR_MONO) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
            lineNeed = uint64_t{2} * d.width;
            break;
        case 24: case 30: case 36: case 42: case 48:
            if (!IsColour(d)) return Refuse(result, KIV_RESULT_INVALID_IMAGE);
            // The depth counts all three samples, but each fills a two-byte word whatever its
            // bits: 30-bit at width 100 needs 600 bytes, as 48-bit does.
            lineNeed = uint64_t{6} * d.width;
            break;
        default:
            return Refuse(result, KIV_RESULT_INVALID_IMAGE);
    }
    if (!CheckLine(d, lineNeed, result)) return false;
    // Tested last, so a bad image is reported ahead of a bad flag.
    if (justify >= 2) return Refuse(result, KIV_RESULT_INVALID_ARGUMENT);
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

}  // namespace kiv::core
