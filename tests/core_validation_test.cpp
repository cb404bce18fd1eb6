// Descriptor validation: the order of its checks, the sizes each bit depth
// needs, and the 64-bit size arithmetic that refuses frames of 2^31 bytes
// or more instead of letting a 32-bit product wrap.
#include <gtest/gtest.h>

#include "core/image_desc.h"
#include "kiv.h"

namespace {

using kiv::core::ValidateDesc16;
using kiv::core::ValidateDesc8;

// The rows fill desc by position as width, height, lineBytes, bitDepth, colorOrder, so {5, 2, 15,
// 24, 1} is a 5 x 2 frame with 15-byte lines. Reordering the fields of KIV_ImageDesc would change
// what each row tests without a compile error.
struct Case {
    const char* what;
    KIV_ImageDesc desc;
    uint32_t expected;  // result code; 1 means accepted
};

constexpr uint32_t kOk = KIV_RESULT_SUCCEEDED;
constexpr uint32_t kBad = KIV_RESULT_INVALID_IMAGE;

// A 24-bit line of 5 pixels needs 3 x 5 = 15 bytes: a pitch of 14 is refused, while 16 passes as
// padding. The frame limit applies to pitch x height: 1024 x 2^21 is exactly 2^31 and fails, 1023
// x 2^21 = 2145386496 passes.
TEST(ValidateDesc8, Cases) {
    const Case cases[] = {
        {"8-bit, pitch equal to width", {5, 2, 5, 8, 0}, kOk},
        {"8-bit, pitch one below width", {5, 2, 4, 8, 0}, kBad},
        {"8-bit colour order 1", {5, 2, 5, 8, 1}, kBad},
        {"24-bit B,G,R", {5, 2, 15, 24, 1}, kOk},
        {"24-bit R,G,B", {5, 2, 16, 24, 2}, kOk},
        {"24-bit monochrome order", {5, 2, 15, 24, 0}, kBad},
        {"24-bit order 3", {5, 2, 15, 24, 3}, kBad},
        {"24-bit pitch below 3 x width", {5, 2, 14, 24, 1}, kBad},
        {"16-bit descriptor", {5, 2, 10, 16, 0}, kBad},
        {"width 0", {0, 2, 5, 8, 0}, kBad},
        {"height 0", {5, 0, 5, 8, 0}, kBad},
        {"negative pitch", {5, 2, 0x80000000u, 8, 0}, kBad},
        {"negative width", {0x80000000u, 1, 0x7FFFFFFFu, 8, 0}, kBad},
        // 3 x 715827883 wraps to 1 in 32 bits; the line needs 2^31 + 1 bytes.
        {"24-bit line that wraps in 32 bits", {715827883u, 1, 3, 24, 1}, kBad},
        {"frame of exactly 2^31 bytes", {1024, 1u << 21, 1024, 8, 0}, kBad},
        {"frame just below 2^31 bytes", {1023, 1u << 21, 1023, 8, 0}, kOk},
        {"line of 2^31 - 1 bytes", {0x7FFFFFFFu, 1, 0x7FFFFFFFu, 8, 0}, kOk},
    };
    for (const Case& c : cases) {
        // Starting from 0 means an accepted row, whose code is 1, passes only if the validator
        // really writes the result.
        uint32_t result = 0;
        EXPECT_EQ(ValidateDesc8(&c.desc, &result), c.expected == kOk) << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

// Here 8-bit and 24-bit samples also take two bytes each, so 5 pixels need 10 and 5 x 3 x 2 = 30
// bytes. In the last row the pitch fits, 512 x 2 = 1024, so only the frame total of 2^31 can
// refuse it.
TEST(ValidateDesc16, Cases) {
    const Case cases[] = {
        {"16-bit, pitch 2 x width", {5, 2, 10, 16, 0}, kOk},
        {"16-bit, pitch equal to width", {5, 2, 5, 16, 0}, kBad},
        {"8-bit sized in u16 words", {5, 2, 10, 8, 0}, kOk},
        {"8-bit at one byte per pixel", {5, 2, 9, 8, 0}, kBad},
        {"24-bit sized in u16 words", {5, 2, 30, 24, 2}, kOk},
        {"24-bit at bytes", {5, 2, 15, 24, 2}, kBad},
        {"10, 12 and 14 bits", {5, 2, 10, 12, 0}, kOk},
        {"16-bit colour order 1", {5, 2, 10, 16, 1}, kBad},
        {"48-bit monochrome order", {5, 2, 30, 48, 0}, kBad},
        {"48-bit B,G,R", {5, 2, 30, 48, 1}, kOk},
        {"odd depth 11", {5, 2, 10, 11, 0}, kBad},
        {"depth 9", {5, 2, 10, 9, 0}, kBad},
        {"depth 32", {5, 2, 30, 32, 1}, kBad},
        {"width 0", {0, 2, 10, 16, 0}, kBad},
        // 6 x 357913942 wraps to 4 in 32 bits.
        {"48-bit line that wraps in 32 bits", {357913942u, 1, 4, 48, 2}, kBad},
        {"2 x width reaching 2^31", {1u << 30, 1, 0x7FFFFFFFu, 16, 0}, kBad},
        {"frame of 2^31 bytes", {512, 1u << 21, 1024, 16, 0}, kBad},
    };
    for (const Case& c : cases) {
        uint32_t result = 0;
        // Justify stays at the accepted value 1, which leaves the descriptor as the only reason
        // for a refusal.
        EXPECT_EQ(ValidateDesc16(&c.desc, 1, &result), c.expected == kOk) << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

TEST(ValidateDesc16, JustifyIsCheckedOnlyAfterTheDescriptor) {
    uint32_t result = 0;
    // Both arguments are bad here, width 0 and justify 5, and the image code has to win.
    const KIV_ImageDesc noWidth{0, 2, 10, 16, 0};
    EXPECT_FALSE(ValidateDesc16(&noWidth, 5, &result));
    EXPECT_EQ(result, KIV_RESULT_INVALID_IMAGE);

    // This descriptor passes, 5 x 2 = 10, so justify alone decides below. The value 2 is the first
    // one past the accepted 0 and 1.
    const KIV_ImageDesc good{5, 2, 10, 16, 0};
    EXPECT_FALSE(ValidateDesc16(&good, 2, &result));
    EXPECT_EQ(result, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(ValidateDesc16(&good, 0xFFFFFFFFu, &result));
    EXPECT_EQ(result, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_TRUE(ValidateDesc16(&good, 0, &result));
    EXPECT_EQ(result, KIV_RESULT_SUCCEEDED);
}

TEST(ValidateDesc, NullDescriptorIsAnInvalidArgument) {
    uint32_t result = 0;
    EXPECT_FALSE(ValidateDesc8(nullptr, &result));
    EXPECT_EQ(result, KIV_RESULT_INVALID_ARGUMENT);
    // Cleared so that the second check cannot pass on the code left by the first call.
    result = 0;
    EXPECT_FALSE(ValidateDesc16(nullptr, 0, &result));
    EXPECT_EQ(result, KIV_RESULT_INVALID_ARGUMENT);
}

}  // namespace
