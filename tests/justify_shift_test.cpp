// The justify shift follows the depth, and the shift back down undoes the
// shift up for samples of the declared depth.
#include <gtest/gtest.h>

#include <vector>

#include "common/justify_shift.h"

namespace {

using namespace kiv::common;

TEST(JustifyShift, ShiftFollowsTheDepthAndDownUndoesUp) {
    EXPECT_EQ(JustifyShift(12), 4u);
    EXPECT_EQ(JustifyShift(8), 8u);
    EXPECT_EQ(JustifyShift(16), 0u);
    EXPECT_EQ(JustifyShift(48 / 3), 0u);
    const uint16_t samples[5] = {0, 1, 0x7FF, 0xFFF, 0x800};
    uint16_t line[5];
    JustifyLine16(reinterpret_cast<const uint8_t*>(samples), reinterpret_cast<uint8_t*>(line), 5, JustifyShift(12));
    EXPECT_EQ(line[3], 0xFFF0);
    UnjustifyLine16(reinterpret_cast<const uint8_t*>(line), reinterpret_cast<uint8_t*>(line), 5, JustifyShift(12));
    EXPECT_TRUE(std::equal(line, line + 5, samples));
}

}  // namespace
