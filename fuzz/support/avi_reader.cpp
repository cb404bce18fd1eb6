/*
 * Parses an AVI file held in memory and stops at the first rule it breaks. Run steps through the
 * top-level RIFF parts, Children through the chunks of a byte range, and Chunk either stores a
 * payload or goes back into Children for a LIST. On the way they note where the movi list, the
 * frame chunks and the index lie; CheckLegacyIndex compares these only after the whole walk. U32
 * checks no bounds, so callers must prove the range first.
 */
#include "support/avi_reader.h"

namespace kiv::fuzz {
namespace {

// Packs four characters in file order, lowest byte first, to match U32: "AVI " gives 0x20495641.
// The casts through uint8_t stop a negative char from spreading sign bits, and the array type
// rejects a literal that is not four characters long.
constexpr uint32_t Fcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

class Walker {
public:
    Walker(const std::vector<uint8_t>& file, AviContents* out, std::string* error) : f_(file), out_(out), error_(error) {}

    bool Run() {
        size_t at = 0;
        bool first = true;
        while (at < f_.size()) {
            if (f_.size() - at < 12 || U32(at) != Fcc("RIFF")) return Fail("a part that is not a RIFF chunk");
            // The size field leaves out the 8 bytes of id and size: a part at 0 with size 100 ends
            // at 108. The sum is 64-bit, so a size near 4 GiB cannot wrap and slip past the next
            // check.
            const uint64_t end = at + 8 + uint64_t{U32(at + 4)};
            if (end > f_.size()) return Fail("a RIFF part that runs past the end of the file");
            const uint32_t form = U32(at + 8);
            if (form != (first ? Fcc("AVI ") : Fcc("AVIX"))) return Fail("a RIFF part of the wrong form");
            inFirstPart_ = first;
            if (!Children(at + 12, static_cast<size_t>(end), form)) return false;
            // Parts start at even offsets: one that ends at 109 is followed by a pad byte, and the
            // next begins at 110.
            at = static_cast<size_t>(end + (end & 1));
            first = false;
        }
        // The loop can overshoot by one only, when an odd-sized last part has no pad byte after
        // it.
        if (at != f_.size()) return Fail("the last RIFF part's pad byte is missing");
        if (first) return Fail("no RIFF part");
        if (!haveHeader_ || !haveStream_ || out_->format.empty()) return Fail("no header list, stream header or format");
        return CheckLegacyIndex();
    }

private:
    uint32_t U32(size_t at) const {
        return uint32_t{f_[at]} | uint32_t{f_[at + 1]} << 8 | uint32_t{f_[at + 2]} << 16 | uint32_t{f_[at + 3]} << 24;
    }
    bool Fail(const char* why) {
        *error_ = why;
        return false;
    }

    // The chunks of [begin, end), inside a list (or RIFF part) of type list.
    bool Children(size_t begin, size_t end, uint32_t list) {
        size_t at = begin;
        while (at < end) {
            if (end - at < 8) return Fail("a chunk header cut by its parent's end");
            const uint32_t id = U32(at);
            const uint32_t size = U32(at + 4);
            const uint64_t dataEnd = at + 8 + uint64_t{size};
            // The pad byte must lie inside the parent too: a chunk at 20 with size 5 has its data
            // in 28 to 33, so the parent has to reach at least 34. This keeps at from passing end,
            // which the subtraction above relies on.
            if (dataEnd + (size & 1) > end) return Fail("a chunk that runs past its parent");
            if (!Chunk(at, id, at + 8, static_cast<size_t>(dataEnd), list)) return false;
            at = static_cast<size_t>(dataEnd + (size & 1));
        }
        return true;
    }

    // at is the offset of the chunk header; [data, end) is the payload without its pad byte. A
    // chunk that matches no branch is accepted and skipped, and the known ones count only inside
    // their proper list.
    bool Chunk(size_t at, uint32_t id, size_t data, size_t end, uint32_t list) {
        const size_t size = end - data;
        if (id == Fcc("LIST")) {
            if (size < 4) return Fail("a list without its type");
            const uint32_t type = U32(data);
            if (type == Fcc("hdrl")) haveHeader_ = true;
            // Later movi lists must not move this base, since index offsets may be relative to it.
            if (type == Fcc("movi") && inFirstPart_ && !haveMovi_) {
                haveMovi_ = true;
                moviType_ = data;
            }
            return Children(data + 4, end, type);
        }
        if (list == Fcc("hdrl") && id == Fcc("avih")) {
            if (size < 56) return Fail("a short main header");
            out_->totalFrames = U32(data + 16);
        } else if (list == Fcc("strl") && id == Fcc("strh")) {
            if (size < 56) return Fail("a short stream header");
            if (U32(data) != Fcc("vids")) return Fail("a stream that is not video");
            haveStream_ = true;
            out_->handler = U32(data + 4);
            out_->scale = U32(data + 20);
            out_->rate = U32(data + 24);
            out_->length = U32(data + 32);
            out_->suggestedBuffer = U32(data + 36);
        } else if (list == Fcc("strl") && id == Fcc("strf")) {
            // An empty strf leaves format empty, which Run reports in the same way as a missing
            // one.
            out_->format.assign(f_.begin() + static_cast<std::ptrdiff_t>(data), f_.begin() + static_cast<std::ptrdiff_t>(end));
        } else if (list == Fcc("movi") && id == Fcc("00db")) {
            out_->frames.emplace_back(f_.begin() + static_cast<std::ptrdiff_t>(data), f_.begin() + static_cast<std::ptrdiff_t>(end));
            // Frames of later parts go into frames but not here, because idx1 covers the first
            // part only.
            if (inFirstPart_) firstFrames_.push_back(at);
        } else if (list == Fcc("AVI ") && id == Fcc("idx1")) {
            if (size % 16 != 0) return Fail("an idx1 of partial entries");
            index_ = data;
            indexEntries_ = size / 16;
        }
        return true;
    }

    // Each idx1 entry names a frame chunk of the first movi list, in order,
    // by its offset from the list's type field (or from the file's start)
    // and its size.
    bool CheckLegacyIndex() {
        // Zero stands for no idx1 found. A real index cannot start there, as the file opens with a
        // RIFF header.
        if (index_ == 0) return true;
        if (indexEntries_ != firstFrames_.size()) return Fail("idx1 does not list every frame of the first movi list");
        for (size_t i = 0; i < indexEntries_; ++i) {
            const size_t e = index_ + 16 * i;
            const size_t chunk = firstFrames_[i];
            const uint64_t offset = U32(e + 8);
            // With the type field at 2000 and the first frame chunk right behind it at 2004, both
            // 4 and 2004 are accepted as its offset.
            const bool points = moviType_ + offset == chunk || offset == chunk;
            if (U32(e) != Fcc("00db") || !points || U32(e + 12) != U32(chunk + 4))
                return Fail("an idx1 entry that does not describe its frame chunk");
        }
        return true;
    }

    // Held by reference, so the file must outlive the walker; ReadAvi uses it within a single
    // expression.
    const std::vector<uint8_t>& f_;
    AviContents* out_;
    std::string* error_;
    bool inFirstPart_ = false, haveHeader_ = false, haveStream_ = false, haveMovi_ = false;
    size_t moviType_ = 0;                // file offset of the first movi list's type field
    std::vector<size_t> firstFrames_;    // file offsets of the first movi list's frame chunks
    size_t index_ = 0, indexEntries_ = 0;
};

}  // namespace

// Clears *out first. After a failure it still holds what was collected before the broken chunk;
// after a success *error is left untouched.
bool ReadAvi(const std::vector<uint8_t>& file, AviContents* out, std::string* error) {
    *out = AviContents{};
    return Walker(file, out, error).Run();
}

}  // namespace kiv::fuzz
