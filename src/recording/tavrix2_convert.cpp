// KIV_Fil_TRX2_BayerConvert: one 8-bit frame of a one- or two-head
// recording to a colour image. Each colour head runs through the 8-bit
// pipeline of the caller's mode with its own white-balance gains from the
// header; a monochrome head is copied as grey.
#include <cstring>

#include "colour/conversions.h"
#include "core/export.h"
#include "core/scratch_cache.h"
#include "kiv.h"

namespace kiv::recording {
namespace {

struct IdentityCurve {
    uint8_t entries[256];
    constexpr IdentityCurve() : entries{} {
        for (int k = 0; k < 256; ++k) entries[k] = static_cast<uint8_t>(k);
    }
};
constexpr IdentityCurve kIdentity;

// The head buffer (the heads of a two-head frame split apart) and the colour
// buffer (one head converted): scratch entries of this conversion, grown
// together to one size and released with the scratch cache at unload.
core::ScratchEntry g_headBuffer;
core::ScratchEntry g_colourBuffer;

// Both buffers at least need bytes. False, with both entries empty, when
// they cannot be committed.
bool GrowHeadColourBuffers(size_t need, uint8_t** head, uint8_t** colour) {
    if (g_headBuffer.data() == nullptr || g_colourBuffer.data() == nullptr ||
        static_cast<int64_t>(g_headBuffer.size()) < static_cast<int64_t>(need)) {
        g_headBuffer.Release();
        g_colourBuffer.Release();
        if (g_headBuffer.Grow(need) == nullptr || g_colourBuffer.Grow(need) == nullptr) {
            g_headBuffer.Release();
            g_colourBuffer.Release();
            return false;
        }
    }
    *head = g_headBuffer.data();
    *colour = g_colourBuffer.data();
    return true;
}

// Copies rows of rowBytes from one block to another, reversing their order
// when flip is set. Rows are srcStride and dstStride bytes apart.
void CopyRows(const uint8_t* from, size_t srcStride, uint8_t* to, size_t dstStride, size_t rowBytes, uint32_t rows,
              bool flip) {
    for (uint32_t y = 0; y < rows; ++y) {
        const uint32_t dy = flip ? rows - 1 - y : y;
        std::memcpy(to + dy * dstStride, from + y * srcStride, rowBytes);
    }
}

// The caller's parameters with the head's gains and three curves.
KIV_BayerParam HeadParam(const KIV_BayerParam& param, const KIV_Tavrix2Header& h, int head) {
    KIV_BayerParam p = param;
    if (p.lutR == nullptr || p.lutG == nullptr || p.lutB == nullptr) {
        p.lutR = p.lutG = p.lutB = kIdentity.entries;
    }
    p.gainR = head == 0 ? h.gainR1 : h.gainR2;
    p.gainG = head == 0 ? h.gainG1 : h.gainG2;
    p.gainB = head == 0 ? h.gainB1 : h.gainB2;
    return p;
}

uint32_t ConvertTavrix2Frame(uint8_t* src, uint8_t* dst, uint32_t flip, const KIV_Tavrix2Info& info,
                             const KIV_BayerParam& param, uint32_t* result) {
    const KIV_Tavrix2Header& h = *info.header;
    const uint32_t heads = h.headConfig == 3 ? 2 : 1;
    const bool colourHead[2] = {h.colour1 != 0, h.colour2 != 0};
    if (!colourHead[0] && !colourHead[1]) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    const uint32_t width = info.desc.width;
    const uint32_t height = info.desc.height;
    const uint32_t hw = width / heads;
    if (hw == 0 || height == 0) return core::Fail(result, KIV_RESULT_INVALID_IMAGE);
    uint8_t* headBuffer = nullptr;
    uint8_t* colourBuffer = nullptr;
    if (!GrowHeadColourBuffers(size_t{3} * width * height, &headBuffer, &colourBuffer)) {
        return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    }

    // Head images: side by side in src with two heads, split into blocks of
    // hw x height in the head buffer; src itself with one head.
    const size_t headBytes = size_t{hw} * height;
    uint8_t* headImage[2] = {src, nullptr};
    if (heads == 2) {
        for (int i = 0; i < 2; ++i) {
            headImage[i] = headBuffer + i * headBytes;
            CopyRows(src + i * size_t{hw}, width, headImage[i], hw, hw, height, false);
        }
    }
    // Once split, src is free to take a mirrored head; a single head is
    // mirrored into the head buffer.
    uint8_t* workArea = heads == 2 ? src : headBuffer;

    const size_t dstStride = size_t{3} * width;
    uint32_t ret = 1;
    for (uint32_t i = 0; i < heads; ++i) {
        const size_t rowStride = heads == 2 ? hw : width;
        uint8_t* out = dst + i * size_t{hw} * 3;
        if (!colourHead[i]) {
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* row = headImage[i] + y * rowStride;
                uint8_t* o = out + y * dstStride;
                for (uint32_t x = 0; x < hw; ++x) o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = row[x];
            }
            continue;
        }
        // The 8-bit conversion of the caller's mode.
        const colour::Conversion* conversion = colour::FindConversion(param.mode, 8);
        if (conversion == nullptr) {
            *result = KIV_RESULT_INVALID_IMAGE;
            ret = 0;
            continue;
        }
        KIV_ImageDesc headDesc = info.desc;
        headDesc.width = hw;
        headDesc.lineBytes = info.desc.lineBytes / heads;
        if (!colour::CheckConversionSize(*conversion, headDesc, result)) {
            ret = 0;
            continue;
        }
        uint8_t* mosaic = headImage[i];
        if (flip != 0) {
            CopyRows(headImage[i], rowStride, workArea, hw, hw, height, true);
            mosaic = workArea;
        }
        KIV_BayerParam headParam = HeadParam(param, h, static_cast<int>(i));
        ret = colour::RunConversion(*conversion, headDesc, mosaic, colourBuffer, nullptr, headParam, result);
        // A failed pipeline leaves the colour buffer undefined: nothing of it
        // goes to dst.
        if (ret != 0) CopyRows(colourBuffer, size_t{3} * hw, out, dstStride, size_t{3} * hw, height, flip != 0);
    }
    return ret;
}

}  // namespace
}  // namespace kiv::recording

extern "C" KIV_API uint32_t KIV_CALL KIV_Fil_TRX2_BayerConvert(uint8_t* src, uint8_t* dst, uint32_t flip,
                                                               const KIV_Tavrix2Info* info,
                                                               const KIV_BayerParam* param, uint32_t* result) {
    namespace core = kiv::core;
    if (!core::EnterExport(result)) return 0;
    if (src == nullptr || dst == nullptr || info == nullptr || info->header == nullptr || param == nullptr) {
        return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    const core::LockGuard lock(result);
    if (!lock.held()) return 0;
    return kiv::recording::ConvertTavrix2Frame(src, dst, flip, *info, *param, result);
}
