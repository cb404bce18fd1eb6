// The sign convention of the colour matrix: a caller may give an all-positive
// matrix as nine magnitudes, whose off-diagonal terms then subtract.
#pragma once

#include "kiv.h"

namespace kiv::colour {

// If all nine entries are 1 or more, negates the six off-diagonal entries
// and returns true; otherwise changes nothing and returns false.
bool PrepareMatrixSigns(KIV_BayerParam& param);

// Undoes a PrepareMatrixSigns that returned true.
void RestoreMatrixSigns(KIV_BayerParam& param);

}  // namespace kiv::colour
