// POSIX systems have no AVI file service of their own: the library's
// RIFF/OpenDML writer (container/avi_riff_file.cpp) takes its place.
#include "platform/avi_file.h"

namespace kiv::os {

const AviFileService* SystemAviFile() { return nullptr; }

}  // namespace kiv::os
