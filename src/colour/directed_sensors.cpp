// The sensor type tables of modes 1 and 2 and their lookups.
#include "colour/directed_sensors.h"

#include <span>

namespace kiv::colour {
namespace {

// One cell of the table: white-balance shift, colour-matrix shift, and the
// black-level cut; a white-balance shift of 0 marks a rejected code.
struct Cell {
    uint8_t whiteBalanceShift, matrixShift;
    // Read by mode 2 alone, and there only for 16-bit samples, so setting it in an 8-bit cell
    // changes nothing.
    bool blackLevelCut;
};
constexpr Cell kNo{0, 0, false};
constexpr Cell k4_8{4, 8, false};
constexpr Cell k9_10{9, 10, false};
constexpr Cell k10_10{10, 10, false};
constexpr Cell kCut{10, 10, true};

struct Row {
    // A view, not a copy: the code arrays need static storage, as the namespace-scope constants
    // below have.
    std::span<const uint32_t> codes;
    Phase phase;
    // Indexed by the result of Column, so the order of the cells must match it.
    Cell cells[3];  // 8, 10, 12 bits
};

constexpr uint32_t kRggbLow[] = {2, 5, 260};
constexpr uint32_t kRggb10[] = {10};
constexpr uint32_t kGrbgLow[] = {3, 258};
constexpr uint32_t k35[] = {35};
constexpr uint32_t kGrbg8[] = {6, 8, 11, 34, 1024};
constexpr uint32_t kGrbg[] = {17, 18, 19, 22, 23, 25, 26, 42, 44};
constexpr uint32_t kGrbg9[] = {0x100001};
// Mode 2 splits this same set over k43, kGbrgCut and kGbrgPlain; a code added here reaches mode 2
// only if one of those gets it too.
constexpr uint32_t kGbrg[] = {7, 9, 12, 13, 14, 15, 16, 21, 24, 28, 29, 30, 31, 32, 36, 37, 38, 39, 40, 43, 0x10000};
constexpr uint32_t kGbrg9[] = {0x100000};
constexpr uint32_t k43[] = {43};
constexpr uint32_t kGbrgCut[] = {9, 13, 16};
constexpr uint32_t kGbrgPlain[] = {7, 12, 14, 15, 21, 24, 28, 29, 30, 31, 32, 36, 37, 38, 39, 40, 0x10000};

// Each code stands in one row per mode. The lookup stops at the first match, so a second row with
// the same code would never be reached, yet its codes would be listed twice.
constexpr Row kMode1[] = {
    {kRggbLow, kRGGB, {k4_8, k4_8, kNo}},
    {kRggb10, kRGGB, {k10_10, kNo, k10_10}},
    {kGrbgLow, kGRBG, {k4_8, k4_8, kNo}},
    {k35, kGRBG, {k10_10, k4_8, kNo}},
    {kGrbg8, kGRBG, {k10_10, kNo, kNo}},
    {kGrbg, kGRBG, {k10_10, kNo, k10_10}},
    {kGrbg9, kGRBG, {k9_10, kNo, kNo}},
    {kGbrg, kGBRG, {k10_10, kNo, k10_10}},
    {kGbrg9, kGBRG, {k9_10, kNo, kNo}},
};

// Mode 2 differs at 10 bits for codes 35 and 43, and cuts the black level
// of codes 9, 13 and 16 at 12 bits.
constexpr Row kMode2[] = {
    {kRggbLow, kRGGB, {k4_8, k4_8, kNo}},
    {kRggb10, kRGGB, {k10_10, kNo, k10_10}},
    {kGrbgLow, kGRBG, {k4_8, k4_8, kNo}},
    {k35, kGRBG, {k10_10, k10_10, kNo}},
    {kGrbg8, kGRBG, {k10_10, kNo, kNo}},
    {kGrbg, kGRBG, {k10_10, kNo, k10_10}},
    {kGrbg9, kGRBG, {k9_10, kNo, kNo}},
    {k43, kGBRG, {k10_10, k10_10, k10_10}},
    {kGbrgCut, kGBRG, {k10_10, kNo, kCut}},
    {kGbrgPlain, kGBRG, {k10_10, kNo, k10_10}},
    {kGbrg9, kGBRG, {k9_10, kNo, kNo}},
};

// Other depths give -1, which both callers must test before they index cells.
int Column(int bits) { return bits == 8 ? 0 : bits == 10 ? 1 : bits == 12 ? 2 : -1; }

std::span<const Row> Rows(uint32_t mode) {
    if (mode == 1) return kMode1;
    if (mode == 2) return kMode2;
    // An empty span lets the callers' loops run zero times, so an unknown mode needs no test of
    // its own.
    return {};
}

}  // namespace

// Linear search for the code, then the cell of the depth. Code 35 at 10 bits gives shifts 4 and 8
// in mode 1, but 10 and 10 in mode 2.
std::optional<SensorEntry> FindDirectedSensor(uint32_t mode, int bits, uint32_t code) {
    const int column = Column(bits);
    if (column < 0) return std::nullopt;
    for (const Row& row : Rows(mode)) {
        for (uint32_t c : row.codes) {
            if (c != code) continue;
            const Cell& cell = row.cells[column];
            // The code is known but not at this depth, such as 43 at 10 bits in mode 1.
            if (cell.whiteBalanceShift == 0) return std::nullopt;
            return SensorEntry{code, row.phase, cell.whiteBalanceShift, cell.matrixShift, cell.blackLevelCut};
        }
    }
    return std::nullopt;
}

// Uses the same zero-shift test as FindDirectedSensor, so both agree on what is accepted. Mode 1
// at 10 bits yields 2, 5, 260, 3, 258, 35.
size_t ListDirectedSensors(uint32_t mode, int bits, uint32_t* codes) {
    const int column = Column(bits);
    size_t n = 0;
    if (column < 0) return 0;
    for (const Row& row : Rows(mode)) {
        if (row.cells[column].whiteBalanceShift == 0) continue;
        for (uint32_t c : row.codes) {
            // Codes beyond the capacity are dropped and not counted, so the result never exceeds
            // what was written.
            if (n < kMaxSensorCodes) codes[n++] = c;
        }
    }
    return n;
}

}  // namespace kiv::colour
