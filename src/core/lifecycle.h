// Library load, unload and the initialised state.
#pragma once

#include <cstdint>

namespace kiv::core {

// Library load: creates the global lock. Library unload: releases the
// scratch cache and closes the lock; open sequence writers are not finished.
void ProcessAttach();
void ProcessDetach();

// True once KIV_Init has completed; every export that checks the initialised
// state asks this first.
bool IsInitialised();

}  // namespace kiv::core
