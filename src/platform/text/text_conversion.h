// The platform's text conversion: narrow paths to wide and back in the
// system's encodings, and UTF-8 to wide characters. It is built as a small
// library of its own (kiv_text) with this folder as its only include path,
// so that programs that are clients of kiv.h alone (the tool, the tests)
// convert text exactly as the library does, by the same code.
//
// Wide characters are UTF-32 on POSIX and UTF-16 on Windows. Every
// conversion is strict: malformed sequences, overlong forms, surrogates and
// values past U+10FFFF are refused rather than guessed at.
#pragma once

#include <cstddef>
#include <string>

namespace kiv::os {

// Converts a zero-terminated narrow path (the system's narrow encoding: UTF-8
// on POSIX, the system code page on Windows) into out, capacity wide
// characters including the terminator. Returns the characters written
// including the terminator; 0 when narrow is null, cannot be converted or
// does not fit.
size_t WidenPath(const char* narrow, wchar_t* out, size_t capacity);

// Converts a zero-terminated wide string into the narrow encoding that the
// file system takes (UTF-8 on POSIX) into out of capacity bytes including
// the terminator. Returns the bytes written excluding the terminator, or
// (size_t)-1 when the text cannot be encoded or does not fit.
size_t NarrowPath(const wchar_t* wide, char* out, size_t capacity);

// Converts bytes of UTF-8 text into *wide (replacing its contents). False,
// with *wide empty, when the text is not valid UTF-8 or holds a NUL
// character (no path or name can).
bool Utf8ToWide(const char* utf8, size_t bytes, std::wstring* wide);

inline bool Utf8ToWide(const std::string& utf8, std::wstring* wide) { return Utf8ToWide(utf8.data(), utf8.size(), wide); }

}  // namespace kiv::os
