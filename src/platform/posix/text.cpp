// Text conversion on POSIX: the narrow form of a path is UTF-8, the wide
// form is UTF-32 (wchar_t is 32 bits here). Both directions are strict:
// malformed sequences, surrogates and values past U+10FFFF are refused
// rather than guessed at.
#include "text_conversion.h"

#include <cstdint>

namespace kiv::os {
namespace {

// Converts text one character at a time. Both widening functions step through their input with
// DecodeOne, which moves the caller's cursor only on success, while NarrowPath does its own
// encoding. The calls share no state and can run in any order. Their results differ: WidenPath
// counts the terminator and returns 0 on failure, whereas NarrowPath leaves it out of the count.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the UTF-8 character at *p, before end, into *cp and moves *p past
// it. False for a malformed, overlong, surrogate or out-of-range sequence.
bool DecodeOne(const unsigned char** p, const unsigned char* end, uint32_t* cp) {
    // Read without a check against end, so the caller must make sure that *p != end.
    const unsigned char lead = **p;
    uint32_t value;
    int extra;
    if (lead < 0x80) {
        value = lead;
        extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        value = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    const unsigned char* q = *p + 1;
    for (int i = 0; i < extra; ++i, ++q) {
        if (q == end || !IsContinuation(*q)) return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (*q & 0x3F);
    }
    // Indexed by extra, the smallest value that needs that many continuation bytes. C0 80 decodes
    // to 0 with extra 1, below 0x80, so it is refused as overlong.
    static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *p = q;
    *cp = value;
    return true;
}

}  // namespace

size_t WidenPath(const char* narrow, wchar_t* out, size_t capacity) {
    if (narrow == nullptr || out == nullptr || capacity == 0) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(narrow);
    const auto* end = p;
    while (*end != 0) ++end;
    size_t n = 0;
    while (p != end) {
        uint32_t cp;
        if (!DecodeOne(&p, end, &cp)) return 0;
        // A capacity of 4 takes three characters. After a return of 0, out may hold characters
        // without a terminator.
        if (n + 1 >= capacity) return 0;  // no room for this character and the terminator
        out[n++] = static_cast<wchar_t>(cp);
    }
    out[n++] = L'\0';
    return n;
}

bool Utf8ToWide(const char* utf8, size_t bytes, std::wstring* wide) {
    wide->clear();
    // Null with a zero length counts as empty text.
    if (utf8 == nullptr) return bytes == 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + bytes;
    try {
        // Each character takes at least one byte, so bytes is room enough for the whole result.
        wide->reserve(bytes);
        while (p != end) {
            uint32_t cp;
            // The length is given by the caller, so a zero byte does not end the text and has to
            // be refused here.
            if (!DecodeOne(&p, end, &cp) || cp == 0) {
                wide->clear();
                return false;
            }
            wide->push_back(static_cast<wchar_t>(cp));
        }
    } catch (...) {
        // A failed allocation gives the same result as malformed text.
        wide->clear();
        return false;
    }
    return true;
}

size_t NarrowPath(const wchar_t* wide, char* out, size_t capacity) {
    // Zero is a valid result, the length of an empty string, so failure needs another value.
    constexpr size_t kFail = static_cast<size_t>(-1);
    if (wide == nullptr || out == nullptr || capacity == 0) return kFail;
    size_t n = 0;
    for (; *wide != 0; ++wide) {
        // Unsigned, so that a negative wchar_t becomes a huge value and reaches the final refusal.
        const auto cp = static_cast<uint32_t>(*wide);
        unsigned char bytes[4];
        size_t len;
        if (cp < 0x80) {
            bytes[0] = static_cast<unsigned char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp <= 0xDFFF) return kFail;
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else if (cp <= 0x10FFFF) {
            // U+1F600 becomes F0 9F 98 80.
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        } else {
            return kFail;
        }
        // Checked before copying, so a character is never split; the 1 keeps room for the
        // terminator.
        if (n + len + 1 > capacity) return kFail;
        for (size_t i = 0; i < len; ++i) out[n++] = static_cast<char>(bytes[i]);
    }
    out[n] = '\0';
    return n;
}

}  // namespace kiv::os
