// Bounds what the frame, pixel and histogram requests may cost at once: a
// few are worked on, each with one set of working buffers of its own, a
// bounded number wait their turn, and the rest are turned away (503).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "recording.h"

namespace kiv::tool::view {

class Gate {
public:
    Gate(size_t working, size_t waiting);

    // A turn: the buffers of one working slot while it lives.
    class Turn {
    public:
        Turn(Turn&& other) noexcept : gate_(other.gate_), slot_(other.slot_) { other.gate_ = nullptr; }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();
        Buffers& buffers() const { return gate_->slots_[slot_]; }

    private:
        friend class Gate;
        Turn(Gate* gate, size_t slot) : gate_(gate), slot_(slot) {}
        Gate* gate_;
        size_t slot_;
    };

    // Waits for a free slot; null (at once) when as many requests wait
    // already as the gate lets wait.
    std::unique_ptr<Turn> TryEnter();

private:
    void Leave(size_t slot);
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Buffers> slots_;
    std::vector<size_t> free_;
    size_t waiting_ = 0;
    size_t maxWaiting_;
};

}  // namespace kiv::tool::view
