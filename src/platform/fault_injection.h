// A test-only switch that makes the N-th operating-system operation fail,
// so that tests can sweep every failure point of a writer or reader. When
// disarmed (the default) it costs one relaxed atomic load per operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kiv::os::fault {

// Arms the switch: the n-th counted operation from now on fails (n >= 1),
// and so does every later one when sticky is true (a full disk stays full).
// n == 0 disarms it.
void FailNth(uint64_t n, bool sticky = false);

// Operations counted since the switch was last armed.
uint64_t Counted();

// True when an injected failure has happened since the switch was armed.
bool Fired();

// Called by the backends at the start of each operation that can fail:
// file create, open, existence query, read, write, seek, size, cut, close;
// mapping create, view map and flush; page commit. True means: fail this one.
bool Hit();

// Hit() for an operation of that kind: a failure it injects is recorded as
// the thread's system error (EIO, or ENOMEM for page memory), as the
// system would record a failure of its own.
bool Hit(SystemOp operation);

// Test-only too: while on, every system write and positioned write of the
// backends is asked for at most the next size of a fixed cycle of odd sizes
// (from 1 byte to past a page), so each call completes only a short piece,
// as a system may (Linux writes at most 0x7ffff000 bytes per call). The
// callers must go on from where each piece ended.
void ShortWrites(bool on);

// The most bytes the next system write may be asked for: wanted, or less
// while short writes are on.
size_t ShortPiece(size_t wanted);

}  // namespace kiv::os::fault
