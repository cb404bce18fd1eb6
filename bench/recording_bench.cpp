// Tavrix2 recordings: the defect revision with its hash lookup against the
// list scan, and the two-head conversion against plain conversions of the
// same two heads.
#include <cstring>
#include <random>
#include <vector>

#include "kiv.h"
#include "recording/defect_revision.h"
#include "support/compare.h"

namespace {

// Times a defect list revised on a flat image, and a side-by-side frame of two heads converted in
// one call. Each benchmark fills a header by hand and links it into an info structure by pointer,
// so the header must outlive the calls that receive info. Both are registered during static
// initialisation.
void BM_DefectRevision1024(benchmark::State& state, kiv::bench::Side side) {
    const uint32_t width = 1024, height = 512;
    static KIV_Tavrix2Header header{};
    header.desc = {width, height, width, 8, 0};
    header.format1 = header.format2 = 1;
    header.colour1 = 1;
    std::mt19937 rng(1);
    header.defectCount = 0;
    // Each entry packs x into the high and y into the low 16 bits: x = 5, y = 7 gives 327687. x
    // stays in 1 to 1022 and y in 1 to 510, so no defect lies on the border. Duplicates can occur.
    while (header.defectCount < 1024)
        header.defects[header.defectCount++] = (1 + rng() % (width - 2)) << 16 | (1 + rng() % (height - 2));
    header.defectFlag = 1;
    KIV_Tavrix2Info info{};
    info.header = &header;
    info.desc = header.desc;
    info.twoHeads = 1;
    // Each side revises its own copy, so neither sees the other's changes.
    std::vector<uint8_t> a(size_t{width} * height, 100), b = a;
    kiv::bench::Compare(
        state, side, 1024.0, [&] { kiv::recording::ReviseDefectsPlain(b.data(), 0, info); },
        [&] { kiv::recording::ReviseDefects(a.data(), 0, info); }, "defects");
}

void BM_TwoHeadConvertMode0(benchmark::State& state, kiv::bench::Side side) {
    uint32_t result = 0;
    KIV_Init(&result);
    const uint32_t hw = 640, height = 480, width = 2 * hw;
    KIV_Tavrix2Header header{};
    header.desc = {width, height, width, 8, 0};
    header.headConfig = 3;
    header.format1 = header.format2 = 1;
    header.colour1 = header.colour2 = 1;
    KIV_Tavrix2Info info{};
    info.header = &header;
    info.desc = header.desc;
    info.twoHeads = 1;
    std::vector<uint8_t> src(size_t{width} * height);
    std::mt19937 rng(2);
    for (auto& p : src) p = static_cast<uint8_t>(rng());
    std::vector<uint8_t> dst(size_t{3} * width * height);
    KIV_BayerParam param{};
    param.sensorType = 2;
    param.sharpness = 1;
    static uint8_t identity[256];
    for (int k = 0; k < 256; ++k) identity[k] = static_cast<uint8_t>(k);
    param.lutR = param.lutG = param.lutB = identity;

    // Baseline: the two heads already split, each converted on its own.
    std::vector<uint8_t> heads[2];
    // Head i starts i * 640 bytes into each 1280-byte row: for i = 1, y = 2 the copy goes from
    // offset 3200 of src to offset 1280 of the head.
    for (int i = 0; i < 2; ++i) {
        heads[i].resize(size_t{hw} * height);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&heads[i][size_t{y} * hw], &src[size_t{y} * width + i * hw], hw);
    }
    // Sized for one head; the second conversion overwrites the first.
    std::vector<uint8_t> out(size_t{3} * hw * height);
    const KIV_ImageDesc headDesc{hw, height, hw, 8, 0};
    kiv::bench::Compare(
        state, side, double(width) * height,
        [&] {
            for (auto& h : heads) KIV_Fil_BayerConvert(&headDesc, h.data(), out.data(), nullptr, &param, &result);
        },
        [&] { KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), 0, &info, &param, &result); }, "px");
}

const bool registered = [] {
    kiv::bench::RegisterPair("DefectRevision1024", kiv::bench::Threads::All, BM_DefectRevision1024);
    kiv::bench::RegisterPair("TwoHeadConvertMode0", kiv::bench::Threads::All, BM_TwoHeadConvertMode0);
    return true;
}();

}  // namespace
