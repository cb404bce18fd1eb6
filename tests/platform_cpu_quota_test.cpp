// The control group CPU quota as the library reads it, over a table of
// file contents laid out as the system lays them out: cgroup v2's cpu.max,
// v1's quota and period, no limit, missing files and garbage. The expected
// cores are the quota over the period, rounded up, the tightest along the
// group's ancestors.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/cpu_quota.h"
#include "support/test_files.h"

namespace {

// Builds a small control group tree on disk for each row of a table and compares the core count
// that kiv::os::CpuQuotaCoresFrom returns with the expected one. The test writes a row's files
// into a temporary directory, then passes in the path of the process's cgroup file and the root of
// the tree. A file that a row doesn't list is not created, which is how the missing-file cases are
// made.
struct File {
    std::string path;  // below the fake /sys/fs/cgroup; "@cgroup" for the process's cgroup file
    std::string text;
};

struct Case {
    const char* what;
    std::vector<File> files;
    // 0 means that no usable limit was found, so a real quota must never round down to it: 5000 /
    // 100000 is 0.05 of a core and counts as 1.
    uint32_t cores;
};

// Some rows hold a valid quota that must not be used. The cpuset row would give 2 if "cpu" were
// matched as a prefix, and the garbage cgroup file would give 1 if "::" were taken for the root
// group. In the /a/b/c row the middle level has no cpu.max, yet the walk must go on to a, where
// 300000 / 100000 gives 3.
const Case kCases[] = {
    {"v2 quota of two cores", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "200000 100000\n"}}, 2},
    {"v2 quota rounded up", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "150000 100000\n"}}, 2},
    {"v2 quota below one core", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "5000 100000\n"}}, 1},
    {"v2 with no limit", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "max 100000\n"}}, 0},
    {"v2 limit of an ancestor",
     {{"@cgroup", "0::/a/b/c\n"}, {"a/b/c/cpu.max", "max 100000\n"}, {"a/cpu.max", "300000 100000\n"}}, 3},
    {"v2 tightest along the ancestors",
     {{"@cgroup", "0::/a/b\n"}, {"a/b/cpu.max", "800000 100000\n"}, {"a/cpu.max", "400000 100000\n"}}, 4},
    {"v2 at the root", {{"@cgroup", "0::/\n"}, {"cpu.max", "700000 200000\n"}}, 4},
    {"v2 file missing", {{"@cgroup", "0::/app\n"}}, 0},
    {"v2 garbage", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "lots\n"}}, 0},
    {"v2 number run into text", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "200000x 100000\n"}}, 0},
    {"v2 period zero", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "200000 0\n"}}, 0},
    {"v2 quota without a period", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "200000\n"}}, 0},
    {"v2 quota past the range of the number", {{"@cgroup", "0::/app\n"}, {"app/cpu.max", "99999999999999999999 100000\n"}}, 0},
    {"v1 quota and period",
     {{"@cgroup", "4:memory:/x\n3:cpu,cpuacct:/job\n"},
      {"cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"},
      {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1 under the cpu folder",
     {{"@cgroup", "1:cpu:/job\n"}, {"cpu/job/cpu.cfs_quota_us", "100000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}}, 1},
    {"v1 with no limit (-1)",
     {{"@cgroup", "1:cpu:/job\n"}, {"cpu/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}}, 0},
    {"v1 period missing", {{"@cgroup", "1:cpu:/job\n"}, {"cpu/job/cpu.cfs_quota_us", "200000\n"}}, 0},
    {"v1 line of another controller only",
     {{"@cgroup", "2:cpuset:/job\n"}, {"cpu/job/cpu.cfs_quota_us", "200000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}}, 0},
    {"hybrid: v1 quota, v2 line without controllers",
     {{"@cgroup", "1:cpu:/\n0::/\n"}, {"cpu/cpu.cfs_quota_us", "200000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 2},
    {"both versions: the tighter",
     {{"@cgroup", "1:cpu:/j\n0::/j\n"},
      {"cpu/j/cpu.cfs_quota_us", "600000\n"},
      {"cpu/j/cpu.cfs_period_us", "100000\n"},
      {"j/cpu.max", "300000 100000\n"}},
     3},
    {"cgroup file missing", {}, 0},
    {"cgroup file of garbage", {{"@cgroup", "nothing here\n::\n"}, {"cpu.max", "100000 100000\n"}}, 0},
};

TEST(CpuQuota, ReadFromTheControlGroupFiles) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, since rows reuse paths: an app/cpu.max left behind would give
        // "v2 file missing" a limit.
        kiv::test::TempDir dir;
        const std::string root = dir.File("cgroup"), cgroupFile = dir.File("self-cgroup");
        // Needed for rows without files, so that only the cgroup file is missing there and not the
        // root too.
        std::filesystem::create_directories(root);
        for (const File& f : c.files) {
            const std::string path = f.path == "@cgroup" ? cgroupFile : root + "/" + f.path;
            // An ofstream doesn't create folders; those that already exist are no error here.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The temporary stream closes at the end of the statement, so the text is flushed
            // before the quota is read.
            std::ofstream(path) << f.text;
        }
        EXPECT_EQ(kiv::os::CpuQuotaCoresFrom(cgroupFile.c_str(), root.c_str()), c.cores);
    }
}

}  // namespace

#endif
