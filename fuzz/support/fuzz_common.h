// Small helpers the harnesses share: one-time library start, file writes
// into the scratch directory, wide paths, and descriptor drawing. The
// harnesses reach the library through its exports (kiv.h) only.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kiv.h"
#include "support/guarded_buffer.h"

namespace kiv::fuzz {

// Calls KIV_Init once per process, and holds the library's loops to one
// thread for the life of the process.
void EnsureInit();

// ScratchDir()/name.
std::string ScratchFile(const std::string& name);
std::wstring Wide(const std::string& s);

// Writes bytes to path (replacing it); aborts when the write fails.
void WriteBytes(const std::string& path, const uint8_t* data, size_t size);

// A descriptor mostly near the valid ones (so the paths behind validation
// are reached) with some wild values. maxSide bounds width and height of
// the near-valid ones.
KIV_ImageDesc DrawDesc(FuzzedDataProvider& in, uint32_t maxSide);

// Bytes of a caller buffer for desc: height x lineBytes when that is small,
// else one byte (such descriptors must be refused before any access).
size_t CallerBytes(const KIV_ImageDesc& desc);

// A caller frame for the writers: a descriptor drawn by DrawDesc and that
// many pixel bytes from the input, in a buffer of CallerBytes(desc) that
// ends at a guard page and starts on a u16 boundary.
class DrawnFrame {
public:
    DrawnFrame(FuzzedDataProvider& in, uint32_t maxSide);
    const KIV_ImageDesc& desc() const { return desc_; }
    // The buffer holds the whole frame, height x lineBytes bytes: a save,
    // which reads that much, may be given it.
    bool fits() const { return fits_; }
    const uint8_t* bytes() { return buffer_.data() + (size_ & 1); }
    const uint16_t* words() { return reinterpret_cast<const uint16_t*>(bytes()); }

private:
    KIV_ImageDesc desc_;
    size_t size_;
    bool fits_;
    GuardedBuffer buffer_;
};

// Ends the run as a find when a check fails.
inline void Expect(bool ok) {
    if (!ok) __builtin_trap();
}

// memcpy that accepts an empty source.
inline void CopyIn(void* to, const void* from, size_t bytes) {
    if (bytes != 0) __builtin_memcpy(to, from, bytes);
}

// Checks that the global lock is free: a call from another thread that
// takes it does not time out. Needs EnsureInit.
void ExpectLockFree();

}  // namespace kiv::fuzz
