// Demo step: the test frames written with every still writer.
#include <cstdint>
#include <string>
#include <vector>

#include "demo.h"
#include "kiv.h"
#include "tool_common.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr int kBits16 = 12;

// Makes one test frame per pixel format, then walks a table in which each row names a file, its
// description and the call that writes it. A new still format needs one more row and no change to
// the loop.
void SaveStills(kiv::tool::DemoContext& ctx) {
    const std::vector<uint8_t> grey8 = kiv::tool::MakeGrey8(kWidth, kHeight);
    const std::vector<uint16_t> grey16 = kiv::tool::MakeGrey16(kWidth, kHeight, kBits16);
    const std::vector<uint8_t> colour = kiv::tool::MakeColour24(kWidth, kHeight);  // R,G,B
    // Lines are packed without padding. Bit depth counts the whole pixel, so colour has 24, while
    // the 12-bit grey frame takes two bytes per pixel.
    const KIV_ImageDesc d8{kWidth, kHeight, kWidth, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc d16{kWidth, kHeight, 2 * kWidth, kBits16, KIV_COLOR_MONO};
    const KIV_ImageDesc d24{kWidth, kHeight, 3 * kWidth, 24, KIV_COLOR_RGB};
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);

    struct Save {
        const char* name;
        std::string what;
        // A plain function pointer is enough because the lambdas capture nothing; each receives
        // its own row and takes the description, frame and justify value from it.
        int (*run)(const std::wstring&, const Save&, uint32_t*);
        const KIV_ImageDesc* desc;
        // Untyped so that 8-bit and 16-bit frames share one table. Each lambda casts back to the
        // type the vector holds, and that cast must agree with desc. The row does not own the
        // data, so the vectors above must outlive the table.
        const void* frame;
        // Read by the two RAW16 rows; the others set it to 0.
        uint32_t justify;
    };
    const Save saves[] = {
        {"grey8.raw", "RAW, " + size + " 8-bit grey", [](const std::wstring& p, const Save& s, uint32_t* r) {
             return KIV_RAWFileSaveW(p.c_str(), s.desc, static_cast<const uint8_t*>(s.frame), r);
         }, &d8, grey8.data(), 0},
        {"colour24.raw", "RAW, " + size + " 24-bit colour, R,G,B", [](const std::wstring& p, const Save& s, uint32_t* r) {
             return KIV_RAWFileSaveW(p.c_str(), s.desc, static_cast<const uint8_t*>(s.frame), r);
         }, &d24, colour.data(), 0},
        {"grey12-justified.raw16", "RAW16, " + size + " 12-bit grey moved to the top bits (justify 0)",
         [](const std::wstring& p, const Save& s, uint32_t* r) {
             // With justify 0 a 12-bit sample moves up four bits, so 4095 is stored as 65520; the
             // next row stores the same frame as 4095.
             return KIV_RAW16FileSaveW(p.c_str(), s.desc, static_cast<const uint16_t*>(s.frame), s.justify, r);
         }, &d16, grey16.data(), 0},
        {"grey12.raw16", "RAW16, " + size + " 12-bit grey as given (justify 1)",
         [](const std::wstring& p, const Save& s, uint32_t* r) {
             return KIV_RAW16FileSaveW(p.c_str(), s.desc, static_cast<const uint16_t*>(s.frame), s.justify, r);
         }, &d16, grey16.data(), 1},
        {"grey8.bmp", "BMP, " + size + " 8-bit grey palette", [](const std::wstring& p, const Save& s, uint32_t* r) {
             return KIV_BMPFileSaveW(p.c_str(), s.desc, static_cast<const uint8_t*>(s.frame), r);
         }, &d8, grey8.data(), 0},
        {"colour24.bmp", "BMP, " + size + " 24-bit colour bars", [](const std::wstring& p, const Save& s, uint32_t* r) {
             return KIV_BMPFileSaveW(p.c_str(), s.desc, static_cast<const uint8_t*>(s.frame), r);
         }, &d24, colour.data(), 0},
    };
    for (const Save& s : saves) {
        const std::string path = ctx.Path(s.name);
        // Starts afresh for each file, so an earlier error code cannot show up in a later report.
        uint32_t result = 0;
        if (s.run(kiv::tool::LibraryPath(path), s, &result)) {
            ctx.Wrote(path, s.what);
        } else {
            // A failure is reported and the loop goes on to the next file.
            ctx.Failed(path, result);
        }
    }
}

}  // namespace

DEMO_STEP(10, "Still images: RAW, RAW16 and BMP", SaveStills);
