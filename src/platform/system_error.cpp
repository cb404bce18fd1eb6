// The calling thread's record of its last failed system call. A plain
// thread-local pair: nothing to construct or destroy, so it costs a thread
// nothing until a call fails and never holds the library in the process.
#include "platform/platform.h"

namespace kiv::os {
namespace {

thread_local SystemError t_lastError{0, SystemOp::None};

}  // namespace

SystemError LastSystemError() { return t_lastError; }

void ClearSystemError() { t_lastError = SystemError{0, SystemOp::None}; }

void RecordSystemError(SystemOp operation, int number) {
    t_lastError = SystemError{static_cast<int32_t>(number), number == 0 ? SystemOp::None : operation};
}

}  // namespace kiv::os
