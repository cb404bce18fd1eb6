// The library's initialised state: not initialised from load until KIV_Init
// completes, then initialised until unload.
#pragma once

namespace kiv::core {

// True once KIV_Init has completed; every export that checks the initialised
// state asks this first.
bool IsInitialised();

// The first KIV_Init's claim on initialisation: true for exactly one caller,
// which then fills the library's tables and calls FinishInitialising. False
// for every later (or concurrent) call, and only once the first has
// finished: a caller that KIV_Init told "already initialised" can use the
// library at once.
bool BeginInitialising();

// Marks the library initialised; an export that sees the mark finds every
// table filled.
void FinishInitialising();

// Testing: back to not initialised, so that a test can race first KIV_Init
// calls again. Call while no export runs.
void ForgetInitialisedForTests();

}  // namespace kiv::core
