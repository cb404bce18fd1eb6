// Library load and unload on POSIX: the shared object's constructor and
// destructor stand for the process-attach and process-detach notifications.
#include "frame/lifecycle.h"

namespace {

__attribute__((constructor)) void OnLoad() { kiv::frame::ProcessAttach(); }
__attribute__((destructor)) void OnUnload() { kiv::frame::ProcessDetach(); }

}  // namespace
