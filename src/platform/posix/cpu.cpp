// Processor probe on POSIX compilers, and the control group's CPU quota.
#include "platform/platform.h"
#include "platform/posix/cpu_quota.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kiv::os {

bool Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    (void)leaf;
    (void)subleaf;
    return false;
#endif
}

bool Xgetbv(uint32_t index, uint64_t* value) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    *value = (uint64_t{hi} << 32) | lo;
    return true;
#else
    (void)index;
    *value = 0;
    return false;
#endif
}

namespace {

// The first line of a small text file, empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    std::string line;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, f) != nullptr) line = buf;
        std::fclose(f);
    }
    return line;
}

// A whole positive number that text begins with, up to a space or the end
// of the line; 0 for anything else ("max", -1, a number run into other
// characters, one past the range of long long).
long long PositiveNumber(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text || errno != 0 || n <= 0) return 0;
    return *end == '\0' || *end == ' ' || *end == '\n' ? n : 0;
}

// Cores of quota microseconds per period (rounded up, at least one); 0 when
// either is not a positive number.
uint32_t QuotaCores(const char* quota, const char* period) {
    const long long q = PositiveNumber(quota), p = PositiveNumber(period);
    if (q == 0 || p == 0) return 0;
    const long long cores = q / p + (q % p != 0 ? 1 : 0);
    return cores > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(cores);
}

// The tightest quota of the group at path and its ancestors: version 2
// keeps "quota period" (or "max period") in cpu.max, version 1 the two in
// cpu.cfs_quota_us and cpu.cfs_period_us (-1: none).
uint32_t TightestQuota(const std::string& root, std::string path, bool v2) {
    uint32_t best = 0;
    for (;;) {
        const std::string dir = root + path;
        uint32_t cores = 0;
        if (v2) {
            const std::string max = FirstLine(dir + "/cpu.max");
            const size_t space = max.find(' ');
            if (space != std::string::npos) cores = QuotaCores(max.c_str(), max.c_str() + space + 1);
        } else {
            cores = QuotaCores(FirstLine(dir + "/cpu.cfs_quota_us").c_str(), FirstLine(dir + "/cpu.cfs_period_us").c_str());
        }
        if (cores != 0 && (best == 0 || cores < best)) best = cores;
        if (path.empty() || path == "/") return best;
        const size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

}  // namespace

uint32_t CpuQuotaCoresFrom(const char* cgroupFile, const char* root) {
    // Lines of the process's cgroup file: "0::PATH" (version 2) or
    // "ID:CONTROLLERS:PATH" (version 1, the cpu controller among them).
    std::FILE* f = std::fopen(cgroupFile, "r");
    if (f == nullptr) return 0;
    const std::string base = root;
    uint32_t best = 0;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
        std::string line = buf;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        uint32_t cores = 0;
        if (line.compare(0, a, "0") == 0 && controllers.empty()) {
            cores = TightestQuota(base, path, true);
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            for (const char* dir : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
                cores = TightestQuota(base + dir, path, false);
                if (cores != 0) break;
            }
        }
        if (cores != 0 && (best == 0 || cores < best)) best = cores;
    }
    std::fclose(f);
    return best;
}

uint32_t CpuQuotaCores() { return CpuQuotaCoresFrom("/proc/self/cgroup", "/sys/fs/cgroup"); }

}  // namespace kiv::os
