// The sign convention of the colour matrix: negating and restoring the
// off-diagonal entries of an all-positive matrix given as magnitudes.
#include "colour/matrix_signs.h"

namespace kiv::colour {
namespace {

// The six off-diagonal entries of the row-major 3x3 matrix.
constexpr int kOffDiagonal[6] = {1, 2, 3, 5, 6, 7};

}  // namespace

bool PrepareMatrixSigns(KIV_BayerParam& param) {
    for (int32_t m : param.colorMatrix)
        if (m < 1) return false;
    for (int i : kOffDiagonal) param.colorMatrix[i] = -param.colorMatrix[i];
    return true;
}

void RestoreMatrixSigns(KIV_BayerParam& param) {
    for (int i : kOffDiagonal) param.colorMatrix[i] = -param.colorMatrix[i];
}

}  // namespace kiv::colour
