// The Bayer exports, each answered by the catalogue of conversions.
// KIV_Fil_BayerConvert: checks, the lock (only without a work area) and the
// conversion of the request's mode and depth. KIV_GetBayerWorkSize: the size
// of the work area a conversion needs, by the same checks.
// KIV_GetBayerScales and KIV_GetBayerSensorTypes: what a caller needs to
// fill KIV_BayerParam, the scales of the gains and of the colour matrix and
// the sensor type codes accepted; they read constant tables only, so they
// need no KIV_Init and no lock.
#include <algorithm>
#include <optional>

#include "colour/conversions.h"
#include "core/export.h"
#include "kiv.h"

namespace kiv::colour {
namespace {

// The checks of a request that need no lock: depth, mode and size. Returns
// the request's conversion, or null with result set.
const Conversion* CheckRequest(const KIV_ImageDesc& desc, const KIV_BayerParam& param, uint32_t* result) {
    const Conversion* conversion = FindConversion(param.mode, desc.bitDepth);
    if (conversion == nullptr) {
        core::Fail(result, KIV_RESULT_INVALID_IMAGE);
        return nullptr;
    }
    return CheckConversionSize(*conversion, desc, result) ? conversion : nullptr;
}

}  // namespace
}  // namespace kiv::colour

extern "C" KIV_API uint32_t KIV_CALL KIV_Fil_BayerConvert(const KIV_ImageDesc* desc, void* src, void* dst, void* work,
                                                          KIV_BayerParam* param, uint32_t* result) {
    using namespace kiv::colour;
    namespace core = kiv::core;
    if (!core::EnterExport(result)) return 0;
    if (desc == nullptr || src == nullptr || dst == nullptr || param == nullptr) {
        return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }

    // A caller that brings its own work area runs without the lock; the
    // pipelines then keep away from the process-wide buffers.
    std::optional<core::LockGuard> lock;
    if (work == nullptr && !lock.emplace(result).held()) return 0;

    const Conversion* conversion = CheckRequest(*desc, *param, result);
    if (conversion == nullptr) return 0;
    return RunConversion(*conversion, *desc, src, dst, work, *param, result);
}

// The conversion's own checks of depth, mode and size, without a lock: the
// size of a work area is a property of the request alone.
extern "C" KIV_API int KIV_CALL KIV_GetBayerWorkSize(const KIV_ImageDesc* desc, const KIV_BayerParam* param,
                                                    uint64_t* bytes, uint32_t* result) {
    using namespace kiv::colour;
    namespace core = kiv::core;
    *result = KIV_RESULT_SUCCEEDED;
    if (desc == nullptr || param == nullptr || bytes == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    const Conversion* conversion = CheckRequest(*desc, *param, result);
    if (conversion == nullptr) return 0;
    *bytes = WorkAreaBytes(*conversion, *desc);
    return core::Succeed(result);
}

extern "C" KIV_API int KIV_CALL KIV_GetBayerScales(uint32_t mode, uint32_t bitDepth, uint32_t sensorType,
                                                   uint32_t* gainShift, uint32_t* matrixShift, uint32_t* result) {
    using namespace kiv::colour;
    const Conversion* conversion = FindConversion(mode, bitDepth);
    if (gainShift == nullptr || matrixShift == nullptr || conversion == nullptr) {
        return kiv::core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    const auto sensor = FindSensor(*conversion, sensorType);
    if (!sensor) return kiv::core::Fail(result, KIV_RESULT_UNSUPPORTED_SENSOR);
    *gainShift = sensor->whiteBalanceShift;
    *matrixShift = sensor->matrixShift;
    return kiv::core::Succeed(result);
}

extern "C" KIV_API int KIV_CALL KIV_GetBayerSensorTypes(uint32_t mode, uint32_t bitDepth, uint32_t* types,
                                                        uint32_t capacity, uint32_t* count, uint32_t* result) {
    using namespace kiv::colour;
    const Conversion* conversion = FindConversion(mode, bitDepth);
    if (count == nullptr || (types == nullptr && capacity != 0) || conversion == nullptr) {
        return kiv::core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    uint32_t codes[kMaxSensorCodes];
    const size_t n = ListSensors(*conversion, codes);
    std::copy_n(codes, std::min<size_t>(n, capacity), types);
    *count = static_cast<uint32_t>(n);
    return kiv::core::Succeed(result);
}
