// What a caller needs to fill KIV_BayerParam for one conversion, told by the
// conversion's own sensor type tables: the fixed-point scales of the gains
// and of the colour matrix, and which sensor type codes are accepted. These
// exports read constant tables only, so they need no KIV_Init and no lock.
#include <algorithm>
#include <cstdint>

#include "colour/sensor_table.h"
#include "core/export.h"
#include "kiv.h"

namespace {

bool HasPipeline(uint32_t mode, uint32_t bitDepth) {
    return mode <= 2 && (bitDepth == 8 || bitDepth == 10 || bitDepth == 12);
}

}  // namespace

extern "C" KIV_API int KIV_CALL KIV_GetBayerScales(uint32_t mode, uint32_t bitDepth, uint32_t sensorType,
                                                   uint32_t* gainShift, uint32_t* matrixShift, uint32_t* result) {
    if (gainShift == nullptr || matrixShift == nullptr || !HasPipeline(mode, bitDepth)) {
        return kiv::core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    const auto sensor = kiv::colour::FindModeSensor(mode, bitDepth, sensorType);
    if (!sensor) return kiv::core::Fail(result, KIV_RESULT_UNSUPPORTED_SENSOR);
    *gainShift = sensor->whiteBalanceShift;
    *matrixShift = sensor->matrixShift;
    return kiv::core::Succeed(result);
}

extern "C" KIV_API int KIV_CALL KIV_GetBayerSensorTypes(uint32_t mode, uint32_t bitDepth, uint32_t* types,
                                                        uint32_t capacity, uint32_t* count, uint32_t* result) {
    if (count == nullptr || (types == nullptr && capacity != 0) || !HasPipeline(mode, bitDepth)) {
        return kiv::core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    uint32_t codes[kiv::colour::kMaxSensorCodes];
    const size_t n = kiv::colour::ListModeSensors(mode, bitDepth, codes);
    std::copy_n(codes, std::min<size_t>(n, capacity), types);
    *count = static_cast<uint32_t>(n);
    return kiv::core::Succeed(result);
}
