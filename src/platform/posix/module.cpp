// Modules on POSIX: a shared object that stays loaded for the life of the
// process.
#include <dlfcn.h>

#include "platform/platform.h"

namespace kiv::os {

bool KeepModuleLoaded(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    // Opening the loaded object again with RTLD_NODELETE marks it never to
    // be unloaded; the reference this takes is kept on purpose.
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace kiv::os
