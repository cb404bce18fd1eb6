// Loading and storing one sample at a byte address of any alignment: frame
// lines at a caller's odd pitch leave u16 samples at odd addresses, so the
// plain kernels go through memcpy, which the compiler turns into one load
// or store.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kiv::common {

// The files hold little-endian samples and the kernels copy u16 words as
// they lie in memory.
static_assert(std::endian::native == std::endian::little, "the frame paths assume a little-endian host");

template <class Sample>
inline Sample LoadSample(const uint8_t* p) {
    Sample v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Sample>
inline void StoreSample(uint8_t* p, Sample v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace kiv::common
