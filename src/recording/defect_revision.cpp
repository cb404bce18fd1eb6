#include "recording/defect_revision.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "recording/tavrix2_header.h"

namespace kiv::recording {
namespace {

// The entries to consult: the first defectCount entries, the count read as
// a 16-bit value and held to the size of the list.
uint32_t ListedCount(const KIV_Tavrix2Header& h) {
    return std::min<uint32_t>(static_cast<uint16_t>(h.defectCount), kMaxDefects);
}

// Answers "is this entry in the list" by comparing it with every entry.
class ListScan {
public:
    explicit ListScan(const KIV_Tavrix2Header& h) : list_(h.defects), count_(ListedCount(h)) {}
    bool Contains(uint32_t key) const { return std::find(list_, list_ + count_, key) != list_ + count_; }

private:
    const uint32_t* list_;
    uint32_t count_;
};

// The same answer from an open-addressing hash set of at most 1024 keys in
// 2048 slots, built on the stack.
class ListSet {
public:
    explicit ListSet(const KIV_Tavrix2Header& h) {
        std::fill(std::begin(used_), std::end(used_), false);
        const uint32_t count = ListedCount(h);
        for (uint32_t i = 0; i < count; ++i) Insert(h.defects[i]);
    }
    bool Contains(uint32_t key) const {
        for (uint32_t s = Slot(key);; s = (s + 1) & kMask) {
            if (!used_[s]) return false;
            if (keys_[s] == key) return true;
        }
    }

private:
    static constexpr uint32_t kSlots = 2 * kMaxDefects;
    static constexpr uint32_t kMask = kSlots - 1;
    static uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> 21; }  // top 11 bits
    void Insert(uint32_t key) {
        uint32_t s = Slot(key);
        for (; used_[s]; s = (s + 1) & kMask)
            if (keys_[s] == key) return;
        used_[s] = true;
        keys_[s] = key;
    }
    uint32_t keys_[kSlots];
    bool used_[kSlots];
};

struct Step {
    int dx, dy;
};
constexpr Step kDirect[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
constexpr Step kDiagonal[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
constexpr Step kDistance2[4] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};

template <class Listed>
void Revise(uint8_t* frame, uint32_t flip, const KIV_Tavrix2Info& info) {
    const KIV_Tavrix2Header& h = *info.header;
    if (h.defectFlag == 0) return;
    const uint32_t width = info.desc.width;
    const uint32_t height = info.desc.height;
    if (width == 0 || height == 0) return;
    const uint32_t heads = info.twoHeads != 0 ? 2 : 1;
    const bool colourHead[2] = {(h.format1 & h.colour1) != 0, (h.format2 & h.colour2) != 0};
    const Listed listed(h);
    const uint32_t count = ListedCount(h);
    // Map row of a frame row: the frame may be stored upside down.
    auto mapRow = [&](uint32_t r) { return flip != 0 ? height - 1 - r : r; };

    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t x = h.defects[i] >> 16;
        const uint32_t r = mapRow(h.defects[i] & 0xFFFF);
        if (x > width - 1 || r > height - 1) continue;
        const bool head2 = x > width / heads;
        const Step* set = kDirect;
        if (colourHead[head2 ? 1 : 0]) {
            // Same parity of row and column: the diagonal neighbours share
            // the colour; otherwise the ones two steps away. A flipped frame
            // shifts the row parity.
            const bool diagonal = ((r % 2) == (x % 2)) != (flip != 0);
            set = diagonal ? kDiagonal : kDistance2;
        }
        uint32_t sum = 0;
        uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            const int64_t nx = int64_t{x} + set[k].dx;
            const int64_t nr = int64_t{r} + set[k].dy;
            if (nx < 0 || nx >= width || nr < 0 || nr >= height) continue;
            const auto ux = static_cast<uint32_t>(nx);
            const auto ur = static_cast<uint32_t>(nr);
            if (listed.Contains(ux << 16 | mapRow(ur))) continue;
            sum += frame[size_t{ur} * width + ux];
            ++n;
        }
        if (n != 0) frame[size_t{r} * width + x] = static_cast<uint8_t>(std::min<uint32_t>(255, sum / n));
    }
}

}  // namespace

void ReviseDefects(uint8_t* frame, uint32_t flip, const KIV_Tavrix2Info& info) { Revise<ListSet>(frame, flip, info); }

void ReviseDefectsPlain(uint8_t* frame, uint32_t flip, const KIV_Tavrix2Info& info) {
    Revise<ListScan>(frame, flip, info);
}

}  // namespace kiv::recording

extern "C" KIV_API int KIV_CALL KIV_Fil_TRX2_PixelDefRevision(uint8_t* frame, uint32_t flip, const KIV_Tavrix2Info* info) {
    // No result parameter: a call without a frame or a header does nothing.
    if (frame != nullptr && info != nullptr && info->header != nullptr) kiv::recording::ReviseDefects(frame, flip, *info);
    return 1;
}
