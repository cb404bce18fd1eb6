// Every failure point of every writer, reader and conversion: a run is
// counted once without faults, then repeated with the N-th platform
// operation failing (once, and from N on, like a full disk) for every N.
// Each time the call must report 4, 12 or 13 (or succeed with output equal
// to the fault-free run), keep every frame or page stored before the
// failure readable by our readers, and leave the global lock free. The
// sanitizer build checks for leaks at exit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "kiv.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "support/library_state.h"
#include "support/media_readers.h"
#include "support/tavrix2_builder.h"
#include "support/test_files.h"

namespace {

using namespace kiv::test;
namespace fault = kiv::os::fault;

// What a run reports: the first failure code (1 when none), the frames or
// pages the calls reported stored before it, and the bytes it produced (a
// reader's loaded frames; a writer's file is read by the sweep).
struct Outcome {
    // Step changes this once at most, so it keeps the first failure and not a later one that
    // follows from it.
    uint32_t code = KIV_RESULT_SUCCEEDED;
    uint32_t stored = 0;
    std::vector<uint8_t> data;
    // Tells Sweep where the output is: true for data, false for the file at the path given to run.
    bool inMemory = false;
    // Records a call's result; false once a call has failed.
    bool Step(int ok, const uint32_t& result) {  // read after the call
        if (code != KIV_RESULT_SUCCEEDED) return false;
        // A call counts as successful only when its return value and its result agree. A return of
        // 0 with a result of 1 is stored as code 0, which is none of the codes Sweep accepts, so a
        // failure reported without a reason fails the test.
        if (ok != 1 || result != KIV_RESULT_SUCCEEDED) code = result == KIV_RESULT_SUCCEEDED ? 0 : result;
        return code == KIV_RESULT_SUCCEEDED;
    }
};

// run is called once to count the operations and then twice for each of them, so it has to build
// its own state every time and perform the same operations in the same order. Whatever its lambda
// uses must outlive the function that made the case.
struct Case {
    const char* name;
    std::function<Outcome(const std::string& path)> run;
    size_t unitBytes;  // bytes of one stored frame (0: nothing kept on failure)
    // Extra check of what a failed run left behind.
    std::function<void(const std::string& path, const Outcome&)> after;
};

// The probe runs on its own thread because a lock that lets its owner in again would look free to
// the thread that left it held. The same thread releases what it obtained, and join makes reading
// got free of a race.
bool LockFree() {
    kiv::os::LockWait got = kiv::os::LockWait::Missing;
    std::thread probe([&] {
        got = kiv::os::GlobalLockWait(0);
        if (got == kiv::os::LockWait::Obtained) kiv::os::GlobalLockRelease();
    });
    probe.join();
    return got == kiv::os::LockWait::Obtained;
}

// Closes the writers that work without a handle, so that one left open by a failed run cannot
// disturb the next. The results are ignored because there may be nothing to close.
void CloseEverything() {
    uint32_t r;
    KIV_MRAWFileSaveClose(&r);
    KIV_MTIFFFileSaveClose(&r);
    KIV_AVIFileSaveClose();
}

// Shared by all tests here, so each printed total includes the points of the tests that ran before
// it in the same process.
size_t g_points = 0;  // failure points swept in this process

// Runs the case once to learn its output and its number of operations, then once per operation and
// fault mode: 30 operations make 61 runs. A failed ASSERT leaves only this function, so the
// calling test goes on with its next case.
void Sweep(const Case& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("out");
    EmptyScratchCache();  // its commits are failure points too
    fault::FailNth(UINT64_MAX);  // counts, never fires
    Outcome good = c.run(path);
    // Read before CloseEverything, so that the clean-up's own operations do not enter the count.
    const uint64_t count = fault::Counted();
    fault::FailNth(0);
    CloseEverything();
    ASSERT_EQ(good.code, KIV_RESULT_SUCCEEDED);
    const std::vector<uint8_t> reference = good.inMemory ? good.data : ReadFileBytes(path);
    // An empty reference or a count of 0 would let the checks below pass without testing anything.
    ASSERT_FALSE(reference.empty());
    ASSERT_GT(count, 0u);
    // First only the N-th operation fails, so the clean-up after it can work; then all later ones
    // fail too, and the clean-up has to cope with that.
    for (bool sticky : {false, true}) {
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE(testing::Message() << "failing operation " << n << " of " << count << (sticky ? " onwards" : ""));
            // Without this, a run that fails before creating its file could be judged by the file
            // of the run before.
            std::remove(path.c_str());
            // Each run must start from the state of the counting run. A cache that is already
            // filled would save operations, and the highest n might never be reached.
            EmptyScratchCache();
            fault::FailNth(n, sticky);
            Outcome o = c.run(path);
            // n never exceeds the count, so a fault that did not fire means that the run took
            // another path than the counted one. The faults are switched off before the clean-up
            // and the checks, which must not meet them.
            const bool fired = fault::Fired();
            fault::FailNth(0);
            CloseEverything();
            ++g_points;
            EXPECT_TRUE(fired);
            const std::vector<uint8_t> got = o.inMemory ? o.data : ReadFileBytes(path);
            if (o.code == KIV_RESULT_SUCCEEDED) {
                // A failure that the call could absorb: the output is whole.
                EXPECT_TRUE(got == reference) << "success reported with a different output: " << got.size()
                                              << " bytes, fault-free " << reference.size();
            } else {
                EXPECT_TRUE(o.code == KIV_RESULT_OUT_OF_MEMORY || o.code == KIV_RESULT_FILE_ERROR ||
                            o.code == KIV_RESULT_READ_ERROR)
                    << "code " << o.code;
                // With 2 frames of 960 bytes stored, the first 1920 bytes must equal the
                // fault-free output. What follows them is free, since the failed frame may be
                // partly written.
                const size_t keep = size_t{o.stored} * c.unitBytes;
                // This has to stop the sweep, because the comparison below reads keep bytes from
                // got.
                ASSERT_GE(got.size(), keep) << "frames stored before the failure are lost";
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + keep, reference.begin()));
                if (c.after) c.after(path, o);
            }
            // A lock left held could block the next run, so the sweep ends here.
            ASSERT_TRUE(LockFree());
        }
    }
}

// ---------------------------------------------------------------- fixtures

constexpr uint32_t kW = 40, kH = 24;
// With three frames a failure can fall before the first, between two, or in the close after the
// last.
constexpr uint32_t kFrames = 3;

// i * 31 alone repeats every 256 bytes; i >> 7 breaks that, so that data moved by a block is
// noticed. For seed 1, byte 0 is 17 and byte 256 is 19. The seed makes the frames of one file
// differ, which shows a swapped or repeated frame.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed * 17 + (i >> 7));
    return v;
}

// The mask keeps each sample within its bit depth: for 12 bits and seed 0, sample 5 is 4885 & 4095
// = 789.
std::vector<uint16_t> Pattern16(size_t count, uint32_t seed, uint32_t bits) {
    std::vector<uint16_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<uint16_t>((i * 977 + seed * 131) & ((1u << bits) - 1));
    return v;
}

KIV_ImageDesc Desc(uint32_t w, uint32_t h, uint16_t bits, uint32_t order, uint32_t pitch) {
    KIV_ImageDesc d{};
    d.width = w, d.height = h, d.bitDepth = bits, d.colorOrder = order, d.lineBytes = pitch;
    return d;
}

// The rows are 48 bytes apart but hold 40 pixels, so the writer has to drop 8 bytes of padding
// from each.
const KIV_ImageDesc kMono8 = Desc(kW, kH, 8, 0, kW + 8);
const KIV_ImageDesc kMono8Direct = Desc(kW, kH, 8, 0, kW);  // stored as the caller's rows are
const KIV_ImageDesc kColour24 = Desc(kW, kH, 24, 1, 3 * kW);
// The pitch is in bytes: 84 for 40 two-byte samples and 4 bytes of padding, so code that fills a
// row counts 84 / 2 = 42 samples.
const KIV_ImageDesc kMono12 = Desc(kW, kH, 12, 0, 2 * kW + 4);
const KIV_ImageDesc kColour36 = Desc(kW, kH, 36, 2, 6 * kW);

// Our MRAW reader sees at least the frames stored, each equal to the file's.
void MrawReadable(const std::string& path, const KIV_ImageDesc& d, uint32_t depth, const Outcome& o) {
    // With no frame stored, the failure may have come before the file was complete enough to open.
    if (o.stored == 0) return;
    KIV_MRAWHandle h{};
    uint32_t r;
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(Wide(path).c_str(), &d, &h, depth, &r), 1) << r;
    // More frames than reported are allowed, because a save can fail after its frame has reached
    // the file. The loads below are judged by their result; Sweep compares the bytes.
    EXPECT_GE(h.frameCount, o.stored);
    std::vector<uint8_t> frame(size_t{d.lineBytes} * d.height);
    for (uint32_t k = 0; k < o.stored; ++k) EXPECT_EQ(KIV_MRAWFileLoad(&h, frame.data(), k, &r), 1) << r;
    KIV_MRAWFileLoadClose(&h, &r);
}

// Builds one case for any of the four ways to write an MRAW: 8 or 16 bits, through the global
// writer or through a handle. frameBytes is the size of a frame in the file, not in the caller's
// memory. Both lambdas capture by value because they run after this function has returned.
Case MrawCase(const char* name, bool global, bool wide, KIV_ImageDesc d, uint32_t depth, int32_t limit, size_t frameBytes) {
    Case c;
    c.name = name;
    c.unitBytes = frameBytes;
    c.run = [=](const std::string& path) {
        Outcome o;
        uint32_t r = 0;
        KIV_MRAWHandle h{};
        const std::wstring w = Wide(path);
        int ok;
        if (wide) ok = global ? KIV_MRAW16FileSaveOpenW(w.c_str(), &d, depth, 0, limit, &r)
                              : KIV_MRAW16FileSaveOpenWithW(&h, w.c_str(), &d, depth, 0, limit, &r);
        else ok = global ? KIV_MRAWFileSaveOpenW(w.c_str(), &d, limit, &r) : KIV_MRAWFileSaveOpenWithW(&h, w.c_str(), &d, limit, &r);
        if (!o.Step(ok, r)) return o;
        for (uint32_t k = 0; k < kFrames; ++k) {
            if (wide) {
                // The count includes the row padding. A colour bit depth covers three channels, so
                // 36 bits gives samples of 12.
                const auto f = Pattern16(size_t{d.lineBytes} / 2 * d.height, k, d.bitDepth > 16 ? d.bitDepth / 3 : d.bitDepth);
                ok = global ? KIV_MRAW16FileSave(f.data(), &r) : KIV_MRAW16FileSaveWith(&h, f.data(), &r);
            } else {
                const auto f = Pattern(size_t{d.lineBytes} * d.height, k);
                ok = global ? KIV_MRAWFileSave(f.data(), &r) : KIV_MRAWFileSaveWith(&h, f.data(), &r);
            }
            if (!o.Step(ok, r)) break;
            ++o.stored;
        }
        // A failed save has finished the writer; close whatever is open.
        ok = global ? KIV_MRAWFileSaveClose(&r) : KIV_MRAWFileSaveCloseWith(&h, &r);
        // The close counts only when all else succeeded, so that it cannot hide the first failure.
        // If the close itself fails, stored is already 3 and Sweep still demands all three frames.
        if (o.code == KIV_RESULT_SUCCEEDED) o.Step(ok, r);
        else if (!global && h.stream != nullptr) ADD_FAILURE() << "the handle keeps a stream after a failure";
        return o;
    };
    c.after = [=](const std::string& path, const Outcome& o) { MrawReadable(path, d, depth, o); };
    return c;
}

// For writers that make a file in one call. stored stays 0 and unitBytes is 0, so a failed save is
// held to its code and the free lock, not to the contents it leaves.
Case StillCase(const char* name, std::function<int(const std::wstring&, uint32_t*)> save) {
    Case c;
    c.name = name;
    c.unitBytes = 0;
    c.run = [=](const std::string& path) {
        Outcome o;
        uint32_t r = 0;
        const int ok = save(Wide(path), &r);
        o.Step(ok, r);
        return o;
    };
    return c;
}

std::vector<Case> WriterCases() {
    // The frames are static because the lambdas below use them without capturing them, long after
    // this function has returned.
    static const auto f8 = Pattern(size_t{kMono8.lineBytes} * kH, 1);
    static const auto f24 = Pattern(size_t{kColour24.lineBytes} * kH, 2);
    static const auto f12 = Pattern16(size_t{kMono12.lineBytes} / 2 * kH, 3, 12);
    std::vector<Case> cases;
    cases.push_back(StillCase("RAW", [](const std::wstring& p, uint32_t* r) { return KIV_RAWFileSaveW(p.c_str(), &kMono8, f8.data(), r); }));
    cases.push_back(StillCase("RAW colour", [](const std::wstring& p, uint32_t* r) { return KIV_RAWFileSaveW(p.c_str(), &kColour24, f24.data(), r); }));
    cases.push_back(StillCase("RAW16", [](const std::wstring& p, uint32_t* r) { return KIV_RAW16FileSaveW(p.c_str(), &kMono12, f12.data(), 0, r); }));
    cases.push_back(StillCase("BMP", [](const std::wstring& p, uint32_t* r) { return KIV_BMPFileSaveW(p.c_str(), &kMono8, f8.data(), r); }));
    cases.push_back(StillCase("BMP colour", [](const std::wstring& p, uint32_t* r) { return KIV_BMPFileSaveW(p.c_str(), &kColour24, f24.data(), r); }));
    // Neither value may stop the three saves, as the counting run has to succeed with both.
    for (int32_t limit : {0, 5}) {
        for (bool global : {true, false}) {
            cases.push_back(MrawCase("MRAW 8", global, false, kMono8, 0, limit, size_t{kW} * kH));
            cases.push_back(MrawCase("MRAW 8 direct", global, false, kMono8Direct, 0, limit, size_t{kW} * kH));
            cases.push_back(MrawCase("MRAW colour", global, false, kColour24, 0, limit, size_t{3} * kW * kH));
            // Packing puts two 12-bit samples into 3 bytes and drops the padding: the caller's
            // 2016 bytes become 40 * 24 * 3 / 2 = 1440 in the file.
            cases.push_back(MrawCase("MRAW16 packed 12", global, true, kMono12, 2, limit, size_t{kW} * kH * 3 / 2));
            cases.push_back(MrawCase("MRAW16 colour 16", global, true, kColour36, 3, limit, size_t{6} * kW * kH));
        }
    }
    return cases;
}

TEST(FaultSweep, StillAndMrawWriters) {
    EnsureInit();
    for (const Case& c : WriterCases()) Sweep(c);
    std::printf("failure points swept: %zu\n", g_points);
}

// Pages of a multi-page TIFF and frames of an AVI: what was stored before
// the failure stays readable by libtiff and ffprobe.
TEST(FaultSweep, Containers) {
    EnsureInit();
    static const auto f8 = Pattern(size_t{kMono8.lineBytes} * kH, 4);
    static const auto f12 = Pattern16(size_t{kMono12.lineBytes} / 2 * kH, 5, 12);
    std::vector<Case> cases;
    for (int wide = 0; wide < 2; ++wide) {
        Case c;
        c.name = wide ? "MTIFF16" : "MTIFF";
        c.unitBytes = 0;  // pages are compared through libtiff
        c.run = [wide](const std::string& path) {
            Outcome o;
            uint32_t r = 0, bytes = 0;
            const std::wstring w = Wide(path);
            // C++ does not fix the order in which arguments are evaluated. Step takes r by
            // reference and reads it in its body, so it sees the value that the call has set; a
            // copy could hold the old one.
            if (!o.Step(wide ? KIV_MTIFF16FileSaveOpenW(w.c_str(), &kMono12, 0, 0, 0, &r) : KIV_MTIFFFileSaveOpenW(w.c_str(), &kMono8, 0, &r), r))
                return o;
            for (uint32_t k = 0; k < kFrames; ++k) {
                if (!o.Step(wide ? KIV_MTIFF16FileSave(f12.data(), &bytes, &r) : KIV_MTIFFFileSave(f8.data(), &bytes, &r), r)) break;
                ++o.stored;
            }
            const int ok = KIV_MTIFFFileSaveClose(&r);
            if (o.code == KIV_RESULT_SUCCEEDED) o.Step(ok, r);
            return o;
        };
        // grep -c prints the number of directories and exits with 0 only if it found one, so a
        // file without a readable page fails the first check.
        c.after = [](const std::string& path, const Outcome& o) {
            if (o.stored == 0) return;
            std::string out;
            EXPECT_EQ(RunCommand("tiffinfo " + Quote(path) + " 2>&1 | grep -c 'TIFF Directory'", &out), 0) << out;
            EXPECT_GE(std::atoi(out.c_str()), static_cast<int>(o.stored)) << out;
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "AVI";
        c.unitBytes = 0;
        c.run = [](const std::string& path) {
            Outcome o;
            uint32_t r = 0, bytes = 0;
            if (!o.Step(KIV_AVIFileSaveOpenW(Wide(path).c_str(), &kMono8, 25, nullptr, &r), r)) return o;
            for (uint32_t k = 0; k < kFrames; ++k) {
                if (!o.Step(KIV_AVIFileSave(k, f8.data(), &bytes, &r), r)) break;
                ++o.stored;
            }
            KIV_AVIFileSaveClose();
            return o;
        };
        c.after = [](const std::string& path, const Outcome& o) {
            if (o.stored == 0) return;
            // A sample of the points: ffprobe is slow.
            static int calls = 0;
            // The counter sits behind the test for stored frames, so calls 1, 5, 9 and so on of
            // those with something to read are probed, over both fault modes.
            if (calls++ % 4 != 0) return;
            const auto probe = ProbeVideo(path);
            // at() below would throw if the key were missing.
            ASSERT_TRUE(probe.count("nb_read_frames")) << "ffprobe cannot read the file";
            EXPECT_GE(std::atoi(probe.at("nb_read_frames").c_str()), static_cast<int>(o.stored));
        };
        cases.push_back(c);
    }
    for (const Case& c : cases) Sweep(c);
    std::printf("failure points swept: %zu\n", g_points);
}

// The readers and the Tavrix2 header reader over good files, and the
// conversions' working buffers.
TEST(FaultSweep, ReadersAndConversions) {
    EnsureInit();
    // The input files are written before any fault is armed and stay until the test ends, since
    // every run reads them. The runs ignore the path that Sweep passes.
    TempDir files;
    const std::string mraw = files.File("in.mraw");
    {
        uint32_t r;
        const size_t n = size_t{kMono12.lineBytes} / 2 * kH;
        ASSERT_EQ(KIV_MRAW16FileSaveOpenW(Wide(mraw).c_str(), &kMono12, 2, 0, 0, &r), 1);
        for (uint32_t k = 0; k < kFrames; ++k) ASSERT_EQ(KIV_MRAW16FileSave(Pattern16(n, k, 12).data(), &r), 1);
        ASSERT_EQ(KIV_MRAWFileSaveClose(&r), 1);
    }
    const std::string raw = files.File("in.raw");
    {
        uint32_t r;
        ASSERT_EQ(KIV_RAWFileSaveW(Wide(raw).c_str(), &kColour24, Pattern(size_t{3} * kW * kH, 9).data(), &r), 1);
    }
    const std::string trx = Tavrix2Name(files.path(), 1);
    {
        Tavrix2File f;
        f.Defects(1, {{3, 4}, {10, 11}}).Markers({5, 9, 12});
        WriteSeries(files.path(), {0, 1, 2}, f);
    }
    std::vector<Case> cases;
    const size_t loadBytes = size_t{kMono12.lineBytes} * kH;
    for (int enhance = 0; enhance < 2; ++enhance) {
        Case c;
        c.name = enhance ? "MRAW reader, enhanced" : "MRAW reader";
        c.unitBytes = loadBytes;
        c.run = [=](const std::string&) {
            Outcome o;
            o.inMemory = true;
            KIV_LoadParam p{};
            p.sensorType = enhance ? 12 : 0;
            p.sensorBits = 12;
            p.justify = 1;
            KIV_ImageDesc d = kMono12;
            // The enhanced reader is given rows without padding, 80 bytes instead of 84.
            if (enhance) d.lineBytes = 2 * kW;
            KIV_MRAWHandle h{};
            uint32_t r = 0;
            if (!o.Step(KIV_MRAWFileLoadOpen2W(Wide(mraw).c_str(), &d, &h, 2, &p, &r), r)) return o;
            // Zero-filled, so that padding the reader may leave alone is the same in every run and
            // can be compared.
            std::vector<uint8_t> frame(size_t{d.lineBytes} * kH);
            for (int32_t k = 0; k < static_cast<int32_t>(kFrames); ++k) {
                if (!o.Step(KIV_MRAWFileLoad(&h, frame.data(), k, &r), r)) break;
                // Appended only after a successful load, so data holds exactly stored frames and
                // Sweep can check it like a file.
                o.data.insert(o.data.end(), frame.begin(), frame.end());
                ++o.stored;
            }
            uint32_t rc;
            // Faults are still armed here, so this demands that closing a reader succeeds even
            // when every later operation fails. Its own rc keeps the close out of the outcome.
            EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &rc), 1);
            return o;
        };
        // Replaces the value set above: 2 * 40 * 24 = 1920 bytes for the enhanced frame, 84 * 24 =
        // 2016 for the other.
        c.unitBytes = enhance ? size_t{2} * kW * kH : loadBytes;
        cases.push_back(c);
    }
    // The file was saved from order 1, so the second case asks for an order other than the one it
    // was saved from. Both ask for 132-byte rows where the pixels need 120.
    for (uint32_t order : {1u, 2u}) {
        Case c;
        c.name = "RAW reader";
        c.unitBytes = 0;
        c.run = [=](const std::string&) {
            Outcome o;
            o.inMemory = true;
            KIV_ImageDesc d = kColour24;
            d.colorOrder = order;
            d.lineBytes += 12;
            o.data.assign(size_t{d.lineBytes} * kH, 0);
            uint32_t r = 0;
            o.Step(KIV_RAWFileLoadW(Wide(raw).c_str(), &d, 0, o.data.data(), &r), r);
            return o;
        };
        cases.push_back(c);
    }
    {
        Case c;
        c.name = "Tavrix2 header";
        c.unitBytes = 0;
        c.run = [=](const std::string&) {
            Outcome o;
            o.inMemory = true;
            KIV_Tavrix2Header h{};
            KIV_Tavrix2Info info;
            // A known fill makes a field that the reader changed stand out in the comparison
            // below, and gives fields it leaves alone the same bytes in every run. The header
            // pointer is set afterwards, or the fill would overwrite it.
            std::memset(&info, 0x5A, sizeof info);
            info.header = &h;
            const KIV_Tavrix2Info before = info;
            uint32_t r = 0;
            if (!o.Step(KIV_Tavrix2FileGetHeaderW(Wide(trx).c_str(), &info, &r), r)) {
                EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "a failed read changed info";
            }
            // Success gives the header record and the info record.
            o.data.assign(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h + 1));
            // The address of h may differ between runs, so it is cleared before the record becomes
            // part of the compared output.
            info.header = nullptr;
            o.data.insert(o.data.end(), reinterpret_cast<uint8_t*>(&info), reinterpret_cast<uint8_t*>(&info + 1));
            return o;
        };
        cases.push_back(c);
    }
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (uint16_t bits : {uint16_t{8}, uint16_t{12}}) {
            Case c;
            c.name = "Bayer conversion";
            c.unitBytes = 0;
            c.run = [=](const std::string&) {
                Outcome o;
                o.inMemory = true;
                KIV_ImageDesc d = Desc(kW, kH, bits, 0, kW);
                KIV_BayerParam p{};
                p.mode = mode;
                p.sensorType = 12;
                p.sharpness = 2;
                p.gainR = p.gainG = p.gainB = 1024;
                // Entries 0, 4 and 8 are the diagonal of a 3 by 3 matrix; with the others at 0, no
                // channel is mixed into another.
                p.colorMatrix[0] = p.colorMatrix[4] = p.colorMatrix[8] = 1024;
                const size_t unit = bits == 8 ? 1 : 2;
                std::vector<uint8_t> src(size_t{kW} * kH * unit);
                // src is a byte vector for both depths, so the loop counts samples, not bytes. At
                // 12 bits the values wrap at 4096: sample 111 is 4107 & 4095 = 11.
                for (size_t i = 0; i < src.size() / unit; ++i) {
                    if (unit == 1) src[i] = static_cast<uint8_t>(i * 7);
                    else reinterpret_cast<uint16_t*>(src.data())[i] = static_cast<uint16_t>(i * 37 & 4095);
                }
                o.data.assign(src.size() * 3, 0);
                uint32_t r = 0;
                o.Step(static_cast<int>(KIV_Fil_BayerConvert(&d, src.data(), o.data.data(), nullptr, &p, &r)), r);
                return o;
            };
            cases.push_back(c);
        }
    }
    {
        Case c;
        c.name = "Tavrix2 conversion";
        c.unitBytes = 0;
        c.run = [=](const std::string&) {
            Outcome o;
            o.inMemory = true;
            // The header is filled by hand, so no file is read and the swept operations are those
            // of the conversion alone. The gains are set in this record and stay 0 in p, unlike in
            // the Bayer cases above.
            KIV_Tavrix2Header h{};
            KIV_Tavrix2Info info{};
            info.header = &h;
            h.colour1 = h.format1 = 1;
            h.headConfig = 1;
            h.gainR1 = h.gainG1 = h.gainB1 = 1024;
            info.desc = Desc(kW, kH, 8, 0, kW);
            KIV_BayerParam p{};
            p.mode = 2;
            p.sensorType = 12;
            p.colorMatrix[0] = p.colorMatrix[4] = p.colorMatrix[8] = 1024;
            std::vector<uint8_t> src = Pattern(size_t{kW} * kH, 3);
            o.data.assign(src.size() * 3, 0);
            uint32_t r = 0;
            o.Step(static_cast<int>(KIV_Fil_TRX2_BayerConvert(src.data(), o.data.data(), 0, &info, &p, &r)), r);
            return o;
        };
        cases.push_back(c);
    }
    for (const Case& c : cases) Sweep(c);
    std::printf("failure points swept: %zu\n", g_points);
}

#ifndef _WIN32
// A real full disk: the file size limit cuts every writer at a range of
// byte counts, the TIFF writer (whose writes libtiff does itself) included.
TEST(FaultSweep, FileSizeLimit) {
    EnsureInit();
    // By default this signal ends the process. Once it is ignored, a write beyond the limit fails
    // with an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    static const auto f8 = Pattern(size_t{kMono8.lineBytes} * kH, 6);
    TempDir dir;
    const std::string path = dir.File("full");
    struct Writer {
        const char* name;
        std::function<Outcome()> run;
    };
    // The lambdas hold path by reference, which works because path is declared before them and
    // outlives them.
    const std::vector<Writer> writers = {
        {"MRAW", [&] {
             Outcome o;
             uint32_t r = 0;
             if (!o.Step(KIV_MRAWFileSaveOpenW(Wide(path).c_str(), &kMono8, 0, &r), r)) return o;
             for (uint32_t k = 0; k < 6; ++k) {
                 if (!o.Step(KIV_MRAWFileSave(f8.data(), &r), r)) break;
                 ++o.stored;
             }
             const int ok = KIV_MRAWFileSaveClose(&r);
             if (o.code == KIV_RESULT_SUCCEEDED) o.Step(ok, r);
             return o;
         }},
        {"MTIFF", [&] {
             Outcome o;
             uint32_t r = 0, bytes = 0;
             if (!o.Step(KIV_MTIFFFileSaveOpenW(Wide(path).c_str(), &kMono8, 0, &r), r)) return o;
             for (uint32_t k = 0; k < 6; ++k) {
                 if (!o.Step(KIV_MTIFFFileSave(f8.data(), &bytes, &r), r)) break;
                 ++o.stored;
             }
             const int ok = KIV_MTIFFFileSaveClose(&r);
             if (o.code == KIV_RESULT_SUCCEEDED) o.Step(ok, r);
             return o;
         }},
        {"AVI", [&] {
             Outcome o;
             uint32_t r = 0, bytes = 0;
             if (!o.Step(KIV_AVIFileSaveOpenW(Wide(path).c_str(), &kMono8, 25, nullptr, &r), r)) return o;
             for (uint32_t k = 0; k < 6; ++k) {
                 if (!o.Step(KIV_AVIFileSave(k, f8.data(), &bytes, &r), r)) break;
                 ++o.stored;
             }
             KIV_AVIFileSaveClose();
             return o;
         }},
        {"BMP", [&] {
             Outcome o;
             uint32_t r = 0;
             o.Step(KIV_BMPFileSaveW(Wide(path).c_str(), &kMono8, f8.data(), &r), r);
             return o;
         }},
    };
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        std::remove(path.c_str());
        // The run without a lowered limit gives the full size, from which the limits are derived.
        const Outcome whole = w.run();
        ASSERT_EQ(whole.code, KIV_RESULT_SUCCEEDED);
        const size_t full = ReadFileBytes(path).size();
        // About 97 limits spread over the file: 5760 bytes give a step of 59 and 98 limits. The
        // minimum step of 1 keeps the loop moving for a file under 97 bytes. Every limit is below
        // the full size, so each run is cut short.
        for (size_t limit = 0; limit < full; limit += std::max<size_t>(1, full / 97)) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << " of " << full);
            std::remove(path.c_str());
            rlimit lim = old;
            // Only the soft limit is lowered. An ordinary process may raise it again up to the
            // hard limit, which stays as it was.
            lim.rlim_cur = limit;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
            const Outcome o = w.run();
            // Restored before any check, because the limit holds for the whole process and would
            // also cut files written by the test program or the commands it starts.
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
            ++g_points;
            const size_t left = ReadFileBytes(path).size();
            // KIV_AVIFileSaveClose has no result: a failure while it writes
            // the index cannot be reported.
            if (std::string(w.name) != "AVI" || o.stored < 6) {
                EXPECT_EQ(o.code, KIV_RESULT_FILE_ERROR) << left;
            }
            if (std::string(w.name) == "MRAW") {
                // A frame reported as stored must already be in the file, not in a buffer that the
                // failure discards: 4 stored frames need at least 3840 bytes.
                EXPECT_GE(ReadFileBytes(path).size(), size_t{o.stored} * kW * kH);
                MrawReadable(path, kMono8, 0, o);
            }
            if (std::string(w.name) == "MTIFF" && o.stored > 0) {
                std::string out;
                // The command's status is not checked, because grep fails when it counts 0 and
                // that is allowed here when one page was reported stored.
                RunCommand("tiffinfo " + Quote(path) + " 2>&1 | grep -c 'TIFF Directory'", &out);
                // A page's directory is written by the next save, so the
                // last page reported stored is lost when that write fails.
                EXPECT_GE(std::atoi(out.c_str()), static_cast<int>(o.stored) - 1) << out;
            }
            ASSERT_TRUE(LockFree());
        }
    }
    std::printf("size limits swept: %zu\n", g_points);
}
#endif

}  // namespace
