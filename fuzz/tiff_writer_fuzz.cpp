// The multi-page TIFF writer: random descriptors, packings, justification
// and compression through a random sequence of both opens, both saves and
// closes, frames ending at a guard page. After the last close the file is
// read back with libtiff: the pages reported stored must all be there, with
// the tags and the pixels the frames give by the page rules (8-bit copies,
// 16-bit justification, 10- and 12-bit packing, colour order), and every
// page byte estimate must match the page's layout.
#include <cstring>
#include <optional>

#include "support/fuzz_common.h"
#include "support/tiff_pages.h"

using namespace kiv::fuzz;

namespace {

// What an open asked for, and so what each of its pages must hold.
struct Layout {
    KIV_ImageDesc desc;
    bool words;  // the 16-bit family
    uint16_t bits, samples, compression;
    uint32_t justify;
    size_t rowBytes() const { return (size_t{desc.width} * samples * bits + 7) / 8; }
};

// One stored row from the caller's row, by the page rules.
void StoredRow(const Layout& l, const uint8_t* src, uint8_t* out) {
    const size_t count = size_t{l.desc.width} * l.samples;
    const bool exchange = l.samples == 3 && l.desc.colorOrder == KIV_COLOR_BGR;
    auto at = [&](size_t i) { return exchange ? i / 3 * 3 + (2 - i % 3) : i; };  // R, G, B from B, G, R
    if (!l.words) {
        for (size_t i = 0; i < count; ++i) out[i] = src[at(i)];
        return;
    }
    const unsigned shift = l.bits == 16 && l.justify == 0 ? 16u - (l.samples == 3 ? l.desc.bitDepth / 3u : l.desc.bitDepth) : 0u;
    uint64_t acc = 0;
    unsigned held = 0;
    size_t o = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = at(i);
        const auto s = static_cast<uint16_t>(src[2 * k] | src[2 * k + 1] << 8);
        if (l.bits == 16) {
            const auto v = static_cast<uint16_t>(s << shift);
            out[2 * i] = static_cast<uint8_t>(v);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            continue;
        }
        // The low 10 or 12 bits, most significant bit first.
        acc = acc << l.bits | (s & ((1u << l.bits) - 1));
        held += l.bits;
        while (held >= 8) out[o++] = static_cast<uint8_t>(acc >> (held -= 8));
    }
    if (l.bits != 16 && held > 0) out[o] = static_cast<uint8_t>(acc << (8 - held));
}

uint32_t PageEstimate(const Layout& l, uint64_t stripBytes, bool first) {
    const uint64_t samples = uint64_t{l.desc.width} * l.samples * l.desc.height;
    const uint64_t image = l.bits == 12 ? samples * 24 / 16 : l.bits == 10 ? samples * 20 / 16 : samples * (l.bits / 8);
    const uint64_t strips = stripBytes == 0 ? 0 : (image + stripBytes - 1) / stripBytes;
    return static_cast<uint32_t>(image + 8 * strips + 144 + (first ? 8 : 0));
}

struct Stored {
    std::vector<uint8_t> rows;  // the page's stored rows, one after the other
    std::optional<uint32_t> estimate;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    DrawnFrame frame(in, 40);
    const KIV_ImageDesc& desc = frame.desc();
    const bool frameFits = frame.fits();
    const uint8_t* f8 = frame.bytes();
    const uint16_t* f16 = frame.words();
    const std::string path = ScratchFile("out.tif");
    const std::wstring wpath = Wide(path);

    std::optional<Layout> open;    // the open writer's layout
    std::optional<Layout> layout;  // that of the file last opened
    std::vector<Stored> pages;     // the pages stored in it
    bool fileKnown = false;        // pages describes the file on disk
    uint32_t r = 0;
    const int steps = in.ConsumeIntegralInRange<int>(1, 8);
    for (int k = 0; k < steps; ++k) {
        r = 0;
        const int op = in.ConsumeIntegralInRange<int>(0, 4);
        if (op == 0 || op == 1) {
            const uint32_t compress = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 1) : in.ConsumeIntegral<uint32_t>();
            const uint32_t packing = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 2) : in.ConsumeIntegral<uint32_t>();
            const uint32_t justify = in.ConsumeIntegralInRange<uint32_t>(0, 2);
            const bool narrow = in.ConsumeBool();
            int ok;
            if (op == 0) {
                ok = narrow ? KIV_MTIFFFileSaveOpenA(path.c_str(), &desc, compress, &r)
                            : KIV_MTIFFFileSaveOpenW(wpath.c_str(), &desc, compress, &r);
            } else {
                ok = narrow ? KIV_MTIFF16FileSaveOpenA(path.c_str(), &desc, packing, justify, compress, &r)
                            : KIV_MTIFF16FileSaveOpenW(wpath.c_str(), &desc, packing, justify, compress, &r);
            }
            Expect(r != 0 && (ok == 1) == (r == KIV_RESULT_SUCCEEDED));
            if (open) Expect(ok == 0);  // the open writer is kept
            if (ok == 1) {
                const bool words = op == 1;
                Layout l{desc, words, 8, 1, 1, 0};
                l.samples = (words ? desc.bitDepth >= 17 : desc.bitDepth >= 9) ? 3 : 1;
                l.bits = words ? (packing == 0 ? 10 : packing == 1 ? 12 : 16) : 8;
                l.compression = !words && compress == 1 ? 32773 : 1;
                l.justify = words && packing == 2 ? justify : 1;
                open = layout = l;
                pages.clear();
                fileKnown = true;
            }
        } else if (op == 2 || op == 3) {
            const bool words = op == 3;
            if (!frameFits) continue;  // a save reads height x lineBytes bytes
            const bool withEstimate = in.ConsumeBool();
            uint32_t estimate = 0xDEADBEEF;
            const int ok = words ? KIV_MTIFF16FileSave(f16, withEstimate ? &estimate : nullptr, &r)
                                 : KIV_MTIFFFileSave(f8, withEstimate ? &estimate : nullptr, &r);
            Expect(r != 0 && (ok == 1) == (r == KIV_RESULT_SUCCEEDED));
            if (!open || open->words != words) {
                Expect(ok == 0 && r == KIV_RESULT_INVALID_IMAGE);  // no writer of this family
                continue;
            }
            if (ok != 1) {
                // A page that could not be stored closes the writer; the
                // pages before it are what the file holds.
                open.reset();
                fileKnown = false;
                continue;
            }
            Stored page;
            const size_t rowBytes = open->rowBytes();
            page.rows.assign(rowBytes * open->desc.height, 0);
            for (uint32_t y = 0; y < open->desc.height; ++y)
                StoredRow(*open, f8 + size_t{y} * open->desc.lineBytes, page.rows.data() + y * rowBytes);
            if (withEstimate) page.estimate = estimate;
            pages.push_back(std::move(page));
        } else {
            const int ok = KIV_MTIFFFileSaveClose(&r);
            Expect(ok == 1 && r == KIV_RESULT_SUCCEEDED);  // also with nothing open
            open.reset();
        }
    }
    KIV_MTIFFFileSaveClose(&r);
    Expect(r == KIV_RESULT_SUCCEEDED);
    ExpectLockFree();
    if (!fileKnown || pages.empty()) return 0;

    bool clean = false;
    const std::vector<kiv::test::TiffPage> got = kiv::test::ReadTiffPages(path, &clean);
    Expect(clean && got.size() == pages.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const kiv::test::TiffPage& p = got[i];
        const Layout& l = *layout;
        Expect(p.width == l.desc.width && p.height == l.desc.height && p.bits == l.bits && p.samples == l.samples);
        Expect(p.compression == l.compression && p.photometric == (l.samples == 3 ? 2 : 1));
        Expect(p.orientation == 1 && p.planar == 1);
        Expect(p.data == pages[i].rows);
        if (pages[i].estimate) Expect(*pages[i].estimate == PageEstimate(l, static_cast<uint64_t>(p.stripBytes), i == 0));
    }
    return 0;
}
