// What the system said: a failed file call leaves, for its own thread, the
// errno value and the kind of system call that failed; a failure with no
// system cause, and every later call, leave no stale cause behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "kiv.h"
#include "platform/fault_injection.h"
#include "support/test_files.h"

namespace {

using kiv::test::EnsureInit;
using kiv::test::TempDir;
using kiv::test::Wide;

struct Cause {
    int32_t number;
    uint32_t operation;
};

Cause LastCause() {
    Cause c{-1, 99};
    uint32_t r = 0;
    EXPECT_EQ(KIV_GetSystemError(&c.number, &c.operation, &r), 1);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_SUCCEEDED});
    return c;
}

constexpr KIV_ImageDesc kGrey{64, 8, 64, 8, 0};
const std::vector<uint8_t> kFrame(size_t{64} * 8, 7);

int SaveRaw(const std::string& path, uint32_t* r) { return KIV_RAWFileSaveW(Wide(path).c_str(), &kGrey, kFrame.data(), r); }

int LoadRaw(const std::string& path, uint32_t* r) {
    std::vector<uint8_t> back(kFrame.size());
    return KIV_RAWFileLoadW(Wide(path).c_str(), &kGrey, KIV_DEPTH_8, back.data(), r);
}

// Each call fails with its result code, and the system's cause of it.
TEST(SystemError, NamesTheCauseOfEachFailedFileCall) {
    EnsureInit();
    TempDir dir;
    const std::string file = dir.File("frame.raw");
    uint32_t r = 0;
    ASSERT_EQ(SaveRaw(file, &r), 1) << r;
    KIV_MRAWHandle held{};
    struct Case {
        const char* what;
        std::function<int(uint32_t*)> call;
        uint32_t code;
        int32_t number;
        uint32_t operation;
    };
    std::vector<Case> cases = {
        {"save into a missing folder", [&](uint32_t* r) { return SaveRaw(dir.File("none/f.raw"), r); },
         KIV_RESULT_FILE_ERROR, ENOENT, KIV_SYSTEM_OPEN},
        {"load of a missing file", [&](uint32_t* r) { return LoadRaw(dir.File("absent.raw"), r); },
         KIV_RESULT_READ_ERROR, ENOENT, KIV_SYSTEM_OPEN},
        {"narrow load of a missing file",
         [&](uint32_t* r) {
             std::vector<uint8_t> back(kFrame.size());
             return KIV_RAWFileLoadA(kiv::test::Narrow(dir.File("absent.raw")).c_str(), &kGrey, 0, back.data(), r);
         },
         KIV_RESULT_READ_ERROR, ENOENT, KIV_SYSTEM_OPEN},
        {"MRAW reader of a missing file",
         [&](uint32_t* r) {
             KIV_MRAWHandle h{};
             return KIV_MRAWFileLoadOpenW(Wide(dir.File("absent.mraw")).c_str(), &kGrey, &h, 0, r);
         },
         KIV_RESULT_READ_ERROR, ENOENT, KIV_SYSTEM_OPEN},
        {"Tavrix2 header of a missing file",
         [&](uint32_t* r) {
             KIV_Tavrix2Header header{};
             KIV_Tavrix2Info info{};
             info.header = &header;
             return KIV_Tavrix2FileGetHeaderW(Wide(dir.File("absent0001.dat")).c_str(), &info, r);
         },
         KIV_RESULT_READ_ERROR, ENOENT, KIV_SYSTEM_OPEN},
        {"an injected open failure",
         [&](uint32_t* r) {
             kiv::os::fault::FailNth(1);
             const int ok = LoadRaw(file, r);
             kiv::os::fault::FailNth(0);
             return ok;
         },
         KIV_RESULT_READ_ERROR, EIO, KIV_SYSTEM_OPEN},
        {"a writer on a file another writer holds",
         [&](uint32_t* r) { return KIV_MRAWFileSaveOpenWithW(&held, Wide(file).c_str(), &kGrey, 0, r); }, KIV_RESULT_FILE_ERROR,
#if defined(_WIN32)
         EACCES, KIV_SYSTEM_LOCK},
#else
         EWOULDBLOCK, KIV_SYSTEM_LOCK},
#endif
        {"a folder read as a frame", [&](uint32_t* r) { return LoadRaw(dir.path(), r); }, KIV_RESULT_READ_ERROR,
#if defined(_WIN32)
         EACCES, KIV_SYSTEM_OPEN},
#else
         EISDIR, KIV_SYSTEM_OPEN},
#if !defined(_WIN32)
        {"a TIFF writer on a folder",
         [&](uint32_t* r) { return KIV_MTIFFFileSaveOpenW(Wide(dir.path()).c_str(), &kGrey, 0, r); }, KIV_RESULT_FILE_ERROR,
         EISDIR, KIV_SYSTEM_OPEN},
        {"an AVI writer on a folder",
         [&](uint32_t* r) { return KIV_AVIFileSaveOpenW(Wide(dir.path()).c_str(), &kGrey, 25, nullptr, r); },
         KIV_RESULT_FILE_ERROR, EISDIR, KIV_SYSTEM_OPEN},
#endif
        {"a path through a file", [&](uint32_t* r) { return SaveRaw(file + "/f.raw", r); }, KIV_RESULT_FILE_ERROR,
         ENOTDIR, KIV_SYSTEM_OPEN},
        {"a name longer than the file system takes",
         [&](uint32_t* r) { return SaveRaw(dir.File(std::string(300, 'n')), r); }, KIV_RESULT_FILE_ERROR,
         ENAMETOOLONG, KIV_SYSTEM_OPEN},
        {"a full device", [&](uint32_t* r) { return SaveRaw("/dev/full", r); }, KIV_RESULT_FILE_ERROR, ENOSPC,
         KIV_SYSTEM_WRITE},
        {"a write past the file-size limit",
         [&](uint32_t* r) {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit old{};
             getrlimit(RLIMIT_FSIZE, &old);
             rlimit low = old;
             low.rlim_cur = 100;
             setrlimit(RLIMIT_FSIZE, &low);
             const int ok = SaveRaw(dir.File("big.raw"), r);
             setrlimit(RLIMIT_FSIZE, &old);
             return ok;
         },
         KIV_RESULT_FILE_ERROR, EFBIG, KIV_SYSTEM_WRITE},
#endif
    };
    KIV_MRAWHandle owner{};
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&owner, Wide(file).c_str(), &kGrey, 0, &r), 1) << r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r = 0;
        EXPECT_EQ(c.call(&r), 0);
        EXPECT_EQ(r, c.code);
        const Cause got = LastCause();
        EXPECT_EQ(got.number, c.number);
        EXPECT_EQ(got.operation, c.operation);
        // The getter clears nothing: asked again, the same answer.
        const Cause again = LastCause();
        EXPECT_EQ(again.number, got.number);
        EXPECT_EQ(again.operation, got.operation);
    }
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&owner, &r), 1) << r;
}

// Every export that can touch a file clears the record on entry, so a
// failure without a system cause never reports the cause of an earlier one;
// and the record is the calling thread's alone.
TEST(SystemError, NoStaleCauseAndOneRecordPerThread) {
    EnsureInit();
    TempDir dir;
    const auto fail = [&] {
        uint32_t r = 0;
        ASSERT_EQ(LoadRaw(dir.File("absent.raw"), &r), 0);
        ASSERT_EQ(LastCause().number, ENOENT);
    };
    const KIV_ImageDesc bad{0, 8, 64, 8, 0};
    std::vector<uint8_t> back(kFrame.size());
    struct Case {
        const char* what;
        std::function<int(uint32_t*)> call;
        uint32_t code;
    };
    const Case cases[] = {
        {"invalid descriptor", [&](uint32_t* r) { return KIV_RAWFileSaveW(Wide(dir.File("a.raw")).c_str(), &bad, kFrame.data(), r); },
         KIV_RESULT_INVALID_IMAGE},
        {"null path of a narrow save", [&](uint32_t* r) { return KIV_RAW16FileSaveA(nullptr, &kGrey, nullptr, 0, r); },
         KIV_RESULT_PATH_CONVERSION},
        {"MRAW save with no writer open", [&](uint32_t* r) { return KIV_MRAWFileSave(kFrame.data(), r); }, KIV_RESULT_NOT_OPEN},
        {"AVI save with no writer open",
         [&](uint32_t* r) {
             uint32_t bytes = 0;
             return KIV_AVIFileSave(0, kFrame.data(), &bytes, r);
         },
         KIV_RESULT_NOT_OPEN},
        {"Tavrix2 header of a null path",
         [&](uint32_t* r) {
             KIV_Tavrix2Info info{};
             return KIV_Tavrix2FileGetHeaderA(nullptr, &info, r);
         },
         KIV_RESULT_INVALID_ARGUMENT},
        {"a frame shorter than asked for",
         [&](uint32_t* r) {
             uint32_t w = 0;
             EXPECT_EQ(SaveRaw(dir.File("short.raw"), &w), 1) << w;
             const KIV_ImageDesc tall{64, 9, 64, 8, 0};
             std::vector<uint8_t> more(size_t{64} * 9);
             return KIV_RAWFileLoadW(Wide(dir.File("short.raw")).c_str(), &tall, 0, more.data(), r);
         },
         KIV_RESULT_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fail();
        uint32_t r = 0;
        EXPECT_EQ(c.call(&r), 0);
        EXPECT_EQ(r, c.code);
        const Cause got = LastCause();
        EXPECT_EQ(got.number, 0);
        EXPECT_EQ(got.operation, uint32_t{KIV_SYSTEM_NONE});
    }
    // A success clears the cause too.
    fail();
    uint32_t r = 0;
    ASSERT_EQ(SaveRaw(dir.File("ok.raw"), &r), 1) << r;
    EXPECT_EQ(LastCause().number, 0);

    fail();
    Cause other{-1, 99};
    std::thread([&] { other = LastCause(); }).join();
    EXPECT_EQ(other.number, 0);
    EXPECT_EQ(other.operation, uint32_t{KIV_SYSTEM_NONE});
    EXPECT_EQ(LastCause().number, ENOENT);
}

TEST(SystemError, NullPointersAreRefused) {
    int32_t number = 0;
    uint32_t operation = 0, r = 0;
    EXPECT_EQ(KIV_GetSystemError(nullptr, &operation, &r), 0);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    r = 0;
    EXPECT_EQ(KIV_GetSystemError(&number, nullptr, &r), 0);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
}

}  // namespace
