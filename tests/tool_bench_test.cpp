// `kiv bench` end to end: the built tool prints a row for every path with
// sound figures, and Ctrl-C, wherever it lands, ends it at once with status
// 130, its measuring and busy processes and its file with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kiv::test {
namespace {

using Clock = std::chrono::steady_clock;

class ToolBench : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    }
    TempDir dir;
};

// The rows of the table: name and the six figures after it.
struct Row {
    std::string name;
    double v[6];
};

std::vector<Row> Rows(const std::string& out) {
    std::vector<Row> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 29 || line[0] == ' ') continue;
        Row r;
        r.name = line.substr(0, 28);
        r.name.erase(r.name.find_last_not_of(' ') + 1);
        if (std::sscanf(line.c_str() + 28, "%lf %lf %lf %lf %lf %lf", &r.v[0], &r.v[1], &r.v[2], &r.v[3], &r.v[4], &r.v[5]) == 6) {
            rows.push_back(r);
        }
    }
    return rows;
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ToolBench, PrintsEveryPathWithItsBestAndMedianBesideItsBaseline) {
#if defined(_WIN32)
    const std::string load = "";  // no busy processes on Windows
#else
    const std::string load = " --load 1";
#endif
    const std::string work = dir.File("work");
    std::filesystem::create_directories(work);
    const ToolRun r = RunTool("bench -W 64 -H 64 -n 3 -r 3 --threads 2 -d " + Quote(work) + load, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n2 threads, "), std::string::npos) << r.out;
    const std::vector<Row> rows = Rows(r.out);
    // Ten saves to disk, the same ten into the page cache, ten in memory.
    ASSERT_EQ(rows.size(), 30u) << r.out;
    const size_t disk = r.out.find("\nto disk: "), cache = r.out.find("\ninto the page cache: "),
                 memory = r.out.find("\nin memory");
    ASSERT_TRUE(disk < cache && cache < memory) << r.out;
    // Both sides of a save to disk end with the flush; the page-cache rows
    // say what they measure.
    const std::string diskRows = r.out.substr(disk, cache - disk), cacheRows = r.out.substr(cache, memory - cache);
    EXPECT_EQ(std::count(diskRows.begin(), diskRows.end(), '\n'), 11) << diskRows;
    EXPECT_EQ(CountOf(diskRows, "+ fdatasync"), 10u) << diskRows;
    EXPECT_EQ(CountOf(cacheRows, "fdatasync"), 0u) << cacheRows;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_GE(row.v[0], row.v[1]);  // the fastest run is no slower than the median
        EXPECT_GE(row.v[2], row.v[3]);
        if (row.v[1] >= 100 && row.v[3] >= 100) {  // figures printed whole: their ratio is close to the one printed
            EXPECT_NEAR(row.v[4], row.v[1] / row.v[3], 0.01 + 0.02 * row.v[4]);
        }
    }
    EXPECT_EQ(rows[0].name, "file write 8-bit frame");
    EXPECT_EQ(rows[10].name, "file write 8-bit frame");
    EXPECT_EQ(rows[19].name, "AVI save 24-bit");
    EXPECT_EQ(rows[20].name, "memcpy 8-bit frame");
    EXPECT_TRUE(std::filesystem::is_empty(work));  // its file is gone
}

TEST_F(ToolBench, RefusesABadLoad) {
    EXPECT_EQ(RunTool("bench --load -1", dir).status, 2);
    EXPECT_EQ(RunTool("bench --load x", dir).status, 2);
}

#if !defined(_WIN32)

std::string ReadText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Starts the tool in a process group of its own, its output into a file.
pid_t SpawnInGroup(const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so the group exists before either goes on
    return pid;
}

// The children of a process (Linux lists them under /proc).
std::vector<pid_t> Children(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream s(ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t c; s >> c;) out.push_back(c);
    return out;
}

bool GroupEmpty(pid_t group, std::chrono::seconds within) {
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
        if (kill(-group, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(ToolBench, CtrlCEndsItAtOnceWithItsProcesses) {
    enum Target { kTool, kGroup, kMeasuringProcess };
    struct Case {
        const char* name;
        Target target;
        const char* load;
        int signal = SIGINT;
    };
    const Case cases[] = {
        {"Ctrl-C to the tool alone, busy processes running", kTool, "2"},
        {"Ctrl-C as a terminal sends it, to the whole group", kGroup, "2"},
        {"Ctrl-C to the measuring process alone", kMeasuringProcess, "0"},
        // A closed terminal or a dropped remote session.
        {"hangup of the whole group", kGroup, "0", SIGHUP},
        {"SIGTERM to the tool alone", kTool, "0", SIGTERM},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string work = dir.File("work"), out = dir.File("out" + std::to_string(n++) + ".txt");
        std::filesystem::create_directories(work);
        const pid_t pid = SpawnInGroup({KIV_TOOL, "bench", "-n", "200", "-r", "3", "-d", work, "--load", c.load}, out);
        // Into the measurements: the first rows are out.
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline && ReadText(out).find("file write 8-bit frame") == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(ReadText(out).find("file write 8-bit frame"), std::string::npos) << ReadText(out);
        if (c.target == kTool) {
            ASSERT_EQ(kill(pid, c.signal), 0);
        } else if (c.target == kGroup) {
            ASSERT_EQ(kill(-pid, c.signal), 0);
        } else {
            // The tool's only child is the measurement under way (or the next).
            bool sent = false;
            while (!sent && Clock::now() < deadline) {
                for (const pid_t child : Children(pid)) sent = sent || kill(child, c.signal) == 0;
            }
            ASSERT_TRUE(sent);
        }
        const auto t0 = Clock::now();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 130) << ReadText(out);
        EXPECT_LT(seconds, 10.0);  // a 200-frame run of every path takes far longer
        EXPECT_NE(ReadText(out).find("kiv bench: interrupted"), std::string::npos) << ReadText(out);
        EXPECT_TRUE(GroupEmpty(pid, std::chrono::seconds(5)));
        EXPECT_TRUE(std::filesystem::is_empty(work));
        std::filesystem::remove_all(work);
    }
}

#endif

}  // namespace
}  // namespace kiv::test
