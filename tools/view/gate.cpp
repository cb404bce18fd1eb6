/*
 * Hands out slot numbers from a free list under one mutex; a Turn returns its slot when destroyed
 * and wakes one waiter.
 */
#include "gate.h"

#include <memory>

namespace kiv::tool::view {

Gate::Gate(size_t working, size_t waiting) : slots_(working), maxWaiting_(waiting) {
    for (size_t i = working; i > 0; --i) free_.push_back(i - 1);
}

Gate::Turn::~Turn() {
    if (gate_ != nullptr) gate_->Leave(slot_);
}

std::unique_ptr<Gate::Turn> Gate::TryEnter() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (free_.empty()) {
        if (waiting_ >= maxWaiting_) return nullptr;
        ++waiting_;
        // The condition is tested again on waking, because a newcomer may take the freed slot
        // first.
        freed_.wait(lock, [this] { return !free_.empty(); });
        --waiting_;
    }
    const size_t slot = free_.back();
    free_.pop_back();
    return std::unique_ptr<Turn>(new Turn(this, slot));
}

void Gate::Leave(size_t slot) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(slot);
    }
    freed_.notify_one();
}

}  // namespace kiv::tool::view
