// Library load and unload on POSIX: the shared object's constructor and
// destructor stand for the process-attach and process-detach notifications.
#include "core/lifecycle.h"

namespace {

__attribute__((constructor)) void OnLoad() { kiv::core::ProcessAttach(); }
__attribute__((destructor)) void OnUnload() { kiv::core::ProcessDetach(); }

}  // namespace
