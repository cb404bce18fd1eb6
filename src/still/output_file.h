// A file created for writing by one still writer: always created or
// truncated, not shared, sequential-scan hint. It is closed on every way out
// of the writer; a file whose writing failed part-way stays on disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace kiv::still {

class OutputFile {
public:
    explicit OutputFile(const wchar_t* path) : file_(os::CreateForWrite(path, false)) {}
    ~OutputFile() { os::Close(file_); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool opened() const { return file_ != nullptr; }

    // True when all bytes were written.
    bool Write(const void* data, size_t bytes) { return os::Write(file_, data, bytes) == bytes; }

    // Writes rows lines of lineBytes bytes each, the lines pitch bytes apart
    // in src, one write per line. True when every line was written in full.
    bool WriteLines(const uint8_t* src, size_t pitch, size_t lineBytes, uint32_t rows) {
        for (uint32_t y = 0; y < rows; ++y) {
            if (!Write(src + y * pitch, lineBytes)) return false;
        }
        return true;
    }

    // Closes the file; false when the system reports that the data could not
    // be stored.
    bool Close() {
        const bool ok = os::Close(file_);
        file_ = nullptr;
        return ok;
    }

private:
    os::File* file_;
};

}  // namespace kiv::still
