// The AVI writer's indexes as a reader follows them: the super index in
// the stream header, each part's standard index and the AVI 1.0 index must
// each lead to the chunk they name, with its id, size and the frame's bytes,
// in stream order. Files of one RIFF part, of several (with lowered part
// limits), and with skipped frame positions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/avi_files.h"
#include "container/avi_limits.h"
#include "kiv.h"
#include "support/test_files.h"

namespace kiv::test {
namespace {

uint16_t Le16(const std::vector<uint8_t>& d, uint64_t at) { return static_cast<uint16_t>(d.at(at) | d.at(at + 1) << 8); }
uint32_t Le32(const std::vector<uint8_t>& d, uint64_t at) { return Le16(d, at) | static_cast<uint32_t>(Le16(d, at + 2)) << 16; }
uint64_t Le64(const std::vector<uint8_t>& d, uint64_t at) { return Le32(d, at) | uint64_t{Le32(d, at + 4)} << 32; }
std::string Fcc(const std::vector<uint8_t>& d, uint64_t at) {
    if (at + 4 > d.size()) return "<past the end>";
    return std::string(reinterpret_cast<const char*>(&d[at]), 4);
}

// A chunk or list found by walking the RIFF structure.
struct Chunk {
    std::string fcc, type;
    uint64_t at;     // its id
    uint32_t size;   // its size field
};

// The chunks directly inside [at, end), lists with their type.
std::vector<Chunk> Children(const std::vector<uint8_t>& d, uint64_t at, uint64_t end) {
    std::vector<Chunk> out;
    while (at + 8 <= end && at + 8 <= d.size()) {
        Chunk c{Fcc(d, at), "", at, Le32(d, at + 4)};
        if (c.fcc == "RIFF" || c.fcc == "LIST") c.type = Fcc(d, at + 8);
        out.push_back(c);
        at += 8 + uint64_t{c.size} + (c.size & 1);
    }
    return out;
}

const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& fcc, const std::string& type = "") {
    for (const Chunk& c : chunks) {
        if (c.fcc == fcc && c.type == type) return &c;
    }
    return nullptr;
}

// What the frame chunk at a stream position must hold: the DIB of the frame
// saved there, or nothing for a skipped position.
struct Expected {
    bool empty;
    std::vector<uint8_t> dib;
};

// Checks that the chunk whose header is at `at` is a frame chunk of the
// stream with dataBytes of data that match what position holds.
void ExpectFrameChunk(const std::vector<uint8_t>& d, uint64_t at, uint32_t dataBytes, const Expected& e,
                      const std::string& where) {
    ASSERT_LE(at + 8, d.size()) << where;
    EXPECT_EQ(Fcc(d, at), "00db") << where;
    EXPECT_EQ(Le32(d, at + 4), dataBytes) << where;
    EXPECT_EQ(dataBytes, e.dib.size()) << where;
    ASSERT_LE(at + 8 + dataBytes, d.size()) << where;
    EXPECT_TRUE(e.empty || std::memcmp(&d[at + 8], e.dib.data(), e.dib.size()) == 0) << where << ": other frame bytes";
}

class AviIndexes : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureInit();
        container::UseAviFilesForTests(&container::RiffAviFile());
    }
    void TearDown() override {
        KIV_AVIFileSaveClose();
        container::SetAviLimitsForTests({});
        container::UseAviFilesForTests(nullptr);
    }
    TempDir dir_;
};

TEST_F(AviIndexes, EveryIndexEntryLeadsToItsFrame) {
    struct Case {
        const char* what;
        container::AviLimits limits;
        std::vector<uint32_t> positions;  // where the frames are saved
        size_t minParts;
    };
    std::vector<uint32_t> straight, gaps, manyGaps;
    for (uint32_t i = 0; i < 60; ++i) straight.push_back(i);
    for (uint32_t i = 0; i < 60; ++i) gaps.push_back(i < 10 ? i : i < 30 ? i + 5 : i + 60);
    for (uint32_t i = 0; i < 40; ++i) manyGaps.push_back(i < 15 ? i : i + 700);
    const Case cases[] = {
        {"one part", {}, straight, 1},
        {"one part with skipped positions", {}, gaps, 1},
        {"parts of 16 KiB", {16 << 10, 1u << 20, 64}, straight, 3},
        {"parts of 16 KiB with skipped positions", {16 << 10, 1u << 20, 64}, gaps, 3},
        {"parts of 7 frames with skipped positions", {1u << 30, 7, 256}, gaps, 8},
        {"empty frames past a part end", {16 << 10, 1u << 20, 64}, manyGaps, 3},
    };
    // 8-bit frames of 32 x 24: lines need no padding, so the DIB is the
    // frame's lines bottom-up.
    const KIV_ImageDesc desc{32, 24, 32, 8, KIV_COLOR_MONO};
    const size_t frameBytes = 32 * 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        container::SetAviLimitsForTests(c.limits);
        const std::string path = dir_.File("indexes.avi");
        uint32_t result = 0;
        ASSERT_EQ(KIV_AVIFileSaveOpenW(Wide(path).c_str(), &desc, 25, nullptr, &result), 1) << result;
        std::vector<Expected> stream(c.positions.back() + 1, Expected{true, {}});
        std::mt19937 rng(7);
        for (uint32_t position : c.positions) {
            std::vector<uint8_t> frame(frameBytes);
            for (auto& b : frame) b = static_cast<uint8_t>(rng());
            uint32_t written = 0;
            ASSERT_EQ(KIV_AVIFileSave(position, frame.data(), &written, &result), 1) << position << " " << result;
            Expected& e = stream[position];
            e.empty = false;
            for (uint32_t y = 0; y < desc.height; ++y) {
                const uint8_t* line = &frame[size_t{desc.height - 1 - y} * desc.lineBytes];
                e.dib.insert(e.dib.end(), line, line + desc.width);
            }
        }
        KIV_AVIFileSaveClose();

        const std::vector<uint8_t> d = ReadFileBytes(path);
        const std::vector<Chunk> riffs = Children(d, 0, d.size());
        ASSERT_GE(riffs.size(), c.minParts);
        ASSERT_EQ(riffs[0].type, "AVI ");
        for (size_t k = 1; k < riffs.size(); ++k) ASSERT_EQ(riffs[k].type, "AVIX") << k;
        // Each part's movi list.
        std::vector<Chunk> movis;
        for (const Chunk& r : riffs) {
            const std::vector<Chunk> inside = Children(d, r.at + 12, r.at + 8 + r.size);
            const Chunk* movi = Find(inside, "LIST", "movi");
            ASSERT_NE(movi, nullptr);
            movis.push_back(*movi);
        }
        const std::vector<Chunk> top = Children(d, 12, 8 + uint64_t{riffs[0].size});
        const Chunk* hdrl = Find(top, "LIST", "hdrl");
        ASSERT_NE(hdrl, nullptr);
        const std::vector<Chunk> headers = Children(d, hdrl->at + 12, hdrl->at + 8 + hdrl->size);
        const Chunk* strl = Find(headers, "LIST", "strl");
        ASSERT_NE(strl, nullptr);
        const std::vector<Chunk> strlChunks = Children(d, strl->at + 12, strl->at + 8 + strl->size);
        const Chunk* indx = Find(strlChunks, "indx");
        ASSERT_NE(indx, nullptr);

        // The super index: one entry per part, each at that part's ix00.
        const uint64_t sx = indx->at + 8;
        EXPECT_EQ(Le16(d, sx), 4u);       // longs per entry
        EXPECT_EQ(d[sx + 3], 0u);         // an index of indexes
        const uint32_t inUse = Le32(d, sx + 4);
        EXPECT_EQ(Fcc(d, sx + 8), "00db");
        ASSERT_EQ(inUse, riffs.size());
        uint32_t position = 0;
        for (uint32_t k = 0; k < inUse; ++k) {
            const std::string where = "super index entry " + std::to_string(k);
            const uint64_t e = sx + 24 + 16 * uint64_t{k};
            const uint64_t ixAt = Le64(d, e);
            const uint32_t ixBytes = Le32(d, e + 8);
            const uint32_t duration = Le32(d, e + 12);
            ASSERT_EQ(Fcc(d, ixAt), "ix00") << where << " at " << ixAt;
            EXPECT_EQ(8 + uint64_t{Le32(d, ixAt + 4)}, ixBytes) << where;
            EXPECT_GT(ixAt, movis[k].at) << where << ": not in its part's movi list";
            EXPECT_LE(ixAt + ixBytes, movis[k].at + 8 + movis[k].size) << where << ": not in its part's movi list";

            // The part's standard index: its entries are the next stream
            // positions, each leading to the data of its chunk.
            const uint64_t ix = ixAt + 8;
            EXPECT_EQ(Le16(d, ix), 2u);
            EXPECT_EQ(d[ix + 3], 1u);  // an index of chunks
            const uint32_t entries = Le32(d, ix + 4);
            EXPECT_EQ(Fcc(d, ix + 8), "00db") << where;
            EXPECT_EQ(entries, duration) << where;
            const uint64_t base = Le64(d, ix + 12);
            for (uint32_t j = 0; j < entries && position < stream.size(); ++j, ++position) {
                const std::string at = where + ", ix00 entry " + std::to_string(j) + ", position " + std::to_string(position);
                const uint32_t offset = Le32(d, ix + 24 + 8 * uint64_t{j});
                const uint32_t size = Le32(d, ix + 28 + 8 * uint64_t{j});
                // Real frames are key frames; skipped positions carry none.
                if (!stream[position].empty) {
                    EXPECT_EQ(size & 0x80000000u, 0u) << at;
                }
                ExpectFrameChunk(d, base + offset - 8, size & 0x7FFFFFFFu, stream[position], at);
            }
        }
        EXPECT_EQ(position, stream.size());

        // The AVI 1.0 index: the frames of the first part, offsets from the
        // first movi list's type to each chunk's id.
        const Chunk* idx1 = Find(top, "idx1");
        ASSERT_NE(idx1, nullptr);
        const uint32_t firstFrames = Le32(d, sx + 24 + 12);
        ASSERT_EQ(idx1->size, 16 * firstFrames);
        for (uint32_t j = 0; j < firstFrames; ++j) {
            const std::string at = "idx1 entry " + std::to_string(j);
            const uint64_t e = idx1->at + 8 + 16 * uint64_t{j};
            EXPECT_EQ(Fcc(d, e), "00db") << at;
            EXPECT_EQ(Le32(d, e + 4) & 0x10, stream[j].empty ? 0u : 0x10u) << at << ": key frame flag";
            ExpectFrameChunk(d, movis[0].at + 8 + Le32(d, e + 8), Le32(d, e + 12), stream[j], at);
        }
    }
}

}  // namespace
}  // namespace kiv::test
