// Library load and unload on POSIX: the shared object's constructor and
// destructor stand for the process-attach and process-detach notifications.
#include "platform/library_entry.h"

namespace {

__attribute__((constructor)) void OnLoad() { kiv::os::OnLibraryLoad(); }
__attribute__((destructor)) void OnUnload() { kiv::os::OnLibraryUnload(); }

}  // namespace
