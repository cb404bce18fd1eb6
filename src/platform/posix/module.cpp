// Modules on POSIX: a loaded shared object kept for the life of the process.
#include <dlfcn.h>

#include "platform/platform.h"

namespace kiv::os {

bool KeepLibraryLoaded(const char* name) {
    // Opening the loaded object again with RTLD_NODELETE marks it never to
    // be unloaded; the reference this takes is kept on purpose.
    return dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace kiv::os
