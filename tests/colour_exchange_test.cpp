// The shared colour exchange swaps the first and third sample of each pixel.
#include <gtest/gtest.h>

#include <vector>

#include "common/colour_exchange.h"

namespace {

using namespace kiv::common;

TEST(ColourExchange, ExchangeScalarSwapsFirstAndThirdSample) {
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[6];
    ExchangeLineScalar<uint8_t>(src, dst, 2);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    const uint8_t words[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    ExchangeLineScalar<uint16_t>(words, dst, 1);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{0x05, 0x06, 0x03, 0x04, 0x01, 0x02}));
}

}  // namespace
