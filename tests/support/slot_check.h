// What the kernel checker needs to hold one table slot to its scalar twin:
// the slot's record (its names, random source and count of comparisons,
// and the first failure), and buffers with guard elements around a
// possibly misaligned start.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::test {

// One slot under check at one tier.
class SlotCheck {
public:
    SlotCheck(std::string table, std::string slot, std::string tier, int bits);

    const std::string& name() const { return name_; }
    int bits() const { return bits_; }
    std::mt19937& rng() { return rng_; }
    uint32_t next() { return static_cast<uint32_t>(rng_()); }
    size_t comparisons() const { return comparisons_; }
    bool failed() const { return failed_; }

    // Counts a comparison of two guarded outputs; on a difference records
    // the failure (the first differing element, negative or past the end in
    // a guard, and what the case was) and returns false, and the checker
    // then leaves the slot.
    template <class V>
    bool Same(const V& got, const V& want, const std::string& what);

    // A vector entry that may decline must run on every case of its
    // promised domain: false records the failure.
    bool MustRun(bool ran, const std::string& what);

private:
    std::string name_, tier_;
    int bits_;
    std::mt19937 rng_;
    size_t comparisons_ = 0;
    bool failed_ = false;
};

// "key value, key value, ...": the case, for a failure message.
template <class... Parts>
std::string Case(const Parts&... parts) {
    std::ostringstream out;
    int i = 0;
    ((out << (i++ == 0 ? "" : (i % 2 == 0 ? " " : ", ")) << parts), ...);
    return out.str();
}

template <class V>
bool SlotCheck::Same(const V& got, const V& want, const std::string& what) {
    ++comparisons_;
    if (got == want) return true;
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    std::ostringstream out;
    out << name_ << " at tier " << tier_ << " differs from its scalar twin: " << what << "; element "
        << static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(got.start()) << " of the output";
    if (at < got.size() && at < want.size()) out << " is " << +got[at] << ", scalar " << +want[at];
    ADD_FAILURE() << out.str();
    failed_ = true;
    return false;
}

// Guard elements either side of every buffer.
constexpr size_t kGuard = 24;

// count elements between guards, starting offset elements after the front
// guard; every element (guards too) random within mask.
template <class T>
class Guarded {
public:
    Guarded(std::mt19937& rng, size_t count, size_t offset, uint32_t mask)
        : all_(kGuard + offset + count + kGuard), start_(kGuard + offset) {
        for (T& v : all_) v = static_cast<T>(rng() & mask);
    }
    T* data() { return all_.data() + start_; }
    const T* data() const { return all_.data() + start_; }
    const std::vector<T>& all() const { return all_; }
    bool operator==(const Guarded& o) const { return all_ == o.all_; }
    size_t size() const { return all_.size(); }
    // Where the data start in all(); elements before it are the front guard.
    size_t start() const { return start_; }
    T operator[](size_t i) const { return all_[i]; }

private:
    std::vector<T> all_;
    size_t start_;
};

}  // namespace kiv::test
