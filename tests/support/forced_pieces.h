// Forcing the split of the parallel rows in tests: while a ForcedPieces
// lives, every loop is shared out in ranges of the given rows, handed out
// last to first (0 leaves the normal sizing), so that a body whose result
// depends on how its rows are shared gives other bytes.
#pragma once

#include <cstdint>

#include "common/parallel.h"

namespace kiv::test {

class ForcedPieces {
public:
    explicit ForcedPieces(int64_t rows) { common::SetTestPieceRows(rows); }
    ~ForcedPieces() { common::SetTestPieceRows(0); }
    ForcedPieces(const ForcedPieces&) = delete;
    ForcedPieces& operator=(const ForcedPieces&) = delete;
};

}  // namespace kiv::test
