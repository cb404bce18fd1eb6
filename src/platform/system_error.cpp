// The calling thread's record of its last failed system call, packed into
// one per-thread word: the errno value above, the kind of call in the low
// byte.
#include "platform/platform.h"

namespace kiv::os {

SystemError LastSystemError() {
    const uintptr_t word = GetThreadWord(ThreadWord::SystemError);
    return SystemError{static_cast<int32_t>(word >> 8), static_cast<SystemOp>(word & 0xFF)};
}

void ClearSystemError() { SetThreadWord(ThreadWord::SystemError, 0); }

void RecordSystemError(SystemOp operation, int number) {
    // errno values are small positive numbers; anything else is kept as
    // "no system cause" rather than misread.
    if (number <= 0 || number > 0xFFFFFF) {
        ClearSystemError();
        return;
    }
    SetThreadWord(ThreadWord::SystemError, (static_cast<uintptr_t>(number) << 8) | static_cast<uint32_t>(operation));
}

}  // namespace kiv::os
