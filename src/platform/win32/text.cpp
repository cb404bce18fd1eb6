// Text conversion on Win32: the narrow form of a path is the system code
// page (CP_ACP), the wide form UTF-16 (wchar_t is 16 bits here). UTF-8 is
// converted by the system too, refusing what is not valid UTF-8.
#include "text_conversion.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <cstring>

namespace kiv::os {

size_t WidenPath(const char* narrow, wchar_t* out, size_t capacity) {
    if (narrow == nullptr || out == nullptr || capacity == 0) return 0;
    const int room = capacity > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    // Length -1: the terminator is converted too and counted in the result;
    // a path that does not fit gives 0 (ERROR_INSUFFICIENT_BUFFER).
    const int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, narrow, -1, out, room);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool Utf8ToWide(const char* utf8, size_t bytes, std::wstring* wide) {
    wide->clear();
    if (bytes == 0) return true;
    if (utf8 == nullptr || bytes > static_cast<size_t>(INT_MAX) || std::memchr(utf8, 0, bytes) != nullptr) return false;
    const int length = static_cast<int>(bytes);
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, nullptr, 0);
    if (n <= 0) return false;
    try {
        wide->resize(static_cast<size_t>(n));
    } catch (...) {
        return false;
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, length, wide->data(), n) != n) {
        wide->clear();
        return false;
    }
    return true;
}

size_t NarrowPath(const wchar_t* wide, char* out, size_t capacity) {
    constexpr size_t kFail = static_cast<size_t>(-1);
    if (wide == nullptr || out == nullptr || capacity == 0) return kFail;
    const int room = capacity > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    // A character the code page lacks would be replaced by a default
    // character, naming another file: refuse it instead.
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, room, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return kFail;
    return static_cast<size_t>(n - 1);
}

}  // namespace kiv::os
