// Preloaded into the tool by its tests (LD_PRELOAD): close() of a file
// whose name holds "close-fails" closes the descriptor and then reports
// EIO, as a close does when the kernel cannot write the last of the data
// back (a full disk or a lost server found at the end).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int close(int fd) {
    using CloseFn = int (*)(int);
    static const auto real = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    char link[64];
    char name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    bool fails = false;
    if (n > 0) {
        name[n] = '\0';
        fails = std::strstr(name, "close-fails") != nullptr;
    }
    const int closed = real(fd);
    if (fails && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}
