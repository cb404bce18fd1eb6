// The library's load and unload as the platform's entry point reports them:
// the shared object's constructor and destructor on POSIX, the DLL entry
// point's process-attach and process-detach on Windows (posix/entry.cpp,
// win32/entry.cpp). The platform calls these two; the library's top unit
// (src/library.cpp) defines them, so this layer knows nothing of what they
// do.
#pragma once

namespace kiv::os {

// The library has been loaded into the process.
void OnLibraryLoad();

// The library is being unloaded from the process.
void OnLibraryUnload();

}  // namespace kiv::os
