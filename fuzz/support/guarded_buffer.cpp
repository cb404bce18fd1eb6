/*
 * Maps buffers between inaccessible pages and provides one temporary directory per process. The
 * constructor reserves the whole range without access, then opens only the middle pages.
 */
#include "support/guarded_buffer.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv::fuzz {

GuardedBuffer::GuardedBuffer(size_t bytes) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, 5000 bytes round up to a body of 8192, and data_ starts 3192 bytes
    // into it. For zero bytes the body is empty and data_ points at a protected page, so any
    // access faults.
    const size_t body = (bytes + page - 1) / page * page;
    mapped_ = body + 2 * page;
    void* p = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<uint8_t*>(p);
    if (body != 0 && mprotect(base_ + page, body, PROT_READ | PROT_WRITE) != 0) std::abort();
    data_ = base_ + page + (body - bytes);
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, mapped_); }

const char* ScratchDir() {
    // Kept alive to the end: the exit handler below runs after static
    // destructors registered later than it.
    static const std::string& dir = *new std::string([] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kiv-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so tmpl then holds the real name.
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchDir(), ec);
        });
        return tmpl;
    }());
    return dir.c_str();
}

}  // namespace kiv::fuzz
