// Modes 1 and 2 through the entry: whole conversions against the plain
// references of white balance, green smoothing and the three stages; the
// sensor tables of both modes; the black-level cut; the work area.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colour/kernels.h"
#include "core/scratch_cache.h"
#include "kiv.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "support/directed_reference.h"
#include "support/library_state.h"
#include "support/test_files.h"

namespace {

using kiv::test::Plane;

// All three channels share one gain, so a flat mosaic stays flat through white balance. Tests that
// need separate gains overwrite the fields afterwards.
KIV_BayerParam Plain(uint32_t mode, uint32_t sensorType, uint32_t gain) {
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensorType;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = gain;
    return p;  // all-zero matrix: the matrix step is skipped
}

// The image is cleared before the call, so after a rejected call any nonzero sample in it means
// the library wrote there. The mosaic goes in without a copy and comes back white-balanced, so a
// caller that needs the original must keep its own. The descriptor's third field is w for 16-bit
// samples too.
template <class T>
uint32_t Convert(uint32_t w, uint32_t h, uint16_t bits, std::vector<T>& src, std::vector<T>& dst,
                 KIV_BayerParam p, void* work = nullptr) {
    kiv::test::EnsureInit();
    KIV_ImageDesc desc{w, h, w, bits, 0};
    dst.assign(size_t{w} * h * 3, 0);
    uint32_t result = 0;
    const uint32_t ok = KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), work, &p, &result);
    // The return value must be 1 exactly when the result code reports success. EXPECT is used
    // because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(ok, result == KIV_RESULT_SUCCEEDED ? 1u : 0u);
    return result;
}

// One sensor code of each phase with its shifts in both modes at each depth.
struct Sensor {
    int bits;
    uint32_t code;
    int phase;
    int wbShift;
};
// Each row is used for modes 1 and 2 with the same wbShift, so a code whose shift differs between
// the modes cannot be listed here. Type 35 at 10 bits is such a code and has its own test below.
constexpr Sensor kSensors[] = {
    {8, 2, 0, 4}, {8, 3, 2, 4}, {8, 7, 3, 10}, {8, 0x100000, 3, 9},
    {10, 5, 0, 4}, {10, 258, 2, 4},
    {12, 10, 0, 10}, {12, 17, 2, 10}, {12, 12, 3, 10},
};

// The whole conversion, white balance included, by the references.
Plane Reference(uint32_t mode, const Sensor& s, Plane mosaic, int w, int h, int order, const int gains[3]) {
    const int max = (1 << s.bits) - 1;
    // Rows are phases, columns are the position in the 2x2 cell as (y % 2) * 2 + x % 2, and values
    // index gains as R, G, B. In phase 3 the pixel at x = 1, y = 0 takes column 1, which gives 2,
    // the blue gain.
    static const int kColour[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int& v = mosaic[y * w + x];
            // The shift drops the fraction, and the clamp comes after it. With 8 bits, shift 4 and
            // gain 24, a sample of 200 gives 4800 >> 4 = 300, which becomes 255.
            const int64_t scaled = (int64_t{v} * gains[kColour[s.phase][(y % 2) * 2 + x % 2]]) >> s.wbShift;
            v = static_cast<int>(scaled > max ? max : scaled);
        }
    }
    const bool gf = s.phase != 0;
    // The copy keeps the balanced mosaic apart from the plane that the stages below read. In mode
    // 1 the two stay equal; in mode 2 the smoothing is given both.
    Plane input = mosaic;
    if (mode == 2) {
        struct Rule {
            int t1, t2;
            bool reciprocal;
        };
        // Colour-first and green-first members of each depth.
        const Rule cf = s.bits == 12 ? Rule{100, 200, false} : Rule{6, 12, true};
        // The rule depends on depth and on whether green comes first. Code 258 (10 bits, phase 2)
        // gets 25, 50 with the reciprocal form, while code 5 (10 bits, phase 0) gets 6, 12 with
        // it. At 12 bits both kinds use 100, 200 without it.
        const Rule gfr = s.bits == 8 ? Rule{6, 12, false} : s.bits == 10 ? Rule{25, 50, true} : Rule{100, 200, false};
        const Rule& r = gf ? gfr : cf;
        kiv::test::RefGreenDenoise(input, mosaic, w, h, gf, r.t1, r.t2, r.reciprocal);
    }
    Plane dst(size_t(w) * h * 3, 0);
    // The order matters: all three stages work on the same dst, and the last one is not given the
    // mosaic, so it depends on what the first two left there. The final flags single out
    // green-first sensors: 8 and 12 bits set the one of the green stage, 10 bits the one of the
    // last stage.
    kiv::test::RefDirectedGreen(dst, input, w, h, {s.bits, gf}, gf && s.bits != 10);
    kiv::test::RefChromaAtGreen(dst, input, w, h, s.bits, s.phase, order);
    kiv::test::RefChromaAtChroma(dst, w, h, s.bits, s.phase, order, gf && s.bits == 10);
    return dst;
}

// A failed ASSERT in here returns from this helper only, so the calling test still goes on to the
// next sensor.
template <class T>
void CompareWholeConversions(const Sensor& s, std::mt19937& rng) {
    const int max = (1 << s.bits) - 1;
    const int sizes[][2] = {{4, 4}, {8, 6}, {22, 16}, {64, 34}};
    for (uint32_t mode : {1u, 2u}) {
        for (const auto& size : sizes) {
            for (uint32_t order : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << s.bits << " bits, code " << s.code
                                                << ", " << size[0] << "x" << size[1] << ", order " << order);
                const int w = size[0], h = size[1];
                Plane mosaic(size_t(w) * h);
                // The spread of the smooth half grows with the depth: 8 either way at 8 bits, 32
                // at 10 bits and 128 at 12 bits.
                std::uniform_int_distribution<int> any(0, max), smooth(-(8 << (s.bits - 8)), 8 << (s.bits - 8));
                for (int i = 0; i < w * h; ++i) {
                    // Half noise, half a smooth gradient, so that the
                    // smoothing and every stage rule come into play.
                    const int v = (i % w) < w / 2 ? any(rng) : max / 2 + smooth(rng) + (i / w);
                    mosaic[i] = v < 0 ? 0 : (v > max ? max : v);
                }
                // unit is a gain of exactly one at this sensor's shift. Shift 4 gives gains 24, 16
                // and 20, shift 10 gives 1536, 1024 and 1280. They differ so that a mix-up of
                // channels shows in the result.
                const int unit = 1 << s.wbShift;
                const int gains[3] = {unit * 3 / 2, unit, unit * 5 / 4};
                KIV_BayerParam p = Plain(mode, s.code, 0);
                p.gainR = gains[0];
                p.gainG = gains[1];
                p.gainB = gains[2];
                p.channelOrder = order;
                std::vector<T> src(mosaic.begin(), mosaic.end()), dst;
                ASSERT_EQ(Convert<T>(w, h, s.bits, src, dst, p), KIV_RESULT_SUCCEEDED);
                const Plane want = Reference(mode, s, mosaic, w, h, order, gains);
                ASSERT_EQ(Plane(dst.begin(), dst.end()), want);
            }
        }
    }
}

TEST(ColourDirectedModes, WholeConversionsMatchReference) {
    // One generator with a fixed seed serves all rows, so inserting or reordering rows in kSensors
    // changes the mosaics of the rows after them.
    std::mt19937 rng(5);
    for (const Sensor& s : kSensors) {
        if (s.bits == 8) CompareWholeConversions<uint8_t>(s, rng);
        else CompareWholeConversions<uint16_t>(s, rng);
    }
}

template <class T>
void ExpectFlat(uint32_t mode, const Sensor& s) {
    const int v = s.bits == 8 ? 123 : s.bits == 10 ? 700 : 3000;
    std::vector<T> src(12 * 10, static_cast<T>(v)), dst;
    KIV_BayerParam p = Plain(mode, s.code, 1u << s.wbShift);
    // The identity at the matrix shift of the code: 256 or 1024.
    const int one = s.wbShift == 4 ? 256 : 1024;
    // A nonzero matrix makes the matrix step run, unlike in the other tests here. Shift 9 goes
    // with 1024, just as shift 10 does.
    p.colorMatrix[0] = p.colorMatrix[4] = p.colorMatrix[8] = one;
    ASSERT_EQ(Convert<T>(12, 10, s.bits, src, dst, p), KIV_RESULT_SUCCEEDED);
    for (T x : dst) ASSERT_EQ(x, v) << "mode " << mode << " code " << s.code;
}

TEST(ColourDirectedModes, FlatMosaicGivesFlatImage) {
    for (uint32_t mode : {1u, 2u}) {
        for (const Sensor& s : kSensors) {
            if (s.bits == 8) ExpectFlat<uint8_t>(mode, s);
            else ExpectFlat<uint16_t>(mode, s);
        }
    }
}

TEST(ColourDirectedModes, SensorTables) {
    struct Case {
        uint32_t mode;
        uint16_t bits;
        uint32_t code;
        uint32_t want;
    };
    // Acceptance depends on mode, depth and code together: code 43 at 10 bits is refused in mode 1
    // and accepted in mode 2, and code 35 in mode 1 is accepted at 8 and 10 bits but not at 12.
    const Case cases[] = {
        {1, 8, 4, 19},  {1, 10, 4, 19}, {1, 12, 4, 19}, {2, 8, 4, 19},   {2, 12, 41, 19},
        {1, 8, 35, 1},  {1, 10, 35, 1}, {1, 12, 35, 19}, {2, 12, 35, 19},
        {1, 10, 10, 19}, {1, 12, 10, 1}, {1, 10, 43, 19}, {2, 10, 43, 1}, {2, 12, 43, 1},
        {1, 8, 0x100001, 1}, {1, 12, 0x100001, 19}, {2, 10, 9, 19},
    };
    for (const Case& c : cases) {
        // Only the pair matching the depth is converted. The other pair stays as built, with an
        // empty image, so the checks below hold for it trivially.
        std::vector<uint16_t> src(8 * 8, 100), before = src, dst;
        std::vector<uint8_t> src8(8 * 8, 100), before8 = src8, dst8;
        KIV_BayerParam p = Plain(c.mode, c.code, 2048);
        const uint32_t r = c.bits == 8 ? Convert<uint8_t>(8, 8, 8, src8, dst8, p) : Convert<uint16_t>(8, 8, c.bits, src, dst, p);
        EXPECT_EQ(r, c.want) << "mode " << c.mode << " bits " << c.bits << " code " << c.code;
        if (c.want != 1) {
            // A rejected call leaves the mosaic and the image alone.
            EXPECT_EQ(src, before);
            EXPECT_EQ(src8, before8);
            for (uint16_t x : dst) EXPECT_EQ(x, 0);
            for (uint8_t x : dst8) EXPECT_EQ(x, 0);
        }
    }
}

TEST(ColourDirectedModes, WhiteBalanceShiftOfType35At10Bits) {
    // Mode 1 scales the gains by 2^4, mode 2 by 2^10: gain 32 doubles the
    // samples in mode 1 and divides them by 32 in mode 2. The pipeline
    // leaves the mosaic white-balanced.
    std::vector<uint16_t> one(8 * 8, 200), two(8 * 8, 200), dst;
    // 200 * 32 is 6400; shifted by 4 it is 400, and shifted by 10 it is 6, the fraction being
    // dropped.
    ASSERT_EQ(Convert<uint16_t>(8, 8, 10, one, dst, Plain(1, 35, 32)), KIV_RESULT_SUCCEEDED);
    ASSERT_EQ(Convert<uint16_t>(8, 8, 10, two, dst, Plain(2, 35, 32)), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(one[0], 400);
    EXPECT_EQ(two[0], 6);
    // At 8 bits, gain 2048 at shift 10 saturates.
    std::vector<uint8_t> m8(8 * 8, 200), d8;
    ASSERT_EQ(Convert<uint8_t>(8, 8, 8, m8, d8, Plain(1, 10, 2048)), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(m8[0], 255);
}

TEST(ColourDirectedModes, BlackLevelCutOnlyForTypes9_13_16At12Bits) {
    const uint32_t w = 16, h = 12;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> any(0, 4095);
    std::vector<uint16_t> mosaic(w * h);
    for (auto& v : mosaic) v = static_cast<uint16_t>(any(rng));

    auto run = [&](uint32_t mode, uint32_t code, uint32_t level) {
        // Every run starts from a fresh copy, because the conversion overwrites its mosaic and the
        // runs are compared with each other.
        std::vector<uint16_t> src = mosaic, dst;
        KIV_BayerParam p = Plain(mode, code, 1024);
        p.blackLevelCut = level;
        EXPECT_EQ(Convert<uint16_t>(w, h, 12, src, dst, p), KIV_RESULT_SUCCEEDED);
        return dst;
    };
    const std::vector<uint16_t> plain = run(2, 7, 0);
    EXPECT_EQ(run(2, 7, 4), plain);  // type 7 ignores the level
    std::vector<uint16_t> cut = plain;
    KIV_ImageDesc desc{w, h, w, 12, 0};
    KIV_BayerParam level4 = Plain(2, 9, 1024);
    level4.blackLevelCut = 4;
    // The expected image is the finished type 7 image with the cut applied on top. This works only
    // while types 9, 13 and 16 convert exactly like type 7 apart from the cut.
    kiv::colour::BlackLevelCut12Scalar(desc, cut.data(), level4);
    // Without a visible effect of the cut, the comparisons below could not tell whether it ran.
    ASSERT_NE(cut, plain);
    for (uint32_t code : {9u, 13u, 16u}) EXPECT_EQ(run(2, code, 4), cut) << code;
    EXPECT_EQ(run(1, 9, 4), run(1, 7, 4));  // mode 1 never cuts
}

TEST(ColourDirectedModes, CallerWorkAreaLeavesScratchCacheAlone) {
    // An area left by an earlier test could be large enough to be reused, and the count of one
    // commit below would then fail.
    kiv::test::EmptyScratchCache();
    const uint32_t w = 64, h = 48;
    std::vector<uint16_t> src(w * h, 1000), work(w * h), dst;
    const uint64_t commits = kiv::os::CommitCount();
    ASSERT_EQ(Convert<uint16_t>(w, h, 12, src, dst, Plain(2, 7, 1024), work.data()), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(kiv::os::CommitCount(), commits);
    for (uint16_t x : dst) ASSERT_EQ(x, 1000);

    // The same call without a work area commits the cached one once, and
    // a second call reuses it.
    ASSERT_EQ(Convert<uint16_t>(w, h, 12, src, dst, Plain(2, 7, 1024)), KIV_RESULT_SUCCEEDED);
    const uint64_t afterFirst = kiv::os::CommitCount();
    EXPECT_EQ(afterFirst, commits + 1);
    ASSERT_EQ(Convert<uint16_t>(w, h, 12, src, dst, Plain(2, 7, 1024)), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(kiv::os::CommitCount(), afterFirst);
}

TEST(ColourDirectedModes, WorkAreaAllocationFailureReports4AndLeavesEntryEmpty) {
    // From an empty cache the conversion's first platform operation is the
    // commit of its work area.
    kiv::test::EmptyScratchCache();
    const uint32_t w = 512, h = 256;
    std::vector<uint8_t> src(w * h, 50), before = src, dst;
    kiv::os::fault::FailNth(1);
    const uint32_t r = Convert<uint8_t>(w, h, 8, src, dst, Plain(2, 2, 16));
    // The state is read before the injection is switched off, and the ASSERT waits until after
    // that, so an early return cannot leave a failure armed for later tests.
    const bool fired = kiv::os::fault::Fired();
    kiv::os::fault::FailNth(0);
    ASSERT_TRUE(fired);
    EXPECT_EQ(r, KIV_RESULT_OUT_OF_MEMORY);
    // The mosaic is unchanged because the work area is obtained before white balance writes to it.
    EXPECT_EQ(src, before);
    for (uint8_t x : dst) EXPECT_EQ(x, 0);
    // The entry is empty: the next grow commits afresh.
    const uint64_t commits = kiv::os::CommitCount();
    // A request this small would be met by any area still held, so a new commit shows that the
    // entry kept nothing.
    ASSERT_NE(kiv::core::GrowCacheEntry(kiv::core::CacheEntry::General, 1), nullptr);
    EXPECT_EQ(kiv::os::CommitCount(), commits + 1);
}

}  // namespace
