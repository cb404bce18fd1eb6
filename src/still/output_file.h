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
    // in src, one after the other. True when every line was written in full;
    // after a short write the file holds the bytes stored so far, as it
    // would after a series of one-line writes.
    bool WriteLines(const uint8_t* src, size_t pitch, size_t lineBytes, size_t rows) {
        return os::WriteLines(file_, src, pitch, lineBytes, rows) == lineBytes * rows;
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
