// Library load and unload on Win32: the DLL entry point's process-attach
// and process-detach notifications. Thread attach and detach do nothing.
#include "platform/library_entry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            kiv::os::OnLibraryLoad();
            break;
        case DLL_PROCESS_DETACH:
            kiv::os::OnLibraryUnload();
            break;
        default:
            break;
    }
    // Success whether or not the lock could be made: without it every
    // locked export reports that the library is not initialised.
    return TRUE;
}

namespace {

// The same objects also link straight into programs (the test suite), where
// no DLL entry point is called: a static object stands for the
// notifications there. __ImageBase is the module these objects are part of.
extern "C" IMAGE_DOS_HEADER __ImageBase;

bool InProgram() { return reinterpret_cast<HMODULE>(&__ImageBase) == GetModuleHandleW(nullptr); }

struct ProgramLifetime {
    ProgramLifetime() {
        if (InProgram()) kiv::os::OnLibraryLoad();
    }
    ~ProgramLifetime() {
        if (InProgram()) kiv::os::OnLibraryUnload();
    }
} g_programLifetime;

}  // namespace
