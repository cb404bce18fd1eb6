// The converted path of a narrow (A) export: 256 wide characters including
// the terminator, cleared before the conversion.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace kiv::core {

constexpr size_t kWidePathChars = 256;

class WidePath {
public:
    explicit WidePath(const char* narrow) : text_{} {
        converted_ = os::WidenPath(narrow, text_, kWidePathChars) != 0;
    }
    bool ok() const { return converted_; }
    const wchar_t* get() const { return text_; }

private:
    wchar_t text_[kWidePathChars];
    bool converted_;
};

}  // namespace kiv::core
