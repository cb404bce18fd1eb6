// KIV_Fil_BayerConvert: checks, the lock (only without a work area),
// dispatch by bit depth and mode, and the sign preparation of the colour
// matrix around the 8-bit and 10-bit mode-0 pipelines. KIV_GetBayerWorkSize:
// the size of the work area a conversion needs, by the same checks.
#include <optional>

#include "colour/matrix_signs.h"
#include "colour/pipelines.h"
#include "core/export.h"
#include "kiv.h"

namespace kiv::colour {
namespace {

struct Route {
    PipelineFn pipeline;
    bool prepareSigns;  // all-positive matrices are given as magnitudes
};

// Rows: bit depth 8, 10, 12. Columns: mode 0, 1, 2.
constexpr Route kRoutes[3][3] = {
    {{Mode0Convert8, true}, {Mode1Convert8, false}, {Mode2Convert8, false}},
    {{Mode0Convert10, true}, {Mode1Convert10, false}, {Mode2Convert10, false}},
    {{Mode0Convert12, false}, {Mode1Convert12, false}, {Mode2Convert12, false}},
};

int DepthRow(uint32_t bitDepth) {
    switch (bitDepth) {
        case 8: return 0;
        case 10: return 1;
        case 12: return 2;
        default: return -1;
    }
}

// The checks of a request that need no lock: depth, mode and size. Returns
// the request's row of kRoutes, or -1 with result set.
int CheckRequest(const KIV_ImageDesc& desc, const KIV_BayerParam& param, uint32_t* result) {
    const int row = DepthRow(desc.bitDepth);
    if (row < 0 || param.mode > 2) {
        core::Fail(result, KIV_RESULT_INVALID_IMAGE);
        return -1;
    }
    const uint32_t minSide = param.mode == 0 ? kMinSideMode0 : kMinSideMode12;
    if (!CheckConversionSize(desc, minSide, result)) return -1;
    return row;
}

// Restores the caller's matrix when the conversion ends, whichever way.
class SignRestorer {
public:
    SignRestorer(KIV_BayerParam& param, bool active) : param_(param), changed_(active && PrepareMatrixSigns(param)) {}
    ~SignRestorer() {
        if (changed_) RestoreMatrixSigns(param_);
    }
    SignRestorer(const SignRestorer&) = delete;
    SignRestorer& operator=(const SignRestorer&) = delete;

private:
    KIV_BayerParam& param_;
    bool changed_;
};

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

    const int row = CheckRequest(*desc, *param, result);
    if (row < 0) return 0;

    const Route& route = kRoutes[row][param->mode];
    SignRestorer signs(*param, route.prepareSigns);
    return route.pipeline(*desc, src, dst, work, *param, result);
}

// The conversion's own checks of depth, mode and size, without a lock: the
// size of a work area is a property of the request alone.
extern "C" KIV_API int KIV_CALL KIV_GetBayerWorkSize(const KIV_ImageDesc* desc, const KIV_BayerParam* param,
                                                    uint64_t* bytes, uint32_t* result) {
    using namespace kiv::colour;
    namespace core = kiv::core;
    *result = KIV_RESULT_SUCCEEDED;
    if (desc == nullptr || param == nullptr || bytes == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (CheckRequest(*desc, *param, result) < 0) return 0;
    *bytes = WorkAreaBytes(*desc, param->mode);
    return core::Succeed(result);
}
