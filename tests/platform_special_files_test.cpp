// Writers on files that are not regular files: the null device, FIFOs and
// pipes. The sequential writers (RAW, RAW16, BMP, MRAW, an MRAW with a
// frame limit included) write the same bytes there as into a regular file;
// the TIFF and AVI writers, which go back to earlier parts of their file,
// refuse such a file with 12 at once, without waiting for a reader.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "platform/fault_injection.h"
#include "support/test_files.h"

namespace kiv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The system's null device, as the writers are given it.
#if defined(_WIN32)
const wchar_t* const kNullDevice = L"NUL";
#else
const wchar_t* const kNullDevice = L"/dev/null";
#endif

constexpr uint32_t kW = 64, kH = 48;
const KIV_ImageDesc kMono8{kW, kH, kW, 8, KIV_COLOR_MONO};
const KIV_ImageDesc kMono12{kW, kH, 2 * kW, 12, KIV_COLOR_MONO};

Bytes Frame8(uint32_t seed) {
    Bytes f(size_t{kW} * kH);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 13 + seed);
    return f;
}

std::vector<uint16_t> Frame12(uint32_t seed) {
    std::vector<uint16_t> f(size_t{kW} * kH);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>((i * 37 + seed) & 0xFFF);
    return f;
}

#if !defined(_WIN32)
// Reads everything written to a FIFO or pipe read end, on a thread of its
// own, until the writer is done and the last writer has closed. The read end
// is non-blocking, so nothing waits forever when a writer never comes.
class Drain {
public:
    explicit Drain(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~Drain() {
        if (thread_.joinable()) Finish();
        ::close(fd_);
    }
    Bytes Finish() {
        done_ = true;
        thread_.join();
        return bytes_;
    }

private:
    void Run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint8_t buffer[65536];
        while (std::chrono::steady_clock::now() < deadline) {
            const bool writerDone = done_;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                bytes_.insert(bytes_.end(), buffer, buffer + n);
                continue;
            }
            // 0 before the writer has opened is no end yet.
            if (n == 0 && writerDone) return;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }

    int fd_;
    std::atomic<bool> done_{false};
    Bytes bytes_;
    std::thread thread_;
};
#endif

// One writer: writes a short sequence to path and returns the first result
// code that is not 1 (1 when every call succeeded).
struct Writer {
    const char* name;
    std::function<uint32_t(const std::wstring& path)> run;
    bool usesFrameLimit = false;
};

// The code of a run so far, after one more call; r is read after the call.
uint32_t First(uint32_t sofar, int ok, const uint32_t& r) {
    if (sofar != KIV_RESULT_SUCCEEDED) return sofar;
    if (ok == 1) return r;
    return r == KIV_RESULT_SUCCEEDED ? 0 : r;
}

std::vector<Writer> SequentialWriters() {
    static const Bytes a = Frame8(1), b = Frame8(2), c = Frame8(3);
    static const std::vector<uint16_t> p = Frame12(4), q = Frame12(5);
    return {
        {"RAW",
         [](const std::wstring& path) {
             uint32_t r = 0;
             const int ok = KIV_RAWFileSaveW(path.c_str(), &kMono8, a.data(), &r);
             return First(1, ok, r);
         }},
        {"RAW16",
         [](const std::wstring& path) {
             uint32_t r = 0;
             const int ok = KIV_RAW16FileSaveW(path.c_str(), &kMono12, p.data(), 0, &r);
             return First(1, ok, r);
         }},
        {"BMP",
         [](const std::wstring& path) {
             uint32_t r = 0;
             const int ok = KIV_BMPFileSaveW(path.c_str(), &kMono8, a.data(), &r);
             return First(1, ok, r);
         }},
        {"MRAW",
         [](const std::wstring& path) {
             uint32_t r = 0, code = 1;
             code = First(code, KIV_MRAWFileSaveOpenW(path.c_str(), &kMono8, 0, &r), r);
             if (code != 1) return code;
             for (const Bytes* f : {&a, &b, &c}) code = First(code, KIV_MRAWFileSave(f->data(), &r), r);
             return First(code, KIV_MRAWFileSaveClose(&r), r);
         }},
        {"MRAW16 packed, caller-held",
         [](const std::wstring& path) {
             uint32_t r = 0, code = 1;
             KIV_MRAWHandle h{};
             code = First(code, KIV_MRAW16FileSaveOpenWithW(&h, path.c_str(), &kMono12, KIV_DEPTH_12_PACKED, 1, 0, &r), r);
             if (code != 1) return code;
             for (const auto* f : {&p, &q}) code = First(code, KIV_MRAW16FileSaveWith(&h, f->data(), &r), r);
             return First(code, KIV_MRAWFileSaveCloseWith(&h, &r), r);
         }},
        {"MRAW with a frame limit",
         [](const std::wstring& path) {
             uint32_t r = 0, code = 1;
             code = First(code, KIV_MRAWFileSaveOpenW(path.c_str(), &kMono8, 5, &r), r);
             if (code != 1) return code;
             for (const Bytes* f : {&a, &b, &c}) code = First(code, KIV_MRAWFileSave(f->data(), &r), r);
             return First(code, KIV_MRAWFileSaveClose(&r), r);
         },
         true},
        {"MRAW16 with a frame limit, caller-held",
         [](const std::wstring& path) {
             uint32_t r = 0, code = 1;
             KIV_MRAWHandle h{};
             code = First(code, KIV_MRAW16FileSaveOpenWithW(&h, path.c_str(), &kMono12, KIV_DEPTH_16, 0, 2, &r), r);
             if (code != 1) return code;
             for (const auto* f : {&p, &q}) code = First(code, KIV_MRAW16FileSaveWith(&h, f->data(), &r), r);
             return First(code, KIV_MRAWFileSaveCloseWith(&h, &r), r);
         },
         true},
    };
}

std::vector<Writer> SeekingWriters() {
    static const Bytes a = Frame8(6);
    static const std::vector<uint16_t> p = Frame12(7);
    return {
        {"MTIFF",
         [](const std::wstring& path) {
             uint32_t r = 0, code = 1;
             code = First(code, KIV_MTIFFFileSaveOpenW(path.c_str(), &kMono8, 0, &r), r);
             if (code != 1) return code;
             code = First(code, KIV_MTIFFFileSave(a.data(), nullptr, &r), r);
             code = First(code, KIV_MTIFFFileSave(a.data(), nullptr, &r), r);
             return First(code, KIV_MTIFFFileSaveClose(&r), r);
         }},
        {"MTIFF16",
         [](const std::wstring& path) {
             uint32_t r = 0, code = 1;
             code = First(code, KIV_MTIFF16FileSaveOpenW(path.c_str(), &kMono12, 1, 0, 0, &r), r);
             if (code != 1) return code;
             code = First(code, KIV_MTIFF16FileSave(p.data(), nullptr, &r), r);
             return First(code, KIV_MTIFFFileSaveClose(&r), r);
         }},
        {"AVI",
         [](const std::wstring& path) {
             uint32_t r = 0, bytes = 0, code = 1;
             code = First(code, KIV_AVIFileSaveOpenW(path.c_str(), &kMono8, 25, nullptr, &r), r);
             if (code != 1) return code;
             code = First(code, KIV_AVIFileSave(0, a.data(), &bytes, &r), r);
             KIV_AVIFileSaveClose();
             return code;
         }},
    };
}

class SpecialFiles : public ::testing::Test {
protected:
    void SetUp() override { EnsureInit(); }
    void TearDown() override {
        uint32_t r;
        KIV_MRAWFileSaveClose(&r);
        KIV_MTIFFFileSaveClose(&r);
        KIV_AVIFileSaveClose();
    }

    // What the writer puts into a regular file.
    Bytes Reference(const Writer& w) {
        const std::string path = dir_.File("regular");
        EXPECT_EQ(w.run(Wide(path)), KIV_RESULT_SUCCEEDED);
        return ReadFileBytes(path);
    }

#if !defined(_WIN32)
    std::string Fifo(const char* name) {
        const std::string path = dir_.File(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
#endif

    TempDir dir_;
};

TEST_F(SpecialFiles, SequentialWritersWriteToTheNullDevice) {
    for (const Writer& w : SequentialWriters()) {
        SCOPED_TRACE(w.name);
        // Writers with a frame limit go to FIFOs and pipes only: a writer
        // that failed to map the null device would remove it.
        if (w.usesFrameLimit) continue;
        EXPECT_EQ(w.run(kNullDevice), KIV_RESULT_SUCCEEDED);
#if !defined(_WIN32)
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
#endif
    }
}

TEST_F(SpecialFiles, TiffAndAviRefuseTheNullDevice) {
    for (const Writer& w : SeekingWriters()) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.run(kNullDevice), KIV_RESULT_FILE_ERROR);
        // The writer is free for a regular file afterwards.
        EXPECT_EQ(w.run(Wide(dir_.File("regular"))), KIV_RESULT_SUCCEEDED);
    }
}

#if !defined(_WIN32)
TEST_F(SpecialFiles, SequentialWritersWriteToFifosAndPipes) {
    for (const Writer& w : SequentialWriters()) {
        SCOPED_TRACE(w.name);
        const Bytes reference = Reference(w);
        ASSERT_FALSE(reference.empty());
        {
            SCOPED_TRACE("FIFO");
            const std::string path = Fifo("fifo");
            Drain drain(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            EXPECT_EQ(w.run(Wide(path)), KIV_RESULT_SUCCEEDED);
            const Bytes got = drain.Finish();
            EXPECT_TRUE(got == reference) << got.size() << " bytes, in a regular file " << reference.size();
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << "the FIFO was removed";
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            ::unlink(path.c_str());
        }
        {
            SCOPED_TRACE("pipe");
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
            Drain drain(fds[0]);
            const uint32_t code = w.run(Wide("/dev/fd/" + std::to_string(fds[1])));
            ::close(fds[1]);
            EXPECT_EQ(code, KIV_RESULT_SUCCEEDED);
            const Bytes got = drain.Finish();
            EXPECT_TRUE(got == reference) << got.size() << " bytes, in a regular file " << reference.size();
        }
    }
}

// A FIFO whose reader comes only after the writer has opened it: the writer
// waits for the reader rather than write into a FIFO that nobody reads,
// whose contents would be dropped when the writer closes it.
TEST_F(SpecialFiles, SequentialWritersWaitForALateReader) {
    for (const Writer& w : SequentialWriters()) {
        SCOPED_TRACE(w.name);
        const Bytes reference = Reference(w);
        const std::string path = Fifo("late");
        std::unique_ptr<Drain> drain;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            drain = std::make_unique<Drain>(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        });
        const uint32_t code = w.run(Wide(path));
        reader.join();
        EXPECT_EQ(code, KIV_RESULT_SUCCEEDED);
        const Bytes got = drain->Finish();
        EXPECT_TRUE(got == reference) << got.size() << " bytes, in a regular file " << reference.size();
        ::unlink(path.c_str());
    }
}

// A FIFO or pipe refused by a writer with a frame limit is left in place.
TEST_F(SpecialFiles, NegativeFrameLimitOnAFifoLeavesIt) {
    const std::string path = Fifo("fifo");
    Drain drain(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    uint32_t r = 0;
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(Wide(path).c_str(), &kMono8, -1, &r), 0);
    EXPECT_EQ(r, KIV_RESULT_FILE_ERROR);
    EXPECT_TRUE(drain.Finish().empty());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << "the FIFO was removed";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A writer whose open fails after it made its file removes that file, but
// never a link it was given in its place (/dev/stdout redirected to a
// regular file is such a link): the link and the file it leads to stay.
TEST_F(SpecialFiles, AFailedOpenThroughALinkLeavesTheLink) {
    struct Opener {
        const char* name;
        std::function<int(const std::wstring&, uint32_t*)> open;
        std::function<void()> close;
    };
    const Opener openers[] = {
        {"MRAW with a frame limit",
         [](const std::wstring& path, uint32_t* r) { return KIV_MRAWFileSaveOpenW(path.c_str(), &kMono8, 4, r); },
         [] {
             uint32_t r;
             KIV_MRAWFileSaveClose(&r);
         }},
        {"AVI",
         [](const std::wstring& path, uint32_t* r) {
             return KIV_AVIFileSaveOpenW(path.c_str(), &kMono8, 25, nullptr, r);
         },
         [] { KIV_AVIFileSaveClose(); }},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        const std::string target = dir_.File("target"), link = dir_.File("link");
        ::unlink(link.c_str());
        const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        ::close(made);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        int failures = 0;
        bool opened = false;
        for (uint64_t n = 1; n < 40 && !opened; ++n) {
            uint32_t r = 0;
            os::fault::FailNth(n);
            opened = o.open(Wide(link), &r) == 1;
            os::fault::FailNth(0);
            if (opened) break;
            ++failures;
            struct stat st {};
            ASSERT_EQ(::lstat(link.c_str(), &st), 0) << "failure " << n << " removed the link";
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "failure " << n;
            EXPECT_EQ(::stat(target.c_str(), &st), 0) << "failure " << n << " removed the linked file";
        }
        EXPECT_TRUE(opened);
        EXPECT_GE(failures, 1);
        o.close();
    }
}

TEST_F(SpecialFiles, TiffAndAviRefuseFifosAndPipes) {
    for (const Writer& w : SeekingWriters()) {
        SCOPED_TRACE(w.name);
        // No reader: the writer must not wait for one.
        const std::string lonely = Fifo("lonely");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(w.run(Wide(lonely)), KIV_RESULT_FILE_ERROR) << "FIFO without a reader";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ::unlink(lonely.c_str());
        {
            const std::string path = Fifo("fifo");
            Drain drain(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            EXPECT_EQ(w.run(Wide(path)), KIV_RESULT_FILE_ERROR) << "FIFO";
            EXPECT_TRUE(drain.Finish().empty());
            ::unlink(path.c_str());
        }
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        Drain drain(fds[0]);
        EXPECT_EQ(w.run(Wide("/dev/fd/" + std::to_string(fds[1]))), KIV_RESULT_FILE_ERROR) << "pipe";
        ::close(fds[1]);
        EXPECT_TRUE(drain.Finish().empty());
    }
}
#endif  // !_WIN32

}  // namespace
}  // namespace kiv::test
