// The records that cross the interface keep their x86-64 layout: callers
// compiled against any earlier header depend on it.
#include <gtest/gtest.h>

#include <cstddef>

#include "kiv.h"

#if defined(__x86_64__) || defined(_M_X64)

// Five 4-byte fields without padding give the 20 bytes. Other tests fill this record by position,
// so the order matters as well as the size.
TEST(InterfaceLayout, ImageDesc) {
    EXPECT_EQ(sizeof(KIV_ImageDesc), 20u);
    EXPECT_EQ(offsetof(KIV_ImageDesc, width), 0u);
    EXPECT_EQ(offsetof(KIV_ImageDesc, height), 4u);
    EXPECT_EQ(offsetof(KIV_ImageDesc, lineBytes), 8u);
    EXPECT_EQ(offsetof(KIV_ImageDesc, bitDepth), 12u);
    EXPECT_EQ(offsetof(KIV_ImageDesc, colorOrder), 16u);
}

TEST(InterfaceLayout, LoadParam) {
    EXPECT_EQ(sizeof(KIV_LoadParam), 20u);
    EXPECT_EQ(offsetof(KIV_LoadParam, noEnhance), 4u);
    EXPECT_EQ(offsetof(KIV_LoadParam, sensorBits), 8u);
    EXPECT_EQ(offsetof(KIV_LoadParam, justify), 12u);
    EXPECT_EQ(offsetof(KIV_LoadParam, thresholdShift), 16u);
}

// The embedded descriptor spans bytes 8 to 28, so frameCount follows it directly and the record
// ends at 32. Growing KIV_ImageDesc would shift this record too.
TEST(InterfaceLayout, MRAWHandle) {
    EXPECT_EQ(sizeof(KIV_MRAWHandle), 32u);
    EXPECT_EQ(offsetof(KIV_MRAWHandle, desc), 8u);
    EXPECT_EQ(offsetof(KIV_MRAWHandle, frameCount), 28u);
}

// The table fields sit 8 bytes apart, the size of an x86-64 pointer. Between colorMatrix and
// blackLevelCut lie 88 - 52 = 36 bytes, room for nine 4-byte values.
TEST(InterfaceLayout, BayerParam) {
    EXPECT_EQ(sizeof(KIV_BayerParam), 96u);
    EXPECT_EQ(offsetof(KIV_BayerParam, lutR), 8u);
    EXPECT_EQ(offsetof(KIV_BayerParam, lutG), 16u);
    EXPECT_EQ(offsetof(KIV_BayerParam, lutB), 24u);
    EXPECT_EQ(offsetof(KIV_BayerParam, channelOrder), 32u);
    EXPECT_EQ(offsetof(KIV_BayerParam, sharpness), 36u);
    EXPECT_EQ(offsetof(KIV_BayerParam, gainR), 40u);
    EXPECT_EQ(offsetof(KIV_BayerParam, colorMatrix), 52u);
    EXPECT_EQ(offsetof(KIV_BayerParam, blackLevelCut), 88u);
}

// desc ends at 8 + 20 = 28, exactly where twoHeads begins. From reserved to the end there are 64 -
// 40 = 24 bytes.
TEST(InterfaceLayout, Tavrix2Info) {
    EXPECT_EQ(sizeof(KIV_Tavrix2Info), 64u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Info, desc), 8u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Info, twoHeads), 28u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Info, word1544), 32u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Info, reserved), 40u);
}

TEST(InterfaceLayout, Tavrix2HeaderKeepsFileOrder) {
    // The header block fields follow the file's order, one field per word,
    // so each named word sits at its file offset's distance from magic.
    const size_t magic = offsetof(KIV_Tavrix2Header, magic);
    // desc covers bytes 12 to 32, which leaves 12 bytes before magic at 44.
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, desc), 12u);
    EXPECT_EQ(magic, 44u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, format1) - magic, 40u);
    // From here on distances are measured from word1644 instead of magic. For startMode the
    // expected distance is 1680 - 1644 = 36 bytes, so a field inserted between the two breaks the
    // check.
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, word1644) - offsetof(KIV_Tavrix2Header, word1600), 24u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, startMode) - offsetof(KIV_Tavrix2Header, word1644), 1680u - 1644u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, gainR1) - offsetof(KIV_Tavrix2Header, word1644), 1688u - 1644u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, lastFileIndex) - offsetof(KIV_Tavrix2Header, word1644), 1740u - 1644u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, bitmapOffset) - offsetof(KIV_Tavrix2Header, word1644), 1744u - 1644u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, gainB2) - offsetof(KIV_Tavrix2Header, word1644), 1764u - 1644u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, word1772) - offsetof(KIV_Tavrix2Header, word1644), 1772u - 1644u);
    // Only two bytes separate these fields, so widening colour2 to a 4-byte word would move
    // format2.
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, format2) - offsetof(KIV_Tavrix2Header, colour2), 2u);
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, headConfig) - offsetof(KIV_Tavrix2Header, rotationStep), 12u);
    // The sum is 436 bytes between the start of markers and the defect list. Resizing anything in
    // between moves the list for callers that are already compiled.
    EXPECT_EQ(offsetof(KIV_Tavrix2Header, defects) - offsetof(KIV_Tavrix2Header, markers), 400u + 4u + 4u + 28u);
}

#endif
