// Every kernel table of the library, filled from one set of processor
// features: the colour dispatch table, the colour exchange, the justify
// shift, the packing and the load enhancement. KIV_Init fills them from the
// processor probe; until then each holds its scalar kernels.
//
// Tests and benchmarks restrict the features with one mask, to run each
// tier a processor has: the tables are refilled from the probe's features
// within the mask, and stay so until the mask changes.
#pragma once

#include <cstdint>

#include "platform/processor_features.h"

namespace kiv {

// Every kernel table, as X(table type, the table in use, its fill, its slot
// list): what FillKernelTables fills and the tests' kernel checker walks,
// so a table outside this list is never filled with its faster kernels and
// one inside it is always checked.
#define KIV_KERNEL_TABLES(X)                                                                              \
    X(colour::DispatchTable, colour::Dispatch, colour::FillDispatchTable, KIV_DISPATCH_SLOTS)             \
    X(common::ExchangeKernels, common::ExchangeTable, common::FillExchangeTable, KIV_EXCHANGE_SLOTS)      \
    X(common::JustifyKernels, common::JustifyTable, common::FillJustifyTable, KIV_JUSTIFY_SLOTS)          \
    X(stream::PackingKernels, stream::PackingTable, stream::FillPackingTable, KIV_PACKING_SLOTS)          \
    X(stream::EnhanceKernels, stream::EnhanceTable, stream::FillEnhanceTable, KIV_ENHANCE_SLOTS)

// Fills every table from the probe's features within the mask. Called by
// KIV_Init before the library counts as initialised.
void FillKernelTables();

// The features the tables were last filled from (none before the first
// fill: the scalar kernels).
os::ProcessorFeatures KernelTableFeatures();

// Testing and benchmarks: sets the mask (os::kAllFeatures: none withheld)
// and refills every table. Call while no kernel runs.
void SetTestFeatureMask(uint32_t mask);

// The name of the widest tier (os::kFeatureTiers) within the features the
// tables were filled from, for labels.
const char* KernelTableTier();

}  // namespace kiv
