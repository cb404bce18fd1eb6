// The exports that answer questions from the library's own tables: the text
// of a result code, and the fixed-point scales and accepted sensor types of
// the Bayer conversion, checked against the conversion itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiv.h"
#include "support/test_files.h"

namespace {

// Checks the query exports in three layers: fixed expected values, agreement between the sensor
// listing and the scales over many codes, and a real conversion run with the scales those queries
// report. The listing is read through one shared helper, which asks for the count first and then
// fetches the codes. The tests keep no state between them. Only the conversion test calls
// EnsureInit; the others query the tables directly. The depths below are the ones the sweeps
// combine with modes 0 to 2.
constexpr uint16_t kDepths[] = {8, 10, 12};

// Two calls: a null array with capacity 0 yields the count, then an array of that size is filled.
// The second call writes the count again, so comparing it with the vector's size shows that both
// calls agree. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
std::vector<uint32_t> SensorTypes(uint32_t mode, uint32_t bits) {
    uint32_t count = 0, result = 0;
    EXPECT_EQ(KIV_GetBayerSensorTypes(mode, bits, nullptr, 0, &count, &result), 1);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_SUCCEEDED});
    std::vector<uint32_t> types(count);
    EXPECT_EQ(KIV_GetBayerSensorTypes(mode, bits, types.data(), count, &count, &result), 1);
    EXPECT_EQ(types.size(), count);
    return types;
}

TEST(ResultText, NamesEveryCodeAndNeverFails) {
    EXPECT_STREQ(KIV_GetResultText(KIV_RESULT_SUCCEEDED), "succeeded");
    EXPECT_STREQ(KIV_GetResultText(KIV_RESULT_FILE_ERROR), "file cannot be written");
    EXPECT_STREQ(KIV_GetResultText(KIV_RESULT_UNSUPPORTED_SENSOR), "unsupported sensor type");
    // The gaps matter as much as the entries: 0, 5 and 10, for example, must give the fallback
    // text.
    const uint32_t known[] = {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 16, 19, 25};
    for (uint32_t code = 0; code < 40; ++code) {
        const char* text = KIV_GetResultText(code);
        // Fatal, because the std::string built from this pointer below must not be given null.
        ASSERT_NE(text, nullptr) << code;
        const bool isKnown = std::find(std::begin(known), std::end(known), code) != std::end(known);
        // Compares two booleans, so it fails both when a known code falls back to the generic text
        // and when an unlisted code has a text of its own.
        EXPECT_EQ(std::string(text) == "unknown result code", !isKnown) << code << ": " << text;
    }
    EXPECT_STREQ(KIV_GetResultText(0xFFFFFFFFu), "unknown result code");
}

TEST(BayerScales, MatchTheSensorTables) {
    struct Case {
        uint32_t mode, bits, sensor;
        uint32_t gainShift, matrixShift;  // 0, 0: refused with 19
    };
    // Acceptance and scales depend on all three inputs. Sensor 10 in mode 0 is accepted at 12 bits
    // but refused at 10; sensor 35 in mode 0 has matrix shift 10 at 8 bits and 8 at 10 bits;
    // sensor 43 at 10 bits is refused in mode 1 and accepted in mode 2.
    const Case cases[] = {
        {0, 8, 2, 10, 8},         {0, 8, 35, 10, 10},       {0, 10, 35, 10, 8},     {0, 12, 10, 10, 10},
        {0, 10, 10, 0, 0},        {0, 12, 2, 0, 0},         {0, 8, 0x100001, 10, 10}, {1, 8, 2, 4, 8},
        {1, 10, 35, 4, 8},        {2, 10, 35, 10, 10},      {1, 8, 0x100001, 9, 10}, {2, 8, 0x100000, 9, 10},
        {1, 10, 43, 0, 0},        {2, 10, 43, 10, 10},      {2, 12, 9, 10, 10},     {1, 12, 0x100000, 0, 0},
        {1, 8, 4, 0, 0},          {2, 8, 27, 0, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so an output left unwritten on success shows up as a mismatch.
        uint32_t gain = 99, matrix = 99, result = 0;
        const int ok = KIV_GetBayerScales(c.mode, c.bits, c.sensor, &gain, &matrix, &result);
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.bits) + " bits, sensor " +
                     std::to_string(c.sensor));
        // A zero gain shift can mark refusal because the accepted rows use 4, 9 or 10.
        if (c.gainShift == 0) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(result, uint32_t{KIV_RESULT_UNSUPPORTED_SENSOR});
        } else {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(result, uint32_t{KIV_RESULT_SUCCEEDED});
            EXPECT_EQ(gain, c.gainShift);
            EXPECT_EQ(matrix, c.matrixShift);
        }
    }
    EXPECT_EQ(SensorTypes(0, 10), (std::vector<uint32_t>{2, 3, 5, 35, 258, 260}));
}

// Every code the listing names, and no other, has scales; the listing is in
// ascending order. Codes are tried up to past the largest one in the tables.
TEST(BayerScales, ListingAndScalesAgree) {
    std::vector<uint32_t> probes;
    for (uint32_t c = 0; c <= 1100; ++c) probes.push_back(c);
    // Probes the edges of 16 bits and the codes around 0x100000 and 0x100001, which the case table
    // above accepts at 8 bits.
    for (uint32_t c : {0xFFFFu, 0x10000u, 0x10001u, 0xFFFFFu, 0x100000u, 0x100001u, 0x100002u, 0xFFFFFFFFu}) probes.push_back(c);
    for (uint32_t mode = 0; mode < 3; ++mode) {
        for (uint32_t bits : kDepths) {
            const std::vector<uint32_t> types = SensorTypes(mode, bits);
            // Without this, an empty listing would agree with a scales query that refuses every
            // code.
            EXPECT_FALSE(types.empty());
            // Looks for a neighbour pair whose left code is greater or equal, so a duplicate such
            // as 3, 3 fails too. The binary search below relies on this order.
            EXPECT_TRUE(std::adjacent_find(types.begin(), types.end(), std::greater_equal<>()) == types.end());
            for (uint32_t code : probes) {
                uint32_t gain = 0, matrix = 0, result = 0;
                const bool listed = std::binary_search(types.begin(), types.end(), code);
                EXPECT_EQ(KIV_GetBayerScales(mode, bits, code, &gain, &matrix, &result), listed ? 1 : 0) << code;
                EXPECT_EQ(result, listed ? uint32_t{KIV_RESULT_SUCCEEDED} : uint32_t{KIV_RESULT_UNSUPPORTED_SENSOR});
            }
        }
    }
}

// A gain of 1.0 and the identity matrix, both at the reported scales, leave
// a flat frame as it is in every mode, depth and accepted sensor type; a code
// the listing leaves out is refused by the conversion too.
TEST(BayerScales, UnitGainsAndIdentityMatrixKeepAFlatFrame) {
    kiv::test::EnsureInit();
    constexpr uint32_t kSide = 8;
    for (uint32_t mode = 0; mode < 3; ++mode) {
        for (uint16_t bits : kDepths) {
            // A third of the range: 85, 341 and 1365 for 8, 10 and 12 bits. This leaves room on
            // both sides, so a result scaled up or down is not hidden by clipping.
            const uint16_t level = static_cast<uint16_t>((1u << bits) / 3);
            const KIV_ImageDesc desc{kSide, kSide, kSide, bits, KIV_COLOR_MONO};
            const std::vector<uint32_t> types = SensorTypes(mode, bits);
            std::vector<uint32_t> tried = types;
            tried.push_back(4);  // accepted nowhere
            for (uint32_t sensor : tried) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(bits) + " bits, sensor " +
                             std::to_string(sensor));
                KIV_BayerParam p{};
                p.mode = mode;
                p.sensorType = sensor;
                p.sharpness = 1;
                uint32_t gainShift = 0, matrixShift = 0, result = 0;
                const bool accepted = KIV_GetBayerScales(mode, bits, sensor, &gainShift, &matrixShift, &result) == 1;
                EXPECT_EQ(accepted, sensor != 4);
                // 1.0 in fixed point is 1 shifted by the reported scale: 1024 for shift 10, 16 for
                // shift 4.
                p.gainR = p.gainG = p.gainB = 1u << gainShift;
                // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix; the other entries stay
                // zero from the value initialisation of p.
                for (int i = 0; i < 3; ++i) p.colorMatrix[4 * i] = 1 << matrixShift;
                const size_t pixels = size_t{kSide} * kSide;
                // The output has three samples per pixel, 192 for the 8x8 frame. It starts at
                // zero, which differs from every level used, so a sample that is never written
                // fails the comparison.
                std::vector<uint8_t> src8(pixels, static_cast<uint8_t>(level)), dst8(3 * pixels, 0);
                std::vector<uint16_t> src16(pixels, level), dst16(3 * pixels, 0);
                void* src = bits == 8 ? static_cast<void*>(src8.data()) : src16.data();
                void* dst = bits == 8 ? static_cast<void*>(dst8.data()) : dst16.data();
                const uint32_t ok = KIV_Fil_BayerConvert(&desc, src, dst, nullptr, &p, &result);
                if (!accepted) {
                    EXPECT_EQ(ok, 0u);
                    EXPECT_EQ(result, uint32_t{KIV_RESULT_UNSUPPORTED_SENSOR});
                    // A refused sensor has no converted frame to compare.
                    continue;
                }
                ASSERT_EQ(ok, 1u) << result;
                for (size_t i = 0; i < 3 * pixels; ++i) {
                    const uint32_t v = bits == 8 ? dst8[i] : dst16[i];
                    ASSERT_EQ(v, level) << "sample " << i;
                }
            }
        }
    }
}

// Sensor 2 in mode 0 at 8 bits is an accepted combination, so each refused scales call fails for
// the one argument changed. A bad mode or depth gives the invalid argument code, not the
// unsupported sensor code.
TEST(BayerScales, RefusesWhatHasNoPipelineAndMissingArguments) {
    uint32_t gain = 0, matrix = 0, count = 0, result = 0;
    EXPECT_EQ(KIV_GetBayerScales(3, 8, 2, &gain, &matrix, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    EXPECT_EQ(KIV_GetBayerScales(0, 16, 2, &gain, &matrix, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    EXPECT_EQ(KIV_GetBayerScales(0, 8, 2, nullptr, &matrix, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    EXPECT_EQ(KIV_GetBayerScales(0, 8, 2, &gain, nullptr, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    EXPECT_EQ(KIV_GetBayerSensorTypes(3, 8, nullptr, 0, &count, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    EXPECT_EQ(KIV_GetBayerSensorTypes(0, 9, nullptr, 0, &count, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    // A null array is allowed only with capacity 0, the form that asks for the count; with
    // capacity 4 it is refused.
    EXPECT_EQ(KIV_GetBayerSensorTypes(0, 8, nullptr, 4, &count, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    EXPECT_EQ(KIV_GetBayerSensorTypes(0, 8, nullptr, 0, nullptr, &result), 0);
    EXPECT_EQ(result, uint32_t{KIV_RESULT_INVALID_ARGUMENT});

    // A short array receives the first codes; the count tells them all.
    uint32_t types[4] = {0, 0, 0, 0xDEADBEEF};
    // Capacity 3 is one less than the array's real size, so the fourth element acts as a guard: it
    // must keep its marker value even though six codes exist.
    ASSERT_EQ(KIV_GetBayerSensorTypes(0, 10, types, 3, &count, &result), 1);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(types[0], 2u);
    EXPECT_EQ(types[1], 3u);
    EXPECT_EQ(types[2], 5u);
    EXPECT_EQ(types[3], 0xDEADBEEFu);
}

}  // namespace
