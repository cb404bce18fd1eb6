// `kiv bench`: throughput of the library's hot paths on this machine,
// through the public interface only, each beside a baseline on the same
// bytes (memcpy for work in memory, a plain file write or read for work
// that ends on disk). The ratio tells how close a path runs to what the
// machine can do, which is what sizing a capture machine needs. Saves are
// measured twice: to the disk, each run of the path and of its baseline
// ending with fdatasync of the file, and into the page cache, without it
// (what a short burst sees, not what a disk sustains). Each path and each
// baseline is measured in a process of its own (bench_process.h), and
// reports its best and its median run.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bench_process.h"
#include "commands.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Measures how fast the library saves, loads and converts frames and prints each rate beside that
// of a plain copy, write or read of comparable size. The command's options fill one struct, from
// which Bench prepares its frames in memory and picks one file name. Run then takes the
// measurements one by one, each handing back only its rates, and prints a row as soon as its
// figures are in. All the file measurements write over that same file, so they must not overlap,
// and those that read write it afresh first.
struct BenchOptions {
    uint32_t width = 1024;
    uint32_t height = 1024;
    uint32_t frames = 64;
    int repeats = 3;
    int load = 0;
    unsigned threads = 0;  // the --threads cap the command runs under; 0 none
    std::string dir;
};

// The seconds each of `repeats` runs took.
std::vector<double> Times(int repeats, const std::function<void()>& run) {
    std::vector<double> seconds;
    for (int i = 0; i < repeats; ++i) {
        // Comes before the clock is read, so its cost is not part of any run's time.
        BenchInterrupt::Check();
        const auto t0 = Clock::now();
        run();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return seconds;
}

// A throw from here leaves the run before Times has stored its seconds, so a failed run never
// counts as a fast one.
void Check(int ok, uint32_t result, const std::string& what) {
    if (!ok) throw ToolError(StatusForResult(result, kExitOutput), what + ": " + ResultWords(result));
}

// Where a save's run ends: with the file's data on the disk, or in the
// page cache.
enum class End { Disk, Cache };

// Brings the data of the closed file at path to the disk: fdatasync, or
// _commit (FlushFileBuffers) on Windows.
void SyncToDisk(const std::string& path) {
#if defined(_WIN32)
    const int fd = _wopen(ToWide(path).c_str(), _O_WRONLY | _O_BINARY);
    const bool ok = fd >= 0 && _commit(fd) == 0;
    if (fd >= 0) _close(fd);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
#endif
    if (!ok) throw ToolError(kExitOutput, path + ": cannot be flushed to the disk");
}

class Bench {
public:
    explicit Bench(const BenchOptions& o) : o_(o) {
        namespace fs = std::filesystem;
        dir_ = o.dir.empty() ? fs::temp_directory_path().string() : o.dir;
        // The random number keeps two benches in one directory from writing to the same file.
        file_ = (fs::path(dir_) / ("kiv-bench-" + std::to_string(std::random_device{}()))).string();
        // The file goes through the library's exports: refuse at once a
        // directory whose file the library could not take.
        LibraryPath(file_);
        const size_t px = size_t{o.width} * o.height;
        // The fixed seed gives the same frames every time, so that results of different runs can
        // be compared.
        std::mt19937 rng(1);
        mono8_.resize(px);
        mono16_.resize(px);
        colour8_.resize(px * 3);
        for (size_t i = 0; i < px; ++i) {
            // One draw fills all three buffers. For v = 0x12345678 the 8-bit sample is 0x78, the
            // 16-bit one 0x678 and the colour bytes 0x56, 0x34, 0x12.
            const uint32_t v = rng();
            mono8_[i] = static_cast<uint8_t>(v);
            mono16_[i] = static_cast<uint16_t>(v & 0x0FFF);
            colour8_[i * 3] = static_cast<uint8_t>(v >> 8);
            colour8_[i * 3 + 1] = static_cast<uint8_t>(v >> 16);
            colour8_[i * 3 + 2] = static_cast<uint8_t>(v >> 24);
        }
        // Room for the largest result, a 12-bit Bayer conversion: three channels of two bytes a
        // pixel. A loaded frame needs two bytes a pixel at most.
        scratch_.resize(px * 6);
    }
    // The file may not exist, for instance when a measurement failed before creating it; the
    // error_code form keeps the removal from throwing out of a destructor.
    ~Bench() {
        std::error_code ec;
        std::filesystem::remove(file_, ec);
    }

    int Run() {
        const BenchInterrupt interrupt;
        std::printf("kiv bench: %u x %u frames, %u frames per run, %d runs of each path, files in %s\n", o_.width, o_.height,
                    o_.frames, o_.repeats, dir_.c_str());
        if (o_.threads > 0) std::printf("%u threads, ", o_.threads);
        else std::printf("every core the process may run on, ");
        std::printf("%s", SeparateProcesses() ? "each path and each baseline in a process of its own"
                                              : "the paths one after another, apart in time");
        const double loadAverage = LoadAverage();
        if (loadAverage >= 0) std::printf(", load average %.2f", loadAverage);
        std::printf("\n");
        BusyLoad load(o_.load);
        if (load.count() > 0) std::printf("%d busy processes run beside it\n", load.count());
        std::printf("\n%-28s %19s %19s %15s\n", "", "path MB/s", "baseline MB/s", "ratio");
        std::printf("%-28s %9s %9s %9s %9s %7s %7s  %s\n", "path", "best", "median", "best", "median", "median", "best",
                    "baseline");
        const uint64_t px = uint64_t{o_.width} * o_.height;
        // Each measurement in a process of its own; the busy processes kept
        // at their count in between.
        auto apart = [&](const std::function<Rates()>& measure) {
            load.Keep();
            return RunApart([&] {
                InitLibrary();
                return measure();
            });
        };

        const uint64_t packed10 = (uint64_t{o_.width} * 10 + 7) / 8 * o_.height;
        const uint64_t packed12 = (uint64_t{o_.width} * 12 + 7) / 8 * o_.height;
        // Packed baselines move fewer bytes: scaled to the frame in memory.
        const double up10 = 2.0 * static_cast<double>(px) / static_cast<double>(packed10);
        const double up12 = 2.0 * static_cast<double>(px) / static_cast<double>(packed12);
        for (const End end : {End::Disk, End::Cache}) {
            const bool disk = end == End::Disk;
            std::printf("%s\n", disk ? "to disk: each run of a save and of its baseline ends with fdatasync of the file"
                                      : "into the page cache: no flush, the disk may not hold the data yet (not for sizing a disk)");
            const char* plain = disk ? "file write + fdatasync" : "file write";
            const char* packed = disk ? "file write of packed bytes + fdatasync" : "file write of packed bytes";
            const Rates write8 = apart([&] { return FileWrite(px, end); });
            Row("file write 8-bit frame", write8, write8, plain);
            const Rates write10 = apart([&] { return FileWrite(packed10, end); }) * up10;
            const Rates write12 = apart([&] { return FileWrite(packed12, end); }) * up12;
            const Rates write16 = apart([&] { return FileWrite(px * 2, end); });
            Row("MRAW save 8-bit", apart([&] { return SaveMraw(0, end); }), write8, plain);
            Row("MRAW save 10-bit (pack)", apart([&] { return SaveMraw(1, end); }), write10, packed);
            Row("MRAW save 12-bit (pack)", apart([&] { return SaveMraw(2, end); }), write12, packed);
            Row("MRAW save 16-bit", apart([&] { return SaveMraw(3, end); }), write16, plain);
            Row("TIFF save 8-bit", apart([&] { return SaveTiff(8, end); }), write8, plain);
            Row("TIFF save 12-bit (pack)", apart([&] { return SaveTiff(12, end); }), write12, packed);
            Row("TIFF save 16-bit", apart([&] { return SaveTiff(16, end); }), write16, plain);
            Row("AVI save 8-bit", apart([&] { return SaveAvi(false, end); }), write8, plain);
            Row("AVI save 24-bit", apart([&] { return SaveAvi(true, end); }), apart([&] { return FileWrite(px * 3, end); }), plain);
        }

        std::printf("in memory (the loads read a file just written, from the page cache)\n");
        const Rates copy8 = apart([&] { return Memcpy(px); });
        Row("memcpy 8-bit frame", copy8, copy8, "memcpy");
        Row("MRAW load 8-bit", apart([&] { return LoadMraw(0); }), apart([&] { return FileRead(0, px); }), "file read");
        Row("MRAW load 10-bit (unpack)", apart([&] { return LoadMraw(1); }), apart([&] { return FileRead(1, packed10); }) * up10,
            "file read of packed bytes");
        Row("MRAW load 12-bit (unpack)", apart([&] { return LoadMraw(2); }), apart([&] { return FileRead(2, packed12); }) * up12,
            "file read of packed bytes");

        const Rates copy24 = apart([&] { return Memcpy(px * 3); });
        const Rates copy48 = apart([&] { return Memcpy(px * 6); });
        for (uint32_t mode = 0; mode < 3; ++mode) {
            const std::string name = "Bayer mode " + std::to_string(mode);
            Row(name + " 8-bit", apart([&] { return Bayer(mode, 8); }), copy24, "memcpy of the output");
            Row(name + " 12-bit", apart([&] { return Bayer(mode, 12); }), copy48, "memcpy of the output");
        }

        std::printf("\nMB/s counts the frame bytes in memory (2 bytes per sample for 10 to 16 bits): of the fastest run,\n"
                    "then of the median run. ratio = path / baseline of the median runs; best = of the fastest runs.\n");
        const double endAverage = LoadAverage();
        if (endAverage >= 0) std::printf("load average %.2f at the end\n", endAverage);
        return kExitOk;
    }

private:
    // Rates of the frame data in memory, `bytes` a frame, over runs of o_.frames.
    Rates PerSecond(uint64_t bytes, const std::vector<double>& seconds) const {
        // The total is that of one run: 64 frames of 1024 x 1024 bytes are 67,108,864 bytes, and a
        // run of 0.05 s then gives about 1342 MB/s.
        return RatesOf(seconds, static_cast<double>(bytes) * o_.frames);
    }

    // The rates are printed best first, the ratios median first, as in the header that Run prints;
    // a change to one needs the same change in the other. A baseline of zero gives a ratio of 0
    // instead of a division by zero.
    void Row(const std::string& name, Rates rate, Rates base, const char* baseName) {
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("%-28s %9.0f %9.0f %9.0f %9.0f %7.2f %7.2f  %s\n", name.c_str(), rate.best / 1e6, rate.median / 1e6,
                    base.best / 1e6, base.median / 1e6, ratio(rate.median, base.median), ratio(rate.best, base.best), baseName);
        // Output to a pipe or file is buffered in blocks; the flush shows each row as soon as it
        // is measured.
        std::fflush(stdout);
    }

    Rates Memcpy(uint64_t bytes) {
        // Both vectors are filled here, so the first touch of their memory falls outside the timed
        // runs.
        std::vector<uint8_t> a(bytes, 1), b(bytes);
        const std::vector<double> s = Times(o_.repeats, [&] {
            for (uint32_t i = 0; i < o_.frames; ++i) {
                // Changing a byte before each copy keeps the compiler from treating the copies as
                // repeats of one. The remainder keeps the index inside the frame when there are
                // more frames than bytes: with 256 bytes, frame 300 changes byte 44.
                a[i % bytes] = static_cast<uint8_t>(i);
                std::memcpy(b.data(), a.data(), bytes);
            }
        });
        // The volatile read makes the copied data count as used, so the copying cannot be
        // optimised away.
        volatile uint8_t sink = b[bytes / 2];
        (void)sink;
        return PerSecond(bytes, s);
    }

    // A file of frames of `bytes` by plain writes; to the disk, the run ends
    // as a save's does.
    Rates FileWrite(uint64_t bytes, End end) {
        std::vector<uint8_t> a(bytes, 7);
        const std::vector<double> s = Times(o_.repeats, [&] {
            FILE* f = std::fopen(file_.c_str(), "wb");
            if (f == nullptr) throw ToolError(kExitOutput, file_ + ": cannot be created");
            for (uint32_t i = 0; i < o_.frames; ++i) std::fwrite(a.data(), 1, bytes, f);
            if (std::fclose(f) != 0) throw ToolError(kExitOutput, file_ + ": cannot be written");
            if (end == End::Disk) SyncToDisk(file_);
        });
        return PerSecond(bytes, s);
    }

    // A plain read of a file of the given frame size: the file a load of
    // depth code `code` reads, written first.
    Rates FileRead(uint32_t code, uint64_t bytes) {
        SaveMraw(code, End::Cache);
        std::vector<uint8_t> a(bytes);
        const std::vector<double> s = Times(o_.repeats, [&] {
            FILE* f = std::fopen(file_.c_str(), "rb");
            if (f == nullptr) throw ToolError(kExitInput, file_ + ": cannot be opened");
            for (uint32_t i = 0; i < o_.frames; ++i) {
                if (std::fread(a.data(), 1, bytes, f) != bytes) break;
            }
            std::fclose(f);
        });
        return PerSecond(bytes, s);
    }

    // bitDepth counts the whole pixel, bytesPerSample one channel: a colour frame is Desc(24, 1,
    // KIV_COLOR_BGR), with rows of 3072 bytes at a width of 1024. Rows have no padding, which
    // matches how the constructor fills the buffers.
    KIV_ImageDesc Desc(uint32_t bitDepth, uint32_t bytesPerSample, uint32_t order = KIV_COLOR_MONO) const {
        const uint32_t channels = order == KIV_COLOR_MONO ? 1 : 3;
        return KIV_ImageDesc{o_.width, o_.height, o_.width * channels * bytesPerSample, static_cast<uint16_t>(bitDepth), order};
    }

    Rates SaveMraw(uint32_t code, End end) {
        const KIV_ImageDesc desc = code == 0 ? Desc(8, 1) : Desc(code == 3 ? 16 : code == 1 ? 10 : 12, 2);
        const std::vector<double> s = Times(o_.repeats, [&] {
            KIV_MRAWHandle h{};
            uint32_t r = 0;
            if (code == 0) {
                Check(KIV_MRAWFileSaveOpenWithA(&h, file_.c_str(), &desc, 0, &r), r, file_);
                for (uint32_t i = 0; i < o_.frames; ++i) Check(KIV_MRAWFileSaveWith(&h, mono8_.data(), &r), r, file_);
            } else {
                Check(KIV_MRAW16FileSaveOpenWithA(&h, file_.c_str(), &desc, code, 1, 0, &r), r, file_);
                for (uint32_t i = 0; i < o_.frames; ++i) Check(KIV_MRAW16FileSaveWith(&h, mono16_.data(), &r), r, file_);
            }
            Check(KIV_MRAWFileSaveCloseWith(&h, &r), r, file_);
            if (end == End::Disk) SyncToDisk(file_);
        });
        return PerSecond(uint64_t{desc.lineBytes} * desc.height, s);
    }

    Rates LoadMraw(uint32_t code) {
        SaveMraw(code, End::Cache);
        const KIV_ImageDesc desc = code == 0 ? Desc(8, 1) : Desc(code == 1 ? 10 : 12, 2);
        const std::vector<double> s = Times(o_.repeats, [&] {
            KIV_MRAWHandle h{};
            uint32_t r = 0;
            Check(KIV_MRAWFileLoadOpenA(file_.c_str(), &desc, &h, code, &r), r, file_);
            for (uint32_t i = 0; i < o_.frames; ++i) Check(KIV_MRAWFileLoad(&h, scratch_.data(), static_cast<int32_t>(i), &r), r, file_);
            KIV_MRAWFileLoadClose(&h, &r);
        });
        return PerSecond(uint64_t{desc.lineBytes} * desc.height, s);
    }

    Rates Bayer(uint32_t mode, uint32_t bits) {
        KIV_ImageDesc desc = Desc(bits, bits == 8 ? 1 : 2);
        KIV_BayerParam p{};
        p.mode = mode;
        p.sensorType = 10;  // RGGB, accepted at 8 and 12 bits by every mode
        p.sharpness = 1;
        p.gainR = p.gainG = p.gainB = 1024;
        // Modes 1 and 2 white-balance the mosaic in place; unit gains (1024
        // at this sensor's shift of 10) leave it as it is from frame to frame.
        std::vector<uint8_t> src(uint64_t{desc.lineBytes} * desc.height);
        // The cast gives both arms of the conditional one type; pointers to 8-bit and 16-bit
        // samples have none in common otherwise.
        std::memcpy(src.data(), bits == 8 ? static_cast<const void*>(mono8_.data()) : mono16_.data(), src.size());
        const std::vector<double> s = Times(o_.repeats, [&] {
            for (uint32_t i = 0; i < o_.frames; ++i) {
                uint32_t r = 0;
                Check(static_cast<int>(KIV_Fil_BayerConvert(&desc, src.data(), scratch_.data(), nullptr, &p, &r)), r,
                      "Bayer mode " + std::to_string(mode));
            }
        });
        // Counts the output and not the mosaic, to agree with the copies of 3 and 6 bytes a pixel
        // that Run sets beside it.
        return PerSecond(uint64_t{o_.width} * o_.height * 3 * (bits == 8 ? 1 : 2), s);
    }

    Rates SaveTiff(uint32_t bits, End end) {
        const KIV_ImageDesc desc = bits == 8 ? Desc(8, 1) : Desc(12, 2);
        const std::vector<double> s = Times(o_.repeats, [&] {
            uint32_t r = 0;
            if (bits == 8) {
                Check(KIV_MTIFFFileSaveOpenA(file_.c_str(), &desc, 0, &r), r, file_);
                for (uint32_t i = 0; i < o_.frames; ++i) Check(KIV_MTIFFFileSave(mono8_.data(), nullptr, &r), r, file_);
            } else {
                Check(KIV_MTIFF16FileSaveOpenA(file_.c_str(), &desc, bits == 12 ? 1 : 2, 1, 0, &r), r, file_);
                for (uint32_t i = 0; i < o_.frames; ++i) Check(KIV_MTIFF16FileSave(mono16_.data(), nullptr, &r), r, file_);
            }
            Check(KIV_MTIFFFileSaveClose(&r), r, file_);
            if (end == End::Disk) SyncToDisk(file_);
        });
        return PerSecond(uint64_t{desc.lineBytes} * desc.height, s);
    }

    Rates SaveAvi(bool colour, End end) {
        const KIV_ImageDesc desc = colour ? Desc(24, 1, KIV_COLOR_BGR) : Desc(8, 1);
        const std::wstring path = ToWide(file_);
        const std::vector<double> s = Times(o_.repeats, [&] {
            uint32_t r = 0;
            Check(KIV_AVIFileSaveOpenW(path.c_str(), &desc, 30, nullptr, &r), r, file_);
            for (uint32_t i = 0; i < o_.frames; ++i) {
                uint32_t written = 0;
                Check(KIV_AVIFileSave(i, colour ? colour8_.data() : mono8_.data(), &written, &r), r, file_);
            }
            KIV_AVIFileSaveClose();
            if (end == End::Disk) SyncToDisk(file_);
        });
        return PerSecond(uint64_t{desc.lineBytes} * desc.height, s);
    }

    BenchOptions o_;
    std::string dir_;
    std::string file_;
    std::vector<uint8_t> mono8_;
    std::vector<uint16_t> mono16_;
    std::vector<uint8_t> colour8_;
    std::vector<uint8_t> scratch_;
};

}  // namespace

Command AddBenchCommand(CLI::App& app) {
    // The parser keeps references to these fields and fills them after this function has returned.
    // The shared pointer held by the action below keeps them alive until the command runs.
    auto o = std::make_shared<BenchOptions>();
    CLI::App* b = app.add_subcommand("bench", "Measure the throughput of the library's hot paths on this machine");
    b->add_option("-W,--width", o->width, "Frame width")->check(CLI::Range(16u, 16384u))->capture_default_str();
    b->add_option("-H,--height", o->height, "Frame height")->check(CLI::Range(16u, 16384u))->capture_default_str();
    b->add_option("-n,--frames", o->frames, "Frames per run")->check(CLI::Range(1u, 100000u))->capture_default_str();
    b->add_option("-r,--repeats", o->repeats, "Runs of each path; the fastest and the median are shown")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    b->add_option("-d,--dir", o->dir, "Directory for the files written (default: the temporary directory)");
    // Offered only where measurements have processes of their own; elsewhere load stays 0 and the
    // option is unknown to the parser.
    if (SeparateProcesses()) {
        b->add_option("--load", o->load, "Busy processes to run beside the measurements, each keeping one core busy")
            ->check(CLI::Range(0, 1024))
            ->capture_default_str();
    }
    // The library is initialised in each measuring process, not here: this
    // process runs none of its work. The measuring processes start under
    // the cap of --threads that the tool holds for the command.
    return {b,
            [o, b] {
                // The range checks work on one value at a time and let 17 through, so evenness is
                // checked here, before Bench prepares anything.
                if (o->width % 2 || o->height % 2) throw ToolError(kExitUsage, "--width and --height must be even (Bayer)");
                // The option is not added in this function, so it may be absent: the lookup then
                // gives null and threads stays 0. The value is used only for the line Run prints.
                const CLI::Option* threads = b->get_option_no_throw("--threads");
                if (threads != nullptr && threads->count() > 0) o->threads = threads->as<unsigned>();
                // The temporary Bench lasts to the end of this statement, so its file is removed
                // after Run returns, and also when an exception from Run unwinds through here.
                return Bench(*o).Run();
            },
            true};
}

}  // namespace kiv::tool
