#include "colour/dispatch.h"

namespace kiv::colour {

// The colour kernels are not yet in the table; both steps do nothing so far.
void ProbeProcessor() {}
void FillDispatchTable() {}

}  // namespace kiv::colour
