// Every form of the shared colour exchange gives the same bytes as the
// scalar twin, copying and in place, on random data of awkward widths and
// alignments (u16 lines at odd addresses included).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/colour_exchange.h"
#include "platform/processor_features.h"

namespace {

using namespace kiv::common;

std::vector<uint8_t> Random(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

template <class Sample>
using ExchangeKernel = void (*)(const uint8_t*, uint8_t*, size_t);

// Every exchange kernel this processor can run, with its name.
template <class Sample>
std::vector<std::pair<const char*, ExchangeKernel<Sample>>> ExchangeKernels() {
    std::vector<std::pair<const char*, ExchangeKernel<Sample>>> k{{"dispatched", &ExchangeLine<Sample>}};
#if KIV_X86_64
    k.emplace_back("sse2", &ExchangeLineSse2<Sample>);
    if (kiv::os::ProbeProcessor().Has(kiv::os::kFeatureSsse3)) k.emplace_back("ssse3", &ExchangeLineSsse3<Sample>);
#endif
    return k;
}

template <class Sample>
void CheckExchange() {
    std::mt19937 rng(7);
    constexpr size_t kPixel = 3 * sizeof(Sample);
    for (const auto& [name, kernel] : ExchangeKernels<Sample>()) {
        for (size_t width : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 100, 257, 1001}) {
            for (size_t offset : {0, 1, 3}) {
                const auto src = Random(width * kPixel + offset + 16, rng);
                // Guard bytes after the line must stay untouched.
                std::vector<uint8_t> scalar(src.size(), 0xEE), vector(src.size(), 0xEE);
                ExchangeLineScalar<Sample>(src.data() + offset, scalar.data() + offset, width);
                kernel(src.data() + offset, vector.data() + offset, width);
                EXPECT_EQ(vector, scalar) << name << ": " << width << " pixels at offset " << offset;
                auto inPlace = src;
                kernel(inPlace.data() + offset, inPlace.data() + offset, width);
                auto inPlaceScalar = src;
                ExchangeLineScalar<Sample>(inPlaceScalar.data() + offset, inPlaceScalar.data() + offset, width);
                EXPECT_EQ(inPlace, inPlaceScalar) << name << ": " << width << " pixels in place at offset " << offset;
            }
        }
    }
}

TEST(ColourExchange, ExchangeBytesMatchesScalar) { CheckExchange<uint8_t>(); }
TEST(ColourExchange, ExchangeWordsMatchesScalar) { CheckExchange<uint16_t>(); }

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
