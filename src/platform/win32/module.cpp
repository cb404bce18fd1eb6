// Modules on Win32: a loaded DLL pinned for the life of the process.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace kiv::os {

bool KeepLibraryLoaded(const char* name) {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module) != 0;
}

}  // namespace kiv::os
