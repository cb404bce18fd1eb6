// The packed 10-bit and 12-bit row layout, byte for byte, the round trip,
// and the frame helpers' pitches.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "stream/packing.h"

namespace kiv::stream {
namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<uint16_t>;

// The buffer is exactly the packed size and prefilled with 0xEE, so a byte the packer skips shows
// up as a mismatch instead of passing as a zero.
Bytes Pack(unsigned bits, const Samples& s) {
    Bytes out(PackedRowBytes(s.size(), bits), 0xEE);
    (bits == 10 ? PackRow10 : PackRow12)(s.data(), out.data(), s.size());
    return out;
}

// The fill 0xEEEE is above any 12-bit value, so a sample left unwritten cannot match an expected
// one.
Samples Unpack(unsigned bits, const Bytes& b, size_t n) {
    Samples out(n, 0xEEEE);
    (bits == 10 ? UnpackRow10 : UnpackRow12)(b.data(), out.data(), n);
    return out;
}

TEST(Packing, WorkedBytes) {
    struct Case {
        unsigned bits;
        Samples samples;
        Bytes bytes;
    };
    // Samples are laid down high bits first. In the first row 0x155 puts its top four bits in
    // 0x05, and its low six join the top two of 0x2AA in 0x56. Unused low bits of the last byte
    // are zero: three 10-bit samples fill 30 bits and end in 0xFC.
    const Case cases[] = {
        {10, {0x3FF, 0x000, 0x155, 0x2AA}, {0xFF, 0xC0, 0x05, 0x56, 0xAA}},
        {10, {0x3FF, 0x3FF, 0x3FF}, {0xFF, 0xFF, 0xFF, 0xFC}},
        {10, {0x3FF, 0x3FF}, {0xFF, 0xFF, 0xF0}},
        {10, {0x3FF}, {0xFF, 0xC0}},
        {12, {0xABC, 0x123}, {0xAB, 0xC1, 0x23}},
        {12, {0xABC}, {0xAB, 0xC0}},
        {12, {0xABC, 0x123, 0xFFF}, {0xAB, 0xC1, 0x23, 0xFF, 0xF0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.samples.size() << " samples");
        EXPECT_EQ(Pack(c.bits, c.samples), c.bytes);
        EXPECT_EQ(Unpack(c.bits, c.bytes, c.samples.size()), c.samples);
    }
}

TEST(Packing, HighBitsAreDropped) {
    // A bit above the tenth would spill into the neighbouring sample if kept: 0xFC00 must pack as
    // 0 and 0xFAAA as 0x2AA.
    EXPECT_EQ(Pack(10, {0x07FF, 0xFC00, 0x0155, 0xFAAA}), Pack(10, {0x3FF, 0x000, 0x155, 0x2AA}));
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(Pack(12, {0xFABC, 0x1123}), (Bytes{0xAB, 0xC1, 0x23}));
}

// Bits are rounded up to whole bytes: 3 samples of 10 bits are 30 bits, so 4 bytes, and 5 of 12
// bits are 60, so 8.
TEST(Packing, RowBytes) {
    EXPECT_EQ(PackedRowBytes(3, 10), 4u);
    EXPECT_EQ(PackedRowBytes(5, 12), 8u);
    EXPECT_EQ(PackedRowBytes(3, 12), 5u);
    EXPECT_EQ(PackedRowBytes(1920, 12), 2880u);
    EXPECT_EQ(PackedRowBytes(1920, 10), 2400u);
}

// Unpacking what was packed gives back the low bits of every sample, for
// every row length 1..80 and some long ones.
TEST(Packing, RoundTripKeepsTheLowBits) {
    std::mt19937 rng(1234);
    std::vector<size_t> lengths;
    for (size_t n = 1; n <= 80; ++n) lengths.push_back(n);
    // 127 and 1923 leave a partial group at both depths, while 1920 divides evenly.
    for (size_t n : {127u, 1920u, 1923u}) lengths.push_back(n);
    for (unsigned bits : {10u, 12u}) {
        for (size_t n : lengths) {
            Samples src(n);
            for (auto& v : src) v = static_cast<uint16_t>(rng());  // high bits set too
            const Samples back = Unpack(bits, Pack(bits, src), n);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(back[i], src[i] & ((1u << bits) - 1)) << bits << "-bit, " << n << " samples, " << i;
        }
    }
}

TEST(Packing, FrameHelpersKeepPitches) {
    // The pitches come to 208 and 155 bytes, leaving 6 and 3 bytes of padding per row. The odd
    // sample count ends each packed row in a half-used byte.
    const size_t rows = 37, samples = 101, pitch16 = 2 * samples + 6, pitchPacked = PackedRowBytes(samples, 12) + 3;
    std::mt19937 rng(7);
    Bytes src(rows * pitch16);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    Bytes packed(rows * pitchPacked, 0x11);
    PackRows12(src.data(), pitch16, packed.data(), pitchPacked, rows, samples);
    Bytes back(rows * pitch16, 0x22);
    UnpackRows12(packed.data(), pitchPacked, back.data(), pitch16, rows, samples);
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < samples; ++x) {
            const size_t at = y * pitch16 + 2 * x;
            // Words are stored low byte first, and only the low 12 bits of the random source
            // survive packing.
            const unsigned v = (src[at] | src[at + 1] << 8) & 0xFFF;
            // The whole word is compared, so its top four bits must come back as zero.
            ASSERT_EQ(back[at] | back[at + 1] << 8, v);
        }
        // Padding must still hold its fill, 0x22 here and 0x11 in the packed rows, so a write past
        // a row's end is caught.
        for (size_t k = 2 * samples; k < pitch16; ++k) ASSERT_EQ(back[y * pitch16 + k], 0x22);
        for (size_t k = PackedRowBytes(samples, 12); k < pitchPacked; ++k) ASSERT_EQ(packed[y * pitchPacked + k], 0x11);
    }
}

}  // namespace
}  // namespace kiv::stream
