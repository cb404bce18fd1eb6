/*
 * Turns decoded samples into 8-bit ones for showing. Show computes ShownValue once per possible
 * sample value into a table, then maps the rows through it in parallel, so the cost of gamma does
 * not grow with the image.
 */
#include "display.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace kiv::tool::view {

uint8_t ShownValue(uint32_t v, uint32_t bits, const Display& d) {
    const uint32_t white = d.white == 0 ? (1u << bits) - 1 : d.white;
    // Both clamps come before the subtractions: past them v lies above black and not above white,
    // so v - black cannot wrap and span is at least 2.
    if (v <= d.black) return 0;
    if (v > white) return 255;
    const uint64_t span = uint64_t{white} + 1 - d.black;
    // Integer arithmetic keeps this exact: 10-bit 512 with the default points gives 512 x 256 /
    // 1024 = 128.
    if (d.gamma == 1) return static_cast<uint8_t>(std::min<uint64_t>(255, (uint64_t{v - d.black} * 256) / span));
    const double t = static_cast<double>(v - d.black) / static_cast<double>(span);
    return static_cast<uint8_t>(std::min(255.0, std::floor(256.0 * std::pow(t, 1.0 / d.gamma))));
}

// The result borrows its samples from f or from out, so that buffer must outlive it unchanged.
FrameView Show(const FrameView& f, const Display& d, std::vector<uint8_t>& out) {
    if (!f.wide && d.Identity(f.bits)) return f;
    // One entry for each value the sample type can hold, so the loops below need no bounds check.
    const uint32_t entries = f.wide ? 65536u : 256u;
    std::vector<uint8_t> lut(entries);
    // Values above the depth do not occur; they show as white.
    for (uint32_t v = 0; v < entries; ++v) lut[v] = v < (1u << f.bits) ? ShownValue(v, f.bits, d) : 255;
    FrameView shown = f;
    shown.wide = false;
    shown.bits = 8;
    out.resize(f.Samples());
    shown.data = out.data();
    const uint64_t rowSamples = uint64_t{f.width} * f.channels;
    uint8_t* dst = out.data();
    // Each row writes its own part of out and the table is only read, so the bands need no
    // locking.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, f.height, 64), [&](const tbb::blocked_range<uint32_t>& rows) {
        for (uint32_t y = rows.begin(); y != rows.end(); ++y) {
            uint8_t* o = dst + y * rowSamples;
            if (f.wide) {
                const uint16_t* s = static_cast<const uint16_t*>(f.data) + y * rowSamples;
                for (uint64_t i = 0; i < rowSamples; ++i) o[i] = lut[s[i]];
            } else {
                const uint8_t* s = static_cast<const uint8_t*>(f.data) + y * rowSamples;
                for (uint64_t i = 0; i < rowSamples; ++i) o[i] = lut[s[i]];
            }
        }
    });
    return shown;
}

}  // namespace kiv::tool::view
