// Processor probe and the dispatch table of the colour kernels, filled once
// by KIV_Init.
#pragma once

namespace kiv::colour {

// Reads the processor's features (CPUID) into the process-wide probe record.
void ProbeProcessor();

// Installs the scalar kernels in every slot, then the faster variants the
// probed processor allows.
void FillDispatchTable();

}  // namespace kiv::colour
