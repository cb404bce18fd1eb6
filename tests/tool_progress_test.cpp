// The progress bar of `kiv convert` on a terminal: it fits the terminal's
// width, and a terminal too narrow for the shortest bar shows none.
#include <gtest/gtest.h>

#include "tool_support.h"

namespace kiv::test {
namespace {

#if !defined(_WIN32)
// Runs the command with standard error on a pseudo-terminal of the given
// width; returns what the terminal received.
std::string OnTerminal(const TempDir& dir, int columns, const std::string& command) {
    const std::string script =
        "import fcntl, os, pty, struct, subprocess, sys, termios\n"
        "m, s = pty.openpty()\n"
        "fcntl.ioctl(s, termios.TIOCSWINSZ, struct.pack('HHHH', 24, " + std::to_string(columns) + ", 0, 0))\n"
        "p = subprocess.Popen(sys.argv[1], shell=True, stderr=s, stdout=subprocess.DEVNULL, env=dict(os.environ, COLUMNS='500'))\n"
        "os.close(s)\n"
        "out = b''\n"
        "while True:\n"
        "    try:\n"
        "        d = os.read(m, 65536)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not d:\n"
        "        break\n"
        "    out += d\n"
        "p.wait()\n"
        "sys.stdout.buffer.write(out)\n";
    WriteBytes(dir.File("terminal.py"), script.data(), script.size());
    std::string out;
    RunCommand(std::string(KIV_TEST_PYTHON) + " " + dir.File("terminal.py") + " " + Quote(command), &out);
    return out;
}

// The bar's redraws: the pieces between carriage returns, with the
// clear-to-end-of-line sequence removed; lines of other messages left out.
std::vector<std::string> Redraws(const std::string& terminal) {
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 0; i <= terminal.size(); ++i) {
        const char c = i < terminal.size() ? terminal[i] : '\r';
        if (c != '\r' && c != '\n') {
            piece.push_back(c);
            continue;
        }
        for (size_t at; (at = piece.find("\x1b[K")) != std::string::npos;) piece.erase(at, 3);
        if (!piece.empty() && piece.rfind("kiv", 0) != 0) pieces.push_back(piece);
        piece.clear();
    }
    return pieces;
}

TEST(ToolProgress, BarFitsTheTerminalOrIsLeftOut) {
    if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    TempDir dir;
    const std::string in = dir.File("in.mraw");
    WriteSamples(in, Pattern8(64, 48, 200));
    const std::string command = std::string(KIV_TOOL) + " convert " + in + " " + dir.File("o.mraw") + " -W 64 -H 48";
    struct Case {
        int columns;
        bool bar;
    };
    for (const Case c : {Case{120, true}, Case{50, true}, Case{30, true}, Case{18, false}}) {
        SCOPED_TRACE("columns " + std::to_string(c.columns));
        const std::vector<std::string> redraws = Redraws(OnTerminal(dir, c.columns, command));
        if (!c.bar) {
            EXPECT_TRUE(redraws.empty()) << redraws.front();
            continue;
        }
        ASSERT_FALSE(redraws.empty());
        for (const std::string& r : redraws) {
            EXPECT_LT(r.size(), static_cast<size_t>(c.columns)) << r;
            EXPECT_EQ(r.front(), '[') << r;
        }
        EXPECT_NE(redraws.back().find("200/200"), std::string::npos) << redraws.back();
    }
}
#endif

}  // namespace
}  // namespace kiv::test
