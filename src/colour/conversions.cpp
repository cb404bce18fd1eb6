// The catalogue of conversions and the sensor type table, with their
// lookups, the size checks and the run of one conversion.
#include "colour/conversions.h"

#include "colour/matrix_signs.h"
#include "colour/pipelines.h"
#include "core/export.h"
#include "core/image_desc.h"

namespace kiv::colour {
namespace {

// Columns of the sensor table: mode 0, 1, 2, each at 8, 10 and 12 bits.
constexpr uint32_t Column(uint32_t mode, int depthIndex) { return mode * 3 + static_cast<uint32_t>(depthIndex); }
// Other depths give -1, which Column would turn into a cell of a neighbouring mode, so it may only
// be fed 8, 10 or 12, as the list of depths does. Mode 1 at 12 bits gives 1 * 3 + 2 = column 5.
constexpr int DepthIndex(uint32_t bits) { return bits == 8 ? 0 : bits == 10 ? 1 : bits == 12 ? 2 : -1; }

// Mode 0 keeps its gains with 1024 as 1.0 at every depth: the bilinear
// kernels divide by 2^10. Its matrix needs sign preparation at 8 and 10
// bits. Mode 2's work area holds a copy of the mosaic.
#define KIV_CONVERSIONS_OF_DEPTH(B, T)                                                                            \
    Conversion{0, B, Mode0Pipeline<B>, 2, B != 12, 0, Column(0, DepthIndex(B))},                                  \
        Conversion{1, B, DirectedPipeline<1, B>, 4, false, 0, Column(1, DepthIndex(B))},                          \
        Conversion{2, B, DirectedPipeline<2, B>, 4, false, sizeof(T), Column(2, DepthIndex(B))},
// Expands to nine entries, grouped by depth and then by mode. FindConversion compares the fields
// and never indexes, so the order carries no meaning, but each pair of mode and depth must occur
// once because the first match wins.
constexpr Conversion kConversions[] = {KIV_COLOUR_DEPTHS(KIV_CONVERSIONS_OF_DEPTH)};
#undef KIV_CONVERSIONS_OF_DEPTH

// One cell of the sensor table: the white-balance shift, the colour-matrix
// shift and the black-level cut of a code in one conversion; a white-balance
// shift of 0 marks a code the conversion rejects.
struct Cell {
    // An accepted cell needs a white-balance shift above 0, since FindSensor and ListSensors both
    // take 0 as a rejection.
    uint8_t whiteBalanceShift, matrixShift;
    // Handed on unchanged in Sensor; set only for codes 9, 13 and 16 in mode 2 at 12 bits.
    bool blackLevelCut;
};
constexpr Cell no{0, 0, false};
// Gains with 16 as 1.0, matrix entries with 256 as 1.0.
constexpr Cell W4M8{4, 8, false};
// Gains with 512 as 1.0. Used in modes 1 and 2 only, because mode 0 needs a shift of 10 whatever
// the code.
constexpr Cell W9M10{9, 10, false};
// The mode 0 partner of W4M8: the matrix scale stays at 256, while the gains move to the 1024 that
// the bilinear kernels divide by.
constexpr Cell W10M8{10, 8, false};
constexpr Cell W10M10{10, 10, false};
constexpr Cell W10Cut{10, 10, true};

// The filter phase of a code is the same wherever it is accepted.
struct SensorType {
    // The codes have gaps and reach past 0x100000, so they are searched for and never used as an
    // index.
    uint32_t code;
    Phase phase;
    // The index order must match Column, which CellOf takes apart again.
    Cell cells[3][3];  // by mode, then by depth (8, 10, 12)
};

// Every sensor type code that some conversion accepts, in ascending order.
//   code       phase     mode 0: 8, 10, 12           mode 1: 8, 10, 12           mode 2: 8, 10, 12
constexpr SensorType kSensorTypes[] = {
    {2,        kRGGB, {{W10M8 , W10M8 , no    }, {W4M8  , W4M8  , no    }, {W4M8  , W4M8  , no    }}},
    {3,        kGRBG, {{W10M8 , W10M8 , no    }, {W4M8  , W4M8  , no    }, {W4M8  , W4M8  , no    }}},
    {5,        kRGGB, {{W10M8 , W10M8 , no    }, {W4M8  , W4M8  , no    }, {W4M8  , W4M8  , no    }}},
    {6,        kGRBG, {{W10M10, no    , no    }, {W10M10, no    , no    }, {W10M10, no    , no    }}},
    {7,        kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {8,        kGRBG, {{W10M10, no    , no    }, {W10M10, no    , no    }, {W10M10, no    , no    }}},
    {9,        kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10Cut}}},
    {10,       kRGGB, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {11,       kGRBG, {{W10M10, no    , no    }, {W10M10, no    , no    }, {W10M10, no    , no    }}},
    {12,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {13,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10Cut}}},
    {14,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {15,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {16,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10Cut}}},
    {17,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {18,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {19,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {21,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {22,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {23,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {24,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {25,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {26,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {28,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {29,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {30,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {31,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {32,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {34,       kGRBG, {{W10M10, no    , no    }, {W10M10, no    , no    }, {W10M10, no    , no    }}},
    {35,       kGRBG, {{W10M10, W10M8 , no    }, {W10M10, W4M8  , no    }, {W10M10, W10M10, no    }}},
    {36,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {37,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {38,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {39,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {40,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {42,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {43,       kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, W10M10, W10M10}}},
    {44,       kGRBG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {258,      kGRBG, {{W10M8 , W10M8 , no    }, {W4M8  , W4M8  , no    }, {W4M8  , W4M8  , no    }}},
    {260,      kRGGB, {{W10M8 , W10M8 , no    }, {W4M8  , W4M8  , no    }, {W4M8  , W4M8  , no    }}},
    {1024,     kGRBG, {{W10M10, no    , no    }, {W10M10, no    , no    }, {W10M10, no    , no    }}},
    {0x10000,  kGBRG, {{W10M10, no    , W10M10}, {W10M10, no    , W10M10}, {W10M10, no    , W10M10}}},
    {0x100000, kGBRG, {{W10M10, no    , no    }, {W9M10 , no    , no    }, {W9M10 , no    , no    }}},
    {0x100001, kGRBG, {{W10M10, no    , no    }, {W9M10 , no    , no    }, {W9M10 , no    , no    }}},
};

// ListSensors writes without a bounds check into a buffer of kMaxSensorCodes, and one conversion
// could accept every row. A table that outgrows the buffer therefore has to stop the build.
static_assert(std::size(kSensorTypes) <= kMaxSensorCodes);

// Undoes Column: column 5 becomes cells[1][2], mode 1 at 12 bits. The column must be below 9.
const Cell& CellOf(const SensorType& type, uint32_t column) { return type.cells[column / 3][column % 3]; }

// Restores the caller's matrix when the conversion ends, whichever way.
class SignRestorer {
public:
    // When active is false the matrix is not touched at all. changed_ keeps the answer of
    // PrepareMatrixSigns, so a matrix it left alone is not restored later.
    SignRestorer(KIV_BayerParam& param, bool active) : param_(param), changed_(active && PrepareMatrixSigns(param)) {}
    ~SignRestorer() {
        if (changed_) RestoreMatrixSigns(param_);
    }
    // A copy would restore the same matrix a second time.
    SignRestorer(const SignRestorer&) = delete;
    SignRestorer& operator=(const SignRestorer&) = delete;

private:
    // Refers to the caller's own struct, which must outlive this object.
    KIV_BayerParam& param_;
    bool changed_;
};

}  // namespace

// The pointer leads into a constant table, so it stays valid for the whole run and is never freed.
const Conversion* FindConversion(uint32_t mode, uint32_t bits) {
    for (const Conversion& c : kConversions) {
        if (c.mode == mode && c.bits == bits) return &c;
    }
    return nullptr;
}

// Empty for two reasons that callers can't tell apart: the code is in no row, or its row rejects
// this conversion. Code 6 passes at 8 bits but not at 10; code 2 in mode 1 at 8 bits gives kRGGB
// with shifts 4 and 8.
std::optional<Sensor> FindSensor(const Conversion& conversion, uint32_t code) {
    for (const SensorType& type : kSensorTypes) {
        if (type.code != code) continue;
        const Cell& cell = CellOf(type, conversion.sensorColumn);
        if (cell.whiteBalanceShift == 0) return std::nullopt;
        return Sensor{code, type.phase, cell.whiteBalanceShift, cell.matrixShift, cell.blackLevelCut};
    }
    return std::nullopt;
}

// The ascending order comes from the order of the table rows alone, so a new row has to go in at
// its sorted place.
size_t ListSensors(const Conversion& conversion, uint32_t* codes) {
    size_t n = 0;
    for (const SensorType& type : kSensorTypes) {
        if (CellOf(type, conversion.sensorColumn).whiteBalanceShift != 0) codes[n++] = type.code;
    }
    return n;
}

bool CheckConversionSize(const Conversion& conversion, const KIV_ImageDesc& desc, uint32_t* result) {
    const uint64_t w = desc.width, h = desc.height, minSide = conversion.minSide;
    // The limit counts two bytes per sample even at 8 bits, so a size is judged alike at every
    // depth: 640 x 480 counts as 1,843,200 bytes.
    if (w < minSide || h < minSide || (w & 1) != 0 || (h & 1) != 0 || !core::FitsFrame(w * h * 3 * 2)) {
        return core::Fail(result, KIV_RESULT_INVALID_IMAGE);
    }
    return true;
}

uint64_t WorkAreaBytes(const Conversion& conversion, const KIV_ImageDesc& desc) {
    // Widening the width first makes the product 64-bit. In mode 2, 640 x 480 needs 307,200 bytes
    // at 8 bits and 614,400 at 10 or 12.
    return uint64_t{desc.width} * desc.height * conversion.workSampleBytes;
}

uint32_t RunConversion(const Conversion& conversion, const KIV_ImageDesc& desc, void* src, void* dst, void* work,
                       KIV_BayerParam& param, uint32_t* result) {
    // Must be a named local declared ahead of the lookup: its destructor then runs after the
    // pipeline has finished with the signed matrix, and also when the sensor type is refused.
    // Until then the caller's struct holds the changed matrix, so no other thread may use it
    // meanwhile.
    SignRestorer signs(param, conversion.prepareSigns);
    const auto sensor = FindSensor(conversion, param.sensorType);
    if (!sensor) return core::Fail(result, KIV_RESULT_UNSUPPORTED_SENSOR);
    return conversion.pipeline(conversion, *sensor, desc, src, dst, work, param, result);
}

}  // namespace kiv::colour
