// The slot record of the kernel checker.
#include "support/slot_check.h"

#include <functional>

namespace kiv::test {

// Each slot and tier draws its own reproducible inputs.
SlotCheck::SlotCheck(std::string table, std::string slot, std::string tier, int bits)
    : name_(table + "." + slot),
      tier_(std::move(tier)),
      bits_(bits),
      rng_(static_cast<uint32_t>(std::hash<std::string>{}(name_ + "/" + tier_))) {}

bool SlotCheck::MustRun(bool ran, const std::string& what) {
    if (ran) return true;
    ADD_FAILURE() << name_ << " at tier " << tier_ << " declined a case it must run: " << what;
    failed_ = true;
    return false;
}

}  // namespace kiv::test
