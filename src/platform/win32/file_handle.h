// The Win32 form of an open file, shared by the file and mapping services.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kiv::os {

struct File {
    HANDLE handle;
};

}  // namespace kiv::os
