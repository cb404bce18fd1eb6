// Working memory for calls that run without the global lock: a buffer taken
// for the length of one call and given back after it. A few given-back
// buffers are kept for the next calls, so that a stream of frames of one
// size allocates once, on any number of calling threads at once; what is
// kept is released when the library is unloaded. Unlike memory kept per
// thread, nothing of it outlives the library or holds it in the process.
#pragma once

#include <cstddef>

namespace kiv::core {

class PooledBuffer {
public:
    // A kept buffer of at least bytes, or a new one. Its contents are
    // whatever its last user left. Empty when memory cannot be committed.
    explicit PooledBuffer(size_t bytes);
    ~PooledBuffer();
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    void* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void* block_ = nullptr;  // the allocation, headed by its size
    void* data_ = nullptr;
};

// Releases every kept buffer (library unload, when no call runs).
void ReleaseBufferPool();

}  // namespace kiv::core
