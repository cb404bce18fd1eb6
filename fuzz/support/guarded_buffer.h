// Buffers placed against inaccessible pages, so that a read or write one
// byte past the end (or before the start) faults at once instead of
// touching a neighbour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::fuzz {

class GuardedBuffer {
public:
    // bytes usable bytes, ending exactly at a protected page.
    explicit GuardedBuffer(size_t bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return bytes_; }

private:
    uint8_t* base_ = nullptr;
    size_t mapped_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

// A fresh temporary directory for files a harness writes, removed at exit.
const char* ScratchDir();

}  // namespace kiv::fuzz
