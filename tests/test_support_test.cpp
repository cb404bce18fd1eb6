// The test helpers themselves: commands run by RunCommand report their
// output and exit status, and a file that the library writes into a
// TempDir is readable by a build-machine program through the same path
// (on Windows under Wine the commands run on the build machine).
#include <gtest/gtest.h>

#include <string>

#include "kiv.h"
#include "support/test_files.h"

namespace {

using kiv::test::RunCommand;

TEST(TestSupport, RunCommandGivesOutputAndStatus) {
    std::string out;
    EXPECT_EQ(RunCommand("echo kiv", &out), 0);
    EXPECT_EQ(out.substr(0, 3), "kiv");
#if defined(_WIN32)
    if (std::getenv("KIV_WINE_HOST") == nullptr) GTEST_SKIP() << "exit status checked with a POSIX shell only";
#endif
    EXPECT_EQ(RunCommand("exit 3"), 3);
}

TEST(TestSupport, HostProgramsReadTheFilesTheLibraryWrites) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    const std::string path = dir.File("frame.raw");
    const KIV_ImageDesc d{4, 3, 4, 8, KIV_COLOR_MONO};
    const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint32_t r = 0;
    ASSERT_EQ(KIV_RAWFileSaveW(kiv::test::Wide(path).c_str(), &d, frame, &r), 1) << r;
    std::string out;
    ASSERT_EQ(RunCommand(std::string(KIV_TEST_PYTHON) + " -c \"import sys; print(len(open(sys.argv[1], 'rb').read()))\" " + path, &out), 0);
    EXPECT_EQ(std::stoi(out), 12);
}

}  // namespace
