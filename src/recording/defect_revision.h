// Defect pixel revision of one 8-bit Tavrix2 frame: each listed pixel becomes
// the mean of its usable neighbours of the same filter colour.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::recording {

// Repairs frame in place. The list lookups go through a hash set of the
// entries, so each neighbour test costs constant time.
void ReviseDefects(uint8_t* frame, uint32_t flip, const KIV_Tavrix2Info& info);

// The same repair with every neighbour compared against the whole list:
// the plain twin that the tests hold the fast one to.
void ReviseDefectsPlain(uint8_t* frame, uint32_t flip, const KIV_Tavrix2Info& info);

}  // namespace kiv::recording
