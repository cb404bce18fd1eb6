// The control group CPU quota as CpuQuotaCores (platform.h) reads it, from
// files given by name, for tests over files of their own.
#pragma once

#include <cstdint>

namespace kiv::os {

// CpuQuotaCores with cgroupFile in place of /proc/self/cgroup and root in
// place of /sys/fs/cgroup: version 2 groups are read below root, version 1
// groups of the cpu controller below root/cpu (or root/cpu,cpuacct, or
// root/cpuacct,cpu).
uint32_t CpuQuotaCoresFrom(const char* cgroupFile, const char* root);

}  // namespace kiv::os
