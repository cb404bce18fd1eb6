// A stream of equal frames allocates once: after the first frame of each
// path, further frames commit no page memory (the scratch cache and the
// writers' buffers only grow). The still writers, the MRAW writer and
// reader and the Tavrix2 conversion have their own such tests; this table
// covers the TIFF pages, AVI frames, every Bayer mode and depth with and
// without a work area, and the RAW readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kiv::test::Wide;

Bytes Noise(size_t n, uint32_t seed, uint32_t mask = 0xFF) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() & mask);
    return v;
}

struct Path {
    std::string name;
    std::function<void()> open;   // before the first frame
    std::function<bool()> frame;  // one frame; true on success
    std::function<void()> close;  // after the last
};

TEST(ReliabilityMemory, EqualFramesAllocateOnceOnEveryPath) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    uint32_t r = 0;

    const KIV_ImageDesc mono{333, 120, 340, 8, 0};
    const KIV_ImageDesc rgb{111, 90, 111 * 3 + 1, 24, 2};
    const KIV_ImageDesc mono12{200, 64, 400, 12, 0};
    const Bytes grey = Noise(size_t{340} * 120, 1), colour = Noise(size_t{334} * 90, 2);
    std::vector<uint16_t> grey12(size_t{200} * 64);
    for (size_t i = 0; i < grey12.size(); ++i) grey12[i] = static_cast<uint16_t>((i * 37) & 0xFFF);

    // Files for the readers: an 8-bit frame and a 12-bit packed one.
    const std::string raw8 = dir.File("r8.raw"), raw12 = dir.File("r12.raw");
    ASSERT_EQ(KIV_RAWFileSaveW(Wide(raw8).c_str(), &mono, grey.data(), &r), 1);
    KIV_MRAWHandle h{};
    ASSERT_EQ(KIV_MRAW16FileSaveOpenWithW(&h, Wide(raw12).c_str(), &mono12, 2, 1, 0, &r), 1);
    ASSERT_EQ(KIV_MRAW16FileSaveWith(&h, grey12.data(), &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1);

    std::vector<Path> paths;
    Bytes out8(size_t{340} * 120);
    std::vector<uint16_t> out16(size_t{200} * 64);
    const KIV_ImageDesc monoTight{333, 120, 333, 8, 0};
    const KIV_LoadParam enhance{23, 0, 8, 1, 0};
    paths.push_back({"RAW load, 8-bit padded lines", [] {},
                     [&] { return KIV_RAWFileLoadW(Wide(raw8).c_str(), &mono, 0, out8.data(), &r) == 1; }, [] {}});
    paths.push_back({"RAW load, 12-bit packed", [] {},
                     [&] { return KIV_RAWFileLoadW(Wide(raw12).c_str(), &mono12, 2, out16.data(), &r) == 1; }, [] {}});
    paths.push_back({"RAW load, enhanced", [] {},
                     [&] {
                         return KIV_RAWFileLoad2W(Wide(raw8).c_str(), &monoTight, 0, out8.data(), &enhance, &r) == 1;
                     },
                     [] {}});

    const std::string tif = dir.File("p.tif");
    paths.push_back({"TIFF pages, 8-bit compressed",
                     [&] { ASSERT_EQ(KIV_MTIFFFileSaveOpenW(Wide(tif).c_str(), &mono, 1, &r), 1) << r; },
                     [&] { return KIV_MTIFFFileSave(grey.data(), nullptr, &r) == 1; },
                     [&] { KIV_MTIFFFileSaveClose(&r); }});
    paths.push_back({"TIFF pages, 24-bit R,G,B",
                     [&] { ASSERT_EQ(KIV_MTIFFFileSaveOpenW(Wide(tif).c_str(), &rgb, 0, &r), 1) << r; },
                     [&] { return KIV_MTIFFFileSave(colour.data(), nullptr, &r) == 1; },
                     [&] { KIV_MTIFFFileSaveClose(&r); }});
    paths.push_back({"TIFF pages, 12-bit packed",
                     [&] { ASSERT_EQ(KIV_MTIFF16FileSaveOpenW(Wide(tif).c_str(), &mono12, 2, 1, 0, &r), 1) << r; },
                     [&] { return KIV_MTIFF16FileSave(grey12.data(), nullptr, &r) == 1; },
                     [&] { KIV_MTIFFFileSaveClose(&r); }});

    const std::string avi = dir.File("v.avi");
    uint32_t written = 0, index = 0;
    for (const KIV_ImageDesc* d : {&mono, &rgb}) {
        const Bytes* src = d == &mono ? &grey : &colour;
        paths.push_back({d == &mono ? "AVI frames, 8-bit" : "AVI frames, 24-bit R,G,B",
                         [&, d] {
                             index = 0;
                             ASSERT_EQ(KIV_AVIFileSaveOpenW(Wide(avi).c_str(), d, 25, nullptr, &r), 1) << r;
                         },
                         [&, src] { return KIV_AVIFileSave(index++, src->data(), &written, &r) == 1; },
                         [] { KIV_AVIFileSaveClose(); }});
    }

    // Bayer: a fresh copy of the mosaic each frame, as modes 1 and 2 white-
    // balance it in place. Sharpening with a work area takes a plane of the
    // call's own, so those rows leave it off.
    constexpr uint32_t kBw = 256, kBh = 160;
    const Bytes mosaic = Noise(size_t{kBw} * kBh * 2, 3);
    Bytes src(mosaic.size()), dst(size_t{kBw} * kBh * 6), work(size_t{kBw} * kBh * 2);
    for (uint16_t bits : {8, 10, 12})
        for (uint32_t mode : {0u, 1u, 2u})
            for (bool withWork : {false, true}) {
                paths.push_back({"Bayer " + std::to_string(bits) + "-bit mode " + std::to_string(mode) +
                                     (withWork ? ", work area" : ", cached buffers, sharpened"),
                                 [] {},
                                 [&, bits, mode, withWork] {
                                     std::memcpy(src.data(), mosaic.data(), src.size());
                                     if (bits != 8) {
                                         auto* s = reinterpret_cast<uint16_t*>(src.data());
                                         for (size_t i = 0; i < size_t{kBw} * kBh; ++i)
                                             s[i] = static_cast<uint16_t>(s[i] & ((1u << bits) - 1));
                                     }
                                     KIV_ImageDesc d{kBw, kBh, kBw, bits, 0};
                                     KIV_BayerParam p{};
                                     p.mode = mode;
                                     p.sensorType = bits == 12 ? 10 : 2;
                                     p.sharpness = withWork ? 1 : 3;
                                     p.gainR = p.gainG = p.gainB = 256;
                                     return KIV_Fil_BayerConvert(&d, src.data(), dst.data(),
                                                                 withWork ? work.data() : nullptr, &p, &r) == 1;
                                 },
                                 [] {}});
            }

    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        path.open();
        ASSERT_TRUE(path.frame()) << r;
        const uint64_t afterFirst = kiv::os::CommitCount();
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(path.frame()) << r;
        EXPECT_EQ(kiv::os::CommitCount(), afterFirst);
        path.close();
    }
}

}  // namespace
