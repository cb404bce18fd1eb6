// `kiv view` as a user starts it: the address it prints answers, a stop
// signal ends it cleanly, and a bad command line ends it with status 2.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "view_fixture.h"

namespace kiv::test {
namespace {

// A running tool and the read end of its standard output. The caller must call Wait on pid and
// close out. With the defaults, or when fork fails, pid is -1, which the tests catch with
// ASSERT_GT.
struct Started {
    pid_t pid = -1;
    FILE* out = nullptr;
};

// Starts the tool with its standard output on a pipe.
Started Start(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // execv wants an array of char pointers that ends in a null pointer. The pointers refer to
        // the strings in args, which stay alive until the new program replaces this one.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KIV_TOOL));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Changes the child's environment only; without a display there is no desktop for a
        // browser window.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execv(KIV_TOOL, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers that the
        // child inherited from the test program.
        _exit(127);
    }
    // The parent must give up its write end, or fgets would wait forever for a tool that ended
    // without printing a line.
    close(fds[1]);
    return {pid, fdopen(fds[0], "r")};
}

int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by SIGTERM (15) would give 143, so the 0 expected after the signal shows that
    // it ended by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ViewCommand, PrintsAnAddressThatAnswersAndStopsOnASignal) {
    TempDir dir;
    const ViewRecording r = WriteRaw8(dir.File("clip.raw"), 32, 16, 3);
    Started s = Start({"view", r.path, "-W", "32", "-H", "16", "--no-browser", "--export-dir", dir.path()});
    ASSERT_GT(s.pid, 0);
    char line[512] = {};
    // Blocks until the tool has printed its line, which is also the sign that requests may be
    // sent. No sleep is needed.
    ASSERT_NE(std::fgets(line, sizeof line, s.out), nullptr);
    const std::string address(line, std::strlen(line) - 1);
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;
    // No --port was given, so the port has to come from the printed line. atoi stops at the first
    // character that is not a digit.
    const int port = std::atoi(address.c_str() + prefix.size());
    // The token is taken to the end of the line; the length check below would notice anything that
    // followed it.
    const std::string token = address.substr(address.find("token=") + 6);
    EXPECT_EQ(token.size(), 32u);
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get(("/api/info?token=" + token).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(nlohmann::json::parse(res->body)["frames"], 3);
    kill(s.pid, SIGTERM);
    EXPECT_EQ(Wait(s.pid), 0);
    std::fclose(s.out);
}

TEST(ViewCommand, BadCommandLinesEndAsConvertWould) {
    TempDir dir;
    const ViewRecording r = WriteRaw8(dir.File("clip.raw"), 32, 16, 3);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The file has 32 * 16 * 3 = 1536 bytes. With a height of 15 a frame is 480 bytes, and 1536 is
    // 3 frames and 96 bytes over, hence status 4. Port 70000 is above the largest port, 65535.
    const std::vector<Case> cases = {
        {{"view", r.path, "--no-browser"}, 2},                                        // no geometry
        {{"view", r.path, "-W", "32", "-H", "15", "--no-browser"}, 4},                // not whole frames
        {{"view", r.path, "-W", "32", "-H", "16", "--bayer", "1", "--no-browser"}, 2},  // no sensor type
        {{"view", r.path, "-W", "32", "-H", "16", "--bayer", "1", "--sensor", "4", "--no-browser"}, 6},
        {{"view", r.path, "-W", "32", "-H", "16", "--bayer", "1", "--sensor", "17", "--black-level", "2", "--no-browser"}, 2},
        {{"view", r.path, "-W", "32", "-H", "16", "--port", "70000", "--no-browser"}, 2},
        {{"view", r.path, "-W", "32", "-H", "16", "--export-dir", dir.File("none"), "--no-browser"}, 2},
        {{"view", r.path, "-W", "32", "-H", "16", "--bind", "not an address", "--no-browser"}, 2},
        {{"view", dir.File("missing.raw"), "-W", "32", "-H", "16", "--no-browser"}, 3},
    };
    for (const Case& c : cases) {
        Started s = Start(c.args);
        ASSERT_GT(s.pid, 0);
        // The message shows the file and the argument before --no-browser, such as 15 or 70000,
        // which tells the cases apart.
        EXPECT_EQ(Wait(s.pid), c.status) << c.args[1] << " " << c.args[c.args.size() - 2];
        std::fclose(s.out);
    }
}

}  // namespace
}  // namespace kiv::test
