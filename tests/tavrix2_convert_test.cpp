// Tavrix2 Bayer conversion: each colour head must come out as the plain
// Bayer conversion of that head with the header's gains and three curves,
// mirrored with flip; monochrome heads as grey.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <thread>
#include <vector>

#include "core/global_lock.h"
#include "platform/platform.h"
#include "kiv.h"
#include "support/test_files.h"

namespace {

constexpr uint32_t kSensorRGGB8 = 2;  // accepted by the 8-bit pipelines, filter phase RGGB

// A header and the info record that the conversion takes, tied together by a pointer to this
// object's own header. The object must stay alive and in place while info is used: in a copy,
// info.header would still point at the first object's header.
struct Recording {
    KIV_Tavrix2Header header{};
    KIV_Tavrix2Info info{};
    Recording(uint32_t width, uint32_t height, uint32_t headConfig, bool colour1, bool colour2) {
        header.desc = {width, height, width, 8, 0};
        header.headConfig = headConfig;
        header.format1 = header.format2 = 1;
        header.colour1 = colour1;
        header.colour2 = colour2;
        // The six gains all differ, so in the modes that apply them a mix-up of heads or channels
        // shows in the pixels.
        header.gainR1 = 300, header.gainG1 = 256, header.gainB1 = 200;
        header.gainR2 = 180, header.gainG2 = 260, header.gainB2 = 320;
        info.header = &header;
        info.desc = header.desc;
        info.twoHeads = headConfig == 3;
    }
};

KIV_BayerParam Param(uint32_t mode) {
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = kSensorRGGB8;
    p.channelOrder = 0;
    p.sharpness = 1;
    // These gains differ from the ones in the recording's header. Since the reference is computed
    // with the header's values, a conversion that used the caller's gains would not match in modes
    // 1 and 2.
    p.gainR = p.gainG = p.gainB = 256;
    // Each row sums to 256, for example 300 - 30 - 14. The curve pointers stay null from the
    // initialiser, which is the case where identity curves are expected.
    const int32_t m[9] = {300, -30, -14, -20, 290, -14, -6, -40, 302};
    std::memcpy(p.colorMatrix, m, sizeof m);
    return p;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, so a failure repeats with the
    // same pixels on each platform.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Rows y of w bytes (or pixels of `bytes` bytes), in reverse order.
std::vector<uint8_t> Mirror(const std::vector<uint8_t>& img, size_t rowBytes) {
    std::vector<uint8_t> out(img.size());
    const size_t rows = img.size() / rowBytes;
    // In an image of 22 rows, row 0 goes to row 21. Mirroring twice gives the image back, which
    // the flip expectations build on. rowBytes has to count all channels, so an RGB row of 36
    // pixels is 108.
    for (size_t y = 0; y < rows; ++y) std::memcpy(&out[(rows - 1 - y) * rowBytes], &img[y * rowBytes], rowBytes);
    return out;
}

uint8_t g_identity[256];

// KIV_Fil_BayerConvert of one head image with the head's gains and, as the
// Tavrix2 conversion gives it, the identity curves when the caller gave none.
struct Reference {
    uint32_t ret;
    uint32_t result;
    std::vector<uint8_t> image;
    std::vector<uint8_t> mosaic;  // modes 1 and 2 white-balance the mosaic in place
};
// head and p are taken by value because the conversion may rewrite the mosaic and the gains and
// curves are replaced here. The caller's data stays as it was, and the rewritten mosaic goes back
// in the result.
Reference Plain(std::vector<uint8_t> head, uint32_t hw, uint32_t height, KIV_BayerParam p, uint32_t gr, uint32_t gg,
                uint32_t gb) {
    for (int k = 0; k < 256; ++k) g_identity[k] = static_cast<uint8_t>(k);
    // One missing curve replaces all three, so a caller must give the full set for its curves to
    // count.
    if (!p.lutR || !p.lutG || !p.lutB) p.lutR = p.lutG = p.lutB = g_identity;
    p.gainR = gr, p.gainG = gg, p.gainB = gb;
    KIV_ImageDesc desc{hw, height, hw, 8, 0};
    Reference r{0, 0, std::vector<uint8_t>(size_t{3} * hw * height, 0), {}};
    r.ret = KIV_Fil_BayerConvert(&desc, head.data(), r.image.data(), nullptr, &p, &r.result);
    r.mosaic = std::move(head);
    return r;
}

// Columns x0..x0+w-1 of a frame of `width` pixels of `bytes` bytes each.
std::vector<uint8_t> Columns(const std::vector<uint8_t>& img, uint32_t width, uint32_t x0, uint32_t w, uint32_t bytes) {
    const size_t rows = img.size() / (size_t{width} * bytes);
    std::vector<uint8_t> out(size_t{w} * bytes * rows);
    // For the right half of a 40-pixel RGB frame (x0 = 20, w = 20), row 1 is copied from byte (40
    // + 20) * 3 = 180 to byte 60.
    for (size_t y = 0; y < rows; ++y)
        std::memcpy(&out[y * w * bytes], &img[(y * width + x0) * bytes], size_t{w} * bytes);
    return out;
}

class Tavrix2Convert : public ::testing::Test {
protected:
    void SetUp() override { kiv::test::EnsureInit(); }
};

TEST_F(Tavrix2Convert, OneColourHeadMatchesThePlainConversion) {
    const uint32_t w = 36, h = 22;
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (uint32_t flip : {0u, 1u}) {
            Recording rec(w, h, 1, true, false);
            std::vector<uint8_t> src = Noise(size_t{w} * h, 3 + mode);
            // Keeps the input as it was, since the call under test may write into src and the
            // reference has to start from the same pixels.
            const std::vector<uint8_t> original = src;
            std::vector<uint8_t> dst(size_t{3} * w * h, 0);
            const KIV_BayerParam param = Param(mode);
            uint32_t result = 0;
            const uint32_t ret = KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), flip, &rec.info, &param, &result);

            // With flip the reference is mirrored on the way in and again on the way out, so the
            // rows end in source order. What changes is the filter's view of the pattern: source
            // row 21 is read as the first RGGB row, and its result returns to row 21.
            Reference ref = Plain(flip ? Mirror(original, w) : original, w, h, param, 300, 256, 200);
            EXPECT_EQ(ret, ref.ret) << "mode " << mode;
            EXPECT_EQ(result, ref.result) << "mode " << mode;
            if (ref.ret == 1) {
                EXPECT_EQ(dst, flip ? Mirror(ref.image, size_t{3} * w) : ref.image) << "mode " << mode << " flip " << flip;
            }
            // One head without flip is converted straight from src, which the
            // white balance of modes 1 and 2 rewrites as the plain conversion
            // does; with flip the pipeline works on a mirrored copy.
            EXPECT_EQ(src, flip ? original : ref.mosaic) << "mode " << mode << " flip " << flip;
            // Without this check, two calls that failed alike would agree with each other and the
            // image comparison would be skipped.
            EXPECT_EQ(ret, 1u) << "mode " << mode;
        }
    }
}

TEST_F(Tavrix2Convert, ModeZeroIgnoresTheGainsAndKeepsTheCallersMatrix) {
    const uint32_t w = 16, h = 8;
    Recording rec(w, h, 1, true, false);
    std::vector<uint8_t> src = Noise(size_t{w} * h, 5);
    KIV_BayerParam param = Param(0);
    // The same magnitudes as in Param(), with the off-diagonal terms positive.
    const int32_t positive[9] = {300, 30, 14, 20, 290, 14, 6, 40, 302};
    std::memcpy(param.colorMatrix, positive, sizeof positive);
    const KIV_BayerParam before = param;
    std::vector<uint8_t> dst(size_t{3} * w * h);
    uint32_t result = 0;
    ASSERT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &rec.info, &param, &result), 1u);
    EXPECT_EQ(std::memcmp(&param, &before, sizeof param), 0) << "the caller's record is never written";

    // The same as the plain conversion with the off-diagonal terms negated,
    // and with any gains at all.
    KIV_BayerParam negated = param;
    // The first test passes terms that are already negative and expects them to act unchanged.
    // Together the two tests describe a conversion that makes these terms negative instead of
    // flipping their sign: 30 acts as -30, and -30 stays -30.
    const int32_t signs[9] = {300, -30, -14, -20, 290, -14, -6, -40, 302};
    std::memcpy(negated.colorMatrix, signs, sizeof signs);
    // The gains 999, 1 and 77 are far from the header's 300, 256 and 200, so equal images show
    // that neither set has an effect in mode 0. src can serve again as input because the white
    // balance in place belongs to modes 1 and 2.
    EXPECT_EQ(dst, Plain(src, w, h, negated, 999, 1, 77).image);

    // Curves given by the caller act; the header's gains still do not.
    std::vector<uint8_t> inverse(256);
    // The curve turns 0 into 255 and 200 into 55, so a conversion that fell back on the identity
    // curves would be plainly different.
    for (int k = 0; k < 256; ++k) inverse[k] = static_cast<uint8_t>(255 - k);
    param.lutR = param.lutG = param.lutB = inverse.data();
    negated.lutR = negated.lutG = negated.lutB = inverse.data();
    ASSERT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &rec.info, &param, &result), 1u);
    EXPECT_EQ(dst, Plain(src, w, h, negated, 5, 6, 7).image);
}

TEST_F(Tavrix2Convert, TwoHeadsAreConvertedSideBySide) {
    // Each head is 20 pixels wide in a frame of 40, so head 1 in the lambdas below starts at
    // column 20.
    const uint32_t hw = 20, h = 12, w = 2 * hw;
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (uint32_t flip : {0u, 1u}) {
            for (bool colour2 : {false, true}) {
                Recording rec(w, h, 3, true, colour2);
                std::vector<uint8_t> src = Noise(size_t{w} * h, 9);
                const std::vector<uint8_t> original = src;
                std::vector<uint8_t> dst(size_t{3} * w * h, 0);
                const KIV_BayerParam param = Param(mode);
                uint32_t result = 0;
                ASSERT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), flip, &rec.info, &param, &result), 1u);
                EXPECT_EQ(result, 1u);

                auto head = [&](uint32_t i) { return Columns(original, w, i * hw, hw, 1); };
                auto expected = [&](uint32_t i, uint32_t gr, uint32_t gg, uint32_t gb) {
                    // Each head is converted as an image of its own, so the filter must not reach
                    // across the seam at column 20 for neighbours; if it did, the columns next to
                    // the seam would differ.
                    Reference r = Plain(flip ? Mirror(head(i), hw) : head(i), hw, h, param, gr, gg, gb);
                    return flip ? Mirror(r.image, size_t{3} * hw) : r.image;
                };
                EXPECT_EQ(Columns(dst, w, 0, hw, 3), expected(0, 300, 256, 200)) << mode << flip;
                if (colour2) {
                    EXPECT_EQ(Columns(dst, w, hw, hw, 3), expected(1, 180, 260, 320)) << mode << flip;
                } else {
                    const std::vector<uint8_t> right = Columns(dst, w, hw, hw, 3);
                    // A monochrome head must pass through untouched: its raw byte appears in all
                    // three channels, without gains or curves. The expectation is the same with
                    // flip, as the rows still come out in source order.
                    const std::vector<uint8_t> grey = head(1);
                    for (size_t p = 0; p < grey.size(); ++p) {
                        ASSERT_EQ(right[3 * p], grey[p]);
                        ASSERT_EQ(right[3 * p + 1], grey[p]);
                        ASSERT_EQ(right[3 * p + 2], grey[p]);
                    }
                }
                // src serves as the mirror's work area only with two heads and flip.
                if (flip) {
                    // Only the fact of a change is checked; what the work area holds afterwards is
                    // left open.
                    EXPECT_NE(src, original);
                } else {
                    // This holds in modes 1 and 2 as well, unlike the one-head case, where the
                    // white balance writes into src.
                    EXPECT_EQ(src, original);
                }
            }
        }
    }
}

TEST_F(Tavrix2Convert, RefusesWhatItCannotConvert) {
    // Sized for 64 x 16, which is at least as large as each frame described below.
    std::vector<uint8_t> src(64 * 16, 1), dst(3 * 64 * 16, 0);
    const KIV_BayerParam param = Param(0);
    uint32_t result = 0;

    // With both heads monochrome there is nothing for the Bayer pipeline to do, and the call is
    // refused with code 3.
    Recording grey(64, 16, 3, false, false);
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &grey.info, &param, &result), 0u);
    EXPECT_EQ(result, 3u);
    // The lock was released: another thread takes it at once.
    bool taken = false;
    // The question is put from another thread because the answer would prove nothing here if the
    // lock lets its holder in again. The join comes before taken is read, so the two threads do
    // not race on it.
    std::thread([&] {
        uint32_t r = 0;
        taken = kiv::core::AcquireGlobalLock(&r);
        if (taken) kiv::core::ReleaseGlobalLock();
    }).join();
    EXPECT_TRUE(taken);

    Recording rec(64, 16, 1, true, false);
    // One pointer at a time is null while the other arguments stay valid, so each refusal can be
    // put down to that pointer.
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(nullptr, dst.data(), 0, &rec.info, &param, &result), 0u);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), nullptr, 0, &rec.info, &param, &result), 0u);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, nullptr, &param, &result), 0u);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &rec.info, nullptr, &result), 0u);
    EXPECT_EQ(result, 3u);
    // Copies a valid info and clears only its header pointer, to tell this case from a null info.
    KIV_Tavrix2Info noHeader = rec.info;
    noHeader.header = nullptr;
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &noHeader, &param, &result), 0u);
    EXPECT_EQ(result, 3u);

    KIV_BayerParam mode5 = param;
    mode5.mode = 5;
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &rec.info, &mode5, &result), 0u);
    EXPECT_EQ(result, 7u);

    KIV_BayerParam unknown = param;
    unknown.sensorType = 0xDEAD;
    EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &rec.info, &unknown, &result), 0u);
    EXPECT_EQ(result, 19u);

    // Heads outside the pipeline's limits: an odd head width from a two-head
    // width of 2 x 9, a single row, an empty frame.
    struct Bad {
        uint32_t width, height, headConfig;
    };
    // The last entry splits a width of 1 between two heads, which leaves no whole column for each.
    // Both heads are marked as colour, so the lack of a colour head cannot be the cause of a
    // refusal.
    for (const Bad& b : {Bad{18, 16, 3}, Bad{64, 1, 1}, Bad{0, 16, 1}, Bad{1, 16, 3}}) {
        Recording odd(b.width, b.height, b.headConfig, true, true);
        // Cleared each time; otherwise the 7 left by the previous entry would satisfy the check
        // even if the call wrote nothing.
        result = 0;
        EXPECT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 1, &odd.info, &param, &result), 0u) << b.width;
        EXPECT_EQ(result, 7u) << b.width << "x" << b.height;
    }
}

TEST_F(Tavrix2Convert, AStreamOfFramesAllocatesOnce) {
    const uint32_t w = 32, h = 16;
    Recording rec(w, h, 3, true, true);
    std::vector<uint8_t> src = Noise(size_t{w} * h, 1), dst(size_t{3} * w * h);
    const KIV_BayerParam param = Param(0);
    uint32_t result = 0;
    ASSERT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &rec.info, &param, &result), 1u);
    // Taken after the first frame, which is allowed to allocate. That frame runs without flip and
    // the next five with it, so the first call must already have set aside what the mirrored path
    // needs.
    const uint64_t commits = kiv::os::CommitCount();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 1, &rec.info, &param, &result), 1u);
    EXPECT_EQ(kiv::os::CommitCount(), commits);
}

}  // namespace
