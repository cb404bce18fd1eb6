/*
 * Turns a sequence of frames into files: one growing TIFF, AVI or MRAW file, or a separate still
 * for each frame. OpenSink picks the class, whose constructor takes the shape of the frames to
 * come and, for the growing files, settles the stored depth and opens the library's writer. Each
 * Write passes its frame through AdaptFrame, which brings the samples to that depth in a buffer
 * the sink owns, and then updates the running byte and frame counts. After the last frame, Finish
 * closes the file and reports a failed close where the library tells of one; Close, which the
 * destructors of the growing files call, does the same silently.
 */
#include "frame_sink.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tool_common.h"

namespace kiv::tool {

// An explicit packing wins for TIFF and MRAW, and its value is itself the number of bits. Without
// one, 10-bit data is stored as 16 bits in TIFF but as 10 in MRAW. The remaining kinds have a
// fixed depth whatever the input.
uint32_t StoredSampleBits(const SinkOptions& o, uint32_t sampleBits) {
    switch (o.kind) {
        case OutputKind::Tiff:
            // 8 bits when the data has no more, else 16, unless a packing is asked for.
            return o.packing != 0 ? static_cast<uint32_t>(o.packing) : (sampleBits <= 8 ? 8 : 16);
        case OutputKind::Mraw: {
            // MRAW to MRAW keeps the packing; otherwise the smallest that holds the samples.
            const int packing = o.packing != 0 ? o.packing : o.mrawPacking;
            if (packing != 0) return static_cast<uint32_t>(packing);
            // Rounds up to the next depth MRAW can hold: 9 becomes 10, 11 becomes 12, and 14
            // becomes 16.
            return sampleBits <= 8 ? 8 : sampleBits <= 10 ? 10 : sampleBits <= 12 ? 12 : 16;
        }
        case OutputKind::Raw16: return 16;
        default: return 8;
    }
}

namespace {

// One row per output kind. A kind with a single extension fills the second place with null, which
// the search has to skip.
struct KindEntry {
    OutputKind kind;
    const char* name;
    const char* extensions[2];
    bool numbered;
};

// The first row doubles as the fallback of Entry, so moving it changes what an unlisted kind is
// taken for.
constexpr KindEntry kKinds[] = {
    {OutputKind::Tiff, "tif", {".tif", ".tiff"}, false},
    {OutputKind::Avi, "avi", {".avi", nullptr}, false},
    {OutputKind::Bmp, "bmp", {".bmp", nullptr}, true},
    {OutputKind::Raw, "raw", {".raw", nullptr}, true},
    {OutputKind::Raw16, "raw16", {".raw16", nullptr}, true},
    {OutputKind::Mraw, "mraw", {".mraw", nullptr}, false},
};

const KindEntry& Entry(OutputKind kind) {
    for (const KindEntry& e : kKinds) {
        if (e.kind == kind) return e;
    }
    return kKinds[0];
}

// Changes ASCII letters alone and does not consult the locale, so the bytes of a UTF-8 name pass
// through unaltered.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// The frame a write failed on, both ways it is counted: the output's pages
// or frames from 1 after the `written` before it, and the input's frame
// index from 0, as --frames and numbered names count.
std::string Which(const char* unit, uint64_t written, uint64_t inputFrame) {
    // With 24 pages written and input frame 240 failing, this gives "page 25 (input frame 240)".
    return std::string(unit) + " " + std::to_string(written + 1) + " (input frame " + std::to_string(inputFrame) + ")";
}

// ---------------------------------------------------------------- TIFF
class TiffSink : public FrameSink {
public:
    TiffSink(const SinkOptions& o, const FrameView& shape) : path_(o.path) {
        // bits_ has to be set before Shape is called, because Shape reads it to choose the sample
        // width and depth.
        bits_ = StoredSampleBits(o, shape.bits);
        uint32_t result = 0;
        KIV_ImageDesc desc = DescOf(Shape(shape));
        int ok;
        if (bits_ == 8) {
            ok = KIV_MTIFFFileSaveOpenW(LibraryPath(path_).c_str(), &desc, o.compress ? 1 : 0, &result);
        } else {
            // The 16-bit TIFF writer takes a code, not a bit count: 0 for 10 bits, 1 for 12 and 2
            // for 16.
            const uint32_t packing = bits_ == 10 ? 0 : bits_ == 12 ? 1 : 2;
            ok = KIV_MTIFF16FileSaveOpenW(LibraryPath(path_).c_str(), &desc, packing, o.justify, 0, &result);
        }
        if (!ok) FailOutput(path_, "cannot start the TIFF file", result, Seeks::Needed);
        // Set last, so that Close acts only on a file that was really opened.
        open_ = true;
    }
    ~TiffSink() override { Close(); }
    void Finish() override {
        if (!open_) return;
        // The only place where a failed close of the TIFF is reported. After an earlier close
        // open_ is false and the call does nothing.
        if (!CloseFile()) FailWrite(path_, "cannot finish the TIFF file", closeResult_, FileBytes(path_));
    }

    void Write(const FrameView& frame, uint64_t number) override {
        const FrameView f = Shape(frame);
        uint32_t result = 0;
        uint32_t pageBytes = 0;
        // f.wide follows bits_ > 8 through Shape, so each page goes to the same family of calls,
        // 8-bit or 16-bit, that opened the file.
        const int ok = f.wide ? KIV_MTIFF16FileSave(static_cast<const uint16_t*>(f.data), &pageBytes, &result)
                              : KIV_MTIFFFileSave(static_cast<const uint8_t*>(f.data), &pageBytes, &result);
        if (!ok) {
            open_ = false;  // a failed page closes the writer
            const uint64_t kept = FileBytes(path_);
            // The page's size before compression: 640 x 480 in three channels at 12 bits is
            // 1382400 bytes. If the file already holds 4294000000 bytes, adding the page and the
            // directory room passes 2^32 = 4294967296, and the error names the size limit as the
            // cause.
            const uint64_t page = f.Samples() * bits_ / 8;
            // Classic TIFF addresses its file with 32-bit offsets; the
            // page's directory needs a little room after its strips.
            if (result == KIV_RESULT_FILE_ERROR && kept + page + kDirectoryRoom > kClassicTiffLimit) {
                throw ToolError(kExitOutput, path_ + ": cannot write " + Which("page", frames_, number) +
                                                 ": a classic TIFF file holds at most 4 GiB; the file keeps the " +
                                                 std::to_string(frames_) + " pages before");
            }
            // The last argument is the size the file would have needed, which lets the error be
            // judged against the room available.
            FailWrite(path_, "cannot write " + Which("page", frames_, number), result, kept + page);
        }
        // A running figure while the file is open; closing replaces it with the size on disk.
        bytes_ += pageBytes;
        ++frames_;
    }
    void Close() override { CloseFile(); }
    std::string Describe() const override { return path_; }

private:
    // False when the close failed; closeResult_ then holds its result.
    bool CloseFile() {
        if (!open_) return true;
        // Cleared before the library call, so that a close that fails is not tried again by the
        // destructor.
        open_ = false;
        const int ok = KIV_MTIFFFileSaveClose(&closeResult_);
        bytes_ = FileBytes(path_);  // what the file holds, whatever the compression
        return ok != 0;
    }
    static constexpr uint64_t kClassicTiffLimit = uint64_t{1} << 32;
    static constexpr uint64_t kDirectoryRoom = 4096;
    // The returned view may point into buf_, so it holds until the next call of Shape.
    FrameView Shape(const FrameView& f) { return AdaptFrame(f, bits_ > 8, bits_, buf_); }
    std::string path_;
    uint32_t bits_ = 8;
    bool open_ = false;
    uint32_t closeResult_ = 0;
    std::vector<uint8_t> buf_;
};

// ---------------------------------------------------------------- AVI
class AviSink : public FrameSink {
public:
    AviSink(const SinkOptions& o, const FrameView& shape) : path_(o.path) {
        uint32_t result = 0;
        // AVI frames are stored at 8 bits per sample, so the descriptor is taken from the adapted
        // shape, not from the input's own depth.
        KIV_ImageDesc desc = DescOf(AdaptFrame(shape, false, 8, buf_));
        if (!KIV_AVIFileSaveOpenW(LibraryPath(path_).c_str(), &desc, o.rate, nullptr, &result)) {
            FailOutput(path_, "cannot start the AVI file", result, Seeks::Needed);
        }
        open_ = true;
    }
    ~AviSink() override { Close(); }
    // The AVI writer's close reports nothing.
    void Finish() override { Close(); }

    void Write(const FrameView& frame, uint64_t number) override {
        const FrameView f = AdaptFrame(frame, false, 8, buf_);
        uint32_t result = 0;
        uint32_t written = 0;
        // The library gets the count of frames written, not the input's index: input frames 100
        // and 110 become AVI frames 0 and 1. number serves the error message alone.
        if (!KIV_AVIFileSave(static_cast<uint32_t>(frames_), static_cast<const uint8_t*>(f.data), &written, &result)) {
            FailWrite(path_, "cannot write " + Which("output frame", frames_, number), result, FileBytes(path_) + f.Bytes());
        }
        bytes_ += written;
        ++frames_;
    }
    void Close() override {
        // Lets Finish and then the destructor both call Close, with the second call doing nothing.
        if (!open_) return;
        open_ = false;
        KIV_AVIFileSaveClose();
        bytes_ = FileBytes(path_);  // what the file holds, whatever the compression
    }
    std::string Describe() const override { return path_; }

private:
    std::string path_;
    bool open_ = false;
    std::vector<uint8_t> buf_;
};

// ---------------------------------------------------------------- MRAW
class MrawSink : public FrameSink {
public:
    MrawSink(const SinkOptions& o, const FrameView& shape) : path_(o.path) {
        bits_ = StoredSampleBits(o, shape.bits);
        uint32_t result = 0;
        KIV_ImageDesc desc = DescOf(Shape(shape));
        int ok;
        if (bits_ == 8) {
            ok = KIV_MRAWFileSaveOpenWithW(&handle_, LibraryPath(path_).c_str(), &desc, 0, &result);
        } else {
            const uint32_t code = bits_ == 10 ? KIV_DEPTH_10_PACKED : bits_ == 12 ? KIV_DEPTH_12_PACKED : KIV_DEPTH_16;
            // o.justify reaches the library only when samples are stored in full 16-bit words; the
            // packed depths pass a fixed 1.
            ok = KIV_MRAW16FileSaveOpenWithW(&handle_, LibraryPath(path_).c_str(), &desc, code, bits_ == 16 ? o.justify : 1, 0, &result);
        }
        if (!ok) FailOutput(path_, "cannot start the MRAW file", result);
    }
    ~MrawSink() override { Close(); }
    void Finish() override {
        // The handle's stream serves as the open flag here, in place of the separate bool the TIFF
        // and AVI sinks keep.
        if (handle_.stream == nullptr) return;
        uint32_t result = 0;
        if (!KIV_MRAWFileSaveCloseWith(&handle_, &result)) FailWrite(path_, "cannot finish the MRAW file", result, bytes_);
    }

    void Write(const FrameView& frame, uint64_t number) override {
        const FrameView f = Shape(frame);
        uint32_t result = 0;
        const int ok = f.wide ? KIV_MRAW16FileSaveWith(&handle_, static_cast<const uint16_t*>(f.data), &result)
                              : KIV_MRAWFileSaveWith(&handle_, static_cast<const uint8_t*>(f.data), &result);
        // The save call does not return a size, so it is computed, with each row rounded up to
        // whole bytes: 5 grey samples at 10 bits are 50 bits, stored in 7 bytes.
        const uint64_t frameBytes = (uint64_t{f.width} * f.channels * bits_ + 7) / 8 * f.height;
        if (!ok) FailWrite(path_, "cannot write " + Which("output frame", frames_, number), result, bytes_ + frameBytes);
        ++frames_;
        bytes_ += frameBytes;
    }
    void Close() override {
        if (handle_.stream == nullptr) return;  // closed, or closed by a failed save
        // The result is dropped on purpose: the destructor comes through here and must not throw.
        // Finish is the call that reports.
        uint32_t result = 0;
        KIV_MRAWFileSaveCloseWith(&handle_, &result);
    }
    std::string Describe() const override { return path_; }

private:
    FrameView Shape(const FrameView& f) { return AdaptFrame(f, bits_ > 8, bits_, buf_); }
    std::string path_;
    uint32_t bits_ = 8;
    KIV_MRAWHandle handle_{};
    std::vector<uint8_t> buf_;
};

// ---------------------------------------------------------------- numbered stills
class NumberedSink : public FrameSink {
public:
    NumberedSink(const SinkOptions& o, const FrameView& shape)
        : kind_(o.kind), justify_(o.justify), single_(o.single), standardOutput_(o.standardOutput) {
        std::string reason;
        // The pattern is parsed up front, so a bad name is a usage error before any frame is
        // written. With single_ the path is taken literally and a percent sign in it has no
        // meaning.
        if (!single_ && !pattern_.Parse(o.path, &reason)) throw ToolError(kExitUsage, o.path + ": " + reason);
        text_ = o.path;
        (void)shape;
    }

    void Write(const FrameView& frame, uint64_t number) override {
        // Numbered names carry the input's frame index, so a selection of frames leaves gaps in
        // the numbering. With single_, each Write goes to the same path.
        const std::string path = single_ ? text_ : pattern_.Format(number);
        // Has to be taken before the save, since it is compared with the state after a failure to
        // tell whether the file was touched.
        const FileState before = StateOf(path);
        uint32_t result = 0;
        int ok;
        FrameView f;
        if (kind_ == OutputKind::Raw16) {
            // Samples of 8 bits are moved into 16-bit words with their values unchanged; the
            // descriptor keeps the smaller depth.
            f = AdaptFrame(frame, true, 16, buf_);
            const KIV_ImageDesc desc = DescOf(f);
            ok = KIV_RAW16FileSaveW(LibraryPath(path).c_str(), &desc, static_cast<const uint16_t*>(f.data), justify_, &result);
        } else {
            f = AdaptFrame(frame, false, 8, buf_);
            const KIV_ImageDesc desc = DescOf(f);
            ok = kind_ == OutputKind::Bmp
                     ? KIV_BMPFileSaveW(LibraryPath(path).c_str(), &desc, static_cast<const uint8_t*>(f.data), &result)
                     : KIV_RAWFileSaveW(LibraryPath(path).c_str(), &desc, static_cast<const uint8_t*>(f.data), &result);
        }
        if (!ok) {
            // A file the library never opened (another program holds it)
            // stays as it was.
            if (!standardOutput_ && !Touched(before, StateOf(path))) FailOutput(path, "cannot write the file", result);
            // The library leaves a file that fails part-way on disk; a part
            // of a frame is of no use, so it goes once the cause is known.
            // Standard output is not the tool's to remove, whatever it
            // leads to: its name is an alias for a file the caller opened.
            const ToolError error = WriteError(path, "cannot write the file", result, FileBytesOf(f));
            if (!standardOutput_) {
                // The error_code form keeps a failed removal from throwing, which would replace
                // the write error about to be thrown.
                std::error_code ec;
                std::filesystem::remove(FsPath(path), ec);
            }
            throw error;
        }
        bytes_ += FileBytes(path);
        ++frames_;
    }
    // Each file is closed by its save, which reports the close.
    void Finish() override {}
    void Close() override {}
    std::string Describe() const override { return text_; }

private:
    // Whether the library touched a file: it existed, its size and its time
    // of last change.
    struct FileState {
        bool exists = false;
        uint64_t size = 0;
        std::filesystem::file_time_type changed{};
    };
    // Uses the error_code forms throughout, so looking at a file that is missing or cannot be read
    // does not throw. A missing file leaves size and time at their defaults, and two such states
    // compare equal.
    static FileState StateOf(const std::string& path) {
        std::error_code ec;
        const std::filesystem::path p = FsPath(path);
        FileState s;
        s.exists = std::filesystem::exists(p, ec);
        if (s.exists) {
            s.size = std::filesystem::file_size(p, ec);
            s.changed = std::filesystem::last_write_time(p, ec);
        }
        return s;
    }
    static bool Touched(const FileState& before, const FileState& after) {
        // One difference is enough: a file rewritten at its old size still shows by its time of
        // change.
        return before.exists != after.exists || before.size != after.size || before.changed != after.changed;
    }
    // The size of the file the frame makes.
    uint64_t FileBytesOf(const FrameView& f) const {
        if (kind_ != OutputKind::Bmp) return f.Bytes();
        // BMP rows are padded to a multiple of four bytes. A colour row 5 pixels wide has 15 bytes
        // and takes 16, so a picture 5 x 2 comes to 54 + 32 = 86 bytes; a grey one adds its
        // palette.
        const uint64_t line = (uint64_t{f.width} * f.channels + 3) / 4 * 4;
        return kBmpHeaderBytes + (f.channels == 1 ? kGreyPaletteBytes : 0) + line * f.height;
    }
    static constexpr uint64_t kBmpHeaderBytes = 54;
    static constexpr uint64_t kGreyPaletteBytes = 1024;
    OutputKind kind_;
    uint32_t justify_;
    bool single_;
    bool standardOutput_;
    NamePattern pattern_;
    std::string text_;
    std::vector<uint8_t> buf_;
};

// A right shift drops the low bits when narrowing, so 4095 at 12 bits becomes 255 at 8. A shift of
// 0 copies the values and changes only the width of their type.
template <typename From, typename To>
void ShiftSamples(const From* src, To* dst, uint64_t n, uint32_t shift) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = static_cast<To>(src[i] >> shift);
}

}  // namespace

// Brings a frame to the wanted word size and to at most maxBits per sample. Depth is only ever
// lowered: 8-bit samples asked for as wide with 12 bits remain 8-bit values in 16-bit words. The
// result points either at the caller's data or into buf, so it must not outlive either.
FrameView AdaptFrame(const FrameView& in, bool wide, uint32_t maxBits, std::vector<uint8_t>& buf) {
    if (!wide) maxBits = 8;
    const uint32_t bits = std::min(in.bits, maxBits);
    // Nothing to change means no copy. This also takes the narrow-to-narrow case out of the
    // branches below, given that a narrow frame has at most 8 bits.
    if (in.wide == wide && bits == in.bits) return in;
    FrameView out = in;
    out.wide = wide;
    out.bits = bits;
    // The constructors may pass a shape without pixels; the new depth and word size are then all
    // they need.
    if (in.data == nullptr) return out;  // a shape only
    // The size is asked of out, not in, after its word size has been set, because widening doubles
    // the bytes.
    buf.resize(out.Bytes());
    const uint64_t n = in.Samples();
    const uint32_t shift = in.bits - bits;
    if (in.wide && wide) {
        ShiftSamples(static_cast<const uint16_t*>(in.data), reinterpret_cast<uint16_t*>(buf.data()), n, shift);
    } else if (in.wide) {
        ShiftSamples(static_cast<const uint16_t*>(in.data), buf.data(), n, shift);
    } else {
        ShiftSamples(static_cast<const uint8_t*>(in.data), reinterpret_cast<uint16_t*>(buf.data()), n, 0);
    }
    out.data = buf.data();
    return out;
}

KIV_ImageDesc DescOf(const FrameView& f) {
    KIV_ImageDesc d{};
    d.width = f.width;
    d.height = f.height;
    // Lines are tightly packed, and their length follows the word size in memory, not the depth:
    // 640 pixels in three channels of 12 bits take 3840 bytes, while bitDepth is 36.
    d.lineBytes = f.width * f.channels * (f.wide ? 2 : 1);
    d.bitDepth = static_cast<uint16_t>(f.bits * f.channels);
    d.colorOrder = f.channels == 3 ? f.colorOrder : uint32_t{KIV_COLOR_MONO};
    return d;
}

// Takes either a bare kind name such as "tif" or a file name, without regard to case. *kind is
// left alone when nothing matches.
bool OutputKindFrom(const std::string& name, OutputKind* kind) {
    const std::string lower = Lower(name);
    for (const KindEntry& e : kKinds) {
        if (lower == e.name) {
            *kind = e.kind;
            return true;
        }
        for (const char* ext : e.extensions) {
            // The dot in the extension keeps "x.mraw" from matching ".raw". The size test turns
            // down a name that is nothing but an extension.
            if (ext != nullptr && lower.size() > std::strlen(ext) && lower.ends_with(ext)) {
                *kind = e.kind;
                return true;
            }
        }
    }
    return false;
}

const char* OutputKindName(OutputKind kind) { return Entry(kind).name; }
bool IsNumbered(OutputKind kind) { return Entry(kind).numbered; }

// Splits the pattern in one pass: text goes to prefix_ until the frame number is met, then to
// suffix_. "a%%b_%04d.bmp" gives the prefix "a%b_", the width 4 and the suffix ".bmp". After a
// false return the members may be partly filled and should not be used.
bool NamePattern::Parse(const std::string& pattern, std::string* reason) {
    prefix_.clear();
    suffix_.clear();
    width_ = 0;
    bool found = false;
    std::string* part = &prefix_;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            part->push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        // %d, %Nd or %0Nd, N at most 2 digits.
        size_t j = i + 1;
        // The zero is skipped without being recorded, so %4d and %04d mean the same and both pad
        // with zeros.
        if (j < pattern.size() && pattern[j] == '0') ++j;
        int width = 0;
        size_t digits = 0;
        // Stops after two digits, which bounds the width at 99; a third digit then fails the test
        // for 'd'.
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && digits < 2) {
            width = width * 10 + (pattern[j] - '0');
            ++j;
            ++digits;
        }
        if (j >= pattern.size() || pattern[j] != 'd') {
            *reason = "the name pattern may hold only one %04d-style frame number (and %% for a percent sign)";
            return false;
        }
        if (found) {
            *reason = "the name pattern holds more than one frame number";
            return false;
        }
        found = true;
        width_ = width;
        part = &suffix_;
        // Leaves i on the 'd', and the loop's own increment moves past it.
        i = j;
    }
    if (!found) {
        *reason = "numbered output needs a frame number in the name, such as frame_%04d.bmp";
        return false;
    }
    return true;
}

std::string NamePattern::Format(uint64_t number) const {
    std::string digits = std::to_string(number);
    // The width is a minimum: with width 4, 7 becomes 0007, while 12345 stays whole. Width 0, from
    // a plain %d, adds nothing.
    if (static_cast<int>(digits.size()) < width_) digits.insert(0, static_cast<size_t>(width_) - digits.size(), '0');
    return prefix_ + digits + suffix_;
}

// The caller owns the sink. For TIFF, AVI and MRAW the file is opened here, so a path that cannot
// be written shows up at once; stills are first created by Write.
std::unique_ptr<FrameSink> OpenSink(const SinkOptions& o, const FrameView& shape) {
    switch (o.kind) {
        case OutputKind::Tiff: return std::make_unique<TiffSink>(o, shape);
        case OutputKind::Avi: return std::make_unique<AviSink>(o, shape);
        case OutputKind::Mraw: return std::make_unique<MrawSink>(o, shape);
        case OutputKind::Bmp:
        case OutputKind::Raw:
        case OutputKind::Raw16: return std::make_unique<NumberedSink>(o, shape);
    }
    // Reached only by a value outside the listed kinds, so a new kind needs its own case above.
    return nullptr;
}

}  // namespace kiv::tool
